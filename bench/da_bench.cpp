// The disassembler over the .text of a library (the installed i386 zlib, or the
// file named on the command line) beside objdump run as a process on the same
// bytes and beside capstone decoding with detail off: instructions per second
// and the time ratio per instruction (ours/theirs), in one run.
#include "devtools/da/da.h"

#include <capstone/capstone.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The .text section of an ELF32 file.
bool ElfText(const char *path, Bytes &text)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    Bytes file;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + n);
    fclose(f);
    // Little-endian reads give 0 past the end of the file, so a damaged offset yields zeros
    // instead of reading beyond the buffer.
    auto u16 = [&](size_t at) { return at + 2 <= file.size() ? (uint32_t)file[at] | (uint32_t)file[at + 1] << 8 : 0u; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The file must hold at least the 52-byte ELF32 header, begin with the magic, and have class
    // byte 1 (32-bit).
    if (file.size() < 52 || memcmp(file.data(), "\x7F" "ELF", 4) != 0 || file[4] != 1)
        return false;
    // The header fields are e_shoff at 32, e_shentsize at 46, e_shnum at 48 and e_shstrndx at 50.
    // strOff is the file offset, 16 bytes into its section header, of the section-name string
    // table.
    uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48), strOff = u32(shoff + u16(50) * shentsize + 16);
    for (uint32_t i = 0; i < shnum; i++) {
        size_t sh = shoff + i * shentsize;
        size_t name = strOff + u32(sh);
        // Six bytes include the terminating NUL, so a longer name such as .text.startup does not
        // match.
        if (name + 6 > file.size() || memcmp(&file[name], ".text", 6) != 0)
            continue;
        // sh_offset sits at 16 and sh_size at 20 in each section header.
        uint32_t off = u32(sh + 16), size = u32(sh + 20);
        if (off + size > file.size())
            return false;
        text.assign(file.begin() + off, file.begin() + off + size);
        return true;
    }
    return false;
}

// This is the read cursor that ReadByte shares with Ours, since daDisasm pulls its bytes through
// da_vars.rdByte.
const uint8_t *g_at, *g_end;

int ReadByte()
{
    return g_at < g_end ? *g_at++ : DA_RD_FAIL;
}

// Our instructions over the bytes, rounds times; the count of one round.
size_t Ours(const Bytes &text, uint8_t opt, int rounds)
{
    size_t count = 0;
    da_vars.opt = opt;
    da_vars.rdByte = ReadByte;
    for (int r = 0; r < rounds; r++) {
        // The count is reset each round, so the result is one round's instruction count rather
        // than the total.
        count = 0;
        g_at = text.data();
        g_end = g_at + text.size();
        // The return of daDisasm is added to the address. Each call advances past what it decoded
        // and counts as one instruction.
        for (uint32_t at = 0; at < text.size(); count++)
            at += daDisasm(at);
    }
    return count;
}

size_t Capstone(const Bytes &text, int rounds)
{
    csh h;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &h) != CS_ERR_OK)
        return 0;
    // Intel syntax matches the objdump run's -M intel.
    cs_option(h, CS_OPT_SYNTAX, CS_OPT_SYNTAX_INTEL);
    // One instruction buffer is reused by every cs_disasm_iter call, which advances code, size and
    // address on success.
    cs_insn *insn = cs_malloc(h);
    size_t count = 0;
    for (int r = 0; r < rounds; r++) {
        count = 0;
        const uint8_t *code = text.data();
        size_t size = text.size();
        uint64_t address = 0;
        while (size) {
            if (cs_disasm_iter(h, &code, &size, &address, insn)) {
                count++;
            } else {
                // an invalid byte: skip it as one item, as the others do
                code++, size--, address++, count++;
            }
        }
    }
    cs_free(insn, 1);
    cs_close(&h);
    return count;
}

// objdump as a process on the bytes: its instruction count.
size_t Objdump(const std::string &file)
{
    // -b binary -m i386 makes objdump treat the scratch file as raw 32-bit code.
    std::string cmd = "objdump -D -b binary -m i386 -M intel " + file + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return 0;
    size_t count = 0;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        char *colon = strchr(line, ':');
        // Only lines whose colon is followed by a tab and that hold a further tab are counted,
        // which leaves out label lines.
        if (colon && colon[1] == '\t' && strchr(colon + 2, '\t'))
            count++;
    }
    pclose(p);
    return count;
}

void Row(const char *name, size_t count, double seconds, double oursPerIns)
{
    // The ratio is ours over theirs per instruction. At 10 ns ours and 20 ns theirs it prints 0.5.
    double per = seconds / (double)count;
    printf("%-28s %8zu instructions  %8.2f M/s  ours/theirs per instruction %.3f\n", name, count,
           count / seconds / 1e6, oursPerIns / per);
}

} // namespace

int main(int argc, char **argv)
{
    const char *lib = argc > 1 ? argv[1] : "/usr/lib/i386-linux-gnu/libz.so.1";
    Bytes text;
    if (!ElfText(lib, text)) {
        fprintf(stderr, "da_bench: no .text in %s\n", lib);
        return 1;
    }
    printf("%s: %zu bytes of code\n", lib, text.size());

    const int rounds = 20;
    // Untimed single rounds warm the caches for both decoders before measuring.
    Ours(text, 0, 1);   // warm up
    Capstone(text, 1);
    auto t0 = std::chrono::steady_clock::now();
    size_t n = Ours(text, 0, rounds);
    double ours = Seconds(t0) / rounds;
    // This plain-decoding time per instruction is the base of every ratio row below.
    double oursPer = ours / (double)n;
    printf("%-28s %8zu instructions  %8.2f M/s\n", "daDisasm", n, n / ours / 1e6);

    t0 = std::chrono::steady_clock::now();
    size_t nt = Ours(text, DA_OPT_ADR | DA_OPT_BYTES, rounds);
    printf("%-28s %8zu instructions  %8.2f M/s\n", "daDisasm, address and bytes", nt, nt / (Seconds(t0) / rounds) / 1e6);

    t0 = std::chrono::steady_clock::now();
    size_t nc = Capstone(text, rounds);
    Row("capstone, detail off", nc, Seconds(t0) / rounds, oursPer);

    char file[] = "/tmp/da_bench_XXXXXX";
    int fd = mkstemp(file);
    // objdump reads a file, so the bytes go to a scratch file, and it runs only if all of them
    // were written.
    if (fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size()) {
        close(fd);
        // Process runs are slow, so fewer rounds are used and the time is averaged over them.
        const int procRounds = 3;
        t0 = std::chrono::steady_clock::now();
        size_t no = 0;
        for (int r = 0; r < procRounds; r++)
            no = Objdump(file);
        Row("objdump (process)", no, Seconds(t0) / procRounds, oursPer);
    }
    unlink(file);
    return 0;
}
