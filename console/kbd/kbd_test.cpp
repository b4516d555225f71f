// The keyboard on the scripted console: every row of the key map from the key
// that gives it, modifiers, names, the reads, waiting, the line editor and the
// break handler.
#include "console/kbd/kbd.h"

#include "console/scr/scr.h"
#include "platform/plat_clock.h"
#include "platform/plat_con.h"
#include "platform/plat_proc.h"
#include "test/orvex_test.h"

#include <deque>

namespace {

// Control-key state bits for the key records; EXT marks keys the console reports as extended.
const uint32_t SHIFT = PLAT_CON_SHIFT, CTRL = PLAT_CON_LEFT_CTRL, ALT = PLAT_CON_LEFT_ALT,
               EXT = PLAT_CON_ENHANCED;

// A key record's virtual-key code, scan code, character and control-key state.
struct Key {
    uint16_t vk, scan, ch;
    uint32_t ctrl;
};

// The press and the release of a key, queued on the console.
void press(const Key &k)
{
    // Two records of the same key: the first field is 1 in the first and 0 in the second, the
    // press and then its release.
    platConInRecTy r[2];
    memset(r, 0, sizeof r);
    for (int i = 0; i < 2; i++) {
        r[i].type = PLAT_CON_KEY;
        r[i].ev.key = {1 - i, 1, k.vk, k.scan, k.ch, k.ctrl};
    }
    // The scripted console must accept both records.
    ASSERT_EQ(platConWriteInput(r, 2), 2);
}

struct KeyCase {
    std::string name;
    Key key;
    int code;
};

// The keys of every row of the default key map, by the group they belong to, and
// the code each decodes to; then keys outside the map.
std::vector<KeyCase> keyCases()
{
    std::vector<KeyCase> v;
    struct Named {
        const char *name;
        uint16_t vk, scan;
        uint32_t ext;
        int code;
    };
    // Center is sent without EXT, the other navigation keys with it.
    const Named named[] = {
        {"Home", PLAT_VK_HOME, 0x47, EXT, 0x101}, {"Ins", PLAT_VK_INSERT, 0x52, EXT, 0x102},
        {"Del", PLAT_VK_DELETE, 0x53, EXT, 0x103}, {"End", PLAT_VK_END, 0x4F, EXT, 0x104},
        {"PgUp", PLAT_VK_PRIOR, 0x49, EXT, 0x105}, {"PgDn", PLAT_VK_NEXT, 0x51, EXT, 0x106},
        {"Up", PLAT_VK_UP, 0x48, EXT, 0x107}, {"Dn", PLAT_VK_DOWN, 0x50, EXT, 0x108},
        {"Rt", PLAT_VK_RIGHT, 0x4D, EXT, 0x109}, {"Lft", PLAT_VK_LEFT, 0x4B, EXT, 0x10A},
        {"Center", PLAT_VK_CLEAR, 0x4C, 0, 0x10B},
    };
    const Named *nk[11];
    for (int i = 0; i < 11; i++) {
        nk[i] = &named[i];
        v.push_back({named[i].name, {named[i].vk, named[i].scan, 0, named[i].ext}, named[i].code});
    }
    // Ctrl and Alt with the navigation keys.
    const int ctrlNav[11] = {0x501, 0x502, 0x503, 0x504, 0x505, 0x506, 0x507, 0x508, 0x509, 0x50A, 0x50B};
    // Center has no Alt row in the map, so its 0 skips the Alt case.
    const int altNav[11] = {0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307, 0x308, 0x309, 0x30A, 0};
    for (int i = 0; i < 11; i++) {
        v.push_back({std::string("Ctrl+") + nk[i]->name, {nk[i]->vk, nk[i]->scan, 0, nk[i]->ext | CTRL}, ctrlNav[i]});
        if (altNav[i])
            v.push_back({std::string("Alt+") + nk[i]->name, {nk[i]->vk, nk[i]->scan, 0, nk[i]->ext | ALT}, altNav[i]});
    }
    // F1-F10 and their Shift, Ctrl and Alt forms; F11 and F12 stand for Shift+F1 and F2.
    for (int i = 0; i < 12; i++) {
        std::string f = "F" + std::to_string(i + 1);
        // F11 and F12 have scan codes 0x57 and 0x58, after the run 0x3B-0x44 of F1-F10.
        Key k = {(uint16_t)(PLAT_VK_F1 + i), (uint16_t)(i < 10 ? 0x3B + i : 0x57 + i - 10), 0, 0};
        // F11 and F12 give 0x916 and 0x917, the codes of Shift+F1 and Shift+F2, so adding Shift
        // leaves them the same.
        int base = i < 10 ? 0x116 + i : 0x916 + i - 10;
        // Ctrl+F11 and Ctrl+F12 expect 0xD16 and 0xD17, the map's rows for them.
        int ctrl = i < 10 ? 0x516 + i : 0xD16 + i - 10;
        v.push_back({f, k, base});
        v.push_back({"Shift+" + f, {k.vk, k.scan, 0, SHIFT}, i < 10 ? 0x916 + i : base});
        v.push_back({"Ctrl+" + f, {k.vk, k.scan, 0, CTRL}, ctrl});
        // Alt keeps the extended bit and the low byte of a named key (the map's
        // 0xB16 for Alt+F11 included).
        v.push_back({"Alt+" + f, {k.vk, k.scan, 0, ALT}, 0x316 + (i < 10 ? i : i - 10)});
    }
    v.push_back({"Shift+Tab", {PLAT_VK_TAB, 0x0F, 9, SHIFT}, 0x809});
    v.push_back({"Ctrl+Tab", {PLAT_VK_TAB, 0x0F, 9, CTRL}, 0x409});
    v.push_back({"Alt+Tab", {PLAT_VK_TAB, 0x0F, 9, ALT}, 0x209});
    v.push_back({"Alt+BkSp", {PLAT_VK_BACK, 0x0E, 8, ALT}, 0x208});
    v.push_back({"Alt+Enter", {PLAT_VK_RETURN, 0x1C, 13, ALT}, 0x20D});
    // Alt with the letters and the punctuation of the main block: the upper-case character.
    struct Row {
        const char *chars;
        uint16_t scan;
    };
    // Each row's characters sit on consecutive scan codes from the given one: 'q' is 0x10 and 'a'
    // 0x1E, giving 0x251 and 0x241.
    const Row rows[] = {{"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E}, {"\\zxcvbnm,./", 0x2B}};
    for (const Row &r : rows)
        for (int i = 0; r.chars[i]; i++) {
            char c = r.chars[i];
            // Letters carry their upper-case virtual-key code; punctuation gets 0.
            uint16_t vk = c >= 'a' && c <= 'z' ? (uint16_t)(c - 32) : 0;
            // The expected code is the Alt bit with the upper-case letter or the punctuation
            // itself: '[' at scan 0x1A expects 0x25B.
            int up = c >= 'a' && c <= 'z' ? c - 32 : c;
            v.push_back({std::string("Alt+") + c, {vk, (uint16_t)(r.scan + i), (uint16_t)c, ALT}, 0x200 | up});
        }
    // Alt with the digit row: 1-9, 0, -, =.
    const char digits[] = "1234567890-=";
    for (int i = 0; digits[i]; i++)
        v.push_back({std::string("Alt+") + digits[i], {(uint16_t)digits[i], (uint16_t)(0x02 + i), (uint16_t)digits[i], ALT},
                     0x200 | digits[i]});
    // Outside the map.
    v.push_back({"a", {'A', 0x1E, 'a', 0}, 'a'});
    // Shift decides only the character; no Shift bit is added to a plain character.
    v.push_back({"Shift+A keeps no Shift bit", {'A', 0x1E, 'A', SHIFT}, 'A'});
    v.push_back({"Ctrl+A", {'A', 0x1E, 1, CTRL}, 0x401});
    v.push_back({"Ctrl+Enter", {PLAT_VK_RETURN, 0x1C, 10, CTRL}, 0x40D});
    v.push_back({"Shift+Esc", {PLAT_VK_ESCAPE, 0x01, 27, SHIFT}, 0x81B});
    v.push_back({"Shift+Home", {PLAT_VK_HOME, 0x47, 0, EXT | SHIFT}, 0x901});
    v.push_back({"BkSp", {PLAT_VK_BACK, 0x0E, 8, 0}, 8});
    v.push_back({"Alt+Space", {PLAT_VK_SPACE, 0x39, ' ', ALT}, 0x220});
    // Esc with Alt has no map row, and the code keeps only the Alt bit, 0x200.
    v.push_back({"Alt+Esc: no row, only the Alt bit", {PLAT_VK_ESCAPE, 0x01, 27, ALT}, 0x200});
    // Right Alt and right Ctrl decode as the left ones: Alt+Q gives the row 0x251 and Ctrl+B gives
    // 0x402.
    v.push_back({"right Alt", {'Q', 0x10, 'q', PLAT_CON_RIGHT_ALT}, 0x251});
    v.push_back({"right Ctrl", {'B', 0x30, 2, PLAT_CON_RIGHT_CTRL}, 0x402});
    return v;
}

class KbdTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every fixture test runs on a scripted 40 by 5 console with no break handler installed.
        ASSERT_EQ(platConUseScript(40, 5), 0);
        kbdSet(KBD_OPT_NO_BRK);
        ASSERT_EQ(kbdInit(), 0);
    }
    void TearDown() override
    {
        // Keys a test left unread are dropped so the next test starts with an empty queue.
        platConFlushInput();
        platConUseDefault();
    }
};

TEST_F(KbdTest, EveryRowOfTheKeyMapComesFromItsKey)
{
    // Each case is pressed and read alone, so a wrong code cannot come from an earlier key.
    for (const KeyCase &c : keyCases()) {
        SCOPED_TRACE(c.name);
        press(c.key);
        EXPECT_EQ(kbdRd(), c.code);
        // The release record must give no code of its own.
        EXPECT_EQ(kbdRd(), 0);                  // one key, one code
    }
}

TEST_F(KbdTest, TheModifiersAreThoseOfTheKeyBeingRead)
{
    press({'A', 0x1E, 'a', 0});
    press({'B', 0x30, 2, CTRL});
    // kbdRdRegs reports the modifiers of the first waiting key without taking it.
    EXPECT_EQ(kbdRdRegs(), 0);                  // of the first key only
    EXPECT_EQ(kbdRd(), 'a');
    EXPECT_EQ(kbdRdRegs(), 0x0104);             // left Ctrl
    EXPECT_EQ(kbdRd(), 0x402);
    // The result holds KBD_MOD_SHIFT 0x2000, KBD_MOD_CAPSLOCK 0x0040 and KBD_MOD_ALT 0x0008, plus
    // 0x0800.
    EXPECT_EQ(_kbdOsToRegs(PLAT_CON_RIGHT_ALT | PLAT_CON_SHIFT | PLAT_CON_CAPSLOCK), 0x2848);
}

TEST_F(KbdTest, AReplacedMapIsUsedFromTheNextStart)
{
    // Given out of order, with F1's sequence mapped to 0x4321 instead of 0x116.
    static kbdMapRowTy mine[] = {{"\x1B\x3C", 0x117}, {"\x1B\x3B", 0x4321}, {nullptr, 0}};
    _kbdMapSetTbl(mine);
    press({PLAT_VK_F1, 0x3B, 0, 0});
    // The replaced map is not used until kbdExit and kbdInit.
    EXPECT_EQ(kbdRd(), 0x116);                  // not yet
    kbdExit();
    ASSERT_EQ(kbdInit(), 0);
    EXPECT_STREQ(mine[0].seq, "\x1B\x3B");      // sorted in place
    press({PLAT_VK_F1, 0x3B, 0, 0});
    EXPECT_EQ(kbdRd(), 0x4321);
    // Ctrl+F3 has no row in the new map; only the Ctrl bit comes back, 0x400.
    press({PLAT_VK_F1 + 2, 0x3D, 0, CTRL});     // Ctrl with a key the map lacks
    EXPECT_EQ(kbdRd(), 0x400);
    // NULL restores the default map at the next start, so F1 gives 0x116 again.
    _kbdMapSetTbl(nullptr);
    kbdExit();
    ASSERT_EQ(kbdInit(), 0);
    press({PLAT_VK_F1, 0x3B, 0, 0});
    EXPECT_EQ(kbdRd(), 0x116);
}

TEST(KbdNames, KeyNamesAndCharacters)
{
    struct Case {
        int code;
        const char *name;
    };
    const Case cases[] = {
        {0x0101, "<Home>"}, {0x0516, "<Ctrl F1>"}, {0x0401, "<Ctrl A>"}, {0x041f, "<Ctrl ->"},
        {0x0220, "<Alt Space>"}, {0x023d, "<Alt +>"}, {0x0251, "<Alt Q>"}, {0x61, "a"},
        {0x0809, "<Shft Tab>"}, {0x0d16, "<Ctrl F1>"}, {0x0b1f, "<Alt F10>"}, {0x0808, "<Shft BkSp>"},
        {0x0908, "<Shft Dn>"}, {0x011b, "<F6>"}, {0x0130, "<>"}, {0x0408, "<Ctrl H>"}, {0x0800 | '+', "<Shft +>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kbdScToStr(c.code), c.name);
    }
    struct ChCase {
        int code, ch, alt;
    };
    const ChCase chs[] = {
        {'a', 'a', 0}, {26, 0, 0}, {27, 27, 0}, {0x0101, 0, 0x0100}, {0x8E, 0x8E, 0},
        {0x0251, 0, 0x0251}, {0x0220, 0, 0x0220}, {0x0235, 0, 0x0235}, {0x025b, 0, 0x0200},
        {0x0651, 0, 0x0600},
    };
    for (const ChCase &c : chs) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(kbdScToCh(c.code), c.ch);
        // A 0 in alt means the expected value is the high byte alone.
        EXPECT_EQ(kbdAltToCh(c.code), c.alt ? c.alt : c.code & ~0xFF);
    }
}

// What recWrCh receives while it stands in for the writer's WrCh.
std::string echoed;
int recWrCh(int c)
{
    echoed += (char)c;
    return 0;
}

TEST_F(KbdTest, CharacterReadsSkipNamedKeysAndTranslate)
{
    press({PLAT_VK_F1, 0x3B, 0, 0});
    press({PLAT_VK_RETURN, 0x1C, 13, 0});
    press({'X', 0x2D, 'x', 0});
    press({'Z', 0x2C, 26, CTRL});
    press({PLAT_VK_BACK, 0x0E, 8, 0});
    // F1 is skipped and Enter's 13 comes back as 10.
    EXPECT_EQ(kbdRdCh(), 10);
    // The writer record is saved and restored whole, since kbdRdWrCh echoes through
    // cio_wr_vars.WrCh.
    cioWrTy saved = cio_wr_vars;
    cio_wr_vars.WrCh = recWrCh;
    echoed.clear();
    EXPECT_EQ(kbdRdWrCh(), 'x');
    // Ctrl+Z reads as 26 and is not echoed, so echoed ends as "x\b".
    EXPECT_EQ(kbdRdWrCh(), 26);                 // end of input, not echoed
    EXPECT_EQ(kbdRdWrCh(), 8);
    cio_wr_vars = saved;
    EXPECT_EQ(echoed, "x\b");
    // All five keys have been taken; nothing waits.
    EXPECT_EQ(kbdHit(), 0);
    press({'A', 0x1E, 'a', 0});
    EXPECT_NE(jovKbdKeyPr(), 0);
}

int flushes, flushResult;
int fakeFlush(void)
{
    flushes++;
    return flushResult;
}

TEST_F(KbdTest, AWaitingReadBringsTheScreenUpToDateFirst)
{
    press({'A', 0x1E, 'a', 0});
    int (*saved)(void) = scrFlushFnc;
    scrFlushFnc = fakeFlush;
    flushes = 0;
    flushResult = SCR_E_WRITE;
    // kbdRdWait calls scrFlushFnc before reading and returns its failure; the key stays queued for
    // the next call, which is why two flushes are counted.
    EXPECT_EQ(kbdRdWait(), SCR_E_WRITE);        // the flush's failure, the key stays
    flushResult = 0;
    EXPECT_EQ(kbdRdWait(), 'a');
    EXPECT_EQ(flushes, 2);
    scrFlushFnc = saved;
}

TEST_F(KbdTest, WaitingForAKey)
{
    // A virtual clock: waits advance platClockCount instead of taking time, so each waited span
    // can be checked exactly.
    platClockVirtual(1, 0, 0);
    EXPECT_EQ(kbdWait(0), KBD_E_TIMEOUT);       // at once
    EXPECT_EQ(platClockCount(), 0u);
    EXPECT_EQ(kbdWait(-5), KBD_E_TIMEOUT);
    EXPECT_EQ(kbdWait(50), KBD_E_TIMEOUT);
    // Only the 50 ms wait advanced the clock, so both 0 and -5 returned without waiting.
    EXPECT_EQ(platClockCount(), 50u * (PLAT_CLOCK_FREQ / 1000));
    press({'A', 0x1E, 'a', 0});
    EXPECT_EQ(kbdWait(0), 0);
    char buf[3];
    // A buffer of size 1 leaves the key queued; the next read with room takes it.
    EXPECT_EQ(_kbdOsRdKeys(30, buf, 1), 0);     // no room: nothing taken
    EXPECT_EQ(_kbdOsRdKeys(30, buf, 8), 1);
    EXPECT_EQ(buf[0], 'a');
    press({PLAT_VK_UP, 0x48, 0, EXT});
    // An extended key arrives as 27 and its second byte, the form the key map rows use.
    EXPECT_EQ(_kbdOsRdKeys(0, buf, 3), 2);
    EXPECT_EQ(std::string(buf), "\x1B\x48");
    uint64_t t = platClockCount();
    // With nothing queued the full 20 ms pass before 0 is returned.
    EXPECT_EQ(_kbdOsRdKeys(20, buf, 3), 0);
    EXPECT_EQ(platClockCount() - t, 20u * (PLAT_CLOCK_FREQ / 1000));
    press({PLAT_VK_DOWN, 0x50, 0, EXT});
    // _kbdOsRd decodes one key and gives 0 once the queue is empty.
    EXPECT_EQ(_kbdOsRd(), 0x108);
    EXPECT_EQ(_kbdOsRd(), 0);
    // Back to the real clock for later tests.
    platClockVirtual(0, 0, 0);
}

// ---- the line editor ----

std::deque<int> edKeys;
// Feeds the queued keys to kbdEdStr; once they run out it returns Esc, which cancels the edit.
int edRdWait(void)
{
    if (edKeys.empty())
        return KC_ESC;
    int k = edKeys.front();
    edKeys.pop_front();
    return k;
}

// The standard output of body, as bytes.
std::string captureStdout(const std::function<void()> &body)
{
    // Flushing before and after keeps stdio's buffered bytes on the side of the redirection they
    // were written on.
    fflush(stdout);
    // The standard output descriptor is saved and pointed at a temporary file for the length of
    // body, then restored.
    int saved = dup(1);
    FILE *f = tmpfile();
    dup2(fileno(f), 1);
    body();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// Each byte as a key code, read as unsigned so bytes above 127 stay positive.
std::vector<int> keysOf(const char *text)
{
    std::vector<int> v;
    for (; *text; text++)
        v.push_back((uint8_t)*text);
    return v;
}

TEST(KbdEd, LineEditingSessions)
{
    struct Session {
        const char *name;
        std::vector<int> keys;
        int maxlen;
        int result;
        const char *dst;        // what dst holds afterwards (it starts as "keep")
        const char *shown;      // the end of the output, or NULL
    };
    auto K = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> v;
        for (auto &p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const int ENTER = KC_ENTER, UP = KC_UP, HOME = KC_HOME, END = KC_END;
    // The sessions run in order and share the editor's history: "Up recalls the last line" expects
    // "xy" from the session before it, and "... and the history" checks that the Esc session
    // stored nothing.
    const Session sessions[] = {
        {"typed", K({keysOf("abc"), {ENTER}}), 10, ENTER, "abc", "\r> abc"},
        {"second line", K({keysOf("xy"), {ENTER}}), 10, ENTER, "xy", nullptr},
        {"Up recalls the last line", {UP, ENTER}, 10, ENTER, "xy", "\r> xy"},
        {"Up twice the one before", {UP, UP, ENTER}, 10, ENTER, "abc", nullptr},
        {"the first key replaces the line shown", K({{0}, keysOf("q"), {ENTER}}), 10, ENTER, "q", "\r> q"},
        {"Esc keeps the target", K({keysOf("zz"), {KC_ESC}}), 10, KC_ESC, "keep", nullptr},
        {"... and the history", {UP, ENTER}, 10, ENTER, "q", nullptr},
        {"editing keys", K({keysOf("hello"), {HOME, KC_DEL, KC_RT, 'X', END, KC_BKSP, ENTER}}), 10, ENTER,
         "eXll", nullptr},
        {"overwrite", K({keysOf("abc"), {HOME, KC_INS, 'Z', KC_INS, ENTER}}), 10, ENTER, "Zbc", nullptr},
        {"Ctrl+X cuts the rest", K({keysOf("abcdef"), {HOME, KC_RT, KC_RT, KC_CTRL | 0x18, ENTER}}), 10, ENTER,
         "ab", nullptr},
        {"Ctrl+Y empties", K({keysOf("abc"), {KC_CTRL | 0x19}, keysOf("d"), {ENTER}}), 10, ENTER, "d", nullptr},
        {"another key ends it", K({keysOf("ab"), {KC_F1}}), 10, KC_F1, "ab", nullptr},
        {"at most maxlen characters", K({keysOf("abcdefg"), {ENTER}}), 4, ENTER, "abcd", nullptr},
        {"the visible part follows the cursor", K({keysOf("abcdef"), {ENTER}}), 6, ENTER, "abcdef", "\r> cdef"},
        {"Ctrl+Z cancels", K({keysOf("x"), {KC_CTRL | 0x1A}}), 10, KC_ESC, "keep", nullptr},
    };
    cioRdTy saved = cio_rd_vars;
    cio_rd_vars.RdWait = edRdWait;
    for (const Session &s : sessions) {
        SCOPED_TRACE(s.name);
        edKeys.assign(s.keys.begin(), s.keys.end());
        // "keep" shows which sessions leave dst untouched.
        char dst[140] = "keep";
        int result = 0;
        std::string out = captureStdout([&] { result = kbdEdStr("> ", dst, s.maxlen); });
        EXPECT_EQ(result, s.result);
        EXPECT_STREQ(dst, s.dst);
        // Every queued key must be used; leftover keys mean the edit ended early.
        EXPECT_TRUE(edKeys.empty());
        if (s.shown) {
            std::string tail = s.shown;
            EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail) << out;
        }
        // Each session's output begins with clearRow's blanks between two carriage returns, the
        // second from the prompt's print.
        EXPECT_EQ(out.substr(0, s.maxlen + 1), "\r" + std::string(s.maxlen - 1, ' ') + "\r");
    }
    cio_rd_vars = saved;
}

// ---- random input ----

TEST_F(KbdTest, RandomKeysAndEditsStayInBounds)
{
    // A fixed seed makes the random keys the same on every run.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Key records of any kind: each read gives a 16-bit code.
    for (int i = 0; i < 400; i++)
        press({(uint16_t)next(256), (uint16_t)next(0x60), (uint16_t)next(256),
               next(2) ? (uint32_t)next(0x200) : 0});
    int codes = 0;
    // Reading goes on while the console still has input, since some records decode to no code.
    for (int c; (c = kbdRd()) != 0 || platConKbhit(); codes++)
        EXPECT_EQ(c & ~0xFFFF, 0) << c;
    EXPECT_GT(codes, 0);
    // The line editor with any keys and lengths: a terminated line within its length.
    cioRdTy saved = cio_rd_vars;
    cio_rd_vars.RdWait = edRdWait;
    for (int i = 0; i < 200; i++) {
        edKeys.clear();
        for (int k = (int)next(60); k > 0; k--)
            edKeys.push_back(next(4) ? (int)next(256) : (int)(0x100 | next(0x20)) | (int)(next(8) << 9));
        edKeys.push_back(KC_ENTER);
        // maxlen runs from -10 to 149, beyond both clamps of kbdEdStr.
        int maxlen = (int)next(160) - 10;
        char dst[200];
        // Filled with 'z' so a missing terminator shows as a length past the limit.
        memset(dst, 'z', sizeof dst);
        int r = 0;
        // Every third edit uses a prompt longer than many of the widths, so width falls to its
        // minimum of 1.
        captureStdout([&] { r = kbdEdStr(i % 3 ? "> " : "a prompt longer than some lines", dst, maxlen); });
        if (r != KC_ESC) {                      // a finished edit wrote dst
            // The clamp kbdEdStr applies to maxlen: at least 1, at most 132.
            size_t limit = (size_t)std::max(1, std::min(maxlen, 132));
            EXPECT_LE(strnlen(dst, sizeof dst), limit) << i;
        }
    }
    cio_rd_vars = saved;
}

// ---- the break handler ----

const char kMark[] = "kbd_break_exited";

void markExit(void) { otest::writeFile(kMark, "yes"); }

TEST(KbdBreak, CtrlCEndsTheProcessThroughTheExitList)
{
    // Set only in the child this test spawns of itself; the child sets up the console and sends
    // the break.
    const char *child = getenv("ORVEX_KBD_BRK");
    if (child) {
        platConUseScript(20, 3);
        // The mark file is written only if the process ends through the exit list.
        platAtExit(markExit);
        // In the "none" case no break handler is installed, so Ctrl+C keeps the default action.
        if (!strcmp(child, "none"))
            kbdSet(KBD_OPT_NO_BRK);
        kbdInit();
        if (!strcmp(child, "signal"))
            raise(SIGINT);
        else
            platConCtrlEvent(PLAT_CON_CTRL_C);
        // Reached only when the break did not end the process; the status 0 then fails the check.
        _exit(0);
    }
    struct Case {
        const char *how;
        int status;
        bool exitList;
    };
    // exit(-1) is seen as exit status 255; without a handler the process dies of SIGINT, reported
    // as 128 + SIGINT.
    const Case cases[] = {
        {"event", 255, true},                   // exit(-1)
        {"signal", 255, true},
        {"none", 128 + SIGINT, false},          // no break handler: the default action
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
#if defined(__SANITIZE_ADDRESS__)
        // Under the emulator the sanitizer misreads the stack of a signal handler.
        if (!strcmp(c.how, "signal"))
            continue;
#endif
        // A mark left by an earlier case would pass the check falsely.
        unlink(kMark);
        pid_t pid = otest::spawnBuilt(otest::selfPath(), {"--gtest_filter=" + otest::testName()},
                                      {std::string("ORVEX_KBD_BRK=") + c.how});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(otest::waitExit(pid), c.status);
        EXPECT_EQ(otest::fileExists(kMark), c.exitList);
    }
    unlink(kMark);
}

TEST(KbdDriver, TheReaderRecord)
{
    EXPECT_EQ(cio_kbd_rd.caps, 0x7eu);
    EXPECT_EQ(cio_kbd_rd.handle, CIO_HANDLE_CON_IN);
    EXPECT_EQ((void *)cio_kbd_rd.Hit, (void *)kbdHit);
    EXPECT_EQ((void *)cio_kbd_rd.RdWait, (void *)kbdRdWait);
    // jovKbdKeyPr is kbdHit itself, not a wrapper around it.
    EXPECT_EQ((void *)jovKbdKeyPr, (void *)kbdHit);
    EXPECT_EQ((void *)cio_kbd_rd.RdStr, (void *)cioEmptyRdStr);
}

TEST(KbdStart, AnAlternativeReaderOrNoConsoleFailsTheStart)
{
    // A fresh process, since kbdSet only adds bits: KBD_OPT_NO_BRK stays set when KBD_OPT_ALT_RD
    // is added.
    otest::inFreshProcess([] {
        platConUseScript(20, 3);
        platConFailCalls(PLAT_CON_CALL_OPEN, -1);
        kbdSet(KBD_OPT_NO_BRK);
        EXPECT_EQ(kbdInit(), KBD_E_NO_CONSOLE);
        // Opening succeeds again, so the next failure comes from the option alone.
        platConFailCalls(0, 0);
        kbdSet(KBD_OPT_ALT_RD);
        EXPECT_EQ(kbdInit(), KBD_E_FAIL);
    });
}

} // namespace
