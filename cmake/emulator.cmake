# Can this host run i386 programs? Build a tiny probe and run it; if it does not
# run, every program we build runs under qemu-i386 (CMAKE_CROSSCOMPILING_EMULATOR:
# tests, test discovery, build-time generators, and the tests' own child programs
# through otest::spawnBuilt).
#
#   ORVEX_FORCE_EMULATOR   run under qemu-i386 even where the host runs i386, and
#                          preload test/refuse_exec.c into every emulated program so
#                          that a direct execution of an i386 program fails as it
#                          does on a host without i386 support (the qemu preset)
#   ORVEX_EMULATOR_ARGS    options given to qemu-i386 for every program (a list)
#   ORVEX_ASAN_OPTIONS     sanitizer options built into every sanitized program
#   ORVEX_ASAN_EMULATED_OPTIONS  more of them when the programs run emulated
option(ORVEX_FORCE_EMULATOR "Run every built program under qemu-i386 even where the host runs i386" OFF)
set(ORVEX_EMULATOR_ARGS "" CACHE STRING "Options of qemu-i386 for every emulated program (a list)")
set(ORVEX_ASAN_OPTIONS "" CACHE STRING "AddressSanitizer options built into every sanitized program")
set(ORVEX_ASAN_EMULATED_OPTIONS "" CACHE STRING "AddressSanitizer options added when programs run under qemu-i386")

set(_probe_dir ${CMAKE_BINARY_DIR}/i386-probe)
file(MAKE_DIRECTORY ${_probe_dir})
file(WRITE ${_probe_dir}/probe.c "int main(void){return sizeof(void*)==4?0:1;}\n")
execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 ${_probe_dir}/probe.c -o ${_probe_dir}/probe
                RESULT_VARIABLE _probe_build OUTPUT_QUIET ERROR_QUIET)
if(NOT _probe_build EQUAL 0)
  message(FATAL_ERROR "cannot build an i386 program with ${CMAKE_C_COMPILER} -m32 (run tools/setup-debian)")
endif()
execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_run OUTPUT_QUIET ERROR_QUIET)

find_program(ORVEX_QEMU_I386 qemu-i386)

# The library refusing direct execution, preloaded into the emulated programs.
set(ORVEX_REFUSE_EXEC "")
if(ORVEX_FORCE_EMULATOR)
  add_library(refuse_exec SHARED ${PROJECT_SOURCE_DIR}/test/refuse_exec.c)
  set_target_properties(refuse_exec PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test COMPILE_OPTIONS "" LINK_OPTIONS "")
  target_link_libraries(refuse_exec PRIVATE dl)
  set(ORVEX_REFUSE_EXEC ${CMAKE_BINARY_DIR}/test/librefuse_exec.so)
endif()

# The command that runs one of our programs under the emulator.
set(ORVEX_QEMU_COMMAND "")
if(ORVEX_QEMU_I386)
  set(ORVEX_QEMU_COMMAND ${ORVEX_QEMU_I386} ${ORVEX_EMULATOR_ARGS})
  if(ORVEX_REFUSE_EXEC)
    list(APPEND ORVEX_QEMU_COMMAND -E LD_PRELOAD=${ORVEX_REFUSE_EXEC})
  endif()
endif()

set(ORVEX_QEMU "")
if(_probe_run EQUAL 0 AND NOT ORVEX_FORCE_EMULATOR)
  message(STATUS "host runs i386 programs natively")
else()
  if(NOT ORVEX_QEMU_I386)
    message(FATAL_ERROR "host cannot run i386 programs and qemu-i386 is missing (run tools/setup-debian)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVEX_QEMU_COMMAND})
  set(ORVEX_QEMU ${ORVEX_QEMU_I386})
  message(STATUS "running i386 programs under ${ORVEX_QEMU_COMMAND}")
endif()

# The sanitizer options, built into every program (ASAN_OPTIONS still overrides them):
# the test environment then needs no settings, and nothing run by hand can hang.
if(ORVEX_SANITIZE)
  set(_asan_defaults ${ORVEX_ASAN_OPTIONS})
  if(ORVEX_QEMU AND ORVEX_ASAN_EMULATED_OPTIONS)
    list(APPEND _asan_defaults ${ORVEX_ASAN_EMULATED_OPTIONS})
  endif()
  string(REPLACE ";" ":" _asan_defaults "${_asan_defaults}")
  add_library(orvex_sanitizer_options OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.c)
  target_compile_definitions(orvex_sanitizer_options PRIVATE "ORVEX_ASAN_DEFAULTS=\"${_asan_defaults}\"")
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:orvex_sanitizer_options>")
  message(STATUS "sanitized programs start with ASAN_OPTIONS=${_asan_defaults}")
endif()
