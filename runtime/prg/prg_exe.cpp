/* Classifying executable file headers. */
#include "runtime/prg/prg.h"
#include "runtime/exc/err.h"
#include "platform/plat_file.h"

#include <string.h>

// EXE_HDR is how many leading bytes exeRdHdr reads and copies out. The other two values are the
// first little-endian word of an i386 COFF object and of a file starting with the letters 'M',
// 'Z'.
enum { EXE_HDR = 64, EXE_COFF_I386 = 0x014C, EXE_MZ = 0x5A4D };

static uint32_t exeGet16(const uint8_t *p)
{
    // Little-endian: the first byte is the low half.
    return p[0] | (uint32_t)p[1] << 8;
}

/* Reads n bytes at offset; 0 or -1. */
static int exeRdAt(int fd, uint32_t offset, void *buf, unsigned n)
{
    // Succeeds only when the seek lands exactly on offset and all n bytes arrive, so a short read
    // also counts as failure.
    if (platSeek(fd, (long)offset, 0) != (long)offset)
        return -1;
    return platRead(fd, buf, n) == (int)n ? 0 : -1;
}

/* Two-letter signatures of programs with a new-format header. */
static int exeNewSig(uint32_t w)
{
    static const char kSigs[][3] = {"P2", "P3", "LE", "PE", "PN", "MP", "MQ", "LX"};
    // Each signature is compared as the little-endian word of its two letters, the same way
    // exeGet16 reads the file, so "PE" matches the bytes 'P', 'E'.
    for (const auto &s : kSigs)
        if (w == exeGet16((const uint8_t *)s))
            return 1;
    return 0;
}

int exeRdHdr(int fd, void *hdr64, exeInfoTy *info)
{
    uint8_t h[EXE_HDR];
    exeInfoTy in;
    memset(&in, 0, sizeof in);
    memset(h, 0, sizeof h);
    // kind stays ERR_READ until at least two bytes have been read. The file length comes from
    // seeking to the end before rewinding.
    in.kind = ERR_READ;
    long len = platSeek(fd, 0, 2);
    int got = len >= 0 && platSeek(fd, 0, 0) == 0 ? platRead(fd, h, EXE_HDR) : -1;
    // hdr64 always gets all 64 bytes, zero past whatever was read.
    if (hdr64)
        memcpy(hdr64, h, EXE_HDR);
    if (got < 2) {
        if (info)
            *info = in;
        return in.kind;
    }
    in.fileLen = (uint32_t)len;
    uint32_t w = exeGet16(h);
    in.firstWord = w;
    in.sig = w;
    in.kind = 0;
    if (w == EXE_COFF_I386) {
        in.kind = 3;
    } else if (got >= 4 && !memcmp(h, "PMW1", 4)) {
        in.kind = 2;
        in.sig = exeGet16(h) | exeGet16(h + 2) << 16;
    } else if (exeNewSig(w)) {
        in.kind = 2;
    } else if (w == EXE_MZ) {
        in.kind = 1;
        in.dosHdrLen = 28;
        uint32_t lastPage = exeGet16(h + 2), pages = exeGet16(h + 4), nReloc = exeGet16(h + 6);
        uint32_t hdrParas = exeGet16(h + 8), relocAt = exeGet16(h + 24);
        // The pointer at offset 60 is consulted only when all 64 bytes were read and the DOS
        // header is larger than its 28-byte base: either relocations start past byte 63 or the
        // header has more than 3 paragraphs (48 bytes).
        if (got == EXE_HDR && ((nReloc && relocAt > 63) || hdrParas > 3)) {
            if (!(nReloc && relocAt <= 63))
                in.dosHdrLen = 64;
            uint32_t at = exeGet16(h + 60) | exeGet16(h + 62) << 16;
            // The offset is dropped unless at least its two signature bytes lie inside the file.
            in.newHdrOffset = (uint64_t)at + 2 >= in.fileLen ? 0 : at;
            if (in.newHdrOffset) {
                uint8_t s[4];
                if (exeRdAt(fd, in.newHdrOffset, s, 4)) {
                    in.kind = ERR_READ;
                    in.progOffset = 0;
                } else {
                    // Any signature found there makes the kind 2. PMW1 keeps all four of its bytes
                    // in sig.
                    in.sig = memcmp(s, "PMW1", 4) ? exeGet16(s) : exeGet16(s) | exeGet16(s + 2) << 16;
                    in.kind = 2;
                    in.progOffset = in.newHdrOffset;
                }
            }
        }
        in.dosHdrBytes = hdrParas * 16;
        // Image size comes from the page count, and a last-page value of 0 means a full page. For
        // the test stub (1 page, lastPage 96, 2 paragraphs): total 96, header 32, image 64, so the
        // COFF word is sought at offset 96.
        uint32_t total = pages ? (pages - 1) * 512 + (lastPage ? lastPage : 512) : 0;
        in.dosImageLen = total > in.dosHdrBytes ? total - in.dosHdrBytes : 0;
        uint32_t end = in.dosHdrBytes + in.dosImageLen;
        // Only a file still classed as plain DOS is checked for a COFF image behind its stub.
        if (in.kind == 1 && in.dosImageLen && (uint64_t)end + 2 <= in.fileLen) {
            uint8_t s[2];
            if (exeRdAt(fd, end, s, 2) == 0 && exeGet16(s) == EXE_COFF_I386) {
                in.kind = 3;
                in.sig = EXE_COFF_I386;
                in.newHdrOffset = end;
                in.progOffset = end;
            }
        }
    }
    // Leaves the file positioned at the program proper: the new header, the COFF image, or offset
    // 0.
    platSeek(fd, (long)in.progOffset, 0);
    if (info)
        *info = in;
    return in.kind;
}
