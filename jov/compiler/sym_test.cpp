/*
 * Tests the jov symbol table by building entries through its public calls and checking what
 * lookups, deletions, hiding, reports and frees do with them. Before each test the fixture deletes
 * every table, clears the runtime hooks and lookup modes, and builds a 512-bucket main table.
 * `add` creates an entry and sets its level and sub, which scope selection reads. `names` lists
 * the current table and marks hidden entries. `MemWatch` swaps the allocator hooks in `mem_vars`
 * to count frees or make allocations fail. The last test runs random adds, finds and deletes
 * against a plain list and compares the outcomes.
 */
#include "jov/compiler/sym.h"
#include "jov/compiler/diag_test_env.h"
#include "platform/plat_dl.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <algorithm>

using diagtest::console;

namespace {

/* Counts the current memory manager's frees while alive; allocations fail on demand. */
struct MemWatch {
    // frees counts non-null releases. failAfter is the number of allocations still allowed to
    // succeed: negative never fails, 0 fails every one from then on, and N lets N through before
    // failing.
    static inline int frees, failAfter;
    // The manager in place at construction; alloc and release forward to it. The fields are static
    // and shared by every instance, so each test keeps at most one MemWatch alive.
    static inline memMgrTy saved;
    static void *alloc(size_t n)
    {
        // MemWatch(0) makes the very first allocation return null, which
        // NoMemoryEndsThroughTheErrorExit relies on.
        if (failAfter == 0)
            return nullptr;
        // Only a positive count ticks down, so the default -1 never reaches 0.
        if (failAfter > 0)
            failAfter--;
        return saved.Alloc(n);
    }
    static void release(void *p)
    {
        // A null free is still passed on but is not counted, so frees matches real blocks only.
        if (p)
            frees++;
        saved.Free(p);
    }
    MemWatch(int fail = -1)
    {
        // The old manager must be saved before the hooks are replaced, so that forwarding reaches
        // the earlier allocator and not these hooks.
        saved = mem_vars;
        frees = 0;
        failAfter = fail;
        mem_vars.Alloc = alloc;
        mem_vars.Free = release;
    }
    // Restores the whole manager, so later code runs on the allocator it had before the watch
    // began.
    ~MemWatch() { mem_vars = saved; }
};

class Sym : public testing::Test {
protected:
    // Held for the fixture's lifetime, so every test has a diagtest::Console in place while it
    // reads console().
    diagtest::Console con_;
    void SetUp() override
    {
        // Tables left over from an earlier test are deleted first, so jovTblInit below builds a
        // new one and does not return an old table.
        jovTblDelAll();
        // Clears hooks such as fncHasFree, fncFree and strLitType that single tests set.
        jov_tbl_rt = jovTblRtTy{};
        // member and opPending change which entries a lookup accepts, so both start off for plain
        // lookups.
        jov_tbl_vars.member = jov_tbl_vars.opPending = 0;
        jov_dlg_mode = 1;
        // The main table gets 512 buckets, which DeleteAllLeavesNoTableAndInitStartsAfresh reads
        // back as count.
        ASSERT_NE(jovTblInit(512), nullptr);
    }
    void TearDown() override
    {
        // Deleting the tables here also runs what deletion does for imports and owned values
        // before the next test.
        jovTblDelAll();
        jov_tbl_rt = jovTblRtTy{};
    }
};

jovTblId *add(const char *name, int kind, uint32_t flags = 0, int level = 0, int sub = 0)
{
    // A length of -1 takes the whole C string. Level and sub are set after creation and truncated
    // to 8 bits; scope deletion and hiding select on them.
    jovTblId *e = jovTblNewId(name, -1, kind, flags);
    e->level = (uint8_t)level;
    e->sub = (uint8_t)sub;
    return e;
}

/* The names of the current table's entries, sorted. */
std::vector<std::string> names()
{
    std::vector<std::string> v;
    // count is the bucket count of the current table, so every chain of every bucket is walked.
    jovTbl *t = jov_tbl_vars.curr;
    for (uint32_t i = 0; i < t->count; i++)
        for (jovTblId *e = t->bkt[i]; e; e = e->next)
            v.push_back(std::string(e->name) + (e->flags & JOV_ID_HIDDEN ? "-" : ""));
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(Sym, LookupTakesTheKindAsked)
{
    // Two entries share the name "x". The kind asked picks between them, and JOV_K_ANY returns the
    // type entry because it was added later.
    jovTblId *var = add("x", 224, JOV_ID_WORD);
    jovTblId *type = add("x", JOV_K_TYPE, JOV_ID_WORD);
    // Kind 300 with JOV_ID_OP is stored as JOV_K_OP_ID. Asking for 300 or JOV_K_OP_ID both find
    // it, while asking for 224 does not.
    jovTblId *op = add("op", 300, JOV_ID_OP);
    EXPECT_EQ(op->kind, JOV_K_OP_ID);
    // Kind 255 is stored as 0.
    EXPECT_EQ(add("y", 255)->kind, 0);
    struct Case {
        const char *name;
        int kind;
        jovTblId *want;
    } cases[] = {
        { "x", 224, var }, { "x", JOV_K_TYPE, type }, { "x", JOV_K_ANY, type }, { "x", 228, nullptr },
        { "op", 300, op }, { "op", JOV_K_OP_ID, op }, { "op", 224, nullptr }, { "z", JOV_K_ANY, nullptr },
    };
    // "x" asked with kind 228 matches neither entry, and "z" is absent, so both lookups give null.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(jovTblFindId(c.name, c.kind, 0), c.want);
    }
}

TEST_F(Sym, MemberAndOperatorLookupsSeeTheirOwnNames)
{
    add("fld", 239, JOV_ID_MEMBER);
    add("fnFree", 228, JOV_ID_MEMBER | JOV_ID_FNC)->value = (void *)1;
    add("fnMeth", 228, JOV_ID_MEMBER | JOV_ID_FNC)->value = (void *)2;
    add("plus", JOV_K_OP_ID, JOV_ID_OP);
    add("super", JOV_K_SUPER);
    add("plain", 224);
    /* the chain holds a free function when its value is 1 */
    auto hasFree = [](void *chain) { return chain == (void *)1 ? 1 : 0; };
    struct Case {
        const char *name;
        bool member, op, hook, found;
    } cases[] = {
        { "fld", false, false, true, false },   { "fld", true, false, true, true },
        { "fld", true, true, true, true },      { "fnFree", false, false, true, true },
        { "fnFree", false, false, false, false }, { "fnFree", false, true, true, false },
        { "fnMeth", false, false, true, false }, { "plus", false, true, true, true },
        { "super", false, true, true, true },   { "plain", false, true, true, false },
        { "plain", false, false, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.member ? " member" : "") + (c.op ? " op" : "") + (c.hook ? "" : " no hook"));
        // The unary + turns the captureless lambda into the plain function pointer that the hook
        // field holds.
        jov_tbl_rt.fncHasFree = c.hook ? +hasFree : nullptr;
        jov_tbl_vars.member = c.member;
        jov_tbl_vars.opPending = c.op;
        // Member-flagged names are found in member mode. A member function is found outside it
        // only when the hook reports a free function. With an operator lookup pending, operator,
        // super and member-mode names are found but plain and free-function names are not.
        EXPECT_EQ(jovTblFindId(c.name, JOV_K_ANY, 0) != nullptr, c.found);
        // opPending is cleared by every lookup, including one that finds nothing.
        EXPECT_EQ(jov_tbl_vars.opPending, 0u) << "every lookup ends the operator lookup";
    }
}

