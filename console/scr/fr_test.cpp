// Box frames and cell regions: line descriptors against the characters' Unicode
// names, junctions, glued frames, the framed box, and region tests.
#include "console/scr/fr.h"
#include "console/scr/reg.h"
#include "console/scr/scr_internal.h"

#include "console/cio/cio.h"
#include "test/orvex_test.h"

#include <set>
#include <sstream>

namespace {

// The descriptor a Unicode box-drawing name describes, e.g. "VERTICAL SINGLE AND
// LEFT DOUBLE" or "LIGHT DOWN AND RIGHT".
int descrOfName(std::string name)
{
    // Every name must start with this head; when one does not, the expectation reports that name.
    const std::string head = "BOX DRAWINGS ";
    EXPECT_EQ(name.compare(0, head.size(), head), 0) << name;
    name = name.substr(head.size());
    // A leading LIGHT or DOUBLE sets the style of every part that names none of its own: LIGHT
    // gives 1, DOUBLE gives 3, and neither leaves 0.
    int all = 0;
    if (name.compare(0, 6, "LIGHT ") == 0) {
        all = 1;
        name = name.substr(6);
    } else if (name.compare(0, 7, "DOUBLE ") == 0) {
        all = 3;
        name = name.substr(7);
    }
    int d = 0;
    size_t at = 0;
    // The name is split at each " AND ". After the last part, at is set past the end, which ends
    // the loop. For "VERTICAL SINGLE AND LEFT DOUBLE" the parts give 1<<2 | 1<<6 = 0x44 and 3<<4 =
    // 0x30, so d is 0x74. "LIGHT DOWN AND RIGHT" gives 0x40 | 0x01 = 0x41.
    while (at <= name.size()) {
        size_t end = name.find(" AND ", at);
        std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? name.size() + 1 : end + 5;
        std::istringstream words(part);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        int style = all;
        // A trailing SINGLE or DOUBLE overrides the style for the directions of this part only.
        if (!w.empty() && (w.back() == "SINGLE" || w.back() == "DOUBLE")) {
            style = w.back() == "SINGLE" ? 1 : 3;
            w.pop_back();
        }
        // A part with neither a trailing style nor a leading LIGHT or DOUBLE would add no lines,
        // so it is reported.
        EXPECT_NE(style, 0) << name;
        for (const std::string &dir : w) {
            // HORIZONTAL sets both the right field (bits 0-1) and the left field (bits 4-5).
            // VERTICAL sets both up (bits 2-3) and down (bits 6-7).
            if (dir == "RIGHT" || dir == "HORIZONTAL") d |= style;
            if (dir == "UP" || dir == "VERTICAL") d |= style << 2;
            if (dir == "LEFT" || dir == "HORIZONTAL") d |= style << 4;
            if (dir == "DOWN" || dir == "VERTICAL") d |= style << 6;
        }
    }
    return d;
}

TEST(Fr, DescriptorsFollowTheCharactersUnicodeNames)
{
    // Each data line holds a two-digit hex code, a separator and the character's Unicode name;
    // blank lines and lines starting with # are skipped.
    std::istringstream in(otest::readFile(otest::dataPath("box_names.txt")));
    std::set<int> seen;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        int code = std::stoi(line.substr(0, 2), nullptr, 16);
        SCOPED_TRACE(line);
        int d = descrOfName(line.substr(3));
        EXPECT_EQ(_frChToDescr(code), d);
        // The mapping must hold both ways, and seen checks that no two characters share a
        // descriptor.
        EXPECT_EQ(_frDescrToCh(d), code);
        EXPECT_TRUE(seen.insert(d).second);
        n++;
    }
    // One entry is expected for each code from 0xB3 through 0xDA, 40 in all.
    EXPECT_EQ(n, 0xDA - 0xB3 + 1);
    // Codes just outside that range, and plain characters, draw no lines.
    for (int c : {0, (int)'A', 0xB2, 0xDB, 0xFF})
        EXPECT_EQ(_frChToDescr(c), 0) << c;
    EXPECT_EQ(_frDescrToCh(0), 0);
    // 0x02 has a right field of 2, which is neither single nor double, so no character matches it.
    EXPECT_EQ(_frDescrToCh(0x02), 0);
}

