/* Preloaded into every emulated program of the qemu build: refuses to execute an
   i386 program directly, as a host that cannot run i386 programs does, so that a
   test which forgets the emulator fails on every host. Programs for the host
   (the emulator itself, the shell, tools) start as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

#define REFUSE_ARGS_MAX 4096

/* An ELF file for the i386: 32-bit class, machine 3. */
static int isI386Fd(int fd)
{
    unsigned char h[20];
    if (pread(fd, h, sizeof h, 0) != (ssize_t)sizeof h)
        return 0;
    return memcmp(h, "\177ELF", 4) == 0 && h[4] == 1 && (h[18] | h[19] << 8) == 3;
}

static int isI386(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int r = isI386Fd(fd);
    close(fd);
    return r;
}

static int refuse(const char *path)
{
    dprintf(2, "refuse_exec: %s is an i386 program: run it through the emulator\n", path);
    return ENOEXEC;
}

/* The file a PATH search would run: the name itself when it has a '/'. */
static const char *searched(const char *file, char *buf, size_t len)
{
    if (strchr(file, '/'))
        return file;
    const char *path = getenv("PATH");
    if (!path)
        path = "/bin:/usr/bin";
    for (const char *p = path;; p++) {
        const char *end = strchrnul(p, ':');
        int n = snprintf(buf, len, "%.*s%s%s", (int)(end - p), p, end > p ? "/" : "", file);
        if (n > 0 && (size_t)n < len && access(buf, X_OK) == 0)
            return buf;
        if (!*end)
            return file;
        p = end;
    }
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

int execve(const char *path, char *const argv[], char *const envp[])
{
    if (isI386(path)) {
        errno = refuse(path);
        return -1;
    }
    int (*real)(const char *, char *const[], char *const[]) = next("execve");
    return real(path, argv, envp);
}

int execv(const char *path, char *const argv[])
{
    return execve(path, argv, environ);
}

int execvpe(const char *file, char *const argv[], char *const envp[])
{
    char buf[PATH_MAX];
    const char *path = searched(file, buf, sizeof buf);
    if (isI386(path)) {
        errno = refuse(path);
        return -1;
    }
    int (*real)(const char *, char *const[], char *const[]) = next("execvpe");
    return real(file, argv, envp);
}

int execvp(const char *file, char *const argv[])
{
    return execvpe(file, argv, environ);
}

int fexecve(int fd, char *const argv[], char *const envp[])
{
    if (isI386Fd(fd)) {
        errno = refuse("(descriptor)");
        return -1;
    }
    int (*real)(int, char *const[], char *const[]) = next("fexecve");
    return real(fd, argv, envp);
}

/* The list forms gather their arguments (up to the terminating NULL) and go
   through the vector forms. */
static void gather(char **argv, const char *first, va_list *ap)
{
    size_t n = 0;
    argv[0] = (char *)first;
    while (argv[n] && n < REFUSE_ARGS_MAX) {
        n++;
        argv[n] = va_arg(*ap, char *);
    }
    argv[REFUSE_ARGS_MAX] = NULL;
}

int execl(const char *path, const char *arg, ...)
{
    char *argv[REFUSE_ARGS_MAX + 1];
    va_list ap;
    va_start(ap, arg);
    gather(argv, arg, &ap);
    va_end(ap);
    return execve(path, argv, environ);
}

int execlp(const char *file, const char *arg, ...)
{
    char *argv[REFUSE_ARGS_MAX + 1];
    va_list ap;
    va_start(ap, arg);
    gather(argv, arg, &ap);
    va_end(ap);
    return execvpe(file, argv, environ);
}

int execle(const char *path, const char *arg, ...)
{
    char *argv[REFUSE_ARGS_MAX + 1];
    va_list ap;
    va_start(ap, arg);
    gather(argv, arg, &ap);
    char *const *envp = va_arg(ap, char *const *);
    va_end(ap);
    return execve(path, argv, envp);
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *fa,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    if (isI386(path))
        return refuse(path);
    int (*real)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                char *const[], char *const[]) = next("posix_spawn");
    return real(pid, path, fa, attr, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *fa,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[])
{
    char buf[PATH_MAX];
    const char *path = searched(file, buf, sizeof buf);
    if (isI386(path))
        return refuse(path);
    int (*real)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                char *const[], char *const[]) = next("posix_spawnp");
    return real(pid, file, fa, attr, argv, envp);
}

/* The emulator gives this library to each program it starts; programs started
   from here (the emulator among them) do not inherit it. */
__attribute__((constructor)) static void forget(void)
{
    unsetenv("LD_PRELOAD");
}
