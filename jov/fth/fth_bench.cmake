# The C halves of bench/fth_bench: the same programs at -O0 and at -O2, linked into
# the benchmark once bench/ has made it.
set(_fth_bench_c ${PROJECT_SOURCE_DIR}/bench/fth_bench/c)
if(EXISTS ${_fth_bench_c}/fth_bench_o0.c)
  add_library(fth_bench_o0 OBJECT ${_fth_bench_c}/fth_bench_o0.c)
  target_compile_options(fth_bench_o0 PRIVATE -O0)
  add_library(fth_bench_o2 OBJECT ${_fth_bench_c}/fth_bench_o2.c)
  target_compile_options(fth_bench_o2 PRIVATE -O2)
  # The floating-point programs once more on the x87 unit, as the engine computes.
  add_library(fth_bench_x87 OBJECT ${_fth_bench_c}/fth_bench_x87.c)
  target_compile_options(fth_bench_x87 PRIVATE -O0 -mfpmath=387)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
    target_link_libraries fth_bench PRIVATE fth_bench_o0 fth_bench_o2 fth_bench_x87)
endif()
