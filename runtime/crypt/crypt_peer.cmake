# The cipher tests compare the password hash with the C library's crypt(3).
find_library(CRYPT_LIBCRYPT crypt REQUIRED)
target_link_libraries(crypt_test PRIVATE ${CRYPT_LIBCRYPT})
