/*
 * Tests the string printers. It covers output into a caller buffer and the returned end pointer,
 * line-feed conversion, the cap on the shared buffer, length-limited printing that returns the
 * full length, and the character sink's cursor. Two local helpers reach the va_list entry points,
 * so those are exercised as well as the variadic ones.
 */
#include "runtime/str/str.h"
#include "runtime/str/pr.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Forwards its variadic arguments to strPrA, the va_list form that strPr also goes through.
char *viaA(char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *end = strPrA(buf, fmt, ap);
    va_end(ap);
    return end;
}

int viaNA(char *buf, size_t n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int len = strNPrA(buf, n, fmt, ap);
    va_end(ap);
    return len;
}

} // namespace

TEST(StrPr, IntoBuffer) {
    char buf[64];
    char *end = strPr(buf, "%d-%s|%5s", 42, "ab", "x");
    EXPECT_STREQ("42-ab|    x", buf);
    EXPECT_EQ(buf + strlen(buf), end);
    // The 6 input characters become 7: the lone \n gains a \r, and the existing \r\n is kept as it
    // is, so end is buf + 7.
    end = viaA(buf, "a\nb\r\nc");   /* kind 2: a carriage return before each line feed */
    EXPECT_STREQ("a\r\nb\r\nc", buf);
    EXPECT_EQ(buf + 7, end);
    EXPECT_EQ(buf, strPr(buf, ""));
    EXPECT_STREQ("", buf);
}

/* A long file name in a message is cut at the shared buffer's size. */
TEST(StrPr, SharedBufferIsBounded) {
    std::string name(1000, 'n');
    char *end = strPr(nullptr, "Can't open file '%s'", name.c_str());
    // The message is well over 1000 characters. The shared buffer keeps 259 of them and a
    // terminator, and end points at that terminator.
    EXPECT_EQ(_str_vars.buf + 259, end);
    EXPECT_EQ(259u, strlen(_str_vars.buf));
    EXPECT_EQ(0, _str_vars.zero);
    EXPECT_EQ(0, strncmp("Can't open file 'nnn", _str_vars.buf, 20));
    // A second short print starts again at the beginning of the shared buffer, not at the previous
    // end.
    end = viaA(nullptr, "%d", 7);
    EXPECT_STREQ("7", _str_vars.buf);
    EXPECT_EQ(_str_vars.buf + 1, end);
}

TEST(StrPr, Bounded) {
    struct Case { const char *name; bool nullBuf; size_t n; const char *want; };
    const Case kCases[] = {
        {"n 4", false, 4, "abc"}, {"n 1", false, 1, ""}, {"n 7", false, 7, "abcdef"},
        {"n 100", false, 100, "abcdef"}, {"n 0", false, 0, "####"}, {"null", true, 5, nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice so that any state one call leaves behind would show up as a
        // different result on the next.
        for (int call = 0; call < 2; call++) {   /* the same on every call */
            char buf[16];
            memset(buf, '#', sizeof buf);
            buf[15] = 0;
            // The return is always the full length 6 of "abcdef", whatever n is. With n 4, three
            // characters and a terminator are kept; with n 0 the '#' fill survives; a null buffer
            // is only counted.
            EXPECT_EQ(6, strNPr(c.nullBuf ? nullptr : buf, c.n, "ab%s", "cdef"));
            if (!c.want) continue;
            EXPECT_EQ(std::string(c.want), std::string(buf, strlen(c.want)));
            // With n 0 not even a terminator is written, so the byte after the kept prefix is
            // checked only for a nonzero n.
            if (c.n) {
                EXPECT_EQ(0, buf[strlen(c.want)]);
            }
        }
    }
    char buf[8];
    EXPECT_EQ(3, viaNA(buf, sizeof buf, "%c%c%c", 'x', 'y', 'z'));
    EXPECT_STREQ("xyz", buf);
}

TEST(StrPr, PutCh) {
    char buf[8] = "#######";
    // The cursor is set directly: _strPutCh stores at outCur, terminates there and advances it by
    // one.
    _str_vars.outCur = buf;
    EXPECT_EQ(0, _strPutCh(nullptr, 'a'));
    _strPutCh(nullptr, 'b');
    EXPECT_STREQ("ab", buf);
    EXPECT_EQ(buf + 2, _str_vars.outCur);
    _str_vars.outCur = nullptr;
    EXPECT_EQ(0, _strPutCh(nullptr, 'c'));   /* no cursor: nothing stored */
    EXPECT_STREQ("ab", buf);
}
