# Module folders: every folder of a subsystem holds one CMakeLists.txt that says
#   orvex_module(<subsystem>)
# Its sources (*.cpp *.c *.S, not *_test.cpp) join the subsystem's library; sources
# named *_so.cpp go only into the shared library Orvex; every *_test.cpp joins the
# folder's one test program <folder>_test; any *.cmake file in the folder is included
# (generators, extra tests).

set(ORVEX_TEST_TIMEOUT 300 CACHE STRING "CTest timeout of one test, in seconds")

function(orvex_subsystem name)
  # The folder's CMakeLists.txt stands in as a source until modules add theirs.
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/${name}/CMakeLists.txt)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${name} PUBLIC orvex_flags)
  set_property(GLOBAL APPEND PROPERTY ORVEX_SUBSYSTEMS ${name})
endfunction()

# A subsystem of the programs Tarnel and bodconv, outside Orvex: a static library
# of its module folders, over the runtime. Registrations made by static objects
# must be reached by a call, or the program links the library whole.
function(orvex_program_subsystem name)
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/${name}/CMakeLists.txt)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${name} PUBLIC orvex_flags orvex_static)
endfunction()

macro(orvex_module subsystem)
  get_filename_component(_orvex_dir_name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_target_property(_orvex_kind ${subsystem} TYPE)
  file(GLOB _orvex_srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  file(GLOB _orvex_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _orvex_so CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_so.cpp)
  if(_orvex_tests)
    list(REMOVE_ITEM _orvex_srcs ${_orvex_tests})
  endif()
  if(_orvex_so)
    list(REMOVE_ITEM _orvex_srcs ${_orvex_so})
    set_property(GLOBAL APPEND PROPERTY ORVEX_SHARED_ONLY ${_orvex_so})
  endif()
  if(_orvex_srcs)
    target_sources(${subsystem} PRIVATE ${_orvex_srcs})
  endif()
  if(_orvex_tests)
    if(_orvex_kind STREQUAL "STATIC_LIBRARY")
      # A program's subsystem: its test programs carry its name and link it; a
      # subsystem whose classes register themselves through static objects sets
      # ORVEX_TEST_LINK_WHOLE, and its tests link it whole.
      orvex_test(${subsystem}_${_orvex_dir_name}_test ${_orvex_tests})
      if(ORVEX_TEST_LINK_WHOLE)
        target_link_libraries(${subsystem}_${_orvex_dir_name}_test PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${subsystem}>")
      else()
        target_link_libraries(${subsystem}_${_orvex_dir_name}_test PRIVATE ${subsystem})
      endif()
    else()
      orvex_test(${_orvex_dir_name}_test ${_orvex_tests})
    endif()
  endif()
  file(GLOB _orvex_extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_orvex_x ${_orvex_extra})
    include(${_orvex_x})
  endforeach()
endmacro()

# A GoogleTest program linked with the static runtime; runs in its own scratch folder.
function(orvex_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvex_static GTest::gtest_main GTest::gmock)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${work})
  # The emulator's words joined by '|', for tests that start programs of the build.
  string(REPLACE ";" "|" emu "${CMAKE_CROSSCOMPILING_EMULATOR}")
  target_compile_definitions(${name} PRIVATE "ORVEX_TEST_EMULATOR=\"${emu}\"")
  if(ORVEX_REFUSE_EXEC)
    target_compile_definitions(${name} PRIVATE ORVEX_TEST_REFUSES_EXEC=1)
    add_dependencies(${name} refuse_exec)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${work}
    PROPERTIES TIMEOUT ${ORVEX_TEST_TIMEOUT}
               ENVIRONMENT "ORVEX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
  # Death tests keep gtest's default "fast" style: no re-exec under the emulator.
endfunction()

# Benchmarks: programs under bench/, built with everything, never run as tests.
function(orvex_bench name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvex_static)
endfunction()

# Adds every subfolder that has a CMakeLists.txt (module folders of a subsystem).
function(orvex_subdirs)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# A generator under tools/gen, run at build time; its outputs (in the build tree) join
# the subsystem library. The toolchain counts as cross-compiling, so the generator's
# path and the emulator (empty when the host runs i386) are spelt out.
#   orvex_generate(<subsystem> <generator> OUTPUTS <files...> COMMENT <text>)
function(orvex_generate subsystem gen)
  cmake_parse_arguments(G "" "COMMENT" "OUTPUTS" ${ARGN})
  add_executable(${gen} ${PROJECT_SOURCE_DIR}/tools/gen/${gen}.cpp)
  target_include_directories(${gen} PRIVATE ${PROJECT_SOURCE_DIR})
  set(deps ${gen})
  if(ORVEX_REFUSE_EXEC)
    list(APPEND deps refuse_exec)
  endif()
  add_custom_command(OUTPUT ${G_OUTPUTS}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${gen}> ${G_OUTPUTS}
    DEPENDS ${deps}
    COMMENT "${G_COMMENT}")
  add_custom_target(${gen}_out DEPENDS ${G_OUTPUTS})
  target_sources(${subsystem} PRIVATE ${G_OUTPUTS})
  add_dependencies(${subsystem} ${gen}_out)
endfunction()
