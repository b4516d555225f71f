/* objdump's Intel-syntax reading of generated code, for the tests that check the
   engine's and the compiler's machine code. */
#ifndef FTH_TEST_DIS_H
#define FTH_TEST_DIS_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fthtest {

// One instruction line of objdump's output: its address and its text.
struct Ins {
    uint32_t at;
    std::string text;   /* blanks collapsed */
};

/* Every instruction of n code bytes that lie at address at. */
inline std::vector<Ins> objdumpAt(const uint8_t *code, size_t n, uint32_t at)
{
    // mkstemp fills in the X's in place, creating the file in the current directory.
    char bin[] = "dis_XXXXXX";
    int fd = mkstemp(bin);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    FILE *f = fdopen(fd, "wb");
    fwrite(code, 1, n, f);
    fclose(f);
    char cmd[256];
    // The bytes are read as raw i386 code in Intel syntax. -z keeps runs of zero bytes,
    // --adjust-vma starts addresses and jump targets at `at`, and stderr is discarded.
    snprintf(cmd, sizeof cmd, "objdump -D -z -b binary -m i386 -M intel --adjust-vma=0x%x %s 2>/dev/null", at, bin);
    std::vector<Ins> out;
    FILE *p = popen(cmd, "r");
    EXPECT_NE(p, nullptr) << cmd;
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        // An instruction line has an address and colon, a tab, the hex bytes, a tab and the text;
        // any line without two tabs, or without a colon before the first tab, is skipped.
        size_t t1 = s.find('\t'), t2 = t1 == std::string::npos ? t1 : s.find('\t', t1 + 1);
        if (t2 == std::string::npos || s.find(':') > t1)
            continue;
        std::string ins;
        bool blank = false;
        // Each run of blanks becomes one space; leading and trailing blanks are dropped, because a
        // space is written only before a following character.
        for (char c : s.substr(t2 + 1)) {
            if (c == '\n')
                break;
            if (c == ' ' || c == '\t') {
                blank = !ins.empty();
                continue;
            }
            if (blank)
                ins += ' ';
            blank = false;
            ins += c;
        }
        // strtoul reads the hex address and stops at the colon.
        out.push_back({(uint32_t)strtoul(s.c_str(), nullptr, 16), ins});
    }
    if (p) {
        // A failing objdump exit status fails the test.
        EXPECT_EQ(pclose(p), 0) << "objdump must be installed (binutils)";
    }
    remove(bin);
    return out;
}

inline std::vector<Ins> objdumpAt(const std::vector<uint8_t> &code, uint32_t at)
{
    return objdumpAt(code.data(), code.size(), at);
}

}  // namespace fthtest

#endif