TEST_F(Sym, HiddenNamesAreNeverFoundAndWordLookupsSkipPunctuation)
{
    add("h", 224, JOV_ID_HIDDEN | JOV_ID_WORD);
    add("w", 224, JOV_ID_WORD);
    add(";", 77);
    jov_tbl_vars.member = 1;
    // A hidden entry stays unfound with JOV_K_ANY and also when all tables are searched.
    EXPECT_EQ(jovTblFindId("h", JOV_K_ANY, 0), nullptr);
    EXPECT_EQ(jovTblFindId("h", 224, JOV_TBL_ALL), nullptr);
    EXPECT_NE(jovTblFindId("w", JOV_K_ANY, JOV_ID_WORD), nullptr);
    // With JOV_ID_WORD as the flag argument only word-flagged entries match, so ";" is found only
    // without it.
    EXPECT_EQ(jovTblFindId(";", JOV_K_ANY, JOV_ID_WORD), nullptr);
    EXPECT_NE(jovTblFindId(";", JOV_K_ANY, 0), nullptr);
    // Kind JOV_K_ANY, flags -1, sub -1 and level 0 select every entry, so "w" becomes hidden.
    jovTblHideIdKind(JOV_K_ANY, -1, -1, 0);
    EXPECT_EQ(jovTblFindId("w", JOV_K_ANY, 0), nullptr);
}

