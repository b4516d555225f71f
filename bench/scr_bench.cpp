/* The shadow screen's flush beside writing the whole screen each time, for a
   full-screen redraw and for a one-cell change on an 80 x 25 console: the bytes
   handed to the console (a character byte and a 16-bit attribute a cell) and the
   time per update, with the ratios ours / theirs (below 1: ours writes less or
   is faster). */
#include "bench/bench.h"
#include "console/scr/scr.h"
#include "platform/plat_con.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

using bench::now;

namespace {

constexpr int W = 80, H = 25;

// Cells the console was given, from its call log.
long cellsLogged(void)
{
    long cells = 0;
    for (const char *p = platConLog(); *p; p = strchr(p, '\n') + 1) {
        int x, y, n, w, h;
        if (sscanf(p, "attrs %d,%d %d", &x, &y, &n) == 3)
            cells += n;
        else if (sscanf(p, "cells %d,%d %dx%d", &x, &y, &w, &h) == 4)
            cells += (long)w * h;
    }
    return cells;
}

// Draws frame i of a scene into the shadow screen.
using Scene = void (*)(int i);

void fullScene(int i)
{
    char row[W + 1];
    for (int y = 0; y < H; y++) {
        memset(row, 'a' + (i + y) % 26, W);
        row[W] = 0;
        scrWrStrXY(0, y, row);
    }
}

void oneCellScene(int i) { scrWrChXY(40, 12, 'a' + i % 2); }

// Ours: the shadow screen's flush.
void ours(int) { scrShowAll(); }

// Theirs: the whole screen to the console in one block, every time.
platConCellTy block[W * H];
void theirs(int)
{
    for (int i = 0; i < W * H; i++)
        block[i] = {scr_glob.cells[i], scr_glob.cells[W * H + i]};
    platConRectTy r = {0, 0, W - 1, H - 1};
    platConWriteCells(block, W, H, &r);
}

struct Result {
    double bytes;       // a frame
    double us;          // a frame
};

Result run(Scene scene, void (*update)(int), int frames)
{
    scrClr();
    platConLogOn(1);
    for (int i = 0; i < 10; i++) {
        scene(i);
        update(i);
    }
    double bytes = 3.0 * (double)cellsLogged() / 10;
    platConLogOn(0);
    double best = 1e9;
    for (int round = 0; round < 7; round++) {
        double t0 = now();
        for (int i = 0; i < frames; i++) {
            scene(i);
            update(i);
        }
        double t = (now() - t0) / frames;
        best = t < best ? t : best;
    }
    return {bytes, best * 1e6};
}

} // namespace

int main()
{
    if (platConUseScript(W, H) != 0 || scrInit() != 0) {
        fprintf(stderr, "scr_bench: no console\n");
        return 1;
    }
    struct Case {
        const char *name;
        Scene scene;
        int frames;
    };
    const Case cases[] = {{"full-screen redraw", fullScene, 2000}, {"one-cell change", oneCellScene, 20000}};
    printf("%d x %d screen; ours: the shadow screen's flush; theirs: the whole screen each time\n", W, H);
    for (const Case &c : cases) {
        Result o = run(c.scene, ours, c.frames);
        Result t = run(c.scene, theirs, c.frames);
        printf("%-19s ours %6.0f B %8.2f us   theirs %6.0f B %8.2f us   ratio bytes %.3f time %.2f\n", c.name,
               o.bytes, o.us, t.bytes, t.us, o.bytes / t.bytes, o.us / t.us);
    }
    scrExit();
    return 0;
}
