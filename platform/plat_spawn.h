/* Running programs, and redirecting the standard streams around them. */
#ifndef PLAT_SPAWN_H
#define PLAT_SPAWN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs prog (searched in PATH when it names no directory) with argv (argv[0]
   first, NULL-terminated) and the current environment, and waits for it; its
   exit code, or -1 when it cannot be run or did not exit normally. */
int platSpawnWait(const char *prog, char *const argv[]);

/* Points standard stream fd (0, 1 or 2) at a file: mode "r", "w" or "a" (the
   last appends). Returns a saved copy of the stream for platStdRestore, or -1
   (the stream is then unchanged). stdio buffers are flushed first. */
int platStdRedirect(int fd, const char *path, const char *mode);
/* Puts back a stream saved by platStdRedirect; 0, or -1. */
int platStdRestore(int fd, int saved);

#ifdef __cplusplus
}
#endif

#endif
