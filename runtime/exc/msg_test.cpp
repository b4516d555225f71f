/*
 * Tests message lookup through msgStr against the shipped English, Russian and DDX tables and
 * against small tables built inside the tests. Each test starts from a cleared message state in
 * exc_vars with every shipped node unlinked, builds a chain, and then checks the text, severity
 * and return value for chosen codes. The cases cover need bits, the two language passes with their
 * fallback, code-page conversion, stop rows, hooks, raise tables and chain upkeep. Russian texts
 * are compared after iconv turns them into UTF-8. The last tests run the standard handler, so
 * raises take their texts from these tables.
 */
#include "runtime/exc/msg.h"
#include "runtime/str/str.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string.h>
#include <string>

namespace {

// Converts between code pages with the C library's iconv.
std::string conv(const std::string &s, const char *from, const char *to)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1) << from << " -> " << to;
    if (cd == (iconv_t)-1) return "";
    // Output is sized at four bytes per input byte plus four, enough for any UTF-8 result; the
    // part iconv leaves unused, counted in ol, is cut off afterwards.
    std::string in = s, out(s.size() * 4 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    // A failed conversion fails the test instead of passing a partial string on.
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// Saves and restores the message state of exc_vars; every shipped node starts unlinked.
struct Msg : ::testing::Test {
    excVarsTy saved;
    // The shipped nodes are globals whose next and hook fields survive between tests, so SetUp
    // clears next and TearDown clears both.
    msgTblTy *shipped[6] = {&msg_std_eng_tbl, &msg_std_rus_dos_tbl, &msg_io_eng_tbl,
                            &msg_io_rus_dos_tbl, &msg_ddx_eng_tbl, &msg_ddx_rus_dos_tbl};
    void SetUp() override
    {
        // The whole struct is copied, so any field a test changes is restored in TearDown.
        memcpy(&saved, &exc_vars, sizeof saved);
        exc_vars.msgChain = nullptr;
        exc_vars.raiseTbl = nullptr;
        exc_vars.args = nullptr;
        exc_vars.fName = nullptr;
        exc_vars.disk = 0xFF;
        exc_vars.severity = 0;
        // Plain English with no page bits matches the shipped English nodes in the first pass
        // without conversion.
        exc_vars.lng = MSG_LNG_ENG;
        for (auto *t : shipped) t->next = nullptr;
    }
    void TearDown() override
    {
        for (auto *t : shipped) t->next = nullptr, t->hook = nullptr;
        memcpy(&exc_vars, &saved, sizeof saved);
    }
    // The chain: io, std (as the standard set-up registers them).
    void english()
    {
        // Appending std and then inserting io at the front yields the chain io, std.
        msgAppendTbl(nullptr, &msg_std_eng_tbl);
        msgInsTbl(nullptr, &msg_io_eng_tbl);
    }
    // The text of a fresh raise of code (severity 0) through a buffer.
    std::string text(int code, int need = 0, uint8_t *sev = nullptr, msgTblTy *chain = nullptr)
    {
        // "junk" makes it visible whether msgStr emptied the buffer.
        char buf[300] = "junk";
        // Severity 0 lets the row's own severity apply.
        exc_vars.severity = 0;
        char *t = msgStr(buf, chain, code, need, sev);
        if (!t || t == (char *)-2) return "<none>";
        // A result other than the buffer is the row text or the shared empty string, and the
        // buffer must then have been cleared.
        if (t != buf) {
            EXPECT_STREQ(buf, "");      // no text: the buffer is emptied
        }
        return t;
    }
};

TEST_F(Msg, EnglishRowsAndNeeds)
{
    english();
    exc_vars.fName = (char *)"x.dat";
    // With MSG_NEED_FNAME offered and a name set, the row needing the name is taken; offered no
    // need bits, that row is passed over for the plain one.
    EXPECT_EQ(text(ERR_OPEN, MSG_NEED_FNAME), "Can't open file 'x.dat'");
    exc_vars.fName = nullptr;
    EXPECT_EQ(text(ERR_OPEN), "Can't open file");
    exc_vars.disk = 2;
    // msgGetDiskCh gives 'A' + disk, so disk 2 shows 'C'.
    EXPECT_EQ(text(ERR_WRITE_PROTECTED, MSG_NEED_DISK), "Device 'C' is write protected");
    // Offering only the file name skips the row that needs the disk.
    EXPECT_EQ(text(ERR_WRITE_PROTECTED, MSG_NEED_FNAME), "Device is write protected");
    exc_vars.disk = 0xFF;

    struct Case {
        int code;
        const char *text;
        uint8_t sev;
    };
    const Case kCases[] = {
        {ERR_NO_MEM, "No memory", 4}, {ERR_NUM_OVERFLOW, "Number overflow", 2}, {ERR_TOO_MANY_ITER, "To many iterations", 4},
        {ERR_PROGRAM, "Program error (memory may be destroyed)", 4}, {ERR_FILE_DATA, "Bad data in file", 4},
        {ERR_IO, "Input/output error", 4},
    };
    // Each row's severity becomes the result and is also stored in exc_vars.severity.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.code);
        uint8_t sev = 0;
        exc_vars.severity = 0;
        EXPECT_EQ(text(c.code, 0, &sev), c.text);
        EXPECT_EQ(sev, c.sev);
        EXPECT_EQ(exc_vars.severity, c.sev);
    }
    // a severity given with the raise wins over the row's
    exc_vars.severity = 1;
    uint8_t sev;
    char buf[64];
    // A nonzero low nibble of exc_vars.severity is used instead of the row's severity.
    EXPECT_STREQ(msgStr(buf, nullptr, ERR_NO_MEM, 0, &sev), "No memory");
    EXPECT_EQ(sev, 1);

    // no buffer and no arguments: the row's own text
    exc_vars.severity = 0;
    // With no buffer, no arguments and no conversion, msgStr returns the row's text itself, not a
    // copy.
    char *t = msgStr(nullptr, nullptr, ERR_BAD_ARG, 0, nullptr);
    EXPECT_STREQ(t, "Bad argument");
    // a buffer and no row: the buffer is emptied; no default anywhere gives ""
    msgTblTy onlyIo = msg_io_eng_tbl;
    onlyIo.next = nullptr;
    EXPECT_EQ(text(-123, 0, nullptr, &onlyIo), "");
    t = msgStr(nullptr, &onlyIo, -123, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
}

TEST_F(Msg, SharedBufferIsBounded)
{
    english();
    std::string name(1000, 'n');
    exc_vars.fName = name.data();
    // Without a buffer the text is printed into the shared buffer, which is bounded: a
    // 1000-character name fills it to strBufMaxLen()-1 characters.
    char *t = msgStr(nullptr, nullptr, ERR_OPEN, MSG_NEED_FNAME, nullptr);
    exc_vars.fName = nullptr;
    ASSERT_EQ(t, strBufP());
    EXPECT_EQ(strlen(t), (size_t)strBufMaxLen() - 1);
    EXPECT_EQ(std::string(t, 17), "Can't open file '");
    EXPECT_EQ(_str_vars.zero, 0);
}

TEST_F(Msg, DirectDrawRows)
{
    msgInsTbl(nullptr, &msg_ddx_eng_tbl);
    struct Case {
        uint32_t hr;
        const char *text;
    };
    const Case kCases[] = {
        {0x88760005, "DDX: object is already initialized"}, {0x8876017C, "DDX: No video menory"},
        {0x8876023F, "DDX: No blter"}, {0x887600A0, "DDX: FOURCC format requested is unsupported "},
        {0x88760294, "DDX: unlock a surface failed"}, {0x8007000E, "DDX: No memory"},
        {0x80004001, "DDX: Action not supported"}, {0x80004005, "DDX: Generic failure"},
        {0x80070057, "DDX: invalid callback function params"}, {0x800401F0, "DDX: Object not initialized"},
    };
    // Codes above 0x7FFFFFFF are stored as negative int32 values, so they are cast both when
    // looked up and when compared.
    for (const auto &c : kCases) EXPECT_EQ(text((int)c.hr), c.text) << std::hex << c.hr;
    const msgRowTy *rows = (const msgRowTy *)msg_ddx_eng_tbl.rows;
    int n = 0;
    // The table ends at the first row of code 0. All 84 rows before it start with "DDX: ", and the
    // end row has no text, so this table offers no default.
    for (; rows[n].code; n++) EXPECT_EQ(strncmp(rows[n].fmt, "DDX: ", 5), 0);
    EXPECT_EQ(n, 84);
    EXPECT_EQ(rows[26].code, (int32_t)0x8007000E);      // right after n = 380
    EXPECT_EQ(rows[n].fmt, nullptr);
}

TEST_F(Msg, RussianTablesAreCodePage866)
{
    struct Case {
        int code;
        const char *utf8;
    };
    const Case kStd[] = {
    {ERR_NO_MEM, "Нет памяти"},
    {ERR_ARRAY_TOO_LARGE, "Слишком большой массив"},
    {ERR_NOT_FOUND, "Значение не найдено"},
    {ERR_DATA, "Ошибка данных"},
    {ERR_BAD_LEN, "Неверная длина"},
    {ERR_ARRAY_EMPTY, "Массив пуст"},
    {ERR_ARRAY_OVERFLOW, "Переполнение массива"},
    {ERR_NUM_OVERFLOW, "Переполнение числа"},
    {ERR_BAD_ARG, "Ошибка параметра"},
    {ERR_FORMAT, "Ошибка формата"},
    {ERR_BAD_EXE, "Ошибка EXE-файла"},
    {ERR_BAD_VERSION, "Не та версия"},
    {ERR_BAD_RANGE, "Ошибка диапазона"},
    {ERR_STR_TOO_LONG, "Слишком длинная строка"},
    {ERR_ACCESS_VIOLATION, "Нарушение защиты памяти"},
    {ERR_INTERNAL, "Внутренняя ошибка"},
    {ERR_INIT, "Ошибка инициализации"},
    {ERR_STACK_EMPTY, "Стек пуст"},
    {ERR_STACK_OVERFLOW, "Переполнение стека"},
    {ERR_PROGRAM, "Ошибка в программе (разрушена память)"},
    };
    struct IoCase {
        int code;
        bool withName;
        const char *utf8;
    };
    const IoCase kIo[] = {
    {ERR_IO, true, "Ошибка ввода-вывода, файл '%^s'"},
    {ERR_IO, false, "Ошибка ввода-вывода"},
    {ERR_OPEN, true, "Не могу открыть файл '%^s'"},
    {ERR_OPEN, false, "Не могу открыть файл"},
    {ERR_CREATE, true, "Не могу создать файл '%^s'"},
    {ERR_CREATE, false, "Не могу создать файл"},
    {ERR_READ, true, "Ошибка чтения из файла '%^s'"},
    {ERR_READ, false, "Ошибка чтения из файла"},
    {ERR_WRITE, true, "Ошибка вывода в файл '%^s'"},
    {ERR_WRITE, false, "Ошибка вывода в файл"},
    {ERR_UNKNOWN_MEDIA, false, "Неизвестен тип носителя"},
    {ERR_WRITE_PROTECTED, false, "Зашита от записи"},
    {ERR_DISK_FULL, false, "Переполнение диска"},
    };
    auto rows = [](msgTblTy *t) { return (const msgRowTy *)t->rows; };
    // Rows are compared in order. Each standard Russian row has flags 4, the severity nibble, and
    // the table ends with a code-0 default row whose text formats the code.
    const msgRowTy *s = rows(&msg_std_rus_dos_tbl);
    int i = 0;
    for (const auto &c : kStd) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(s[i].code, c.code);
        EXPECT_EQ(s[i].flags, 4);
        EXPECT_EQ(conv(s[i].fmt, "CP866", "UTF-8"), c.utf8);
        i++;
    }
    EXPECT_EQ(s[i].code, 0);
    EXPECT_EQ(conv(s[i].fmt, "CP866", "UTF-8"), "Ошибка %^d");
    const msgRowTy *io = rows(&msg_io_rus_dos_tbl);
    i = 0;
    for (const auto &c : kIo) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(io[i].code, c.code);
        // Rows that print the file name add MSG_NEED_FNAME to severity 4, giving 0x14.
        EXPECT_EQ(io[i].flags, c.withName ? 0x14 : 4);
        EXPECT_EQ(conv(io[i].fmt, "CP866", "UTF-8"), c.utf8);
        i++;
    }
    // The Russian io table ends with no default text.
    EXPECT_EQ(io[i].code, 0);
    EXPECT_EQ(io[i].fmt, nullptr);
    EXPECT_EQ(conv(rows(&msg_ddx_rus_dos_tbl)[0].fmt, "CP866", "UTF-8"), "DDX: Ошибка %^d");
    // 0x1005 is MSG_LNG_866 with language 5. 0x3803 is both page bits, MSG_LNG_FALLBACK and
    // language 3, so the English node serves either page and also the second pass.
    EXPECT_EQ(msg_std_rus_dos_tbl.lng, 0x1005u);
    EXPECT_EQ(msg_std_eng_tbl.lng, 0x3803u);
}

