/* File access of the array images: plain descriptor reads and writes.
   Both return the bytes moved (short only at the end of the file), -1 on failure. */
#ifndef DARR_INTERNAL_H
#define DARR_INTERNAL_H

#include <stddef.h>

int _darrFdRead(int fd, void *buf, size_t n);
int _darrFdWrite(int fd, const void *buf, size_t n);

#endif
