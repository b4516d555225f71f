# The power-of-ten table of the double parser's fast path, written at build time.
add_executable(numpow_gen ${PROJECT_SOURCE_DIR}/tools/gen/numpow_gen.cpp)
target_include_directories(numpow_gen PRIVATE ${PROJECT_SOURCE_DIR})
set(_numpow_out ${CMAKE_CURRENT_BINARY_DIR}/num_pow10_tbl.cpp)
add_custom_command(OUTPUT ${_numpow_out}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:numpow_gen> ${_numpow_out}
  DEPENDS numpow_gen
  COMMENT "Generating the power-of-ten table")
add_custom_target(numpow_table DEPENDS ${_numpow_out})
target_sources(runtime PRIVATE ${_numpow_out})
add_dependencies(runtime numpow_table)
