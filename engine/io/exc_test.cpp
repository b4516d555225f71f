/*
 * Tests zelt::Exc. Messages are formatted and cut to the buffer, and copies and assignments keep
 * the text, file and line. An empty message is completed by fmt_msg, both directly and through
 * what(). CodedExc shows a subclass whose fmt_msg supplies the text when it is caught as Exc or as
 * std::exception.
 */
#include "engine/io/exc.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

/* A subclass whose text comes from fmt_msg, as the Direct3D exception's does. */
class CodedExc : public zelt::Exc {
public:
    // The two-argument base constructor leaves message empty, so the text must come from fmt_msg.
    CodedExc(const char *file, int line, int code) : Exc(file, line), code_(code) {}
    // snprintf bounded by MSG_MAX keeps the subclass text within the buffer it is given.
    void fmt_msg(char *buffer) const override { snprintf(buffer, MSG_MAX, "CODE_%d", code_); }

private:
    int code_;
};

// In the "too long" case, 5000 characters are cut to the first 2047.
TEST(Exc, MessagesAreFormattedAndCutToTheBuffer)
{
    const std::string longer(5000, 'x');
    struct Case {
        const char *name;
        zelt::Exc e;
        std::string want;
    } cases[] = {
        {"fixed text", zelt::Exc("a.cpp", 3, "io::W32File::do_open. Cannot open."),
         "io::W32File::do_open. Cannot open."},
        {"formatted", zelt::Exc("a.cpp", 4, "Sound::init. %d of %s.", 7, "ten"), "Sound::init. 7 of ten."},
        {"too long", zelt::Exc("a.cpp", 5, "%s", longer.c_str()), longer.substr(0, 2047)},
        {"empty", zelt::Exc("a.cpp", 6), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.e.message), c.want);
        EXPECT_STREQ(c.e.file, "a.cpp");
    }
    zelt::Exc bare;
    EXPECT_STREQ(bare.message, "");
    EXPECT_EQ(bare.file, nullptr);
    EXPECT_EQ(bare.line, 0);
}

TEST(Exc, CopiesKeepTextFileAndLine)
{
    zelt::Exc full(__FILE__, 10, "A::b. Full.");
    zelt::Exc empty(__FILE__, 20);
    // The empty-message exception checks that an empty string copies and assigns correctly.
    for (const zelt::Exc *e : {&full, &empty}) {
        zelt::Exc copy(*e);
        EXPECT_STREQ(copy.message, e->message);
        EXPECT_EQ(copy.file, e->file);
        EXPECT_EQ(copy.line, e->line);
        zelt::Exc assigned;
        assigned = copy;
        EXPECT_STREQ(assigned.message, e->message);
        EXPECT_EQ(assigned.line, e->line);
    }
    try {
        throw full;
    } catch (const zelt::Exc &e) {
        EXPECT_STREQ(e.message, "A::b. Full.");
        // throw copies full into the exception object through the copy constructor.
        EXPECT_NE(&e, &full) << "thrown by value";
    }
}

TEST(Exc, EmptyMessageIsCompletedByFmtMsg)
{
    char buf[zelt::Exc::MSG_MAX];
    zelt::Exc located("x.cpp", 12);
    located.fmt_msg(buf);
    // The base fmt_msg names the file and line when they were given, and gives the bare text
    // without them.
    EXPECT_STREQ(buf, "Unknown error (x.cpp, line 12).");
    zelt::Exc bare;
    bare.fmt_msg(buf);
    EXPECT_STREQ(buf, "Unknown error.");
    zelt::Exc full("x.cpp", 1, "A::b. Text.");
    full.fmt_msg(buf);
    EXPECT_STREQ(buf, "A::b. Text.");
    // The target buffer may be message itself.
    full.fmt_msg(full.message);
    EXPECT_STREQ(full.message, "A::b. Text.");
    EXPECT_STREQ(full.what(), "A::b. Text.");
}

TEST(Exc, SubclassCaughtAsExcShowsItsOwnText)
{
    try {
        // The literal exceeds INT_MAX, so as the int parameter it becomes -2005530516 (2289436780
        // - 4294967296).
        throw CodedExc(__FILE__, __LINE__, 0x8876086c);
    } catch (zelt::Exc &e) {
        // The catcher of the game: complete an empty message, then show it.
        ASSERT_STREQ(e.message, "");
        e.fmt_msg(e.message);
        EXPECT_STREQ(e.message, "CODE_-2005530516");
    }
    try {
        throw CodedExc(__FILE__, __LINE__, 5);
    } catch (const std::exception &e) {
        // what() runs fmt_msg on the empty message, so even a catch by std::exception gets the
        // subclass text.
        EXPECT_STREQ(e.what(), "CODE_5") << "what() completes the message too";
    }
}

}  // namespace
