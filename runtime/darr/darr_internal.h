/* File access of the array images (whole transfers are platReadAll and
   platWriteAll). */
#ifndef DARR_INTERNAL_H
#define DARR_INTERNAL_H

#include <stddef.h>

/* Bytes left to read, or -1 when the descriptor cannot tell. */
long _darrFdLeft(int fd);

#endif
