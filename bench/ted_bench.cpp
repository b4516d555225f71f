// The text buffer editor on a 10 MB text: loading (tabs expanded), inserting
// characters and lines at random places, and saving (blanks compressed into
// tabs), beside the same work done with a std::vector of std::string lines and
// iostreams, in one run; prints the times and the ratios ours/theirs.
//   ted_bench [megabytes]   (default 10)
#include "console/ted/ted.h"

#include <chrono>
#include <fstream>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// Seconds elapsed on the steady clock since t0.
double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One planned edit; ln is a raw random number that is reduced modulo the line count when it is
// used, and col is in 0..39.
struct Edit {
    int kind;   // 0 a character, 1 a line
    unsigned ln, col;
};

// A tab pads to the next multiple of tab measured on the output so far; "ab\t" with tab 8 gives
// "ab" plus 6 blanks. Lines are cut to 999 characters, the same cap the insertion step checks
// below.
std::string Expand(const std::string &s, int tab)
{
    std::string out;
    for (char c : s) {
        if (c == '\t')
            out.append(tab - out.size() % tab, ' ');
        else
            out += c;
    }
    if (out.size() > 999)
        out.resize(999);
    return out;
}

// A run of blanks that reaches a tab stop becomes one tab when it holds more than one blank; a
// single blank at a stop stays a blank. Blanks that never reach a stop are written out as they
// are. For "a" followed by 7 blanks, the run reaches the stop at i = 7 with pending 7 and becomes
// a tab.
std::string Entab(const std::string &s, int tab)
{
    std::string out;
    size_t pending = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == ' ') {
            pending++;
            if ((i + 1) % tab == 0) {
                out += pending > 1 ? '\t' : ' ';
                pending = 0;
            }
        } else {
            out.append(pending, ' ');
            pending = 0;
            out += s[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    // The megabyte count comes from the first argument; atoi turns non-numeric text into 0.
    int mb = argc > 1 ? atoi(argv[1]) : 10;
    const char *in = "ted_bench_in.txt", *outOurs = "ted_bench_ours.txt", *outTheirs = "ted_bench_theirs.txt";
    // A fixed seed makes every run build the same text and the same edits.
    std::mt19937 rng(1);
    {
        std::string text;
        const char *words[] = {"alpha", "beta", "gamma", "delta", "if", "x = y;", "return", "{", "}"};
        // Each line has 0-3 leading tabs and 2-11 words; one separator in five is four blanks and
        // the rest are single blanks, so both load and save have work to do.
        while (text.size() < (size_t)mb << 20) {
            int indent = (int)(rng() % 4);
            text.append(indent, '\t');
            int n = 2 + (int)(rng() % 10);
            for (int i = 0; i < n; i++)
                text += std::string(words[rng() % 9]) + (i + 1 < n ? (rng() % 5 ? " " : "    ") : "");
            text += '\n';
        }
        // Written in binary so the file holds exactly the generated bytes.
        FILE *f = fopen(in, "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::vector<Edit> edits;
    // Every tenth edit, i % 10 == 0, inserts a whole line; the others insert one character.
    for (int i = 0; i < 200000; i++)
        edits.push_back({i % 10 == 0 ? 1 : 0, (unsigned)rng(), (unsigned)(rng() % 40)});

    /* ours */
    tedTxtTy *t = tedCreate();
    auto t0 = std::chrono::steady_clock::now();
    if (tedLoad(t, in) != 0)
        return 1;
    double oursLoad = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (const Edit &e : edits) {
        // The line count grows as lines are inserted, so the index is reduced against the current
        // count on each edit.
        int n = tedTxtNStrs(t);
        int ln = (int)(e.ln % (unsigned)n);
        if (e.kind)
            tedInsStr(t, ln, "inserted line");
        else
            tedInsCh(t, (int)e.col, ln, 'Q', 1);
    }
    // The flush falls inside the timed span, so its cost counts toward our insert time.
    tedFlushStr();
    double oursIns = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    if (tedSave(t, outOurs) != 0)
        return 1;
    double oursSave = Seconds(t0);
    // Read before tedTblClose so the count can be compared with the vector side afterwards.
    int oursLines = tedTxtNStrs(t);
    tedTblClose(t);

    /* theirs */
    std::vector<std::string> lines;
    t0 = std::chrono::steady_clock::now();
    {
        // Tabs are expanded at width 8 on load, matching the expanded load of our side.
        std::ifstream f(in);
        std::string l;
        while (std::getline(f, l))
            lines.push_back(Expand(l, 8));
    }
    double theirsLoad = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (const Edit &e : edits) {
        // Both sides apply line inserts in the same order, so their line counts stay equal and the
        // same random number picks the same line.
        size_t ln = e.ln % lines.size();
        if (e.kind) {
            lines.insert(lines.begin() + (long)ln, "inserted line");
        } else {
            std::string &s = lines[ln];
            // Character inserts that would bring a line to 999 characters are skipped, in keeping
            // with the 999 cap in Expand.
            if (s.size() + 1 >= 999)
                continue;
            // A column past the end of the line is padded with blanks first, so the 'Q' lands at
            // exactly e.col.
            if (s.size() < e.col)
                s.append(e.col - s.size(), ' ');
            s.insert(s.begin() + e.col, 'Q');
        }
    }
    double theirsIns = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    {
        std::ofstream f(outTheirs);
        for (std::string &s : lines) {
            // Trailing blanks are dropped before the blanks are turned back into tabs.
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            f << Entab(s, 8) << '\n';
        }
    }
    double theirsSave = Seconds(t0);

    // The outputs count as the same only when the line counts agree and the two saved files match
    // byte for byte.
    bool same = oursLines == (int)lines.size();
    {
        std::ifstream a(outOurs, std::ios::binary), b(outTheirs, std::ios::binary);
        std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
        same = same && sa == sb;
    }
    printf("ted_bench: %d MB, %zu edits, %d lines; outputs %s\n", mb, edits.size(), oursLines,
           same ? "identical" : "DIFFER");
    printf("%-8s %10s %10s %8s\n", "step", "ours s", "theirs s", "ratio");
    printf("%-8s %10.3f %10.3f %8.2f\n", "load", oursLoad, theirsLoad, oursLoad / theirsLoad);
    printf("%-8s %10.3f %10.3f %8.2f\n", "insert", oursIns, theirsIns, oursIns / theirsIns);
    printf("%-8s %10.3f %10.3f %8.2f\n", "save", oursSave, theirsSave, oursSave / theirsSave);
    // Totals add load, insert and save for each side before the ratio is taken.
    double o = oursLoad + oursIns + oursSave, th = theirsLoad + theirsIns + theirsSave;
    printf("%-8s %10.3f %10.3f %8.2f\n", "total", o, th, o / th);
    remove(in);
    remove(outOurs);
    remove(outTheirs);
    // Exits 0 when the outputs match and 2 when they differ; a failed load or save on our side has
    // already returned 1.
    return same ? 0 : 2;
}
