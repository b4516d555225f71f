/*
 * Tests the dictionary. It checks the static primitive entries and their flag bytes, case rules of
 * lookup, fthFind on the data stack, the eight-slot search order, private and hidden entries, the
 * code each header kind emits, the vocabulary word, counted-name comparisons, variable words and a
 * code area that cannot grow. Each test starts the engine in SetUp and stops it in TearDown, so
 * dictionary changes do not carry over. Several tests also change fth_glob fields directly.
 */
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <string>

using namespace fthtest;

namespace {

class FthDict : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override { stop(); }
};

// Builds a counted name (a length cell followed by the bytes, zero-padded) and returns
// fthFindName's flag: 0 when not found, 1 for entries carrying the 0x02 flag bit such as
// vocabulary, and -1 otherwise. Optionally stores the entry's code.
uint32_t findFlag(const char *name, uint32_t *code = nullptr)
{
    uint32_t buf[64] = {};
    buf[0] = (uint32_t)strlen(name);
    memcpy(buf + 1, name, buf[0]);
    int flag;
    fthDicEntry *e = fthFindName(buf, &flag);
    if (code)
        *code = e ? e->code : 0;
    return (uint32_t)flag;
}

fthDicEntry *entryIn(fthVocTy *voc, const char *name)
{
    // Walks one vocabulary's link chain from latest and matches length and bytes exactly, ignoring
    // search order, case rules and visibility flags.
    for (fthDicEntry *e = voc->latest; e; e = e->link)
        if ((e->nameW & FTH_N_LEN) == strlen(name) && memcmp(e->name, name, strlen(name)) == 0)
            return e;
    return nullptr;
}

} // namespace

