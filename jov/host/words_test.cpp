/*
 * Tests for registering word tables, generated method names, the choice of vocabulary, stopping on
 * a failed row, the name cache, recycled dictionary entries, name comparisons, class-member
 * searches and task names through the task hooks. Each test runs on a freshly started engine, with
 * a re-made symbol table, an empty chain of freed entries and no name cache, so lookups go to the
 * dictionary unless a test makes the cache. Small helpers walk one vocabulary's chain or find a
 * vocabulary by its entry's name.
 */
#include "jov/host/host.h"
#include "jov/host/host_internal.h"
#include "jov/compiler/diag_test_env.h"
#include "jov/compiler/sym.h"
#include "jov/fth/fth_test_env.h"
#include "jov/tsk/tsk.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using fthtest::stack;
using Stack = std::vector<int32_t>;

namespace {

class Words : public testing::Test {
protected:
    diagtest::Console con_;
    void SetUp() override
    {
        // The engine starts first. Dialog mode 1 keeps the error exit from waiting for a key. The
        // free chain is cleared because entries from an earlier engine are gone.
        ASSERT_EQ(fthtest::start(), 0);
        jov_dlg_mode = 1;
        jovTblDelAll();
        jovTblInit(512);
        jov_dic_free = nullptr;
        jovCodeCacheExit();
    }
    void TearDown() override
    {
        // Teardown runs in reverse: cache, symbol table and text buffer go before the engine
        // stops.
        jovCodeCacheExit();
        jovTblDelAll();
        jovTxtBufFree();
        fthtest::stop();
    }
};

fthDicEntry *entryIn(fthVocTy *voc, const char *name)
{
    // Exact length and bytes, within one vocabulary only, hidden entries included.
    for (fthDicEntry *e = voc->latest; e; e = e->link)
        if ((e->nameW & FTH_N_LEN) == strlen(name) && memcmp(e->name, name, strlen(name)) == 0)
            return e;
    return nullptr;
}

fthVocTy *vocOf(const char *name)
{
    for (fthVocTy *v = fth_voc_head; v; v = v->next)
        if (v->entry && !strcmp(v->entry->name, name))
            return v;
    return nullptr;
}

// Values the host-variable rows point at; "hostVar @" must read 11.
int32_t g_hostVar = 11, g_hostRef = 22;
// A code word that adds the top two cells: "4 5 sum" leaves 9.
void pushSum(void) { fthPush(fthPop() + fthPop()); }
int twice(int x) { return 2 * x; }

} // namespace

