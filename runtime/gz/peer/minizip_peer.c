/* The archive tests' peer on Debian's minizip, a program of its own so that
   minizip's unz and zip names never meet the library's.
     minizip_peer list ZIP             one line per member: size crc name
     minizip_peer cat ZIP NAME         the member's bytes to standard output
     minizip_peer make ZIP NAME FILE   a deflated one-member archive
   Exit status 0, or 1 on any failure (a CRC mismatch included). */
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <stdio.h>
#include <string.h>

static int list(const char *zip)
{
    unzFile u = unzOpen(zip);
    if (!u)
        return 1;
    int r = unzGoToFirstFile(u);
    while (r == UNZ_OK) {
        char name[512];
        unz_file_info info;
        if (unzGetCurrentFileInfo(u, &info, name, sizeof name, NULL, 0, NULL, 0) != UNZ_OK)
            return 1;
        printf("%lu %08lx %s\n", info.uncompressed_size, info.crc, name);
        r = unzGoToNextFile(u);
    }
    unzClose(u);
    return r == UNZ_END_OF_LIST_OF_FILE ? 0 : 1;
}

static int cat(const char *zip, const char *name)
{
    unzFile u = unzOpen(zip);
    if (!u || unzLocateFile(u, name, 1) != UNZ_OK || unzOpenCurrentFile(u) != UNZ_OK)
        return 1;
    char buf[4096];
    int n;
    while ((n = unzReadCurrentFile(u, buf, sizeof buf)) > 0)
        fwrite(buf, 1, (size_t)n, stdout);
    if (n < 0 || unzCloseCurrentFile(u) != UNZ_OK)
        return 1;
    unzClose(u);
    return 0;
}

static int make(const char *zip, const char *name, const char *file)
{
    FILE *f = fopen(file, "rb");
    zipFile z = zipOpen(zip, APPEND_STATUS_CREATE);
    zip_fileinfo zi;
    memset(&zi, 0, sizeof zi);
    if (!f || !z || zipOpenNewFileInZip(z, name, &zi, NULL, 0, NULL, 0, NULL, Z_DEFLATED, 6) != ZIP_OK)
        return 1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        if (zipWriteInFileInZip(z, buf, (unsigned)n) != ZIP_OK)
            return 1;
    fclose(f);
    return zipCloseFileInZip(z) != ZIP_OK || zipClose(z, NULL) != ZIP_OK;
}

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "list"))
        return list(argv[2]);
    if (argc == 4 && !strcmp(argv[1], "cat"))
        return cat(argv[2], argv[3]);
    if (argc == 5 && !strcmp(argv[1], "make"))
        return make(argv[2], argv[3], argv[4]);
    fprintf(stderr, "usage: minizip_peer list|cat|make ...\n");
    return 2;
}