TEST_F(Msg, LanguagePassesAndFallback)
{
    english();
    // The chain is now Russian std, io, std.
    msgInsTbl(nullptr, &msg_std_rus_dos_tbl);
    // Russian in page 866 matches the Russian node by both language and page, so its texts pass
    // unconverted.
    exc_vars.lng = 0x1005;
    uint8_t sev;
    EXPECT_EQ(conv(text(ERR_NO_MEM, 0, &sev), "CP866", "UTF-8"), "Нет памяти");
    EXPECT_EQ(conv(text(ERR_NUM_OVERFLOW, 0, &sev), "CP866", "UTF-8"), "Переполнение числа");
    EXPECT_EQ(sev, 4);                  // fatal in Russian
    // The Russian node lacks this code, and the English nodes fail the language test in the first
    // pass, so the Russian default is only remembered. The second pass admits nodes with
    // MSG_LNG_FALLBACK, and the English std node answers.
    EXPECT_EQ(text(ERR_NOT_IMPLEMENTED), "Function is not implemented");   // second pass: the English node
    // For English in cp866, the English node carries both page bits, so its text needs no
    // conversion.
    exc_vars.lng = 0x1003;              // English wanted in cp866: the shipped English serves
    EXPECT_EQ(text(ERR_NO_MEM), "No memory");

    // a node of language 0 is found only under language 0 or 2
    static msgRowTy own[] = {{-500, 4, "own text", nullptr}, {0, 0, nullptr, nullptr}};
    msgTblTy *list = nullptr;
    // A node made by msgAppendMsgs is zeroed, so its language is 0 and its only flag is
    // MSG_TBL_ALLOC; appending to an empty list makes it the head.
    msgTblTy *n = msgAppendMsgs(&list, own);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(list, n);
    EXPECT_EQ(n->flags, (uint32_t)MSG_TBL_ALLOC);
    EXPECT_EQ(n->next, nullptr);
    exc_vars.lng = 3;
    // Language 3 does not match 0 and the node lacks MSG_LNG_FALLBACK, so neither pass finds it;
    // MSG_LNG_ALL, 2, matches every node.
    EXPECT_EQ(text(-500, 0, nullptr, list), "");
    exc_vars.lng = 2;
    EXPECT_EQ(text(-500, 0, nullptr, list), "own text");
    exc_vars.lng = 3;
    n->lng = 3;
    EXPECT_EQ(text(-500, 0, nullptr, list), "own text");
    // MSG_TBL_ALLOC is set, so msgDelTbl also frees the node.
    msgDelTbl(&list, n);                // unlinked and freed
    EXPECT_EQ(list, nullptr);
}

