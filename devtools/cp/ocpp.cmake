# The command-line preprocessor ocpp over the library; the tests run it.
add_executable(ocpp ${CMAKE_CURRENT_SOURCE_DIR}/prog/ocpp.cpp)
target_link_libraries(ocpp PRIVATE orvex_static)
if(TARGET cp_test)
  add_dependencies(cp_test ocpp)
  target_compile_definitions(cp_test PRIVATE "CP_TOOL_PATH=\"$<TARGET_FILE:ocpp>\"")
endif()
