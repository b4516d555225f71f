/* I/O driver records (read, write, print), their shipped instances and the
   current copies, open-mode words, the include stack and file utilities. */
#ifndef IO_H
#define IO_H

#include "runtime/orvex.h"
#include <time.h>

ORVEX_BEGIN_DECLS

/* Library open-mode word. */
enum {
    IO_MD_RD = 0x0001,          /* read (0 or 3: read and write) */
    IO_MD_WR = 0x0002,          /* write */
    IO_MD_RDWR = 0x0003,
    IO_MD_BIN = 0x0004,         /* binary */
    IO_MD_APPEND = 0x0008,
    IO_MD_UPDATE = 0x0010,      /* "+" of a stdio mode */
    IO_MD_MEM = 0x0020,         /* the name is text in memory (include stack) */
    IO_MD_CREATE = 0x0080,
    IO_MD_TRUNC = 0x0800,
    IO_MD_STDIN = 0x1000,       /* standard streams instead of a file (f streams) */
    IO_MD_STDOUT = 0x2000,
    IO_MD_STDERR = 0x4000
};

/* The C runtime's open flags as ioMdBin gives them. */
enum {
    IO_O_RDONLY = 0x0000, IO_O_WRONLY = 0x0001, IO_O_RDWR = 0x0002, IO_O_APPEND = 0x0008,
    IO_O_CREAT = 0x0100, IO_O_TRUNC = 0x0200, IO_O_EXCL = 0x0400, IO_O_TEXT = 0x4000,
    IO_O_BINARY = 0x8000
};

/* A handle of a driver: a descriptor, or an f stream's address. No handle is
   0 or a small negative value (-4095..-1); f streams may lie above 0x7FFFFFFF. */
typedef intptr_t ioHTy;

typedef struct ioRdDrvTy {
    uint32_t caps;                                      /* 0x1F; the library never reads it */
    ioHTy (*OpenMd)(const char *name, int mode);        /* handle, or no handle */
    ioHTy (*Open)(const char *name);                    /* opens for reading (read-write when allowed) */
    int (*Close)(ioHTy h);                              /* 0, or a library code */
    int (*RdRec)(ioHTy h, void *buf, int n);            /* bytes read, 0 at the end, < 0 on error */
    int (*IsTty)(ioHTy h);                              /* 1 for a terminal */
    long (*Tell)(ioHTy h);                              /* position, -1 on error */
    long (*Seek)(ioHTy h, long offset, int origin);     /* the C runtime's seek result */
} ioRdDrvTy;

typedef struct ioWrDrvTy {
    uint32_t caps;                                      /* 0x3F f streams, 0x2F descriptors */
    ioHTy (*OpenMd)(const char *name, int mode);        /* handle, or no handle */
    ioHTy (*Create)(const char *name);                  /* created or truncated for writing */
    int (*Close)(ioHTy h);                              /* 0, or a library code */
    int (*WrRec)(ioHTy h, const void *buf, int n);      /* the transfer's result, < 0 on error */
    int (*Flush)(ioHTy h);                              /* 0 when flushed */
    int (*IsTty)(ioHTy h);                              /* 1 for a terminal */
    long (*Tell)(ioHTy h);                              /* position; NULL when the driver has none */
    long (*Seek)(ioHTy h, long offset, int origin);     /* seek; NULL when the driver has none */
} ioWrDrvTy;

typedef struct ioPrDrvTy {
    uint32_t flags;                                     /* 0 */
    void *out;                                          /* standard-output stream of the driver */
    void *err;                                          /* standard-error stream */
    int (*Pr)(void *stream, const char *fmt, ...);      /* prints; characters or < 0 */
    int (*PrA)(void *stream, const char *fmt, va_list args); /* the same on a list */
    int (*Flush)(void *stream);                         /* 0 when flushed */
} ioPrDrvTy;

typedef struct ioVarsTy {
    uint8_t flags;              /* bit 0: files created for writing are binary */
    const ioRdDrvTy *rd;        /* record last given to ioRdInit */
    const ioWrDrvTy *wr;        /* ... to ioWrInit */
    const ioPrDrvTy *pr;        /* ... to ioPrInit */
} ioVarsTy;

/* An entry of the include stack; files carry their buffer after the record. */
typedef struct ioInclTy {
    struct ioInclTy *next;      /* older entry */
    char *name;                 /* copy of the file name; NULL for text in memory */
    int fd;                     /* descriptor; -5 for text in memory */
    int user;                   /* 0, for the reader */
    char *data;                 /* the text in memory, or buf */
    char buf[];                 /* IO_INCL_BUF bytes for files */
} ioInclTy;
enum { IO_INCL_BUF = 4096 };

extern const ioRdDrvTy io_fio_rd, io_hio_rd;
extern const ioWrDrvTy io_fio_wr, io_hio_wr;
extern ioPrDrvTy io_fio_pr;
extern ioRdDrvTy io_rd_vars;
extern ioWrDrvTy io_wr_vars;
extern ioPrDrvTy io_pr_vars;
extern ioVarsTy io_vars;
extern ioInclTy *io_incl_stk;   /* newest include entry */

int ioRdInit(const ioRdDrvTy *rec);
int ioWrInit(const ioWrDrvTy *rec);
int ioPrInit(const ioPrDrvTy *rec);

ioHTy ioRdOpenMd(const char *name, int mode);
int ioRdClose(ioHTy h);
int ioRdRec(ioHTy h, void *buf, int n);
int ioRdIsTty(ioHTy h);
long ioRdTell(ioHTy h);
long ioRdSeek(ioHTy h, long offset, int origin);

int ioPrStd(const char *fmt, ...);
int ioPrStdA(const char *fmt, va_list args);
int ioPrErr(const char *fmt, ...);
int ioPrErrA(const char *fmt, va_list args);
int ioPrStdFlush(void);
int ioPrErrFlush(void);

int ioMdBin(int mode);
char *ioMdStr(int mode);

int ioExist(const char *name);
time_t ioFTime(const char *name);
int ioSetFTime(const char *name, time_t t);
char *ioTmpDir(const char *def);
int _ioCopy(const char *src, const char *dst, int append);

ioInclTy *_ioInclOpenMd(const char *name, int mode);   /* (ioInclTy *)-1 on failure */
ioInclTy *_ioInclOpen(const char *name);               /* NULL on failure */
int ioInclClose(ioInclTy *entry);

ORVEX_END_DECLS

#endif