TEST_F(Msg, CodePageConversion)
{
    // Russian in 1251 from the cp866 node: the whole text is converted
    msgInsTbl(nullptr, &msg_std_rus_dos_tbl);
    // 0x2005 asks for Russian in 1251. The node holds only 866, so the text is printed into the
    // output and converted there with the 866-to-1251 copy.
    exc_vars.lng = 0x2005;
    EXPECT_EQ(conv(text(ERR_STACK_EMPTY), "CP1251", "UTF-8"), "Стек пуст");
    // The same conversion applies in the shared buffer.
    char *shared = msgStr(nullptr, nullptr, ERR_STACK_EMPTY, 0, nullptr);
    EXPECT_EQ(conv(shared, "CP1251", "UTF-8"), "Стек пуст");
    // the stored row is left as it is
    EXPECT_EQ(conv(((const msgRowTy *)msg_std_rus_dos_tbl.rows)[17].fmt, "CP866", "UTF-8"), "Стек пуст");

    // a cp1251 node read by a cp866 program
    std::string win = conv("Ошибка драйвера", "UTF-8", "CP1251");
    msgStrRowTy rows[] = {{-600, win.c_str()}, {0, nullptr}};
    // msgInsStrMsgs also marks the node MSG_TBL_STR_ROWS, so its rows are read as code and text
    // pairs.
    msgTblTy *n = msgInsStrMsgs(nullptr, rows);
    EXPECT_EQ(n->flags, (uint32_t)(MSG_TBL_ALLOC | MSG_TBL_STR_ROWS));
    n->lng = 0x2005;
    // Asking for 866 from a 1251-only node selects the 1251-to-866 copy.
    exc_vars.lng = 0x1005;
    EXPECT_EQ(conv(text(-600), "CP866", "UTF-8"), "Ошибка драйвера");
    // with no page wanted and no conversion asked, the text passes unchanged
    exc_vars.lng = 5;
    EXPECT_EQ(text(-600), win);
    // The node was allocated by the library, so deleting it frees it.
    msgDelTbl(nullptr, n);
}

