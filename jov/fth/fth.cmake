# The engine swaps stacks under the C library's longjmp checks: no fortify there.
file(GLOB _fth_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.S)
set_source_files_properties(${_fth_srcs} TARGET_DIRECTORY jov PROPERTIES COMPILE_OPTIONS "-U_FORTIFY_SOURCE")