TEST_F(Sym, LetterCaseCountsUnlessTheNameSaysOtherwise)
{
    // JOV_ID_NOCASE entries match any letter case. "Int32" lacks the flag, so "int32" and "INT32"
    // miss it.
    add("loop", 110, JOV_ID_NOCASE | JOV_ID_WORD);
    add("exit", 111, JOV_ID_NOCASE | JOV_ID_WORD);
    add("Int32", JOV_K_TYPE, JOV_ID_WORD);
    struct Case {
        const char *name;
        bool found;
    } cases[] = {
        { "loop", true }, { "LOOP", true }, { "Loop", true }, { "EXIT", true }, { "eXit", true },
        { "Int32", true }, { "int32", false }, { "INT32", false }, { "loops", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jovTblFindId(c.name, JOV_K_ANY, 0) != nullptr, c.found);
    }
    // The hash ignores letter case, so a case-insensitive name lands in the same bucket whatever
    // its spelling.
    EXPECT_EQ(jovTblHash("LoOp_9", 6), jovTblHash("lOoP_9", 6));
    // The hash depends on letter order, not only on which letters are present.
    EXPECT_NE(jovTblHash("ab", 2), jovTblHash("ba", 2));
}

TEST_F(Sym, LongNamesKeepTheirWholeText)
{
    std::string n254(254, 'a'), n255(255, 'b'), n300(299, 'c');
    n300 += 'Z';
    struct Case {
        const std::string &name;
        int lenByte;
    } cases[] = { { n254, 254 }, { n255, 255 }, { n300, 255 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        jovTblId *e = add(c.name.c_str(), 224);
        // The length byte stops at 255, so the 300-character name also stores 255 while keeping
        // all 300 characters of text.
        EXPECT_EQ(e->len, c.lenByte);
        EXPECT_EQ(std::string(e->name), c.name);
        EXPECT_EQ(jovTblFindId(c.name.c_str(), 224, 0), e);
    }
    std::string other = n300;
    other.back() = 'Y';
    // Matching compares the whole text. A different last character, a 299- or 255-character
    // prefix, and a one-character extension all miss.
    EXPECT_EQ(jovTblFindId(other.c_str(), 224, 0), nullptr);
    EXPECT_EQ(jovTblFindId(n300.substr(0, 299).c_str(), 224, 0), nullptr);
    EXPECT_EQ(jovTblFindId(n300.substr(0, 255).c_str(), 224, 0), nullptr);
    EXPECT_EQ(jovTblFindId((n300 + "c").c_str(), 224, 0), nullptr);
}

TEST_F(Sym, RedefinitionReusesMacrosAndUntypedNames)
{
    MemWatch mem;
    // A macro whose body in value2 came from the watched allocator.
    jovTblId *macro = add("M", JOV_K_DEFINE, 2);
    macro->value2 = mem_vars.Alloc(16);
    // Adding an existing macro hands back the same entry, frees its old body and clears value2.
    jovTblId *again = jovTblAddIdChk("M", -1, JOV_K_DEFINE, 0);
    EXPECT_EQ(again, macro);
    EXPECT_EQ(macro->value2, nullptr);
    EXPECT_EQ(MemWatch::frees, 1) << "the old body is freed";

    jovTblId *var = add("v", 241, 2);
    // An entry with sub 0 and the same name and kind is reused.
    EXPECT_EQ(jovTblAddIdChk("v", -1, 241, 2), var) << "sub 0: the same entry";
    var->sub = 7;
    // With sub set to 7 the entry is no longer reused; a new one is made and lookups then find the
    // newer entry.
    jovTblId *fresh = jovTblAddIdChk("v", -1, 241, 2);
    EXPECT_NE(fresh, var) << "a typed entry is not reused";
    EXPECT_EQ(jovTblFindId("v", 241, 0), fresh);
    EXPECT_NE(jovTblAddIdChk("v", 1, 241, JOV_ID_NEW | 2), fresh) << "0x10 always creates";
    // Length 1 of "vw" gives the name "v". Kind 300 is stored as JOV_K_OP_ID here too, with flags
    // 0.
    jovTblId *part = jovTblAddIdChk("vw", 1, 300, 0);
    EXPECT_STREQ(part->name, "v");
    EXPECT_EQ(part->kind, JOV_K_OP_ID);
}

TEST_F(Sym, ScopesDeleteAndHideBySelection)
{
    struct Row {
        const char *name;
        int kind, flags, level, sub;
    } rows[] = {
        { "g", 229, 4, 0, 7 }, { "a1", 229, 4, 1, 7 }, { "a2", 230, 0x18E, 1, 6 },
        { "b1", 229, 4, 2, 7 }, { "b2", 229, 0x0C, 2, 9 },
    };
    struct Case {
        int kind, flags, sub, level;
        std::vector<std::string> left;
    } cases[] = {
        { JOV_K_ANY, -1, -1, 2, { "a1", "a2", "g" } },
        { JOV_K_ANY, 4, 255, 1, { "g" } },
        { 229, -1, -1, 1, { "a2", "g" } },
        { JOV_K_ANY, 8, -1, 0, { "a1", "b1", "g" } },
        { JOV_K_ANY, 4, 7, 0, { "a2", "b2" } },
        { 230, 0x180, 6, 1, { "a1", "b1", "b2", "g" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.left));
        jovTblDelAll();
        jovTblInit(512);
        for (const Row &r : rows)
            add(r.name, r.kind, r.flags, r.level, r.sub);
        // The selection matches a kind (JOV_K_ANY for every kind), any flag bit in common (-1 for
        // all), a sub (-1 or 255 here for all) and every level at or above the one given. For
        // example, with kind ANY, flags 4, sub 7 and level 0, g, a1 and b1 go. a2 and b2 stay,
        // since their flags contain 4 but their subs are 6 and 9.
        jovTblHideIdKind(c.kind, c.flags, c.sub, c.level);
        std::vector<std::string> hidden = names();
        jovTblDelIdKind(c.kind, c.flags, c.sub, c.level);
        EXPECT_EQ(names(), c.left);
        /* hiding picks the same entries */
        std::vector<std::string> shown;
        for (const std::string &n : hidden)
            if (n.back() != '-')
                shown.push_back(n);
        // Dropping the entries marked hidden must leave exactly what deletion left, so hiding and
        // deleting select alike.
        EXPECT_EQ(shown, c.left);
    }
}

TEST_F(Sym, ScopeReportsNameUnusedAndValuelessVariables)
{
    // The function entry whose name appears in the report headings. Without a function the heading
    // has no name.
    jovTblId *fn = add("f", 228, JOV_ID_FNC);
    add("used", 229, 8 | JOV_ID_USED);
    add("u", 229, 8);
    add("g", 224, 0);
    struct Case {
        bool valueless;
        const jovTblId *fn;
        std::string text;
    } cases[] = {
        { false, fn, "Unused variables in function 'f':\n  u\n" },
        { false, nullptr, "Unused variables:\n  u\n" },
        { true, fn, "Variables without value in function 'f':\n  used\n" },
        { true, fn, "" },                   /* reported once */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        console().clear();
        if (c.valueless)
            jovTblChkHasVal(c.fn, JOV_K_ANY, 8);
        else
            jovTblChkUsed(c.fn, 229, 8);
        EXPECT_EQ(console(), c.text);
    }
    console().clear();
    // With JOV_ID_USED included in the flags argument nothing is listed.
    jovTblChkUsed(fn, 229, 8 | JOV_ID_USED);
    EXPECT_EQ(console(), "") << "nothing unused: nothing printed";
    add("w", 229, 8);
    // With "w" added, both names are listed in bucket order, so the checks test the heading, each
    // name and the total size rather than one fixed text.
    jovTblChkUsed(nullptr, JOV_K_ANY, 8);
    std::string out = console();
    EXPECT_EQ(out.rfind("Unused variables:", 0), 0u);
    EXPECT_NE(out.find("\n  u"), std::string::npos);
    EXPECT_NE(out.find("\n  w"), std::string::npos);
    EXPECT_EQ(out.size(), std::string("Unused variables:\n  u\n  w\n").size());
}

TEST_F(Sym, DeleteAllLeavesNoTableAndInitStartsAfresh)
{
    add("x", 224);
    // Fills the string table, the directive table and a forward table besides the main one, so
    // deletion has to clear every table pointer.
    jovTblAddJovStrChk("s", -1);
    jovTblNewSharpId("if", -1, 161, 2);
    jovTblCreate(JOV_TBL_FORW, JOV_TBL_FORW_BKTS, jovTblFreeId);
    jovTblDelAll();
    const jovTblVarsTy &v = jov_tbl_vars;
    EXPECT_TRUE(!v.head && !v.curr && !v.first && !v.str && !v.forw && !v.sharp);
    jovTbl *t = jovTblInit(512);
    EXPECT_EQ(t->kind, JOV_TBL_MAIN);
    EXPECT_EQ(t->count, 512u);
    EXPECT_TRUE(v.head == t && v.curr == t && v.first == t);
    EXPECT_EQ(jovTblFindId("x", JOV_K_ANY, 0), nullptr);
    // When a table exists, init returns it and ignores the new bucket count.
    EXPECT_EQ(jovTblInit(64), t) << "a second init keeps the table";
}

TEST_F(Sym, TablesStackAndTheAllTablesLookupSeesOuterOnes)
{
    jovTblId *outer = add("o", 224);
    // Creating a table makes it current and stacks it over the main one.
    jovTbl *inner = jovTblCreate(JOV_TBL_MAIN, 16, jovTblFreeId);
    EXPECT_EQ(jov_tbl_vars.curr, inner);
    jovTblId *in = add("i", 224);
    // A plain lookup sees only the current table; JOV_TBL_ALL also searches outer tables.
    EXPECT_EQ(jovTblFindId("o", JOV_K_ANY, 0), nullptr);
    EXPECT_EQ(jovTblFindId("o", JOV_K_ANY, JOV_TBL_ALL), outer);
    EXPECT_EQ(jovTblFindId("i", JOV_K_ANY, JOV_TBL_ALL), in);
    // Closing the inner table returns to the first table and drops the inner table's names.
    jovTblCloseCurr();
    EXPECT_EQ(jov_tbl_vars.curr, jov_tbl_vars.first);
    EXPECT_EQ(jovTblFindId("o", JOV_K_ANY, 0), outer);
    EXPECT_EQ(jovTblFindId("i", JOV_K_ANY, JOV_TBL_ALL), nullptr);
    // jovTblDelId reports 1 when it removed an entry and 0 when none matched.
    EXPECT_EQ(jovTblDelId("o", 224, 0), 1);
    EXPECT_EQ(jovTblDelId("o", 224, 0), 0);
    EXPECT_EQ(jovTblFindId("o", JOV_K_ANY, 0), nullptr);
}

TEST_F(Sym, StringLiteralsAreKeptOncePerText)
{
    // Every new string literal takes this type.
    jov_tbl_rt.strLitType = 0x1234;
    jovTbl *main = jov_tbl_vars.curr;
    jovTblStr *a = jovTblAddJovStrChk("hello", -1);
    EXPECT_EQ(jov_tbl_vars.curr, main) << "the string table does not become current";
    ASSERT_NE(jov_tbl_vars.str, nullptr);
    // Length 5 of "hello world" gives "hello", so the existing literal is returned. Letter case
    // counts, so "Hello" is a new one.
    EXPECT_EQ(jovTblAddJovStrChk("hello world", 5), a);
    EXPECT_NE(jovTblAddJovStrChk("Hello", -1), a);
    EXPECT_EQ(a->kind, JOV_K_STR);
    EXPECT_EQ(a->type, 0x1234u);
    EXPECT_STREQ(a->text, "hello");
    EXPECT_EQ(jovTblFindJovStr("hello"), a);
    EXPECT_EQ(jovTblFindJovStr("hell"), nullptr);
    // Literals live in their own table and are not found by identifier lookup.
    EXPECT_EQ(jovTblFindId("hello", JOV_K_ANY, 0), nullptr);
    // An identifier created with kind JOV_K_STR goes into the string table and is found by literal
    // lookup.
    jovTblStr *viaId = (jovTblStr *)jovTblNewId("xyz", -1, JOV_K_STR, 0);
    EXPECT_EQ(jovTblFindJovStr("xyz"), viaId);
    std::string big(400, 's');
    jovTblStr *b = jovTblNewJovStr(big.c_str(), -1);
    // The length byte stops at 255, yet lookup compares the whole 400 characters, so a
    // 300-character prefix misses.
    EXPECT_EQ(b->len, 255);
    EXPECT_EQ(jovTblFindJovStr(big.c_str()), b);
    EXPECT_EQ(jovTblFindJovStr(big.substr(0, 300).c_str()), nullptr);
}

TEST_F(Sym, DirectiveNamesLiveInTheirOwnTable)
{
    jovTblId *d = jovTblNewSharpId("include", -1, 169, 0x10002);
    // Of flags 0x10002 only 2 is stored.
    EXPECT_EQ(d->flags, 2u);
    // Kind 255 is stored as 0 here as in the main table.
    EXPECT_EQ(jovTblNewSharpId("x", -1, 255, 0)->kind, 0);
    EXPECT_EQ(jovTblFindSharpId("include"), d);
    EXPECT_EQ(jovTblFindSharpId("INCLUDE"), nullptr);
    // Directive lookup is case-sensitive, and directives stay out of identifier lookups even
    // across all tables.
    EXPECT_EQ(jovTblFindId("include", JOV_K_ANY, JOV_TBL_ALL), nullptr);
}

TEST_F(Sym, FreeingAnEntryReleasesWhatItOwns)
{
    static int chainsFreed;
    chainsFreed = 0;
    // The lambda counts 1 for the expected chain and 100 for any other value, so a final 1 proves
    // exactly one call with that chain.
    jov_tbl_rt.fncFree = [](void *chain) { chainsFreed += chain == (void *)0x5000 ? 1 : 100; };
    // A zeroed 13-word block used as the class's value. Words 3 and 4 serve as the list head, and
    // deletion frees the nodes appended to it.
    uint32_t cls[13] = {};
    {
        MemWatch mem;
        jovTblId *m = add("m", JOV_K_DEFINE);
        m->value2 = mem_vars.Alloc(8);
        jovTblId *o = add("o", 224, JOV_ID_OWN_VAL2);
        o->value2 = mem_vars.Alloc(8);
        jovTblId *n = add("n", 224);
        n->value2 = (void *)0x1234;                 /* not owned: left alone */
        jovTblId *c = add("C", JOV_K_TYPE, 0, 0, JOV_SUB_CLASS);
        c->value = cls;
        jovLstAppendPtr((jovDLstTy *)&cls[3], (void *)1);
        jovLstAppendPtr((jovDLstTy *)&cls[3], (void *)2);
        jovTblId *f = add("f", 228, JOV_ID_FNC);
        f->value = (void *)0x5000;
        MemWatch::frees = 0;
        struct Case {
            jovTblId *e;
            int frees;
        } cases[] = { { m, 2 }, { o, 2 }, { n, 1 }, { c, 3 }, { f, 1 } };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.e->name);
            MemWatch::frees = 0;
            ASSERT_EQ(jovTblDelId(k.e->name, k.e->kind, 0), 1);
            EXPECT_EQ(MemWatch::frees, k.frees);
        }
    }
    // Deleting the class leaves its list head words at 0.
    EXPECT_EQ(cls[3], 0u);
    EXPECT_EQ(cls[4], 0u);
    EXPECT_EQ(chainsFreed, 1);
}