TEST_F(Msg, StopRowsHideLaterNodes)
{
    english();
    static msgRowTy stop[] = {{ERR_TBL_END, 4, nullptr, nullptr}, {-700, 4, "before", nullptr}, {0, 0, nullptr, nullptr}};
    // The node is static and keeps its link between runs, so next is cleared first.
    static msgTblTy node = {nullptr, 0x3803, 0, stop, nullptr};
    node.next = nullptr;
    msgInsTbl(nullptr, &node);
    EXPECT_EQ(text(-700), "before");    // the rest of the stopping node is still scanned
    // No default is found either, because the stopping node's end row has no text and later nodes
    // are never reached.
    EXPECT_EQ(text(ERR_NO_MEM), "");            // nodes behind it are hidden, in both passes
    EXPECT_EQ(text(ERR_TBL_END), "");           // a taken -96 row has no text
    // A static node lacks MSG_TBL_ALLOC, so it is only unlinked, and the std node answers again.
    msgDelTbl(nullptr, &node);
    EXPECT_EQ(text(ERR_NO_MEM), "No memory");
}

int g_hookResult;
int g_hookCode;
// Table hook that records the code and returns g_hookResult.
int hook(uint8_t, int code, const char *)
{
    g_hookCode = code;
    return g_hookResult;
}

