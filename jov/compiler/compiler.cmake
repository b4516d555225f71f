# The tests load an extension module of their own.
if(TARGET compiler_test)
  add_library(jovFoo MODULE ${CMAKE_CURRENT_LIST_DIR}/testmod/jovfoo.c)
  target_compile_definitions(compiler_test PRIVATE "JOV_TEST_MODULE=\"$<TARGET_FILE:jovFoo>\"")
  add_dependencies(compiler_test jovFoo)
endif()
