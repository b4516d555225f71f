/* File mappings: files opened for mapping with the original system's sharing
   rules, views that extend a writable file to their length, address ranges kept
   for views that must never move, the cut to a length, and the service's own
   last-error word. */
#ifndef PLAT_MAP_H
#define PLAT_MAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How platMapOpen opens a file. */
enum {
    PLAT_MAP_READ = 0,      /* existing file, read-only, others may read too */
    PLAT_MAP_CREATE = 1,    /* created or truncated, read-write, not shared */
    PLAT_MAP_UPDATE = 2     /* existing or created, read-write, not shared */
};

/* Opens name (in the original platform's form, see platFileResolve): a
   descriptor, or -1 with the last-error word set. A file another open of this
   service holds against the wanted sharing is refused (EBUSY); a created file is
   cut to 0 only once it is held. */
int platMapOpen(const char *name, int how);

/* Size of the open file in bytes, or -1. */
int64_t platMapSize(int fd);

/* Maps len bytes (> 0) of the file from offset 0, read-write when writable (the
   file is first extended to len, with its disk space allocated, so a full disk
   fails here and never on a later store). at: the base of a range from
   platMapReserve maps the view there (failing when len exceeds the range); any
   other value maps it anywhere. The view, or NULL with the last-error word set. */
void *platMapView(int fd, uint32_t len, int writable, void *at);

/* Unmaps a view of len bytes; inside a reserved range the pages go back to
   the reservation. 0, or -1. */
int platMapUnview(void *view, uint32_t len);

/* Sets the file's length; 0, or -1. */
int platMapCut(int fd, uint32_t len);

/* Closes the descriptor (its hold on the file goes with it); 0, or -1. */
int platMapClose(int fd);

/* Reserves size bytes of address space for views that must not move: below
   2 GiB when low is set, else anywhere. The base, or NULL. */
void *platMapReserve(uint32_t size, int low);

/* Size of the reserved range that starts at base; 0 when base starts none. */
uint32_t platMapReserved(const void *base);

/* Gives a reserved range back (views in it are unmapped); 0, or -1. */
int platMapRelease(void *base);

/* A new empty file "<dir>/<prefix>XXXXXX" that only this user may read or
   write: its name (malloc'd, the caller frees it), or NULL. */
char *platMapTempName(const char *dir, const char *prefix);

/* The last failure of this service as an errno value (0 = none yet). Failures
   set it, successes leave it. */
int platMapLastErr(void);
void platMapSetLastErr(int err);

/* Scripted failures for tests: the n-th platMapView from now fails with err
   (ENOSPC: a full disk); n <= 0 cancels. */
void platMapFailView(int n, int err);

#ifdef __cplusplus
}
#endif

#endif
