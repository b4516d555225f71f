# The power-of-ten table of the double parser's fast path, written at build time.
orvex_generate(runtime numpow_gen
  OUTPUTS ${CMAKE_CURRENT_BINARY_DIR}/num_pow10_tbl.cpp
  COMMENT "Generating the power-of-ten table")
