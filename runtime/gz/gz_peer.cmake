# The archive tests' minizip peer: a separate program, never linked with the library.
find_library(GZ_MINIZIP minizip REQUIRED)
add_executable(minizip_peer ${CMAKE_CURRENT_SOURCE_DIR}/peer/minizip_peer.c)
target_link_libraries(minizip_peer PRIVATE ${GZ_MINIZIP} ZLIB::ZLIB)
add_dependencies(gz_test minizip_peer)
target_compile_definitions(gz_test PRIVATE GZ_MINIZIP_PEER="$<TARGET_FILE:minizip_peer>")
