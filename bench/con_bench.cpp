/* Screen updates on a terminal: the console's terminal back end beside ncurses doing
   the same frames (a pseudo-terminal drained after each frame); time per frame, bytes
   per frame and the ratios ours / ncurses (below 1 is better). */
#include "bench/bench.h"
#include "platform/plat_con.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using bench::now;

namespace {

constexpr int kW = 80, kH = 25, kFrames = 400, kChanges = 60;

long drain(int fd)
{
    char buf[65536];
    long total = 0;
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

// The same frames for both: kChanges cells get a new letter and colour each frame.
struct Change {
    int x, y;
    char ch;
    int attr;
};

std::vector<Change> frames()
{
    std::vector<Change> v;
    unsigned s = 12345;
    for (int i = 0; i < kFrames * kChanges; i++) {
        s = s * 1664525u + 1013904223u;
        v.push_back({(int)(s >> 8) % kW, (int)(s >> 16) % kH, (char)('a' + (s >> 24) % 26),
                     (int)((s >> 4) & 0x77)});
    }
    return v;
}

} // namespace

int main()
{
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C", 1);
    std::vector<Change> ch = frames();
    int master, slave;
    struct winsize ws = {kH, kW, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        fprintf(stderr, "con_bench: no pseudo-terminal\n");
        return 1;
    }

    // Ours: a frame's cells into a block, written at once (one update of the terminal).
    platConUseTerm(slave, slave);
    platConOpen();
    drain(master);
    std::vector<platConCellTy> block(kW * kH, platConCellTy{' ', 7});
    long oursBytes = 0;
    double t0 = now();
    for (int f = 0; f < kFrames; f++) {
        for (int i = 0; i < kChanges; i++) {
            const Change &c = ch[f * kChanges + i];
            block[c.y * kW + c.x] = {(uint16_t)(uint8_t)c.ch, (uint16_t)c.attr};
        }
        platConRectTy r = {0, 0, kW - 1, kH - 1};
        platConWriteCells(block.data(), kW, kH, &r);
        oursBytes += drain(master);
    }
    double ours = (now() - t0) / kFrames;
    platConUseDefault();
    drain(master);

    // ncurses: the same cells with colour pairs, one refresh a frame.
    FILE *out = fdopen(dup(slave), "w");
    FILE *in = fdopen(dup(slave), "r");
    SCREEN *scr = newterm(nullptr, out, in);
    set_term(scr);
    start_color();
    for (int p = 1; p < 64; p++)
        init_pair(p, p & 7, (p >> 3) & 7);
    drain(master);
    long theirBytes = 0;
    t0 = now();
    for (int f = 0; f < kFrames; f++) {
        for (int i = 0; i < kChanges; i++) {
            const Change &c = ch[f * kChanges + i];
            int fg = c.attr & 7, bg = (c.attr >> 4) & 7;
            mvaddch(c.y, c.x, (chtype)c.ch | COLOR_PAIR(fg | bg << 3));
        }
        refresh();
        theirBytes += drain(master);
    }
    double theirs = (now() - t0) / kFrames;
    endwin();
    delscreen(scr);
    drain(master);

    printf("frame of %d changed cells: ours %.1f us, ncurses %.1f us, ratio %.2f\n", kChanges,
           ours * 1e6, theirs * 1e6, ours / theirs);
    printf("bytes per frame: ours %ld, ncurses %ld, ratio %.2f\n", oursBytes / kFrames,
           theirBytes / kFrames, (double)oursBytes / (double)theirBytes);
    return 0;
}
