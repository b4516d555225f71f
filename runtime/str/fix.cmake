# Tables defined by formula (fixed-point arc tangent, sine, square root; the gamma
# polynomial) come from a generator run at build time; the output stays in the build tree.
# The toolchain counts as cross-compiling, so the generator's path and the emulator
# (empty when the host runs i386) are spelt out.
add_executable(fix_gen ${PROJECT_SOURCE_DIR}/tools/gen/fix_gen.cpp)
set(_fix_out ${CMAKE_CURRENT_BINARY_DIR}/fix_tbl.cpp ${CMAKE_CURRENT_BINARY_DIR}/mth_gamma_tbl.cpp)
add_custom_command(OUTPUT ${_fix_out}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:fix_gen> ${_fix_out}
  DEPENDS fix_gen
  COMMENT "Generating the fixed-point and gamma tables")
add_custom_target(fix_tables DEPENDS ${_fix_out})
target_sources(runtime PRIVATE ${_fix_out})
add_dependencies(runtime fix_tables)
