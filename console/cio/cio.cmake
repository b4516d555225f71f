# The driver test reads the shared library's dynamic symbols (shared bodies under many names).
target_compile_definitions(cio_test PRIVATE "ORVEX_SO_PATH=\"$<TARGET_FILE:Orvex>\"")
add_dependencies(cio_test Orvex)