TEST_F(Msg, HooksAndRaiseTables)
{
    english();
    // msgFncSet returns the previous hook, none at first.
    EXPECT_EQ(msgFncSet(&msg_std_eng_tbl, hook), nullptr);
    g_hookResult = 0;
    // A hook returning 0 makes msgStr return NULL, -2 comes back as (char *)-2, and any other
    // value keeps the text.
    EXPECT_EQ(msgStr(nullptr, nullptr, ERR_NO_MEM, 0, nullptr), nullptr);
    EXPECT_EQ(g_hookCode, ERR_NO_MEM);
    g_hookResult = -2;
    EXPECT_EQ(msgStr(nullptr, nullptr, ERR_ARRAY_TOO_LARGE, 0, nullptr), (char *)-2);
    g_hookResult = 1;
    EXPECT_STREQ(msgStr(nullptr, nullptr, ERR_ARRAY_TOO_LARGE, 0, nullptr), "Array too large");
    // the default text carries its node's hook
    g_hookResult = 0;
    EXPECT_EQ(msgStr(nullptr, nullptr, -123, 0, nullptr), nullptr);
    EXPECT_EQ(msgFncSet(&msg_std_eng_tbl, nullptr), hook);
    EXPECT_EQ(msgFncSet(nullptr, hook), nullptr);

    // a raise table is searched first, once, also when it sits in the chain
    static msgRowTy mine[] = {{ERR_NO_MEM, 4, "mine", nullptr}, {0, 0, nullptr, nullptr}};
    // Language 3 lets this node match plain English in the first pass.
    static msgTblTy raise = {nullptr, 3, 0, mine, nullptr};
    raise.next = nullptr;
    // The raise table is scanned before the chain, and the chain walk stops when it meets the
    // raise node, so that node is never scanned twice.
    exc_vars.raiseTbl = &raise;
    EXPECT_EQ(text(ERR_NO_MEM), "mine");
    // Codes missing from the raise table fall through to the chain.
    EXPECT_EQ(text(ERR_ARRAY_TOO_LARGE), "Array too large");
    exc_vars.raiseTbl = nullptr;
}