TEST(Fr, FrameSetsDrawTheirPositionsLines)
{
    // Which fields each position must have: corners, sides, junctions, crossing.
    const int R = FR_D_RIGHT, U = FR_D_UP, L = FR_D_LEFT, D = FR_D_DOWN;
    // need[i] names the directions that position i draws, in FR_* order. For example, FR_TL (0)
    // draws right and down, FR_J_TOP (8) draws left, right and down, and FR_CROSS draws all four.
    const int need[FR_SET_LEN] = {R | D, U | R, L | D, U | L, L | R, U | D, L | R, U | D,
                                  L | R | D, L | R | U, U | D | R, U | D | L, U | D | L | R};
    struct Case {
        const char *name;
        const char *set;
        int style;              // 1 or 3 for every line, 0 mixed
    };
    const Case cases[] = {{"single", fr_single, 1}, {"double", fr_dbl, 3},
                          {"semi", fr_semi_dbl, 0}, {"active", fr_active, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(strlen(c.set), (size_t)FR_SET_LEN);
        for (int i = 0; i < FR_SET_LEN; i++) {
            // Each of the four 2-bit fields is checked. A field must be set exactly where need has
            // it, and for the single and double sets it must also carry that set's style.
            int d = _frChToDescr((uint8_t)c.set[i]);
            for (int f = 0; f < 4; f++) {
                int field = d >> (2 * f) & 3, mask = need[i] >> (2 * f) & 3;
                EXPECT_EQ(field != 0, mask != 0) << i;
                if (c.style) {
                    EXPECT_TRUE(field == 0 || field == c.style) << i;
                }
            }
        }
    }
    // The semi-double sets: double top, single sides.
    EXPECT_EQ(_frChToDescr((uint8_t)fr_semi_dbl[FR_TOP]), 0x33);
    // 0x33 is double to the right and left; 0x44 is single up and down.
    EXPECT_EQ(_frChToDescr((uint8_t)fr_semi_dbl[FR_LEFT]), 0x44);
    // fr_active's bottom is 0x11, a single line to both the left and the right.
    EXPECT_EQ(_frChToDescr((uint8_t)fr_active[FR_BOTTOM]), 0x11);
}

TEST(Fr, CombinedCharacters)
{
    struct Case {
        int c1, c2, want;
    };
    // _frGetCh keeps c1's fields and fills only the empty ones from c2. For example, ┌ (right,
    // down) takes up and left from ┘, so all four are single and the result is ┼. A character with
    // no lines, such as 'A' or 'x', contributes nothing.
    const Case cases[] = {
        {0xC4, 0xB3, 0xC5},     // ─ │ → ┼
        {0xCD, 0xB3, 0xD8},     // ═ │ → ╪
        {0xB3, 0xBA, 0xB3},     // the first's style wins
        {' ', ' ', ' '},        // no lines: the first
        {'A', 0xB3, 0xB3},
        {0xC4, 'x', 0xC4},
        {0xDA, 0xD9, 0xC5},     // ┌ ┘ → ┼
        {0xC9, 0xBC, 0xCE},     // ╔ ╝ → ╬
    };
    for (const Case &c : cases)
        EXPECT_EQ(_frGetCh(c.c1, c.c2), c.want) << std::hex << c.c1 << " " << c.c2;
}

TEST(Fr, DividerJunctions)
{
    struct Case {
        const char *name;
        const char *frame;
        int hch, vch;
        int left, right, top, bottom, cross;
    };
    // Only FR_TOP among the four sides has lines here; left, bottom and right are 'x', which draws
    // none.
    const char custom[FR_SET_LEN + 1] = "\xDA\xC0\xBF\xD9\xC4xxx\xC2\xC1\xC3\xB4\xC5";
    // With no frame, either NULL or empty, each junction is the divider itself and the crossing is
    // hch. Otherwise each side takes the divider's line into itself; for example, double ║ with
    // single ─ gives ╟.
    const Case cases[] = {
        {"single", fr_single, 0xC4, 0xB3, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5},
        {"double, single dividers", fr_dbl, 0xC4, 0xB3, 0xC7, 0xB6, 0xD1, 0xCF, 0xC5},
        {"single, double dividers", fr_single, 0xCD, 0xBA, 0xC6, 0xB5, 0xD2, 0xD0, 0xCE},
        {"no frame", nullptr, 0xC4, 0xB3, 0xC4, 0xC4, 0xB3, 0xB3, 0xC4},
        {"empty frame", "", 0xCD, 0xBA, 0xCD, 0xCD, 0xBA, 0xBA, 0xCD},
        {"sides without lines keep their own", custom, 0xC4, 0xB3, 'x', 'x', 0xC2, 'x', 0xC5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char div[8];
        // '?' marks untouched bytes, so the last check can show that frGenCross leaves position 1
        // alone.
        memset(div, '?', sizeof div);
        frGenCross(div, c.frame, c.hch, c.vch);
        EXPECT_EQ((uint8_t)div[FR_DIV_LEFT], c.left);
        EXPECT_EQ((uint8_t)div[FR_DIV_RIGHT], c.right);
        EXPECT_EQ((uint8_t)div[FR_DIV_TOP], c.top);
        EXPECT_EQ((uint8_t)div[FR_DIV_BOTTOM], c.bottom);
        EXPECT_EQ((uint8_t)div[FR_DIV_CROSS], c.cross);
        EXPECT_EQ(div[1], '?');         // positions 1-3 are not written
    }
}

TEST(Fr, GluedFrames)
{
    struct Case {
        const char *name;
        const char *other;
        const char *frame;
        int flags;
        std::vector<std::pair<int, int>> changed;   // positions that differ from frame
    };
    const Case cases[] = {
        // Beside other's right side: its double side becomes the left side, the left
        // corners join it (║ with ┌ and └ gives ╟).
        {"neighbour right", fr_dbl, fr_single, FR_G_RIGHT, {{FR_LEFT, 0xBA}, {FR_TL, 0xC7}, {FR_BL, 0xC7}}},
        // Below other: its bottom becomes the top, and the top corners carry its
        // whole line (═ with ┌ or ┐ gives ╤).
        {"neighbour below", fr_dbl, fr_single, FR_G_BOTTOM, {{FR_TOP, 0xCD}, {FR_TL, 0xD1}, {FR_TR, 0xD1}}},
        // Over other's right side: that side, and its corners joined with it (║ with ┐ or ┘ gives ╢).
        {"shared right", fr_dbl, fr_single, FR_G_SHARED | FR_G_RIGHT, {{FR_RIGHT, 0xBA}, {FR_TR, 0xB6}, {FR_BR, 0xB6}}},
        {"shared corner", fr_dbl, fr_single, FR_G_SHARED | FR_G_BR, {{FR_BR, 0xBC}}},
        // Other's top-right corner beside the new frame's top-left (┐ with ┌ gives ┬);
        // with other's top named, it touches the bottom-right instead (┐ with ┘ gives ┤,
        // after the top side made both bottom corners ┴).
        {"corner beside", fr_single, fr_single, FR_G_TR, {{FR_TL, 0xC2}}},
        {"corner below", fr_single, fr_single, FR_G_TR | FR_G_TOP, {{FR_BOTTOM, 0xC4}, {FR_BR, 0xB4}, {FR_BL, 0xC1}}},
        {"no other", nullptr, fr_dbl, FR_G_RIGHT, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char dst[FR_SET_LEN + 1];
        // dst is compared as a string, so frGenGlue must terminate it after the 13 characters.
        frGenGlue(dst, c.other, c.frame, c.flags);
        // The expected set is frame with only the listed positions replaced.
        std::string want(c.frame);
        for (auto &p : c.changed)
            want[p.first] = (char)p.second;
        EXPECT_EQ(std::string(dst), want);
    }
    // With no frame, dst becomes the empty string, whatever it held before.
    char dst[FR_SET_LEN + 1] = "junk";
    frGenGlue(dst, fr_single, nullptr, FR_G_RIGHT);
    EXPECT_STREQ(dst, "");
}

// ---- a writer that keeps a small grid ----

constexpr int kW = 24, kH = 6;
// Each cell keeps the attribute that was current when it was written.
char grid[kH][kW];
int attrs[kH][kW];
int gridAttr;

void gridPut(int x, int y, int ch)
{
    // Writes outside the 24 x 6 grid are dropped, which lets the tests draw boxes wider than the
    // grid.
    if (x >= 0 && x < kW && y >= 0 && y < kH) {
        grid[y][x] = (char)ch;
        attrs[y][x] = gridAttr;
    }
}
void gridWrChXY(int x, int y, int ch) { gridPut(x, y, ch); }
void gridWrStrXY(int x, int y, const char *s)
{
    // Each byte is widened through uint8_t, so codes above 0x7F reach gridPut as 0x80-0xFF.
    for (; *s; s++)
        gridPut(x++, y, (uint8_t)*s);
}
int gridColor(void) { return gridAttr; }
void gridSetColor(int a) { gridAttr = a; }
int gridInit(void) { return 0; }

// Each test draws through a writer copied from cio_hio_wr, with its output and colour functions
// pointed at the grid.
class FrBox : public testing::Test {
protected:
    void SetUp() override
    {
        // The grid starts as '.' so that unwritten cells show up in row comparisons; attributes
        // start at 0 and the writer colour at 7.
        memset(grid, '.', sizeof grid);
        memset(attrs, 0, sizeof attrs);
        gridAttr = 7;
        cioWrTy w = cio_hio_wr;
        w.Init = gridInit;
        w.WrChXY = gridWrChXY;
        w.WrStrXY = gridWrStrXY;
        w.Color = gridColor;
        w.SetColor = gridSetColor;
        wr_ = w;
        // Clearing the open flag lets cioWrInit open the grid writer afresh for each test.
        cio_vars.state &= ~(uint32_t)CIO_ST_WR_OPEN;
        ASSERT_EQ(cioWrInit(&wr_), 0);
    }
    void TearDown() override
    {
        cioWrExit();
        // The default writer record and an empty current writer are put back, so later tests do
        // not draw into the grid.
        cio_wr_vars = cio_fio_wr;
        cio_vars.wr = nullptr;
    }
    static std::string rowText(int y) { return std::string(grid[y], kW); }
    cioWrTy wr_;
};

TEST_F(FrBox, BoxWithACentredTitle)
{
    // The box is 8 wide at x 1, so its top row spans columns 1-8 with 6 inner cells. "Hi" takes 2
    // of them, leaving 2 on each side, so the title starts at column 4.
    frWrXY(1, 1, 8, 4, "Hi", 0x4F, fr_single, 0x1E);
    EXPECT_EQ(rowText(0), std::string(kW, '.'));
    EXPECT_EQ(rowText(1), ".\xDA\xC4\xC4Hi\xC4\xC4\xBF" + std::string(kW - 9, '.'));
    EXPECT_EQ(rowText(2), ".\xB3......\xB3" + std::string(kW - 9, '.'));
    EXPECT_EQ(rowText(3), ".\xB3......\xB3" + std::string(kW - 9, '.'));
    EXPECT_EQ(rowText(4), ".\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9" + std::string(kW - 9, '.'));
    // Frame cells carry frameAttr and title cells carry titleAttr.
    EXPECT_EQ(attrs[1][1], 0x1E);
    EXPECT_EQ(attrs[1][4], 0x4F);
    EXPECT_EQ(attrs[4][8], 0x1E);
    EXPECT_EQ(gridAttr, 7);             // the writer's colour given back
}

TEST_F(FrBox, TitlesWithoutFrameAndTooLong)
{
    // Without a frame only the title is drawn. There are 10 - 2 = 8 inner cells and (8 - 3) / 2 =
    // 2, so "abc" starts at column 3, and row 1 stays blank.
    frWrXY(0, 0, 10, 2, "abc", 0x20, nullptr, 0x1E);
    EXPECT_EQ(rowText(0).substr(0, 10), "...abc....");
    EXPECT_EQ(rowText(1).substr(0, 10), "..........");
    // The nine-character title is longer than the 4 inner cells of a 6-wide box.
    frWrXY(0, 2, 6, 3, "longtitle", 0x20, fr_dbl, 0x1E);
    EXPECT_EQ(rowText(2).substr(0, 11), "\xC9longtitle.");   // from x + 1, not cut
}

TEST_F(FrBox, WideFramesStopAtTheLineBuffer)
{
    // The right corner would fall at column 499, far beyond the 24-column grid, so the last grid
    // column holds a top-side character.
    frWrXY(0, 0, 500, 2, nullptr, 0, fr_single, 0x1E);
    EXPECT_EQ((uint8_t)grid[0][0], 0xDA);
    EXPECT_EQ((uint8_t)grid[0][kW - 1], 0xC4);
}

// ---- regions ----

TEST(Reg, IntersectionsAndOverlaps)
{
    struct Case {
        const char *name;
        reg32Ty a, b;
        int meet;
        reg32Ty res;
    };
    // Regions meet only when they share a cell. Right and bottom edges are exclusive, so regions
    // that merely touch, or that have zero or negative size, do not meet. In "negative place", a
    // spans -5..4 across and b spans -10..-3, so they share -5..-3, which is 3 wide. In "huge",
    // a's right edge 0x7FFFFFF0 + 0x7FFFFFFF exceeds 32 bits.
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 6, 10, 10}, 1, {5, 6, 5, 4}},
        {"inside", {0, 0, 10, 10}, {2, 3, 1, 1}, 1, {2, 3, 1, 1}},
        {"touching edge", {0, 0, 10, 10}, {10, 0, 5, 5}, 0, {}},
        {"touching below", {0, 0, 10, 10}, {0, 10, 5, 5}, 0, {}},
        {"zero width", {0, 0, 0, 10}, {0, 0, 5, 5}, 0, {}},
        {"negative height", {0, 0, 5, -3}, {0, -5, 5, 10}, 0, {}},
        {"negative place", {-5, -5, 10, 10}, {-10, 0, 8, 3}, 1, {-5, 0, 3, 3}},
        {"huge", {0x7FFFFFF0, 0, 0x7FFFFFFF, 1}, {0x7FFFFFF8, 0, 4, 1}, 1, {0x7FFFFFF8, 0, 4, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // res starts as 99s so that an unchanged field would show.
        reg32Ty r = {99, 99, 99, 99};
        EXPECT_EQ(regIntersect32(&r, &c.a, &c.b), c.meet);
        EXPECT_EQ(regInReg(c.a.x, c.a.y, c.a.lx, c.a.ly, c.b.x, c.b.y, c.b.lx, c.b.ly), c.meet);
        if (c.meet) {
            EXPECT_EQ(r.x, c.res.x);
            EXPECT_EQ(r.y, c.res.y);
            EXPECT_EQ(r.lx, c.res.lx);
            EXPECT_EQ(r.ly, c.res.ly);
        }
        reg32Ty e = {99, 99, 99, 99};
        // The edge form receives b's right and bottom edges as int sums.
        int got = _regIntersectEdges32(&e, &c.a, c.b.x, c.b.y, c.b.x + c.b.lx, c.b.y + c.b.ly);
        // Only where b has positive size and its edges stay clear of the int limit must the edge
        // form agree with regIntersect32 field for field.
        if (c.b.lx > 0 && c.b.ly > 0 && c.b.x < 0x7FFFFFF0) {
            EXPECT_EQ(got, c.meet);
            if (got) {
                EXPECT_EQ(memcmp(&e, &r, sizeof e), 0);
            }
        }
        // A miss must leave the result unwritten.
        if (!got) {
            EXPECT_EQ(e.x, 99);             // untouched
        }
    }
}

TEST(Reg, PointsAndConversions)
{
    reg16Ty r16 = {3, 4, 5, 2};
    reg32Ty r32 = {3, 4, 5, 2};
    struct Case {
        int x, y, in;
    };
    // The region covers x 3-7 and y 4-5. The points probe its first and last cells and one step
    // past each edge.
    const Case pts[] = {{3, 4, 1}, {7, 5, 1}, {8, 4, 0}, {3, 6, 0}, {2, 4, 0}, {3, 3, 0}};
    for (const Case &p : pts) {
        EXPECT_EQ(regPointInReg16(p.x, p.y, &r16), p.in) << p.x << "," << p.y;
        EXPECT_EQ(regPointInReg32(p.x, p.y, &r32), p.in) << p.x << "," << p.y;
    }
    // Widening keeps the sign of each field.
    reg16Ty neg = {-1, -2, -3, 0x7FFF};
    reg32Ty wide;
    reg32From16(&wide, &neg);
    EXPECT_EQ(wide.x, -1);
    EXPECT_EQ(wide.y, -2);
    EXPECT_EQ(wide.lx, -3);
    EXPECT_EQ(wide.ly, 0x7FFF);
    // Narrowing keeps the low 16 bits: 0x12345 becomes 0x2345 and 0x8000 becomes -32768.
    reg32Ty big = {0x12345, -70000, 1, 0x8000};
    reg16Ty cut;
    reg16From32(&cut, &big);
    EXPECT_EQ(cut.x, 0x2345);
    EXPECT_EQ(cut.y, (int16_t)(-70000 & 0xFFFF));
    EXPECT_EQ(cut.lx, 1);
    EXPECT_EQ(cut.ly, (int16_t)0x8000);
}

} // namespace
