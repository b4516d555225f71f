/* Raw disks: sectors of the machine's hard disks through the interface of the PC
   BIOS disk services (drive numbers, cylinder/head/sector addresses, the
   extended-read packet), carried by the platform's raw-disk service. Sectors are
   512 bytes. Nothing raises: results are 0, DSK_E_FAIL or DSK_E_BIG. */
#ifndef DSK_H
#define DSK_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum {
    DSK_E_FAIL = -1,            /* the system refused the operation */
    DSK_E_BIG = -34,            /* the address lies beyond the BIOS services' reach */
    DSK_DRIVES = 4,             /* drives 0-3; BIOS numbers 0x80-0x83 name the same */
    DSK_SECTOR = 512,
    DSK_STATUS_BUSY = 0xFF      /* status while an operation runs and after a failure */
};

/* Highest sector the BIOS services reach: 1023 cylinders * 255 heads * 63 sectors. */
#define DSK_BIOS_LAST 16434495u

typedef struct dskGeomTy {
    uint32_t cylinders;         /* low 32 bits */
    uint32_t heads;             /* tracks per cylinder */
    uint32_t sectors;           /* sectors per track */
} dskGeomTy;

typedef struct dskVarsTy {
    uint8_t status;             /* DSK_STATUS_BUSY, or 0 after a success */
    uint8_t resv;
    uint16_t count;             /* drives opened by dskOpenAll */
    dskGeomTy geom[DSK_DRIVES]; /* all 0 = not read yet */
    int32_t handle[DSK_DRIVES]; /* 0 = not open */
} dskVarsTy;

/* The BIOS extended-read packet. */
typedef struct dskPktTy {
    uint8_t size;               /* 16 */
    uint8_t resv;
    uint16_t count;             /* sectors */
    void *buf;
    uint64_t lba;               /* first sector */
} ORVEX_PACKED dskPktTy;

typedef struct dskChsTy {
    uint32_t cylinder, head, sector;    /* sectors count from 1 */
} dskChsTy;

/* What the cluster conversions need of a FAT boot sector. */
typedef struct dskFatTy {
    uint8_t secPerClust;
    uint16_t firstData;         /* first sector after the file allocation tables */
    uint16_t rootEnts;          /* root-directory entries (16 a sector) */
} ORVEX_PACKED dskFatTy;

#ifdef __cplusplus
static_assert(sizeof(dskVarsTy) == 68 && __builtin_offsetof(dskVarsTy, handle) == 52, "dsk_vars layout");
static_assert(sizeof(dskPktTy) == 16 && __builtin_offsetof(dskPktTy, lba) == 8, "transfer packet");
static_assert(sizeof(dskFatTy) == 5, "FAT summary");
#endif

extern dskVarsTy dsk_vars;

int dskOpen(int drive);
void dskClose(int handle);
int dskOpenAll(void);
void dskCloseAll(void);
int dskGeom(int drive, dskGeomTy *geom);

/* -1 when the geometry cannot be read. */
int64_t dskSectFromChs(int drive, const dskChsTy *chs);
int dskSectToChs(int drive, uint64_t lba, dskChsTy *chs);

/* -1 for a cluster below 2 or a sector before the data area. */
int32_t dskClustToSect(const dskFatTy *fat, uint32_t cluster);
int32_t dskSectToClust(const dskFatTy *fat, uint32_t sector, uint32_t *inCluster);

int dskExtRd(int drive, dskPktTy *pkt);
int dskExtWr(int drive, const dskPktTy *pkt);
int dskRdSect(int drive, void *buf, uint64_t lba, uint32_t count);
int dskWrSect(int drive, const void *buf, uint64_t lba, uint32_t count);
int dskRdChs(int drive, void *buf, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count);
int dskWrChs(int drive, const void *buf, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count);
int dskRdMaster(int drive, void *buf);
int dskWrMaster(int drive, const void *buf);

ORVEX_END_DECLS

#endif
