/* Body-file streams: storable objects created by class name, the stream record,
   field primitives, object references, and whole files (format: FORMAT.md). */
#ifndef PHYSICS_RW_H
#define PHYSICS_RW_H

#include <stddef.h>
#include <stdint.h>

struct fmapTy;
struct rwStreamS;
struct rwIdTblS;

/* The root of every storable class. A class that stores fields overrides Write and
   Read as a pair; objects live in the runtime library's memory manager, so a
   creator's `new` gives null when memory runs out, and `delete` frees there. */
class rwObjCTy {
public:
    rwObjCTy() {}
    virtual const char *ClassName() const;    /* the name registered for the class */
    virtual ~rwObjCTy();
    virtual void Write(rwStreamS *s);         /* the object's own fields; none here */
    virtual void Read(rwStreamS *s);          /* the same fields in the same order */

    static void *operator new(size_t n) noexcept;
    static void operator delete(void *p);
};

/* ---- class registry ---- */

/* A new default-constructed object of the class, null when it cannot be allocated. */
typedef rwObjCTy *(*rwObjCreatorTy)(void);

struct rwClassS {
    const char *name;
    rwObjCreatorTy create;
};
static_assert(sizeof(rwClassS) == 8, "registry entry");

extern rwClassS *rw_class_tbl;      /* entries in registration order */
extern int rw_class_n;

/* Appends an entry (no duplicate check); 1, kept by each class in a static. */
int rwObjRegisterClass(const char *name, rwObjCreatorTy create);
/* Frees the registry (program end). */
void rwObjRegisterFree(void);
/* The creator of the first entry with that exact name; an unknown name raises
   "rwObjCreateByClassName: Unknown class name. %s" and gives null. */
rwObjCTy *rwObjCreateByClassName(const char *name);

/* ---- the stream record ---- */

enum {
    RW_MAGIC = 0x00317772,          /* "rw1" and a zero byte */
    RW_GROW = 0xA00000,             /* a writer's buffer grows by the request plus this */
    RW_MAX_DEPTH = 1024,            /* objects a reader nests inside each other at most */
    RW_HDR_WORDS = 6,               /* magic, flags, packer, reserved, size, capacity */
    RW_MEM_IMG_HDR = 28             /* the header of a memory image */
};

/* mode */
enum { RW_WRITER = 0, RW_READER = 1 };

/* flags: packed (the writer packs on close; the reader's block was packed); the
   buffer is a view of a mapped file; a read or write failed (the stream stops). */
enum { RW_FL_PACKED = 1, RW_FL_MAPPED = 4, RW_FL_FAILED = 8 };

/* packer */
enum { RW_PK_OWN = 0, RW_PK_ZLIB = 1 };

/* Codes of the runtime library that the layer raises. */
enum { RW_E_NO_MEM = -2, RW_E_OPEN = -17, RW_E_WRITE = -20, RW_E_TEXT = -97 };

struct rwStreamS {
    uint32_t magic;                 /* RW_MAGIC */
    int32_t mode;                   /* RW_READER or RW_WRITER */
    char *path;                     /* writer: the file to write (owned) */
    uint32_t flags;                 /* RW_FL_* */
    int32_t packer;                 /* RW_PK_* */
    uint32_t reserved;              /* 0 (a reader counts its nesting of objects here) */
    int32_t size;                   /* writer: largest position written, the packed size after
                                       packing; reader: bytes of data (unpacked) */
    int32_t capacity;               /* bytes allocated for the data buffer */
    int32_t pos;                    /* where the next field is read or written */
    uint8_t *data;                  /* the data buffer */
    rwIdTblS *ids;                  /* object ids met so far (id -> object) */
    void **memTarget;               /* set: a writer's close builds a memory image there */
    fmapTy *fmap;                   /* owns the buffer when RW_FL_MAPPED is set */
};
static_assert(sizeof(void *) == 4, "32-bit records");
static_assert(offsetof(rwStreamS, flags) == 12 && offsetof(rwStreamS, size) == 24 &&
                  offsetof(rwStreamS, pos) == 32 && offsetof(rwStreamS, data) == 36 &&
                  offsetof(rwStreamS, fmap) == 48 && sizeof(rwStreamS) == 52,
              "rwStreamS layout");

/* What a writer's close leaves at *memTarget: this header, then the data. */
struct rwMemImgS {
    uint32_t magic;
    uint32_t flags;
    int32_t packer;
    uint32_t reserved;
    int32_t capacity;               /* capacity before size: the reverse of the file */
    int32_t size;
    uint8_t *data;                  /* RW_MEM_IMG_HDR bytes into the same block */
};
static_assert(sizeof(rwMemImgS) == RW_MEM_IMG_HDR, "memory image header");

/* ---- writing ---- */

rwStreamS *rwWrOpen(const char *path, uint32_t flags);
void rwWr(rwStreamS *s, const void *src, int n);
void rwWrInt(rwStreamS *s, int32_t v);
void rwWrStr(rwStreamS *s, const char *text);
void rwWrObj(rwStreamS *s, rwObjCTy *obj);
/* Writes the graph of root to a new file (flags: RW_FL_PACKED to pack with zlib). */
void rwWrFile(const char *path, rwObjCTy *root, uint32_t flags);

/* ---- reading ---- */

/* Reads a whole body file; null (after a raise) when it cannot. */
rwStreamS *rwRdOpen(const char *path);
/* Reading past the data raises once and stops the stream: then every read gives
   zero bytes, a null string or a null object. */
void rwRd(rwStreamS *s, void *dst, int n);
int32_t rwRdInt(rwStreamS *s);
/* A new string (free it with _memFree), or null. */
char *rwRdStr(rwStreamS *s);
rwObjCTy *rwRdObj(rwStreamS *s);
/* The root object of a body file; null when the file holds none or cannot be read. */
rwObjCTy *rwObjLoad(const char *path);

/* Finishes a stream of either mode and frees it (a writer writes its file). */
void rwClose(rwStreamS *s);

/* zlib adapters (gzCompressStd, gzUnCompress): 0 on success. */
int rwGzPack(const void *src, uint32_t n, void *dst, uint32_t *dstLen);
int rwGzUnpack(const void *src, uint32_t n, void *dst, uint32_t *dstLen);

#endif
