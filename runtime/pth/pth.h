/* Path names in the original platform's form: separators "\\", "/" and ":",
   the library adds "\\". Outputs are bounded to PTH_MAX bytes per component. */
#ifndef PTH_H
#define PTH_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum { PTH_MAX = 260 };     /* bytes of one path or component, terminator included */

/* 1 for a separator: "\\", "/" or ":". */
static inline int pthIsSep(int c) { return c == '\\' || c == '/' || c == ':'; }

/* Splits path; each non-NULL out gets at most PTH_MAX bytes. The extension runs
   from the last '.' of the whole path to its end. */
void pthSplit(const char *path, char *dir, char *name, char *ext);
/* dir, a "\\" unless dir is empty or ends in a separator, name, ext (NULL parts
   left out) into dst (PTH_MAX bytes); returns dst. */
char *pthMerge(char *dst, const char *dir, const char *name, const char *ext);
/* src into dst with a "\\" appended unless empty or ending in a separator. */
char *pthAddSep(char *dst, const char *src);
/* Appends ext (with its dot) when path has no '.'; in place. */
char *pthAddExt(char *path, const char *ext);
/* Replaces the extension by pattern ('?' old character or '$', '*' rest of the
   old one); NULL removes it; in place. */
char *pthChgExt(char *path, const char *pattern);
/* The last '.' of path, or its terminating NUL. */
char *pthExt(const char *path);
/* The character after the last separator, or path. */
char *pthNameExt(const char *path);
char *pthSepToDos(char *path);
char *pthSepToUnix(char *path);

ORVEX_END_DECLS

#endif
