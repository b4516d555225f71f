# Tables defined by formula (fixed-point arc tangent, sine, square root; the gamma
# polynomial) are written at build time.
orvex_generate(runtime fix_gen
  OUTPUTS ${CMAKE_CURRENT_BINARY_DIR}/fix_tbl.cpp ${CMAKE_CURRENT_BINARY_DIR}/mth_gamma_tbl.cpp
  COMMENT "Generating the fixed-point and gamma tables")
