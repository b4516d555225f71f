/* Program start-up: the argument vector rebuilt from the command line, the
   configuration file, response files and wildcards; options; the program's name
   and folder; module handles; running commands; executable headers. */
#ifndef PRG_H
#define PRG_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef struct prgGlobTy {
    int32_t argc;               /* current argument count */
    char **argv;                /* current argument vector */
    const char *optPrefix;      /* characters that start an option ("-"; "-/" where paths do not begin with '/') */
    const char *optAllowed;     /* allowed option letters, NULL = any */
    const char *optValued;      /* option letters that take a value, or NULL */
    char **execV;               /* prgExec's word vector */
    int32_t execCap;            /* its slots */
    uint8_t respPrefix;         /* '@' */
    int32_t cursor;             /* next argument for prgArgOpt / prgArgStr */
    uint8_t opt[128];           /* per letter: 0 not given, 1 given (or with '+'), 2 given with '-' */
    char *name;                 /* upper-case program name */
    char *dir;                  /* program folder with its final separator */
} ORVEX_PACKED prgGlobTy;
static_assert(sizeof(prgGlobTy) == 169, "prgGlobTy");

extern prgGlobTy prg_glob;

/* prgArgInit flags. */
enum {
    PRG_WILD = 0x1,             /* expand wildcards */
    PRG_RESP = 0x2,             /* response files, environment variables, the configuration file */
    PRG_WILD_DEEP = 0x4,        /* wildcards descend into subfolders, naming files only */
    PRG_WILD_DIRS = 0x8         /* ... and name the folders too */
};

int prgArgInit(int *argc, char ***argv, int flags);
char *prgArgOpt(void);
char *prgArgStr(void);

typedef struct prgOptTy {
    const char *name;           /* NULL ends the table */
    uint8_t kind;               /* bit 7: a value follows the name; low bits: the value's type */
    int *given;                 /* set to 1 when the option is given, or NULL */
    void *value;                /* where the value goes, or NULL */
} prgOptTy;
static_assert(sizeof(prgOptTy) == 16, "prgOptTy");

int prgOptTblSet(int argc, char **argv, const prgOptTy *tbl);

char *prgName(void);
char *prgFullName(void);
char *prgDir(void);
void *prgDllHandle(const char *name);
void prgExit(void);
int prgExec(const char *fmt, ...);

typedef struct prgHdrTy {
    const char *text1;          /* printed after the program name */
    const char *version;
    const char *text2;
    const char *text3;
    const char *holder;         /* copyright holder */
    int (*help)(const char *);  /* called when help was asked for */
} prgHdrTy;

int prgWrHdr(const prgHdrTy *hdr);

/* What exeRdHdr finds. */
typedef struct exeInfoTy {
    int16_t kind;               /* -19 read failure, 0 unknown, 1 "MZ", 2 new-format header, 3 COFF i386 */
    int16_t dosHdrLen;          /* 28, or 64 for a new-style DOS header */
    uint32_t sig;               /* first word, the signature at the new header, or 0x014C */
    uint32_t firstWord;         /* the file's first 16 bits */
    uint32_t newHdrOffset;      /* offset of the new header or COFF image, 0 none */
    uint32_t fileLen;
    uint32_t dosHdrBytes;       /* header paragraphs * 16 */
    uint32_t dosImageLen;
    uint32_t progOffset;        /* where the descriptor is left */
} ORVEX_PACKED exeInfoTy;
static_assert(sizeof(exeInfoTy) == 32, "exeInfoTy");

int exeRdHdr(int fd, void *hdr64, exeInfoTy *info);

ORVEX_END_DECLS

#endif
