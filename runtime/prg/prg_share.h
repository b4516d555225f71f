/* What the library's failure module uses of program start-up. Not exported. */
#ifndef PRG_SHARE_H
#define PRG_SHARE_H

/* Frees the cached program name and folder; name, the failure module's copy of
   the program name, is freed too unless it is the cached name itself. */
void _prgNameExit(char *name);

#endif