TEST_F(Sym, ClosingAnImportedModuleRunsItsExitRoutine)
{
    // The mark file is removed first, so only this run's exit routine can create it.
    remove("jovfoo_exit.txt");
    void *h = platDlOpen(JOV_TEST_MODULE);
    ASSERT_NE(h, nullptr) << platDlError();
    jovTblId *e = add("FOO", JOV_K_IMPORT, 2, 0, JOV_SUB_CLASS);
    e->value2 = h;
    // A second handle to the same module. The exit routine looked up for "BAR" is absent, and
    // deletion still completes.
    add("BAR", JOV_K_IMPORT, 2)->value2 = platDlOpen(JOV_TEST_MODULE);  /* no jovDllBarExit */
    // Deleting the tables closes the import entries. The "FOO" entry's exit routine writes "exit"
    // to the mark file.
    jovTblDelAll();
    EXPECT_EQ(otest::readFile("jovfoo_exit.txt"), "exit");
    remove("jovfoo_exit.txt");
}

TEST_F(Sym, NoMemoryEndsThroughTheErrorExit)
{
    MemWatch mem(0);
    bool done = false;
    // The allocation fails at once, so the error exit leaves the callback before done is set, and
    // trapped returns its code.
    int code = diagtest::trapped([&] {
        jovTblNewId("x", -1, 224, 0);
        done = true;
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(code, JOV_E_NO_MEM);
    EXPECT_EQ(console(), "\nRuntime error: no memory\n");
}

TEST_F(Sym, MatchesAModelOverRandomNames)
{
    /* names from a few letters in both cases and high bytes, short and long, so that
       buckets, lengths and long-name cuts collide; kinds 224 and 229 */
    struct Model {
        std::string name;
        int kind;
        jovTblId *e;
    };
    std::vector<Model> model;           /* newest last */
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        // A linear congruential step. Taking bits above the lowest 8 avoids the short cycles of
        // the low bits.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char kLetters[] = { 'a', 'A', 'b', 'B', '_', (char)0x80, (char)0xA0, (char)0xFF };
    auto randomName = [&] {
        static const int kLens[] = { 1, 2, 3, 254, 255, 256, 300 };
        int len = kLens[rnd(7)];
        std::string s(len, 'a');
        for (int i = 0; i < len; i++)
            if (i < 3 || i >= len - 2)
                s[i] = kLetters[rnd(8)];
        return s;
    };
    for (int op = 0; op < 3000; op++) {
        std::string name = randomName();
        int kind = rnd(2) ? 224 : 229;
        // One lookup in three asks for any kind, the others for the kind just drawn.
        int ask = rnd(3) == 0 ? JOV_K_ANY : kind;
        SCOPED_TRACE(op);
        switch (rnd(3)) {
        case 0: {
            // Each add makes a new entry even when the name and kind exist already, so the list
            // may hold duplicates.
            jovTblId *e = jovTblNewId(name.c_str(), -1, kind, 0);
            ASSERT_EQ(std::string(e->name), name);
            model.push_back({ name, kind, e });
            break;
        }
        case 1:
        case 2: {
            jovTblId *want = nullptr;
            size_t at = model.size();
            // The list is searched newest first, since the table returns and deletes the most
            // recently added match.
            for (size_t i = model.size(); i-- > 0;)
                if (model[i].name == name && (ask == JOV_K_ANY || model[i].kind == ask)) {
                    want = model[i].e;
                    at = i;
                    break;
                }
            if (rnd(2)) {
                EXPECT_EQ(jovTblFindId(name.c_str(), ask, 0), want);
            } else {
                EXPECT_EQ(jovTblDelId(name.c_str(), ask, 0), want ? 1 : 0);
                if (want)
                    model.erase(model.begin() + (long)at);
            }
            break;
        }
        }
    }
    size_t count = 0;
    for (uint32_t i = 0; i < jov_tbl_vars.curr->count; i++)
        for (jovTblId *e = jov_tbl_vars.curr->bkt[i]; e; e = e->next)
            count++;
    // After all operations the current table must hold exactly the entries the list still has.
    EXPECT_EQ(count, model.size());
}
