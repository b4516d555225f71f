/*
 * Runs a program to completion and swaps standard descriptors over to files and back.
 * platSpawnWait first checks that the program can be found, then spawns it with the current
 * environment and waits for it. platStdRedirect returns a saved copy of the descriptor, which must
 * later go to platStdRestore to put the descriptor back and close the copy. Every step that spawns
 * or changes a descriptor flushes all stdio streams first, so output already buffered lands where
 * it was written for.
 */
#include "platform/plat_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

/* 1 when prog names an executable file, directly or through PATH. Checked
   before spawning: under an emulator a failed exec shows only as exit code 127. */
static int spawnFound(const char *prog)
{
    if (strchr(prog, '/'))
        return access(prog, X_OK) == 0;
    const char *path = getenv("PATH");
    if (!path)
        path = "/bin:/usr/bin";
    for (const char *p = path;; p++) {
        const char *e = strchr(p, ':');
        size_t n = e ? (size_t)(e - p) : strlen(p);
        char full[PATH_MAX];
        // A PATH entry too long for the buffer is skipped, not cut short.
        if (n + strlen(prog) + 2 < sizeof full) {
            // An empty entry, as in "a::b" or a leading colon, stands for the current directory.
            memcpy(full, n ? p : ".", n ? n : 1);
            size_t k = n ? n : 1;
            full[k] = '/';
            strcpy(full + k + 1, prog);
            if (access(full, X_OK) == 0)
                return 1;
        }
        if (!e)
            return 0;
        p = e;
    }
}

int platSpawnWait(const char *prog, char *const argv[])
{
    if (!prog || !argv || !spawnFound(prog))
        return -1;
    fflush(NULL);
    pid_t pid;
    if (posix_spawnp(&pid, prog, NULL, NULL, argv, environ) != 0)
        return -1;
    int st;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal yields -1, the same value as a failure to spawn.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int platStdRedirect(int fd, const char *path, const char *mode)
{
    if (fd < 0 || fd > 2 || !path || !mode)
        return -1;
    char host[PATH_MAX];
    size_t n = strlen(path);
    if (n >= sizeof host)
        return -1;
    // The loop copies the terminating NUL as well and turns each backslash into a slash:
    // "out\\log.txt" becomes "out/log.txt".
    for (size_t i = 0; i <= n; i++)
        host[i] = path[i] == '\\' ? '/' : path[i];
    // Only the first character of mode counts: 'r' reads, 'a' appends, and anything else writes
    // after truncating.
    int flags = mode[0] == 'r' ? O_RDONLY : O_WRONLY | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    int file = open(host, flags | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    fflush(NULL);
    // The saved copy is placed at 10 or above and is close-on-exec, so it never takes a standard
    // slot and spawned children do not inherit it.
    int saved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (saved < 0 || dup2(file, fd) < 0) {
        if (saved >= 0)
            close(saved);
        close(file);
        return -1;
    }
    close(file);
    return saved;
}

int platStdRestore(int fd, int saved)
{
    if (fd < 0 || fd > 2 || saved < 0)
        return -1;
    fflush(NULL);
    int r = dup2(saved, fd) < 0 ? -1 : 0;
    // The saved copy is closed even when dup2 fails, so the caller must not reuse it either way.
    close(saved);
    return r;
}
