// String and memory routines of the character and string modules beside the C
// library's (or the obvious loop where the C library has none); prints time ratios.
#include "bench/bench.h"
#include "runtime/mem/mem.h"
#include "runtime/str/ch.h"
#include "runtime/str/str.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

using bench::now;

namespace {

// Every timed call stores its result here; because the variable is volatile, the compiler cannot
// drop the calls whose results would otherwise go unused.
volatile uintptr_t g_sink;

// Runs fn reps times in each of five rounds and returns the fastest round's total, which cuts out
// rounds slowed by outside noise.
template <class Fn>
double timeIt(Fn fn, int reps) {
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        double t = now();
        for (int i = 0; i < reps; i++) fn();
        best = std::min(best, now() - t);
    }
    return best;
}

// Times both sides with the same rep count and prints nanoseconds per call, treating now() as
// seconds; for example 2 ms over 20000 reps prints 100.0 ns. The ratio is ours over theirs, so
// below 1 means ours is faster.
template <class Ours, class Theirs>
void row(const char *name, const char *other, int reps, Ours ours, Theirs theirs) {
    double a = timeIt(ours, reps), b = timeIt(theirs, reps);
    printf("%-22s %8.1f ns  %-22s %8.1f ns  ratio %.2f\n", name, a / reps * 1e9, other, b / reps * 1e9, a / b);
}

} // namespace

int main() {
    std::string text;
    // Repeats the phrase until the text reaches at least 4000 bytes, so tabs, repeated blanks and
    // bytes above 0x7F all occur many times.
    for (int i = 0; text.size() < 4000; i++) text += "Line of Text\twith Tabs and \x80\x81\x82 Cyrillic ";
    // Sized for the worst case of tab expansion at width 8: each source byte yields at most 8
    // output bytes, and 16 more leave room for the terminator.
    std::vector<char> dst(text.size() * 8 + 16);
    std::string upper = text;
    // upper is the same text with toupper applied, so the case-blind compare finds the strings
    // equal and must scan all of both.
    for (auto &c : upper) c = (char)toupper((unsigned char)c);
    std::vector<uint8_t> zeros(64 * 1024);

    printf("%zu-byte text\n", text.size());
    row("strCopy", "strcpy", 20000, [&] { g_sink = (uintptr_t)strCopy(dst.data(), text.c_str()); },
        [&] { g_sink = (uintptr_t)strcpy(dst.data(), text.c_str()); });
    row("strCopyUp", "toupper loop", 20000, [&] { g_sink = (uintptr_t)strCopyUp(dst.data(), text.c_str()); },
        [&] {
            char *d = dst.data();
            // The loop test is the byte just stored, so the terminator is copied too and d stops
            // on it.
            for (const char *s = text.c_str(); (*d = (char)toupper((unsigned char)*s)); s++, d++) {
            }
            g_sink = (uintptr_t)d;
        });
    row("strTblIEq", "strcasecmp", 20000, [&] { g_sink = strTblIEq(text.c_str(), upper.c_str()); },
        [&] { g_sink = strcasecmp(text.c_str(), upper.c_str()); });
    row("strDeTab", "expand loop", 20000, [&] { g_sink = (uintptr_t)strDeTab(dst.data(), text.c_str(), 8); },
        [&] {
            char *d = dst.data();
            int col = 0;
            // col counts output columns, so a tab pads to the next multiple of 8; at col 5 it
            // writes 3 blanks.
            for (const char *s = text.c_str(); *s; s++)
                if (*s == '\t')
                    do *d++ = ' ', col++; while (col % 8);
                else
                    *d++ = *s, col++;
            *d = 0;
            g_sink = (uintptr_t)d;
        });
    row("strStripAll", "collapse loop", 20000, [&] { g_sink = (uintptr_t)strStripAll(dst.data(), text.c_str()); },
        [&] {
            char *d = dst.data();
            // blank starts true, so leading whitespace is dropped and each run of whitespace
            // becomes one blank; a trailing run still leaves one blank.
            bool blank = true;
            for (const char *s = text.c_str(); *s; s++) {
                bool b = isspace((unsigned char)*s);
                if (!b) *d++ = *s;
                else if (!blank) *d++ = ' ';
                blank = b;
            }
            *d = 0;
            g_sink = (uintptr_t)d;
        });
    // 32768 16-bit words cover the whole 64 KB buffer.
    row("memFillWo16 64K", "std::fill_n", 5000, [&] { g_sink = (uintptr_t)memFillWo16(zeros.data(), 32768, 0x1234); },
        [&] { g_sink = (uintptr_t)std::fill_n((uint16_t *)zeros.data(), 32768, (uint16_t)0x1234); });
    // The fill above left the buffer nonzero, so it is cleared here and both sides see an all-zero
    // buffer; any_of then has to walk every byte.
    std::fill(zeros.begin(), zeros.end(), 0);
    row("memIsZero 64K", "any_of", 5000, [&] { g_sink = memIsZero(zeros.data(), zeros.size()); },
        [&] { g_sink = std::any_of(zeros.begin(), zeros.end(), [](uint8_t v) { return v != 0; }); });
    return 0;
}
