// The script compiler's symbol tables against std::unordered_map: entering the names
// of a program and looking up the words of its text (most found, some not), as the
// lexer does for every word. Prints one ratio per pair (ours / theirs; below 1 means
// ours is faster).
#include "jov/compiler/sym.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

volatile uint32_t g_sink;

template <typename F>
double seconds(F fn, int reps = 5)
{
    double best = 1e30;
    for (int r = 0; r < reps; r++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best)
            best = s;
    }
    return best;
}

void report(const char *what, double ours, double theirs)
{
    std::printf("%-34s ours %8.3f ms  std %8.3f ms  ratio %.2f\n", what, ours * 1e3, theirs * 1e3, ours / theirs);
}

/* A map keyed by text that finds by a view, without making a string per lookup. */
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using Map = std::unordered_map<std::string, jovTblId *, ViewHash, std::equal_to<>>;

}  // namespace

int main()
{
    const int kNames = 2000;            /* keywords, types, functions and globals of a program */
    const int kWords = 400000;          /* words of its text */
    std::mt19937 rng(7);
    std::vector<std::string> names(kNames);
    for (int i = 0; i < kNames; i++)
        names[i] = (i % 3 ? "var" : "Fn") + std::to_string(rng() % 100000) + "_" + std::to_string(i);
    std::vector<const char *> text(kWords);
    std::vector<std::string> misses;
    for (int i = 0; i < 200; i++)
        misses.push_back("undef" + std::to_string(i));
    for (int i = 0; i < kWords; i++)
        text[i] = rng() % 10 ? names[rng() % kNames].c_str() : misses[rng() % misses.size()].c_str();

    double enterOurs = seconds([&] {
        jovTblDelAll();
        jovTblInit(512);
        for (const std::string &n : names)
            jovTblNewId(n.c_str(), -1, 224, JOV_ID_WORD);
    });
    Map map;
    double enterStd = seconds([&] {
        map.clear();
        for (const std::string &n : names)
            map.emplace(n, nullptr);
    });
    report("enter 2000 names", enterOurs, enterStd);

    double findOurs = seconds([&] {
        uint32_t n = 0;
        for (const char *w : text)
            n += jovTblFindId(w, JOV_K_ANY, 0) != nullptr;
        g_sink = n;
    });
    double findStd = seconds([&] {
        uint32_t n = 0;
        for (const char *w : text)
            n += map.find(std::string_view(w)) != map.end();
        g_sink = n;
    });
    report("look up 400000 words", findOurs, findStd);
    jovTblDelAll();
    return 0;
}
