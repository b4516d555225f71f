/* The disassembler on random byte streams: no crash, no overrun, lengths within
   the bytes read. */
#include "devtools/da/da_test_env.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>

using namespace datest;

namespace {

// A 32-bit xorshift generator: three shift-and-xor steps per call; a zero state would stay zero,
// so the seed below is non-zero.
struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

/* Bytes that steer the decoder to its deep paths: prefixes, escapes, groups. */
const uint8_t kHot[] = { 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x0F, 0xD8, 0xD9,
                         0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xCD, 0xE8, 0xE9, 0xEB, 0x9A, 0xEA, 0xFF, 0xF6 };

std::string g_name;
int g_hooked;

// Names only odd values, with an offset of v >> 8, so named, unnamed and large-offset cases all
// occur.
void lookup(uint32_t v, int, const char **name, uint32_t *ofs)
{
    if (v & 1) {
        *name = g_name.c_str();
        *ofs = v >> 8;
    }
}

// Counts hook calls; each hooked interrupt may read one byte past the returned length, which the
// read bound below allows for.
void hook(int)
{
    g_hooked++;
}

bool terminated(const char *field, size_t width)
{
    return memchr(field, 0, width) != nullptr;
}

} // namespace

TEST(DaRandom, StreamsNeverOverrunTheRecord)
{
    Rng rng{ 0x9E3779B9u };
    uint8_t buf[32];
    for (int i = 0; i < 120000; i++) {
        uint32_t r = rng.next();
        // n runs from 1 to 24, within buf's 32 bytes; the loop below picks a kHot byte one time in
        // four.
        size_t n = 1 + r % 24;
        for (size_t k = 0; k < n; k++) {
            uint32_t x = rng.next();
            buf[k] = (x & 3) == 0 ? kHot[(x >> 8) % sizeof kHot] : (uint8_t)(x >> 16);
        }
        // Odd streams decode in 16-bit mode; the other option bits come from bits 8 and up of r.
        uint8_t opt = (i & 1 ? DA_OPT_16 : 0) | (uint8_t)((r >> 8) & (DA_OPT_EMU_INT | DA_OPT_RAW | DA_OPT_ADR |
                                                                       DA_OPT_SEG | DA_OPT_BYTES));
        reset(opt);
        da_vars.intHook = hook;
        if (r & 0x10000) {
            g_name.assign(1 + (r >> 17) % 200, 's');
            da_vars.symLookup = lookup;
        }
        // spare is set before the call and must be unchanged after it, which catches writes beyond
        // the record's text fields.
        da_vars.spare = 0xA5;
        g_hooked = 0;
        feedFrom(buf, n);
        int len = daDisasm(r);
        size_t read = feed().at;
        if (len < 1 || len > DA_MAX_LEN || (size_t)len > n || read < (size_t)len || read > (size_t)len + g_hooked ||
            memcmp(da_vars.bytes, buf, len) != 0 || !terminated(da_vars.txt, DA_TXT) ||
            !terminated(da_vars.mnem, DA_MNEM) || !terminated(da_vars.adrTxt, DA_ADR_TXT) ||
            !terminated(da_vars.bytTxt, DA_BYT_TXT) || da_vars.spare != 0xA5 || da_vars.len != len ||
            da_vars.rdByte != feedByte || da_vars.intHook != hook) {
            // On any failed check, the stream is dumped as hex pairs so the case can be replayed.
            std::string hex;
            for (size_t k = 0; k < n; k++)
                hex += "0123456789ABCDEF"[buf[k] >> 4], hex += "0123456789ABCDEF"[buf[k] & 15], hex += ' ';
            FAIL() << "stream " << i << ": " << hex << "opt " << (int)opt << " len " << len << " read " << read;
        }
    }
}
