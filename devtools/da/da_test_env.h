/* What the disassembler's tests share: bytes fed through the read callback and
   one call's results. */
#ifndef DA_TEST_ENV_H
#define DA_TEST_ENV_H

#include "devtools/da/da.h"

#include <string.h>
#include <string>
#include <vector>

namespace datest {

using Bytes = std::vector<uint8_t>;

/* The bytes the read callback gives, then DA_RD_FAIL. */
struct Feed {
    const uint8_t *p = nullptr;
    size_t n = 0, at = 0;
};

inline Feed &feed()
{
    static Feed f;
    return f;
}

inline int feedByte()
{
    Feed &f = feed();
    return f.at < f.n ? f.p[f.at++] : DA_RD_FAIL;
}

inline void feedFrom(const uint8_t *p, size_t n)
{
    feed() = Feed{ p, n, 0 };
}

/* da_vars set for a run: options, the feed, no hooks. */
inline void reset(uint8_t opt)
{
    da_vars.opt = opt;
    da_vars.rdByte = feedByte;
    da_vars.rdErrJmp = nullptr;
    da_vars.intHook = nullptr;
    da_vars.symLookup = nullptr;
}

struct Result {
    std::string txt, mnem;
    int len;
    size_t read;    /* bytes the callback gave */
};

/* One call on bytes (with the other settings of da_vars as they are). */
inline Result disasm(const Bytes &b, uint32_t address = 0x1000)
{
    feedFrom(b.data(), b.size());
    int len = daDisasm(address);
    return Result{ da_vars.txt, da_vars.mnem, len, feed().at };
}

/* The text up to a jump comment (which depends on the comment column). */
inline std::string beforeComment(const std::string &t)
{
    size_t c = t.find(" ; ");
    std::string s = c == std::string::npos ? t : t.substr(0, c);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace datest

#endif
