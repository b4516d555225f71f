// The console demonstration program on a pseudo-terminal: the terminal's screen,
// rebuilt from what the program writes, shows the frame and each key and click
// with its code; Esc ends the program and gives the terminal back.
#include "test/orvex_test.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

namespace {

// A small terminal: cursor addressing, clearing and text; every other control
// sequence is read and ignored. Cells hold code points.
class Screen {
public:
    // Every cell starts as a blank, and the cursor starts at the top left.
    Screen(int w, int h) : w_(w), h_(h), cells_((size_t)w * h, U' ') {}

    void feed(const std::string &bytes)
    {
        for (char ch : bytes)
            byte((uint8_t)ch);
    }

    // Row y as UTF-8, trailing blanks dropped.
    std::string row(int y) const
    {
        std::string s;
        for (int x = 0; x < w_; x++)
            putUtf8(s, cells_[(size_t)y * w_ + x]);
        // When the row is all blanks, find_last_not_of gives npos, npos + 1 is 0, and the whole
        // string is erased.
        return s.erase(s.find_last_not_of(' ') + 1);
    }

    bool contains(const std::string &text) const
    {
        for (int y = 0; y < h_; y++)
            if (row(y).find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string dump() const
    {
        std::string s;
        for (int y = 0; y < h_; y++)
            s += row(y) + "\n";
        return s;
    }

private:
    enum State { TEXT, ESC, CSI, OSC, CHARSET };
    int w_, h_;
    std::vector<char32_t> cells_;
    int x_ = 0, y_ = 0;
    State st_ = TEXT;
    std::string params_;
    char32_t u_ = 0;
    int more_ = 0;

    // At most three bytes, so only code points below 0x10000 are encoded.
    static void putUtf8(std::string &s, char32_t u)
    {
        if (u < 0x80) {
            s += (char)u;
        } else if (u < 0x800) {
            s += (char)(0xC0 | (u >> 6));
            s += (char)(0x80 | (u & 0x3F));
        } else {
            s += (char)(0xE0 | (u >> 12));
            s += (char)(0x80 | ((u >> 6) & 0x3F));
            s += (char)(0x80 | (u & 0x3F));
        }
    }

    void put(char32_t u)
    {
        // The cursor stays on the last row here and does not scroll.
        if (x_ >= w_) {                 // the wrap a write in the last column left pending
            x_ = 0;
            y_ = y_ + 1 < h_ ? y_ + 1 : y_;
        }
        cells_[(size_t)y_ * w_ + x_] = u;
        x_++;
    }

    void csi(char final)
    {
        std::vector<int> p;
        // Sequences with a '?' or '>' parameter prefix are parsed and then ignored.
        bool priv = !params_.empty() && (params_[0] == '?' || params_[0] == '>');
        size_t at = priv ? 1 : 0;
        // The loop runs at least once, even with empty parameters, so p[0] always exists.
        while (at <= params_.size()) {
            size_t semi = params_.find(';', at);
            if (semi == std::string::npos)
                semi = params_.size();
            p.push_back(semi > at ? atoi(params_.substr(at, semi - at).c_str()) : 0);
            at = semi + 1;
        }
        if (priv)
            return;
        if (final == 'H' || final == 'f') {
            // Positions are 1-based, and a missing or 0 parameter counts as 1. For example,
            // "\033[5;10H" sets y 4 and x 9.
            y_ = std::max(1, p.size() > 0 ? p[0] : 1) - 1;
            x_ = std::max(1, p.size() > 1 ? p[1] : 1) - 1;
        } else if (final == 'J' && p[0] == 2) {
            std::fill(cells_.begin(), cells_.end(), U' ');
        } else if (final == 'K') {
            for (int x = x_; x < w_; x++)
                cells_[(size_t)y_ * w_ + x] = U' ';
        }
    }

    void byte(uint8_t c)
    {
        switch (st_) {
        case ESC:
            // The byte after ESC chooses the sequence. Any other two-byte escape is dropped, its
            // second byte included.
            st_ = c == '[' ? CSI : c == ']' ? OSC : (c == '(' || c == ')') ? CHARSET : TEXT;
            params_.clear();
            return;
        case CSI:
            if (c >= 0x40 && c <= 0x7E) {
                csi((char)c);
                st_ = TEXT;
            } else {
                params_ += (char)c;
            }
            return;
        case OSC:
            // An OSC string ends on BEL, or on ESC, whose next byte is then consumed by the ESC
            // state.
            if (c == 7 || c == 0x1B)
                st_ = c == 7 ? TEXT : ESC;
            return;
        case CHARSET:
            st_ = TEXT;
            return;
        case TEXT:
            break;
        }
        // Continuation bytes are folded in 6 bits at a time. For 0xE2 0x95 0x90 that goes 0x2,
        // then 0x95, then 0x2550.
        if (more_ > 0) {
            u_ = u_ << 6 | (c & 0x3F);
            if (--more_ == 0)
                put(u_);
            return;
        }
        if (c == 0x1B) {
            st_ = ESC;
        } else if (c == '\r') {
            x_ = 0;
        } else if (c == '\n') {
            // A line feed moves down without returning to column 0, and stops at the last row.
            y_ = y_ + 1 < h_ ? y_ + 1 : y_;
        } else if (c == '\b') {
            x_ = x_ > 0 ? x_ - 1 : 0;
        } else if (c >= 0xC0) {
            more_ = c >= 0xE0 ? 2 : 1;
            u_ = c & (c >= 0xE0 ? 0x0F : 0x1F);
        } else if (c >= 0x20 && c < 0x7F) {
            put(c);
        }
    }
};

constexpr int W = 60, H = 12;

class ConDemo : public testing::Test {
protected:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    Screen screen_{W, H};
    std::string all_;

    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // The program sizes its screen from this: 60 by 12 passes its 30 by 8 minimum.
        struct winsize ws = {H, W, 0, 0};
        ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
        // The program's standard input and output are the terminal.
        fflush(nullptr);
        int in = dup(0), out = dup(1);
        dup2(slave_, 0);
        dup2(slave_, 1);
        pid_ = otest::spawnBuilt(CONDEMO_PATH, {}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        ASSERT_GT(pid_, 0);
    }
    void TearDown() override
    {
        // pid_ is -1 once the test has seen the program exit, so only a program still running is
        // killed.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            otest::waitExit(pid_);
        }
        close(master_);
        close(slave_);
    }
    // Reads what the program writes until the screen shows text (or ms pass).
    bool waitFor(const std::string &text, int ms = 20000)
    {
        struct timespec t0;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        for (;;) {
            if (screen_.contains(text))
                return true;
            struct timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            // The time left runs out the timeout measured from the first call, not from each read.
            int left = ms - (int)((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000);
            if (left <= 0)
                return false;
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            // When a read gives nothing or fails, no more output will come, so the screen is
            // checked one last time.
            if (n <= 0)
                return screen_.contains(text);
            // Everything the program wrote is kept raw in all_, so control sequences can be looked
            // for after it exits.
            all_.append(buf, (size_t)n);
            screen_.feed(std::string(buf, (size_t)n));
        }
    }
    void type(const std::string &bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
};

TEST_F(ConDemo, ShowsKeysAndClicksWithTheirCodesAndQuitsOnEsc)
{
    // Waiting for a frame character as well as the help text makes sure both are on the screen
    // before rows are compared.
    ASSERT_TRUE(waitFor("Esc quits.") && waitFor("\u255D")) << screen_.dump();
    // The double frame's top row with the title in its middle: columns 22 to 36.
    auto line = [](int n) {
        std::string s;
        while (n-- > 0)
            s += "\u2550";
        return s;
    };
    // 1 + 21 + 15 + 22 + 1 makes 60 cells, the width W. The 15-character title fills 0-based
    // columns 22 to 36.
    EXPECT_EQ(screen_.row(0), "\u2554" + line(21) + " Orvex console " + line(22) + "\u2557");
    // A character at or above 0x800 takes three UTF-8 bytes, so the first three bytes are the
    // first cell.
    EXPECT_EQ(screen_.row(H - 1).substr(0, 3), "\u255A");
    struct Step {
        const char *bytes;
        const char *shown;
    };
    const Step steps[] = {
        {"a", "Key 0x0061 a"},
        {"\033OP", "Key 0x0116 <F1>"},
        {"\001", "Key 0x0401 <Ctrl A>"},
        {"\033[1;5A", "Key 0x0507 <Ctrl Up>"},
        {"\033[<0;10;5M\033[<0;10;5m", "Mouse 0x4201 at 9,4"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.shown);
        type(s.bytes);
        EXPECT_TRUE(waitFor(s.shown)) << screen_.dump();
    }
    // A lone ESC is read as KC_ESC, which ends the loop.
    type("\033");
    EXPECT_EQ(otest::waitExit(pid_), 0);
    pid_ = -1;
    // Reads the output for 200 ms more, so that what the program wrote while exiting reaches all_.
    waitFor("never shown", 200);
    EXPECT_NE(all_.find("\033[?1049l"), std::string::npos);   // the terminal's own screen back
    struct termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    // ICANON is on again, so the program restored line input before it exited.
    EXPECT_NE(t.c_lflag & ICANON, 0u);          // out of raw mode
}

} // namespace
