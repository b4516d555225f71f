/* Virtual memory: reserving, committing and querying address space. */
#ifndef PLAT_VM_H
#define PLAT_VM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Page states of a region. */
enum { PLAT_VM_FREE = 0, PLAT_VM_RESERVED = 1, PLAT_VM_COMMITTED = 2 };

/* Protection bits of a region. */
enum { PLAT_VM_READ = 1, PLAT_VM_WRITE = 2, PLAT_VM_EXEC = 4 };

/* Highest address + 1 of "low" memory: pointers below it leave bit 31 free. */
#define PLAT_VM_LOW_LIMIT 0x80000000u

/* The run of pages that holds an address. */
typedef struct platVmRegionTy {
    uintptr_t base;         /* page that holds the address */
    uintptr_t size;         /* bytes from base to the end of the run of pages of equal state and protection */
    uintptr_t allocBase;    /* start of the mapping that holds the address; 0 when free */
    int state;              /* PLAT_VM_FREE, PLAT_VM_RESERVED or PLAT_VM_COMMITTED */
    int prot;               /* PLAT_VM_READ | PLAT_VM_WRITE | PLAT_VM_EXEC; 0 unless committed */
} platVmRegionTy;

/* Page size in bytes. */
uint32_t platVmPageSize(void);

/* Granularity of reservation addresses reported to callers (64 KiB). */
uint32_t platVmGranularity(void);

/* Lowest address a program may map and highest mapped address + 1. */
void platVmAppRange(uintptr_t *low, uintptr_t *high);

/* Reserves size bytes (rounded up to pages) of inaccessible address space; addr NULL:
   anywhere, else exactly at addr (page-aligned). Returns the start or NULL. */
void *platVmReserve(void *addr, size_t size);

/* Reserves size bytes wholly below PLAT_VM_LOW_LIMIT, at a 64 KiB boundary; NULL on failure. */
void *platVmReserveLow(size_t size);

/* Reserves size bytes at the lowest 64 KiB boundary where they fit wholly inside
   [lo, hi); NULL when no free range there holds them. */
void *platVmReserveIn(size_t size, uintptr_t lo, uintptr_t hi);

/* Makes the pages of [p, p + size) read-write (contents kept); 0 or -1. */
int platVmCommit(void *p, size_t size);

/* Makes the pages of [p, p + size) read-write-execute (contents kept); 0 or -1. */
int platVmCommitExec(void *p, size_t size);

/* Returns the pages of [p, p + size) to the reserved state; their contents are lost; 0 or -1. */
int platVmDecommit(void *p, size_t size);

/* Releases a reservation made by platVmReserve*; 0 or -1. */
int platVmRelease(void *p, size_t size);

/* Describes the run of pages that holds p; 0, or -1 when the map cannot be read. */
int platVmQuery(const void *p, platVmRegionTy *out);

/* 1 when all n bytes at p can be read, else 0; never faults. */
int platReadable(const void *p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
