# Can this host run i386 programs? Build a tiny probe and run it; if it does not
# run, every program we build runs under qemu-i386.
option(ORVEX_FORCE_EMULATOR "Run every built program under qemu-i386 even where the host runs i386" OFF)

set(_probe_dir ${CMAKE_BINARY_DIR}/i386-probe)
file(MAKE_DIRECTORY ${_probe_dir})
file(WRITE ${_probe_dir}/probe.c "int main(void){return sizeof(void*)==4?0:1;}\n")
execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 ${_probe_dir}/probe.c -o ${_probe_dir}/probe
                RESULT_VARIABLE _probe_build OUTPUT_QUIET ERROR_QUIET)
if(NOT _probe_build EQUAL 0)
  message(FATAL_ERROR "cannot build an i386 program with ${CMAKE_C_COMPILER} -m32 (run tools/setup-debian)")
endif()
execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_run OUTPUT_QUIET ERROR_QUIET)

set(ORVEX_QEMU "")
find_program(ORVEX_QEMU_I386 qemu-i386)
if(_probe_run EQUAL 0 AND NOT ORVEX_FORCE_EMULATOR)
  message(STATUS "host runs i386 programs natively")
else()
  if(NOT ORVEX_QEMU_I386)
    message(FATAL_ERROR "host cannot run i386 programs and qemu-i386 is missing (run tools/setup-debian)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVEX_QEMU_I386})
  set(ORVEX_QEMU ${ORVEX_QEMU_I386})
  message(STATUS "running i386 programs under ${ORVEX_QEMU_I386}")
endif()
