# The engine swaps stacks under the C library's longjmp checks: no fortify there.
file(GLOB _fth_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.S)
set_source_files_properties(${_fth_srcs} TARGET_DIRECTORY jov PROPERTIES COMPILE_OPTIONS "-U_FORTIFY_SOURCE")

# The engine tests once more in an emulated guest whose whole address space is the
# low 2 GiB, where code areas, the library and the stacks all share it.
if(ORVEX_QEMU_COMMAND AND TARGET fth_test)
  add_test(NAME fth_test_qemu_2g COMMAND ${ORVEX_QEMU_COMMAND} -R 0x80000000 $<TARGET_FILE:fth_test>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fth_test.work)
  set_tests_properties(fth_test_qemu_2g PROPERTIES TIMEOUT ${ORVEX_TEST_TIMEOUT}
    ENVIRONMENT "QEMU_RESERVED_VA=0x80000000;GTEST_DEATH_TEST_STYLE=fast;ORVEX_TEST_DATA=${CMAKE_CURRENT_LIST_DIR}")
endif()
