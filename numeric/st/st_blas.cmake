# The reference BLAS (libblas-dev:i386) checks the products and kernels.
find_library(ORVEX_LIBBLAS blas REQUIRED)
target_link_libraries(st_test PRIVATE ${ORVEX_LIBBLAS})