TEST_F(Msg, ChainMaintenance)
{
    msgAppendTbl(nullptr, &msg_std_eng_tbl);
    // msgAppendTbl unlinks a node already listed before appending it, so repeated calls leave one
    // link.
    msgAppendTbl(nullptr, &msg_std_eng_tbl);   // twice: still one link, no cycle
    EXPECT_EQ(exc_vars.msgChain, &msg_std_eng_tbl);
    EXPECT_EQ(msg_std_eng_tbl.next, nullptr);
    msgInsTbl(nullptr, &msg_io_eng_tbl);
    // msgInsTbl likewise moves a listed node to the front instead of linking it twice.
    msgInsTbl(nullptr, &msg_io_eng_tbl);
    EXPECT_EQ(exc_vars.msgChain, &msg_io_eng_tbl);
    EXPECT_EQ(msg_io_eng_tbl.next, &msg_std_eng_tbl);
    // Given a node to follow, msgInsTbl links the new node directly after it.
    msgInsTbl(&msg_io_eng_tbl, &msg_ddx_eng_tbl);
    EXPECT_EQ(msg_io_eng_tbl.next, &msg_ddx_eng_tbl);
    EXPECT_EQ(msg_ddx_eng_tbl.next, &msg_std_eng_tbl);
    msgTblTy *own = nullptr;
    static msgRowTy rows[] = {{0, 0, nullptr, nullptr}};
    // Each append goes to the end of the caller's own list, and both nodes share one rows array.
    msgTblTy *a = msgAppendMsgs(&own, rows), *b = msgAppendMsgs(&own, rows);
    EXPECT_EQ(own, a);
    EXPECT_EQ(a->next, b);
    msgDelTbl(&own, a);
    EXPECT_EQ(own, b);
    msgDelTbl(&own, b);
    EXPECT_EQ(own, nullptr);
    // Shipped nodes lack MSG_TBL_ALLOC, so deleting one only unlinks it.
    msgDelTbl(nullptr, &msg_ddx_eng_tbl);      // shipped: unlinked, not freed
    EXPECT_EQ(msg_io_eng_tbl.next, &msg_std_eng_tbl);
    // Null nodes are ignored.
    msgInsTbl(nullptr, nullptr);
    msgAppendTbl(nullptr, nullptr);
}

// The standard handler: its texts come from the tables.
struct MsgStd : Msg {
    void SetUp() override
    {
        Msg::SetUp();
        exc_vars.flags = 0;
        exc_vars.suppress = 0;
        exc_vars.text = nullptr;
        excStdInit();
        msgInsTbl(nullptr, msg_std_io_tbl_p);    // what excStdIoInit adds, once per process
    }
    void TearDown() override
    {
        excStdExit();
        Msg::TearDown();
    }
};

TEST_F(MsgStd, HandlerTakesTableTexts)
{
    // An unknown code takes the std default row, which formats the code, with severity 4.
    EXPECT_EQ(otest::raised([] { _excRaise(-123); }, otest::kKeepRecord), -123);
    EXPECT_STREQ(exc_vars.text, "Error -123");
    EXPECT_EQ(exc_vars.severity, 4);
    excDefExit(&exc_vars, nullptr);
    exc_vars.text = nullptr;

    // a raise with its own list and a table lacking the code: the default row
    // still calls its own argument function
    static msgRowTy none[] = {{-900, 4, "none %d", nullptr}, {0, 0, nullptr, nullptr}};
    static msgTblTy tbl = {nullptr, 3, 0, none, nullptr};
    otest::raised([] { _excInfoTbl(&tbl, -124, 77); }, otest::kKeepRecord);
    EXPECT_STREQ(exc_vars.text, "Error -124");
    excDefExit(&exc_vars, nullptr);
    exc_vars.text = nullptr;
    // Clears what the info raise may have left in exc_vars before the next test.
    exc_vars.raiseTbl = nullptr;
    exc_vars.args = nullptr;
    exc_vars.severity = 0;
}

TEST_F(MsgStd, ErrorsPrintAndFatalsExit)
{
    testing::internal::CaptureStdout();
    // A severity-2 row prints the program name and the text to stdout and returns the code.
    EXPECT_EQ(_excRaise(ERR_NUM_OVERFLOW), ERR_NUM_OVERFLOW);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "exc_test: Number overflow\n");
    // Text and severity are reset so the next raise starts fresh.
    exc_vars.text = nullptr;
    exc_vars.severity = 0;
    exc_vars.fName = (char *)"data.bin";
    // Severity-4 texts are printed, and then the process ends with exit code 255.
    EXPECT_EXIT(_excRaiseIo(ERR_READ, "data.bin"), ::testing::ExitedWithCode(255),
                "exc_test: Can't read from file 'data.bin'\n");
    exc_vars.fName = nullptr;
    EXPECT_EXIT(_excRaise(ERR_TOO_MANY_ITER), ::testing::ExitedWithCode(255), "exc_test: To many iterations\n");
}

}  // namespace