TEST_F(FthDict, StaticWordsCarryTheirFlags)
{
    struct Case {
        const char *voc, *name;
        uint32_t flags;
    };
    /* every built-in word of the engine core, stack, memory and literal words */
    static const Case kCases[] = {
        { "ROOT", "definitions", 0x10 }, { "ROOT", "SYSTEM", 0x12 }, { "ROOT", "ROOT", 0x12 },
        { "ROOT", "JOV", 0x12 }, { "ROOT", "vocabulary", 0x12 },
        { "SYSTEM", "Execute", 0x10 },
        { "SYSTEM", "Nop", 0x10 }, { "SYSTEM", "Pop", 0x10 }, { "SYSTEM", "Push", 0x10 },
        { "SYSTEM", "$IUABS", 0x00 }, { "SYSTEM", "$LUABS", 0x00 }, { "SYSTEM", "$PUABS", 0x00 },
        { "SYSTEM", "Drop", 0x10 }, { "SYSTEM", "StkDup", 0x10 }, { "SYSTEM", "Over", 0x10 },
        { "SYSTEM", "Nip", 0x10 }, { "SYSTEM", "StkSwap", 0x10 }, { "SYSTEM", "Rot", 0x10 },
        { "SYSTEM", "RevRot", 0x10 }, { "SYSTEM", "StkLDup", 0x10 }, { "SYSTEM", "StkLOver", 0x10 },
        { "SYSTEM", "StkLSwap", 0x10 }, { "SYSTEM", "Roll", 0x10 }, { "SYSTEM", "DropN", 0x10 },
        { "SYSTEM", "StkDepth", 0x10 }, { "SYSTEM", "Top", 0x10 }, { "SYSTEM", "StkSetTop", 0x10 },
        { "SYSTEM", "StkDiff", 0x10 }, { "SYSTEM", ">R", 0x00 }, { "SYSTEM", "R>", 0x00 },
        { "SYSTEM", "RTop", 0x10 },
        { "SYSTEM", "0", 0x00 }, { "SYSTEM", "NULL", 0x00 }, { "SYSTEM", "FALSE", 0x00 },
        { "SYSTEM", "1", 0x00 }, { "SYSTEM", "2", 0x00 }, { "SYSTEM", "3", 0x00 }, { "SYSTEM", "4", 0x00 },
        { "SYSTEM", "TRUE", 0x00 }, { "SYSTEM", "CELL", 0x00 }, { "SYSTEM", "-CELL", 0x00 },
        { "SYSTEM", "C@", 0x00 }, { "SYSTEM", "W@", 0x00 }, { "SYSTEM", "@", 0x00 }, { "SYSTEM", "@@", 0x00 },
        { "SYSTEM", "L@", 0x00 }, { "SYSTEM", "W08!", 0x00 }, { "SYSTEM", "W16!", 0x00 },
        { "SYSTEM", "W32!", 0x00 }, { "SYSTEM", "STR!", 0x00 }, { "SYSTEM", "W64!", 0x00 },
        { "SYSTEM", "T@", 0x00 }, { "SYSTEM", "E@", 0x00 }, { "SYSTEM", "DYN!", 0x00 },
        { "SYSTEM", "$DYN_CALL", 0x00 },
        { "SYSTEM", "*/", 0x00 }, { "SYSTEM", "*/MOD", 0x00 }, { "SYSTEM", "/MOD", 0x00 },
        { "SYSTEM", "M*", 0x00 }, { "SYSTEM", "UM*", 0x00 }, { "SYSTEM", "U*/MOD", 0x00 },
        { "SYSTEM", "$I_NEG", 0x00 }, { "SYSTEM", "$I_BNOT", 0x00 }, { "SYSTEM", "$I_ADD", 0x00 },
        { "SYSTEM", "$I_BAND", 0x00 }, { "SYSTEM", "$I_BOR", 0x00 }, { "SYSTEM", "$I_BXOR", 0x00 },
        { "SYSTEM", "$I_LNOT", 0x00 }, { "SYSTEM", "$I_LNOT_ACC", 0x00 }, { "SYSTEM", "$I_MUL", 0x00 },
        { "SYSTEM", "TskNew", 0x10 }, { "SYSTEM", "TskCurr", 0x10 }, { "SYSTEM", "TskSet", 0x10 },
        { "SYSTEM", "TskInfo", 0x10 }, { "SYSTEM", "TskCurrOwner", 0x10 }, { "SYSTEM", "TskSetOwner", 0x10 },
        { "SYSTEM", "TskSuspended", 0x10 }, { "SYSTEM", "TskTerminated", 0x10 }, { "SYSTEM", "TskClear", 0x10 },
        { "SYSTEM", "TskAbortCurr", 0x10 }, { "SYSTEM", "TskStart", 0x10 }, { "SYSTEM", "TskExec", 0x10 },
        { "SYSTEM", "$EXEC_TSK", 0x00 }, { "SYSTEM", "$EXEC_TSK_ALL", 0x00 }, { "SYSTEM", "TskSuspend", 0x10 },
        { "SYSTEM", "$SUSP_TSK", 0x00 }, { "SYSTEM", "$SUSP_GLOB", 0x00 },
        { "SYSTEM", "$THROW", 0x00 }, { "SYSTEM", "$RAISE", 0x00 }, { "SYSTEM", "$EXCEPT", 0x00 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        fthVocTy *voc = std::string(c.voc) == "ROOT" ? &fth_voc_root : &fth_voc_system;
        fthDicEntry *e = entryIn(voc, c.name);
        ASSERT_NE(e, nullptr);
        // The top byte of nameW holds the flags, the FTH_N_KIND bits shifted by 16 hold the kind,
        // and FTH_N_LEN holds the name length.
        EXPECT_EQ(e->nameW >> 24, c.flags);
        EXPECT_EQ((e->nameW & FTH_N_KIND) >> 16, (uint32_t)FTH_K_PRIM);
        EXPECT_NE(e->code, 0u);
        EXPECT_EQ((uint32_t)e & 3, 0u);
        // The name is NUL-terminated just past its counted length.
        EXPECT_EQ(e->name[e->nameW & FTH_N_LEN], 0);
    }
    /* every static entry is a primitive with one of the four flag sets */
    size_t n = 0;
    for (fthVocTy *voc : { &fth_voc_root, &fth_voc_system })
        for (fthDicEntry *e = voc->latest; e; e = e->link, n++) {
            SCOPED_TRACE(e->name);
            uint32_t f = e->nameW >> 24;
            // Only the four flag sets 0x00, 0x02, 0x10 and 0x12 occur among static entries.
            EXPECT_TRUE(f == 0 || f == 0x02 || f == 0x10 || f == 0x12);
            EXPECT_EQ((e->nameW & FTH_N_KIND) >> 16, (uint32_t)FTH_K_PRIM);
        }
    // GE, since the table need not list every static entry.
    EXPECT_GE(n, sizeof kCases / sizeof kCases[0]);
    /* shared routines */
    EXPECT_EQ(entryIn(&fth_voc_system, "0")->code, entryIn(&fth_voc_system, "FALSE")->code);
    EXPECT_EQ(entryIn(&fth_voc_system, "Nop")->code, entryIn(&fth_voc_system, "Push")->code);
    EXPECT_NE(entryIn(&fth_voc_system, "W32!")->code, entryIn(&fth_voc_system, "STR!")->code);
    EXPECT_EQ(entryIn(&fth_voc_system, "TskExec")->code, entryIn(&fth_voc_system, "$EXEC_TSK")->code);
    EXPECT_EQ(entryIn(&fth_voc_system, "TskSuspend")->code, entryIn(&fth_voc_system, "$SUSP_TSK")->code);
    EXPECT_EQ(entryIn(&fth_voc_system, "$THROW")->code, entryIn(&fth_voc_system, "$RAISE")->code);
    // The vocabulary chain runs from SYSTEM, its head, to ROOT.
    EXPECT_EQ(fth_voc_system.next, &fth_voc_root);
    EXPECT_EQ(fth_voc_head, &fth_voc_system);
    EXPECT_EQ(fth_voc_root.entry, entryIn(&fth_voc_root, "ROOT"));
}

TEST_F(FthDict, CaseRules)
{
    struct Case {
        const char *name;
        uint32_t flag;
    };
    // Words with the 0x10 flag bit match in any case ("execute", "stkdup"), while those without it
    // match only exactly ("$i_add" fails). The empty name finds nothing.
    static const Case kCases[] = {
        { "Execute", 0xFFFFFFFF }, { "EXECUTE", 0xFFFFFFFF }, { "execute", 0xFFFFFFFF },
        { "stkdup", 0xFFFFFFFF }, { "$I_ADD", 0xFFFFFFFF }, { "$i_add", 0 }, { "Root", 1 },
        { "vocabulary", 1 }, { "definitions", 0xFFFFFFFF }, { "nosuchword", 0 }, { "", 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findFlag(c.name), c.flag);
    }
}

TEST_F(FthDict, FindOnTheDataStack)
{
    // A counted name in a cell buffer: its address is pushed for fthFind.
    uint32_t buf[4] = { 6, 0, 0, 0 };
    memcpy(buf + 1, "StkDup", 6);
    fthPush((uint32_t)buf);
    fthDicEntry *e = fthFind();
    ASSERT_NE(e, nullptr);
    // On success the flag replaces the name on top and the code lies beneath it; on failure the
    // name's address stays under a 0 flag.
    EXPECT_EQ((int32_t)fthPop(), -1);
    EXPECT_EQ(fthPop(), e->code);
    EXPECT_EQ(fth_glob.found, (uint32_t)e);
    memcpy(buf + 1, "Nosuch", 6);
    fthPush((uint32_t)buf);
    EXPECT_EQ(fthFind(), nullptr);
    EXPECT_EQ(fthPop(), 0u);
    EXPECT_EQ(fthPop(), (uint32_t)buf);
    EXPECT_EQ(fth_glob.found, 0u);
}

TEST_F(FthDict, SearchOrderShadowsAndMovesToFront)
{
    fthInterpret("SYSTEM definitions");
    // SYSTEM is CURRENT, so this JOV constant goes into SYSTEM and competes with ROOT's JOV word
    // only through the search order.
    ASSERT_EQ(fthHeaderCreate("JOV", FTH_KIND(FTH_K_CONST), 11, 0, 0), 0);
    ASSERT_EQ(fthInterpret("ROOT"), 0);
    uint32_t code, sysJov;
    /* ROOT is in slot 0: ROOT's JOV wins */
    EXPECT_EQ(fth_order[0], &fth_voc_root);
    findFlag("JOV", &code);
    EXPECT_EQ(code, entryIn(&fth_voc_root, "JOV")->code);
    // Interpreting a vocabulary word moves that vocabulary to slot 0; the one already there shifts
    // to slot 1.
    EXPECT_EQ(fthInterpret("SYSTEM"), 0);
    EXPECT_EQ(fth_order[0], &fth_voc_system);
    EXPECT_EQ(fth_order[1], &fth_voc_root);
    EXPECT_EQ(fth_order[2], nullptr);
    findFlag("JOV", &sysJov);
    EXPECT_EQ(sysJov, entryIn(&fth_voc_system, "JOV")->code);
    // With SYSTEM first, JOV now runs the constant and pushes 11.
    EXPECT_EQ(fthInterpret("JOV"), 0);
    EXPECT_EQ(stack(), std::vector<int32_t>{ 11 });
}

TEST_F(FthDict, NinthVocabularyDropsTheLastSlot)
{
    fthVocTy vocs[9] = {};
    // Each call pushes the others down one slot; with eight slots the ninth call drops vocs[0],
    // leaving fth_order[i] == &vocs[8 - i].
    for (auto &v : vocs)
        fthVocFirst(&v);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(fth_order[i], &vocs[8 - i]);
    // vocs[4] leaves its old slot when moved to the front: slots 1 to 4 shift down and slot 5
    // still holds vocs[3].
    fthVocFirst(&vocs[4]);
    EXPECT_EQ(fth_order[0], &vocs[4]);
    EXPECT_EQ(fth_order[1], &vocs[8]);
    EXPECT_EQ(fth_order[5], &vocs[3]);
}

TEST_F(FthDict, PrivateAndHiddenEntries)
{
    // Creates Mine, moves it first and makes it CURRENT.
    ASSERT_EQ(fthInterpret("vocabulary Mine Mine definitions"), 0);
    ASSERT_EQ(fthHeaderCreate("secret", FTH_KIND(FTH_K_CONST) | FTH_N_PRIVATE, 1, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("ghost", FTH_KIND(FTH_K_CONST) | FTH_N_HIDDEN, 2, 0, 0), 0);
    // A private entry is found while its vocabulary is CURRENT; a hidden one is never found.
    EXPECT_EQ(findFlag("secret"), 0xFFFFFFFFu);
    EXPECT_EQ(findFlag("ghost"), 0u);
    ASSERT_EQ(fthInterpret("SYSTEM definitions"), 0);
    EXPECT_EQ(findFlag("secret"), 0u);   /* Mine is still searched, but not CURRENT */
    // Making Mine CURRENT again lets secret run and push 1.
    ASSERT_EQ(fthInterpret("Mine definitions secret"), 0);
    EXPECT_EQ(stack(), std::vector<int32_t>{ 1 });
}

TEST_F(FthDict, HeaderKindsEmitTheirCode)
{
    // The variable pushes the address of a 4-aligned cell holding 5. The constant pushes 7. The
    // CONST_W2B word pushes 9 and keeps w4 and w5 in the two cells just before its code. The type
    // word pushes its descriptor.
    ASSERT_EQ(fthHeaderCreate("v5", FTH_KIND(FTH_K_VAR), 5, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("k7", FTH_KIND(FTH_K_CONST), 7, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("f12", FTH_KIND(FTH_K_CONST_W2B), 9, 0x44, 0x55), 0);
    ASSERT_EQ(fthHeaderCreate("ty", FTH_KIND(FTH_K_TYPE(2)), 0, 0, 0), 0);
    // After fthHeaderCreate, param holds the address of the type block.
    uint32_t ty = fth_glob.param;
    ASSERT_EQ(fthInterpret("v5 k7 f12 ty"), 0);
    std::vector<int32_t> s = stack();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(*(int32_t *)s[0], 5);
    EXPECT_EQ(s[0] & 3, 0);
    EXPECT_EQ(s[1], 7);
    EXPECT_EQ(s[2], 9);
    uint32_t f12;
    findFlag("f12", &f12);
    // w5 lies two cells before the code and w4 one cell before it.
    EXPECT_EQ(((uint32_t *)f12)[-2], 0x55u);
    EXPECT_EQ(((uint32_t *)f12)[-1], 0x44u);
    /* the descriptor follows the block's first word; its word 2 names the word */
    EXPECT_EQ((uint32_t)s[3], ty + 4);
    EXPECT_EQ(*(uint32_t *)ty, ty + 4);
    EXPECT_STREQ(((char **)(ty + 4))[2], "ty");
    fthStkReset();
    EXPECT_EQ(fthInterpret("v5 $GADDR_TEST"), FTH_E_FORWARD);
}

TEST_F(FthDict, VocabularyWordMakesARecordAndMovesItFirst)
{
    fthVocTy *oldHead = fth_voc_head;
    // The new record is linked at the head of the vocabulary chain, but the search order stays the
    // same until its word runs.
    ASSERT_EQ(fthInterpret("vocabulary Extra"), 0);
    ASSERT_NE(fth_voc_head, oldHead);
    EXPECT_EQ(fth_voc_head->next, oldHead);
    EXPECT_EQ(fth_order[0], &fth_voc_root);
    ASSERT_EQ(fthInterpret("Extra"), 0);
    EXPECT_EQ(fth_order[0], fth_voc_head);
    // The shift is applied before the &, so this tests the FTH_N_IMMEDIATE bit of the flag byte.
    EXPECT_EQ((fth_voc_head->entry->nameW >> 24) & FTH_N_IMMEDIATE >> 24, FTH_N_IMMEDIATE >> 24);
}

TEST_F(FthDict, CountedNameComparisons)
{
    uint32_t name[3] = { 5, 0, 0 };
    memcpy(name + 1, "HeLLo", 5);
    // The comparison ignores case; a length mismatch gives 0 even when one name is a prefix of the
    // other.
    EXPECT_EQ(fthNameEqStr(name, "hello"), -1);
    EXPECT_EQ(fthNameEqStr(name, "hell"), 0);
    EXPECT_EQ(fthNameEqStr(name, "hello!"), 0);
    EXPECT_EQ(fthStrEq("Abc", "aBC"), -1);
    EXPECT_EQ(fthStrEq("Abc", "aBCd"), 0);
}

/* Variable words keep every behaviour of a called variable although the compiler
   pushes their cell's address directly. */
TEST_F(FthDict, VariableBodyWordsBehaveAsVariablesEverywhere)
{
    // early is compiled while vb is unknown, so it refers to vb through a forward placeholder.
    ASSERT_EQ(define("early", "vb"), 0);               /* used before it exists */
    ASSERT_NE(fthHeaderNew("vb", FTH_KIND(3)), nullptr);
    // fthVarBody emits the call of the variable routine and commits it. The returned cell address
    // is also left in param, and hereCommit stops there, so the test writes the cell at here
    // itself before fthReveal.
    uint32_t cell = fthVarBody();
    ASSERT_NE(cell, 0u);
    EXPECT_EQ(cell % 4, 0u);
    EXPECT_EQ(cell, fth_glob.param);
    EXPECT_EQ(fth_glob.hereCommit, cell);
    *(uint32_t *)fth_glob.here = 0;
    fth_glob.here += 4;
    fthReveal();
    uint32_t code;
    ASSERT_EQ(findFlag("vb", &code), 0xFFFFFFFFu);
    EXPECT_EQ(fthBodyOf(code), cell);
    ASSERT_EQ(define("late", "vb"), 0);
    struct Case {
        const char *text;
    };
    // Each path must push the same cell address: direct use, the forward reference, later compiled
    // code, execution through a tick, and the body taken from a tick.
    static const Case kCases[] = { { "vb" }, { "early" }, { "late" }, { "' vb Execute" }, { "$T vb $E" } };
    // ' and $T are C code words that read the next word's xt, and $E replaces an xt with its body
    // address.
    fthHeaderCreate("'", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] { fthTick(); }, 0, 0);
    fthHeaderCreate("$T", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] { fthTick(); }, 0, 0);
    fthHeaderCreate("$E", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] { fthPush(fthBodyOf(fthPop())); }, 0, 0);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        fthStkReset();
        ASSERT_EQ(fthInterpret(c.text), 0);
        EXPECT_EQ(stack(), std::vector<int32_t>{ (int32_t)cell });
    }
    /* a newer vb shadows the old one for new code only */
    ASSERT_NE(fthHeaderNew("vb", FTH_KIND(3)), nullptr);
    uint32_t cell2 = fthVarBody();
    fth_glob.here += 4;
    fthReveal();
    ASSERT_NE(cell2, cell);
    fthStkReset();
    ASSERT_EQ(fthInterpret("vb late"), 0);
    EXPECT_EQ(stack(), (std::vector<int32_t>{ (int32_t)cell2, (int32_t)cell }));
}