TEST_F(Words, RowsOfEveryKindBecomeWords)
{
    static const jovWordRow rows[] = {
        { "K7", JOV_W_CONST, 7 },
        { "hostVar", JOV_W_VAR, (uint32_t)&g_hostVar },
        { "hostRef", JOV_W_VAR_REF, (uint32_t)&g_hostRef },
        { "sum", JOV_W_CODE, (uint32_t)pushSum },
        { "Any", JOV_W_CONST | JOV_W_NOCASE, 3 },
        { nullptr, 0, 0 },
    };
    fthVocTy *current = fth_glob.current;
    // A NULL vocabulary registers into the current compilation vocabulary, and fth_glob.latest
    // ends at the last row, "Any".
    ASSERT_EQ(jovAddWords(rows, nullptr), 0);
    EXPECT_EQ(fth_glob.current, current) << "the compilation vocabulary stays";
    EXPECT_EQ(fth_glob.latest, (uint32_t)entryIn(current, "Any"));
    struct Case {
        const char *text;
        Stack stack;
    } cases[] = {
        { "K7", { 7 } },
        { "hostVar @", { 11 } },
        { "4 5 sum", { 9 } },
        { "aNY", { 3 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        fthStkReset();
        ASSERT_EQ(fthInterpret(c.text), 0);
        EXPECT_EQ(stack(), c.stack);
    }
    /* the variables are also global identifiers of the symbol table */
    jovTblId *v = jovTblFindId("hostVar", JOV_ID_HOST_VAR, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags, 2u);
    EXPECT_NE(jovTblFindId("hostRef", JOV_ID_HOST_REF, 0), nullptr);
    // Constants are not identifiers; only the variable kinds enter the symbol table.
    EXPECT_EQ(jovTblFindId("K7", JOV_K_ANY, 0), nullptr);
    EXPECT_NE(jovCode("hostVar"), 0u);
}

TEST_F(Words, ClassMemberRowsGetTheGeneratedMethodName)
{
    // A 300-character class name shows the class part clipped to 255 characters in the generated
    // name.
    std::string longCls(300, 'C');
    std::string longRow = longCls + "::m";
    const jovWordRow rows[] = {
        { "tskStkCTy::Pop", JOV_W_CONST, 1 },
        { "tskCTy:Abort", JOV_W_CONST, 2 },
        { "aCls\tgo", JOV_W_CONST, 3 },
        { "bCls run", JOV_W_CONST, 4 },
        { "cCls:\t:stop", JOV_W_CONST, 5 },
        { longRow.c_str(), JOV_W_CONST, 6 },
        { nullptr, 0, 0 },
    };
    ASSERT_EQ(jovAddWords(rows, nullptr), 0);
    struct Case {
        std::string name;
        int32_t value;
    } cases[] = {
        { "$Pop$$tskStkCTy$", 1 }, { "$Abort$$tskCTy$", 2 }, { "$go$$aCls$", 3 },
        { "$run$$bCls$", 4 },      { "$stop$$cCls$", 5 },    { "$m$$" + longCls.substr(0, 255) + "$", 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 30));
        fthStkReset();
        // Interpreting the generated name pushes the row's value.
        ASSERT_EQ(fthInterpret(c.name.c_str()), 0);
        EXPECT_EQ(stack(), Stack{ c.value });
        // Split rows bypass the symbol table even though they are registered under generated
        // names.
        EXPECT_EQ(jovTblFindId(c.name.c_str(), JOV_K_ANY, 0), nullptr);
    }
    fthStkReset();
}

TEST_F(Words, TheVocabularyNameChoosesWhereRowsGo)
{
    static const jovWordRow rows[] = { { "inVoc", JOV_W_CONST, 1 }, { nullptr, 0, 0 } };
    ASSERT_EQ(jovAddWords(rows, "FORTH"), 0);
    // "FORTH" sends the row to the SYSTEM vocabulary.
    EXPECT_NE(entryIn(&fth_voc_system, "inVoc"), nullptr) << "FORTH is SYSTEM";
    fthVocTy *current = fth_glob.current;
    ASSERT_EQ(jovAddWords(rows, "hostVoc"), 0);
    fthVocTy *voc = vocOf("hostVoc");
    ASSERT_NE(voc, nullptr) << "an unknown vocabulary is made";
    EXPECT_NE(entryIn(voc, "inVoc"), nullptr);
    EXPECT_EQ(fth_glob.current, current);
    static const jovWordRow more[] = { { "second", JOV_W_CONST, 2 }, { nullptr, 0, 0 } };
    ASSERT_EQ(jovAddWords(more, "hostVoc"), 0);
    EXPECT_EQ(vocOf("hostVoc"), voc) << "a known vocabulary is not made again";
    EXPECT_NE(entryIn(voc, "second"), nullptr);

    // The 0xDEAD reserved word of the extension row is ignored.
    static const jovDllWordRow dll[] = { { "fromDll", 0xDEAD, JOV_W_CONST, 8 }, { nullptr, 0, 0, 0 } };
    ASSERT_EQ(jovDllAddWords(dll, "hostVoc"), 0);
    EXPECT_NE(entryIn(voc, "fromDll"), nullptr);

    static const jovWordRow kern[] = { { "kw", JOV_W_CONST, 9 }, { nullptr, 0, 0 } };
    // The kernel path creates the unknown vocabulary "kernVoc" and restores the compilation
    // vocabulary afterwards.
    ASSERT_EQ(jovKernAddWords(kern, "kernVoc"), 0);
    ASSERT_NE(vocOf("kernVoc"), nullptr);
    EXPECT_NE(entryIn(vocOf("kernVoc"), "kw"), nullptr);
    EXPECT_EQ(fth_glob.current, current);
}

TEST_F(Words, RegistrationStopsAtTheFirstRowThatFails)
{
    // A 0x20000-character name cannot fit a code area, so its row fails with FTH_E_DIC_FULL and
    // "late" after it is never reached.
    std::string huge(0x20000, 'h');            /* longer than a code area */
    const jovWordRow rows[] = {
        { "ok1", JOV_W_CONST, 1 }, { huge.c_str(), JOV_W_CONST, 2 }, { "late", JOV_W_CONST, 3 }, { nullptr, 0, 0 },
    };
    EXPECT_EQ(jovAddWords(rows, nullptr), FTH_E_DIC_FULL);
    EXPECT_NE(jovCode("ok1"), 0u) << "rows before it stay";
    EXPECT_EQ(jovCode("late"), 0u);
    const jovFncRow fns[] = { { "twice", (void *)twice }, { "Cls::twice", (void *)twice }, { nullptr, nullptr } };
    ASSERT_EQ(jovAddFncTbl(fns), 0);
    EXPECT_NE(jovCode("twice"), 0u);
    // "Cls::twice" is registered as "$twice$$Cls$".
    EXPECT_NE(jovCode("$twice$$Cls$"), 0u);
    // The dictionary lookup just made left its entry in fth_glob.found, whose kind must be the
    // C-function kind 0x80.
    EXPECT_EQ(((fthDicEntry *)fth_glob.found)->nameW >> 16 & 0xFF, 0x80u);
}

TEST_F(Words, CodeLookupsAreCachedOnceFound)
{
    ASSERT_EQ(jovCodeCacheInit(), 0);
    // A counted name: length 5 in the first word, then the characters.
    uint32_t counted[4] = { 5, 0, 0, 0 };
    memcpy(counted + 1, "nosuc", 5);
    EXPECT_EQ(jovDicFindCode(counted), 0u);
    EXPECT_EQ(jovCode(nullptr), 0u);
    EXPECT_EQ(jovCode("later"), 0u);
    ASSERT_EQ(fthHeaderCreate("later", JOV_W_CONST, 1, 0, 0), 0);
    uint32_t code = jovCode("later");
    EXPECT_NE(code, 0u) << "an unknown answer is not kept";
    /* hidden from the dictionary, the name is still answered from the cache */
    fthDicEntry *e = entryIn(fth_glob.current, "later");
    // Hiding the entry makes the dictionary miss it while the cached answer remains.
    e->nameW |= FTH_N_HIDDEN;
    uint32_t c2[4] = { 5, 0, 0, 0 };
    memcpy(c2 + 1, "later", 5);
    EXPECT_EQ(jovDicFindCode(c2), 0u);
    EXPECT_EQ(jovCode("later"), code);
    jovCodeCacheExit();
    // With the cache closed the hidden entry is looked up again and is no longer found.
    EXPECT_EQ(jovCode("later"), 0u) << "without the cache the dictionary answers";
}

TEST_F(Words, FreedEntriesAreReusedByKindAndRoom)
{
    // Two object-word entries (kind 0x23) of lengths 12 and 2 and one constant give rooms and
    // kinds to choose between.
    ASSERT_EQ(fthHeaderCreate("taskLongName", FTH_KIND(0x23), 1, 0, 0), 0);
    fthDicEntry *big = (fthDicEntry *)fth_glob.latest;
    ASSERT_EQ(fthHeaderCreate("tk", FTH_KIND(0x23), 2, 0, 0), 0);
    fthDicEntry *small = (fthDicEntry *)fth_glob.latest;
    ASSERT_EQ(fthHeaderCreate("k70", JOV_W_CONST, 3, 0, 0), 0);
    fthDicEntry *other = (fthDicEntry *)fth_glob.latest;
    fthVocTy *voc = fth_glob.current;
    // Freed in this order, the chain reads "k70", "taskLongName", "tk".
    jovDicEntryFree(small);
    jovDicEntryFree(big);
    jovDicEntryFree(other);
    EXPECT_EQ(fth_glob.latest, (uint32_t)voc->latest) << "the newest word follows the vocabulary";
    EXPECT_EQ(entryIn(voc, "tk"), nullptr);
    EXPECT_EQ(jovCode("taskLongName"), 0u);
    EXPECT_EQ(big->nameW & FTH_N_LEN, 12u) << "the length stays as the room";
    EXPECT_EQ(std::string(big->name, 12), std::string(12, '\0'));
    fthDicEntry *before = jov_dic_free;
    jovDicEntryFree(big);                       /* in no vocabulary now: nothing */
    EXPECT_EQ(jov_dic_free, before);

    struct Case {
        const char *name;
        uint32_t kind;
        fthDicEntry *want;
    } cases[] = {
        { "toolongname12", FTH_KIND(0x23), nullptr },
        { "abc", FTH_KIND(0x23), big },             /* first free entry with room */
        { "xy", FTH_KIND(0x23), small },
        { "zz", FTH_KIND(0x23), nullptr },
        { "k", FTH_KIND(0xFF), other },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fthDicEntry *e = jovDicEntryReuse(c.name, -1, c.kind);
        EXPECT_EQ(e, c.want);
        if (e) {
            EXPECT_STREQ(e->name, c.name);
            EXPECT_EQ(e->nameW & FTH_N_LEN, strlen(c.name));
        }
    }
    // All three freed entries were taken, so the chain is empty.
    EXPECT_EQ(jov_dic_free, nullptr);
    EXPECT_EQ((big->nameW >> 16) & 0xFF, 0x23u) << "kind and flags stay";
}

TEST_F(Words, VocabularySearchesCompareByTheEntrysCaseRule)
{
    ASSERT_EQ(fthHeaderCreate("Mixed", JOV_W_CONST, 1, 0, 0), 0);
    fthDicEntry *exact = (fthDicEntry *)fth_glob.latest;
    ASSERT_EQ(fthHeaderCreate("Loose", JOV_W_CONST | JOV_W_NOCASE, 1, 0, 0), 0);
    fthDicEntry *loose = (fthDicEntry *)fth_glob.latest;
    struct Case {
        const char *name;
        const fthDicEntry *e;
        int result;
    } cases[] = {
        { "Mixed", exact, 0 }, { "mixed", exact, -4 }, { "Mixe", exact, -4 },
        { "LOOSE", loose, 0 }, { "loose", loose, 0 },  { "looser", loose, -4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jovVocStrCmp(c.name, c.e), c.result);
    }
    EXPECT_EQ(jovVocFindAll("LOOSE", jovVocStrCmp), loose);
    EXPECT_EQ(jovVocFindAll("Execute", jovVocStrCmp), entryIn(&fth_voc_system, "Execute"));
    EXPECT_EQ(jovVocFindAll("nowhere", jovVocStrCmp), nullptr);
    /* newest vocabulary first */
    static const jovWordRow rows[] = { { "Mixed", JOV_W_CONST, 2 }, { nullptr, 0, 0 } };
    ASSERT_EQ(jovAddWords(rows, "newer"), 0);
    EXPECT_EQ(jovVocFindAll("Mixed", jovVocStrCmp), entryIn(vocOf("newer"), "Mixed"));
}

namespace {

/* Member entries laid out as dictionary entries. */
struct Member {
    fthDicEntry e;
    // Room behind the four-byte name field for member names up to 31 characters and their NUL.
    char room[28];
};

fthDicEntry *member(Member &m, const char *name, fthDicEntry *next, uint32_t flags = JOV_W_MEMBER)
{
    m.e.link = next;
    m.e.code = 0;
    // Members get JOV_W_MEMBER unless the caller passes other flags; fields below pass 0, since
    // field searches need no flag.
    m.e.nameW = (uint32_t)strlen(name) | flags;
    strcpy(m.e.name, name);
    return &m.e;
}

} // namespace

TEST_F(Words, ClassMembersAreFoundInTheClassThenItsAncestors)
{
    Member m[12];
    jovClsRecTy base = {}, mid = {}, cls = {};
    base.fields = member(m[0], "bf", nullptr, 0);
    base.methods = member(m[1], "bm", member(m[2], "Shared", nullptr));
    mid.statics = member(m[3], "ms", nullptr, 0);
    // Without JOV_W_MEMBER this method is skipped by method searches, so "notOwn" finds nothing.
    mid.methods = member(m[4], "notOwn", nullptr, 0);
    mid.ctors = member(m[5], "ctor", nullptr);
    cls.fields = member(m[6], "f", member(m[7], "Shared", nullptr, 0), 0);
    cls.dtors = member(m[8], "dtor", nullptr);
    cls.methods = member(m[9], "CaseLess", nullptr, JOV_W_MEMBER | JOV_W_NOCASE);
    // The ancestor list holds mid and then base; base is not reached through mid.
    jovLstAppendPtr(&cls.ancestors, &mid);
    jovLstAppendPtr(&cls.ancestors, &base);
    struct Case {
        const char *name;
        fthDicEntry *want;
    } cases[] = {
        { "f", &m[6].e },      { "bf", &m[0].e },   { "ms", &m[3].e },       { "bm", &m[1].e },
        { "Shared", &m[7].e }, { "ctor", &m[5].e }, { "dtor", &m[8].e },     { "notOwn", nullptr },
        { "caseless", &m[9].e }, { "F", nullptr },  { "nothing", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jovClsFindMember(c.name, &cls), c.want);
    }
    EXPECT_EQ(jovClsFindMember("f", nullptr), nullptr);
    EXPECT_EQ(jovClsFindField("ms", &cls), nullptr);
    EXPECT_EQ(jovClsFindStatic("ms", &cls), &m[3].e);
    EXPECT_EQ(jovClsFindMethodCmp("Shared", &cls, jovVocStrCmp), &m[2].e) << "fields are no methods";
    // base has no ancestors, so mid's constructor is out of reach.
    EXPECT_EQ(jovClsFindCtorCmp("ctor", &base, jovVocStrCmp), nullptr);
    EXPECT_EQ(jovClsFindDtorCmp("dtor", &cls, jovVocStrCmp), &m[8].e);
    ASSERT_NE(cls.ancestors.head, nullptr);
    EXPECT_EQ(cls.ancestors.head->item, &mid);
    EXPECT_EQ(cls.ancestors.tail->item, &base);
    // Appending links each new node back to the old tail.
    EXPECT_EQ(cls.ancestors.tail->prev, cls.ancestors.head);
    jovDLstFree(&cls.ancestors);
    EXPECT_EQ(cls.ancestors.head, nullptr);
    EXPECT_EQ(cls.ancestors.tail, nullptr);
}

TEST_F(Words, TaskNamesAreRecycledThroughTheTaskHooks)
{
    // The task hooks are saved and restored so that other tests keep their own.
    jovTskRtTy saved = jov_tsk_rt;
    jovTskQueInit();
    jov_tsk_rt.dicEntryReuse = jovDicEntryReuse;
    jov_tsk_rt.dicEntryFree = jovDicEntryFree;
    tskCTy *a = jovTskCreate("workerTask");
    ASSERT_NE(a, nullptr);
    fthDicEntry *e = a->nameEntry;
    ASSERT_NE(e, nullptr);
    EXPECT_NE(jovCode("workerTask"), 0u);
    // Without TSK_F_CREATED, closing does not put the task on the free-task queue.
    a->flags &= ~TSK_F_CREATED;
    jovTskClose(a);
    // Closing freed the name entry through the hook, so it now heads the free chain.
    EXPECT_EQ(jov_dic_free, e);
    EXPECT_EQ(jovCode("workerTask"), 0u);
    tskCTy *b = jovTskCreate("w2");
    ASSERT_NE(b, nullptr);
    // "w2" fits the room of the 10-character name "workerTask", so the freed entry is reused.
    EXPECT_EQ(b->nameEntry, e) << "the freed entry named the new task";
    EXPECT_EQ(jov_dic_free, nullptr);
    fthStkReset();
    ASSERT_EQ(fthInterpret("w2"), 0);
    // The reused entry now names the new task, and interpreting "w2" pushes that task's handle.
    EXPECT_EQ(stack(), Stack{ (int32_t)(intptr_t)b });
    fthStkReset();
    b->flags &= ~TSK_F_CREATED;
    jovTskClose(b);
    jov_tsk_rt = saved;
}
