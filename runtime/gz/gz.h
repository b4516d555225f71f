/* Compression: zlib blocks and gzip files, and ZIP archives: a reader with a
   current archive and member streams that fit the read-driver slots, and a
   writer. Results are library codes (0 success, 1 end of stream, 2 need
   dictionary, -1/-16/-19/-20 file errors, -63 bad argument or stream, -5 data
   error, -2 no memory, -74 output too small, -40 incompatible version, -27 end
   of the member list, -41 bad ZIP data, -75 member CRC mismatch, -250 internal). */
#ifndef GZ_H
#define GZ_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* ---- memory blocks (zlib format) and gzip files; these raise their failures ---- */

/* *dstLen: in the capacity, out the packed size. level -1 is zlib's default. */
int gzCompress(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen, int level);
int gzCompressStd(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen);
/* *dstLen: in the capacity, out the unpacked size; 2 (need dictionary) is returned unraised. */
int gzUnCompress(void *dst, uint32_t *dstLen, const void *src, uint32_t srcLen);

typedef struct gzFileTy gzFileTy;

/* mode as zlib's: "rb", "wb", "ab", with a level digit and 'f' (filtered) or
   'h' (Huffman only); NULL with -17 raised when the file cannot be opened. */
gzFileTy *gzOpenMd(const char *path, const char *mode);
/* Bytes consumed; -63 when not open for writing; a failed write leaves -20 as the handle's error. */
int gzWrRec(gzFileTy *h, const void *buf, uint32_t len);
/* Bytes delivered (0 at the end); -63 when not open for reading, -5 damaged data, -19 read error. */
int gzRdRec(gzFileTy *h, void *buf, uint32_t len);
/* 1 at the end of a file open for reading, else 0. */
int gzEof(gzFileTy *h);
/* Finishes a written file (deflate end, CRC-32, input size), closes, frees;
   the first error is raised and returned; NULL raises -63. */
int gzClose(gzFileTy *h);

/* ---- ZIP records ---- */

typedef struct zipTmTy {
    uint32_t sec;           /* 0-59 */
    uint32_t min;           /* 0-59 */
    uint32_t hour;          /* 0-23 */
    uint32_t mday;          /* 1-31 */
    uint32_t mon;           /* 0-11 */
    uint32_t year;          /* 1980-2107, or years since 1900 */
} zipTmTy;
static_assert(sizeof(zipTmTy) == 24, "zipTmTy");

typedef struct unzGlobInfoTy {
    uint32_t nEntries;      /* members in the central directory */
    uint32_t commentLen;    /* bytes of the archive comment */
} unzGlobInfoTy;
static_assert(sizeof(unzGlobInfoTy) == 8, "unzGlobInfoTy");

/* A member's central-directory information. */
typedef struct unzFileInfoTy {
    uint32_t version;       /* version made by */
    uint32_t versionNeeded; /* version needed to extract */
    uint32_t flag;          /* general-purpose bits */
    uint32_t method;        /* 0 stored, 8 deflated */
    uint32_t dosDate;       /* DOS date in the high, time in the low 16 bits */
    uint32_t crc;           /* CRC-32 of the data */
    uint32_t compSize;      /* bytes stored */
    uint32_t uncompSize;    /* bytes of the data */
    uint32_t nameLen;
    uint32_t extraLen;
    uint32_t commentLen;
    uint32_t diskStart;
    uint32_t intAttr;
    uint32_t extAttr;
    zipTmTy tmu;            /* dosDate taken apart */
} unzFileInfoTy;
static_assert(sizeof(unzFileInfoTy) == 80, "unzFileInfoTy");

/* What zipFileCreate takes: dosDate, or when it is 0 the date in tmz. */
typedef struct zipFileInfoTy {
    zipTmTy tmz;
    uint32_t dosDate;
    uint32_t intAttr;
    uint32_t extAttr;
} zipFileInfoTy;
static_assert(sizeof(zipFileInfoTy) == 36, "zipFileInfoTy");

typedef struct unzTy unzTy;                 /* an archive being read */
typedef struct unzMemberTy unzMemberTy;     /* a member stream */
typedef struct zipTy zipTy;                 /* an archive being written */

/* ---- reading ---- */

/* Opens, positions on the first member and makes it the current archive; NULL
   with exc_vars.code set to -17, -19 or -41. */
unzTy *unzOpen(const char *path);
unzTy *unzOpenMd(const char *path, int mode);
int unzClose(unzTy *a);
unzTy *unzSetCurr(unzTy *a);
int unzRdGlobInfo(unzTy *a, unzGlobInfoTy *info);
int unzRdGlobComment(unzTy *a, char *buf, uint32_t size);
int unzCurrFileFirst(unzTy *a);
int unzCurrFileNext(unzTy *a);
/* caseMode 1 compares exactly, any other value ignores ASCII letter case. */
int unzCurrFileFind(unzTy *a, const char *name, int caseMode);
int unzCurrFileRdInfo(unzTy *a, unzFileInfoTy *info, char *name, uint32_t nameSize, void *extra,
                      uint32_t extraSize, char *comment, uint32_t commentSize);
int unzCurrFileOpen(unzTy *a);
int unzCurrFileRdRec(unzTy *a, void *buf, uint32_t len);
int unzCurrFileEof(unzTy *a);
int unzCurrFileTell(unzTy *a);
int unzCurrFileClose(unzTy *a);
int unzCurrFileRdLocExtraFld(unzTy *a, void *buf, uint32_t size);

/* Member streams of the current archive (read-driver slots OpenMd, Close, RdRec, Tell, Seek). */
unzMemberTy *unzFileOpen(const char *name);
unzMemberTy *unzFileOpenMd(const char *name, int mode);
int unzFileRdRec(unzMemberTy *m, void *buf, uint32_t len);
int unzFileTell(unzMemberTy *m);
int unzFileSeek(unzMemberTy *m, int offset, int origin);
int unzFileClose(unzMemberTy *m);

/* ---- writing ---- */

enum { ZIP_OBSCURED = 0x100 };  /* method flag: a member only this library reads */

zipTy *zipCreate(const char *path, int append);
int zipFileCreate(zipTy *z, const char *name, const zipFileInfoTy *info, const void *extraLocal,
                  uint32_t extraLocalLen, const void *extraGlobal, uint32_t extraGlobalLen,
                  const char *comment, int method, int level);
int zipFileWrRec(zipTy *z, const void *buf, uint32_t len);
int zipFileClose(zipTy *z);
int zipClose(zipTy *z, const char *comment);

ORVEX_END_DECLS

#endif