/* An area that cannot grow: a C caller gets -108 and nothing is written or committed. */
TEST_F(FthDict, FailedGrowthWritesNothing)
{
    uint32_t base = fth_glob.chunkBase, size = fth_glob.codeSize;
    /* pretend the current area is too large to get another like it and nearly full */
    fth_glob.codeSize = 0x40001000;
    fth_glob.chunkBase = fth_glob.here + 100 - fth_glob.codeSize;
    uint32_t here = fth_glob.here, commit = fth_glob.hereCommit;
    fthDicEntry *latest = fth_glob.current->latest;
    std::vector<uint8_t> before((uint8_t *)here, (uint8_t *)here + 300);
    EXPECT_EQ(fthHeaderCreate("big", FTH_KIND(FTH_K_CONST), 1, 0, 0), FTH_E_DIC_FULL);
    EXPECT_EQ(fthHeaderNew("big", FTH_KIND(FTH_K_CONST)), nullptr);
    EXPECT_EQ(fthDefBeg("big"), nullptr);
    EXPECT_EQ(fth_glob.state, 0);
    // Ten bytes from the end, even the six-byte minimum room leaves too little, so the literal and
    // the compile write nothing outside an entry and here stays put.
    fth_glob.here = fth_glob.chunkBase + fth_glob.codeSize - 10;
    uint32_t nearEnd = fth_glob.here;
    fthLiteral(5);
    fth_glob.state = -1;
    fthLiteral(5);
    fthCompile(xt("Rot"));
    fth_glob.state = 0;
    EXPECT_EQ(fth_glob.here, nearEnd);
    fth_glob.here = here;
    EXPECT_EQ(std::vector<uint8_t>((uint8_t *)here, (uint8_t *)here + 300), before);
    EXPECT_EQ(fth_glob.hereCommit, commit);
    EXPECT_EQ(fth_glob.current->latest, latest);
    EXPECT_EQ(fth_glob.chunkCount, 1u);
    /* inside an entry the same failure raises */
    EXPECT_EQ(fthInterpret("vocabulary Big"), FTH_E_DIC_FULL);
    EXPECT_EQ(fth_glob.current->latest, latest);
    // Restores the real area so that TearDown works on valid values.
    fth_glob.chunkBase = base;
    fth_glob.codeSize = size;
}
