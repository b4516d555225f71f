/* The disassembler's texts, lengths, classes and callbacks. */
#include "devtools/da/da_test_env.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>

using namespace datest;

namespace {

std::string show(const std::string &s)
{
    std::string o;
    for (unsigned char c : s)
        if (c < 32 || c > 126) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        } else {
            o += (char)c;
        }
    return o;
}

} // namespace

TEST(Da, Scratch)
{
    struct Case {
        uint8_t opt;
        Bytes b;
    } cases[] = {
        { 0, { 0x90 } }, { 0, { 0x8B, 0x45, 0xF8 } }, { 0, { 0x03, 0x44, 0x24, 0x10 } },
        { 0, { 0xFF, 0x35, 0x78, 0x56, 0x34, 0x12 } }, { 2, { 0x8B, 0x46, 0xFE } }, { 0, { 0x26, 0x8B, 0x07 } },
        { 0, { 0x66, 0xB8, 0x34, 0x12 } }, { 0, { 0xF1 } }, { 0, { 0xE3, 0xFE } }, { 0, { 0xF7, 0xE1 } },
        { 0, { 0x0F, 0x22, 0xD8 } }, { 0, { 0xA4 } }, { 0, { 0x3E, 0xA4 } }, { 0, { 0xF0, 0x01, 0x08 } },
        { 0, { 0x60 } }, { 0, { 0xA7 } }, { 0, { 0xDD, 0xC1 } }, { 0, { 0xD8, 0x05, 1, 2, 3, 4 } },
        { 0, { 0x83, 0xC0, 0xFF } }, { 0, { 0x6A, 0x10 } }, { 0, { 0xC6, 0x00, 5 } }, { 0, { 0xFF, 0x18 } },
    };
    for (auto &c : cases) {
        reset(c.opt | DA_OPT_ADR | DA_OPT_BYTES);
        Result r = disasm(c.b);
        printf("[%s] [%s] %d |%s|%s| cls %d br %d\n", show(r.txt).c_str(), r.mnem.c_str(), r.len, da_vars.adrTxt,
               da_vars.bytTxt, da_vars.cls, da_vars.brKind);
    }
}
