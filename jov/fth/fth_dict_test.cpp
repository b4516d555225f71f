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
    static const Case kCases[] = {
        { "ROOT", "definitions", 0x10 }, { "ROOT", "SYSTEM", 0x12 }, { "ROOT", "ROOT", 0x12 },
        { "ROOT", "JOV", 0x12 }, { "ROOT", "vocabulary", 0x12 },
        { "SYSTEM", "Execute", 0x10 }, { "SYSTEM", "StkDup", 0x10 }, { "SYSTEM", "Drop", 0x10 },
        { "SYSTEM", "Roll", 0x10 }, { "SYSTEM", "StkDepth", 0x10 }, { "SYSTEM", "$I_ADD", 0x00 },
        { "SYSTEM", "$I_LNOT_ACC", 0x00 }, { "SYSTEM", "0", 0x00 }, { "SYSTEM", "NULL", 0x00 },
        { "SYSTEM", "TRUE", 0x00 }, { "SYSTEM", "-CELL", 0x00 }, { "SYSTEM", ">R", 0x00 },
        { "SYSTEM", "@@", 0x00 }, { "SYSTEM", "W64!", 0x00 }, { "SYSTEM", "DYN!", 0x00 },
        { "SYSTEM", "$DYN_CALL", 0x00 }, { "SYSTEM", "U*/MOD", 0x00 }, { "SYSTEM", "$IUABS", 0x00 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        fthVocTy *voc = std::string(c.voc) == "ROOT" ? &fth_voc_root : &fth_voc_system;
        fthDicEntry *e = entryIn(voc, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nameW >> 24, c.flags);
        EXPECT_EQ((e->nameW >> 16) & 0xFF, 0x20u);
        EXPECT_EQ((uint32_t)e & 3, 0u);
    }
    /* shared routines */
    EXPECT_EQ(entryIn(&fth_voc_system, "0")->code, entryIn(&fth_voc_system, "FALSE")->code);
    EXPECT_EQ(entryIn(&fth_voc_system, "Nop")->code, entryIn(&fth_voc_system, "Push")->code);
    EXPECT_NE(entryIn(&fth_voc_system, "W32!")->code, entryIn(&fth_voc_system, "STR!")->code);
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
    uint32_t buf[4] = { 6, 0, 0, 0 };
    memcpy(buf + 1, "StkDup", 6);
    fthPush((uint32_t)buf);
    fthDicEntry *e = fthFind();
    ASSERT_NE(e, nullptr);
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
    ASSERT_EQ(fthHeaderCreate("JOV", FTH_KIND(0x70), 11, 0, 0), 0);
    ASSERT_EQ(fthInterpret("ROOT"), 0);
    uint32_t code, sysJov;
    /* ROOT is in slot 0: ROOT's JOV wins */
    EXPECT_EQ(fth_order[0], &fth_voc_root);
    findFlag("JOV", &code);
    EXPECT_EQ(code, entryIn(&fth_voc_root, "JOV")->code);
    EXPECT_EQ(fthInterpret("SYSTEM"), 0);
    EXPECT_EQ(fth_order[0], &fth_voc_system);
    EXPECT_EQ(fth_order[1], &fth_voc_root);
    EXPECT_EQ(fth_order[2], nullptr);
    findFlag("JOV", &sysJov);
    EXPECT_EQ(sysJov, entryIn(&fth_voc_system, "JOV")->code);
    EXPECT_EQ(fthInterpret("JOV"), 0);
    EXPECT_EQ(stack(), std::vector<int32_t>{ 11 });
}

TEST_F(FthDict, NinthVocabularyDropsTheLastSlot)
{
    fthVocTy vocs[9] = {};
    for (auto &v : vocs)
        fthVocFirst(&v);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(fth_order[i], &vocs[8 - i]);
    fthVocFirst(&vocs[4]);
    EXPECT_EQ(fth_order[0], &vocs[4]);
    EXPECT_EQ(fth_order[1], &vocs[8]);
    EXPECT_EQ(fth_order[5], &vocs[3]);
}

TEST_F(FthDict, PrivateAndHiddenEntries)
{
    ASSERT_EQ(fthInterpret("vocabulary Mine Mine definitions"), 0);
    ASSERT_EQ(fthHeaderCreate("secret", FTH_KIND(0x70) | FTH_N_PRIVATE, 1, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("ghost", FTH_KIND(0x70) | FTH_N_HIDDEN, 2, 0, 0), 0);
    EXPECT_EQ(findFlag("secret"), 0xFFFFFFFFu);
    EXPECT_EQ(findFlag("ghost"), 0u);
    ASSERT_EQ(fthInterpret("SYSTEM definitions"), 0);
    EXPECT_EQ(findFlag("secret"), 0u);   /* Mine is still searched, but not CURRENT */
    ASSERT_EQ(fthInterpret("Mine definitions secret"), 0);
    EXPECT_EQ(stack(), std::vector<int32_t>{ 1 });
}

TEST_F(FthDict, HeaderKindsEmitTheirCode)
{
    ASSERT_EQ(fthHeaderCreate("v5", FTH_KIND(0x72), 5, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("k7", FTH_KIND(0x70), 7, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("f12", FTH_KIND(0x12), 9, 0x44, 0x55), 0);
    ASSERT_EQ(fthHeaderCreate("ty", FTH_KIND(0x42), 0, 0, 0), 0);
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
    ASSERT_EQ(fthInterpret("vocabulary Extra"), 0);
    ASSERT_NE(fth_voc_head, oldHead);
    EXPECT_EQ(fth_voc_head->next, oldHead);
    EXPECT_EQ(fth_order[0], &fth_voc_root);
    ASSERT_EQ(fthInterpret("Extra"), 0);
    EXPECT_EQ(fth_order[0], fth_voc_head);
    EXPECT_EQ((fth_voc_head->entry->nameW >> 24) & FTH_N_IMMEDIATE >> 24, FTH_N_IMMEDIATE >> 24);
}

TEST_F(FthDict, CountedNameComparisons)
{
    uint32_t name[3] = { 5, 0, 0 };
    memcpy(name + 1, "HeLLo", 5);
    EXPECT_EQ(fthNameEqStr(name, "hello"), -1);
    EXPECT_EQ(fthNameEqStr(name, "hell"), 0);
    EXPECT_EQ(fthNameEqStr(name, "hello!"), 0);
    EXPECT_EQ(fthStrEq("Abc", "aBC"), -1);
    EXPECT_EQ(fthStrEq("Abc", "aBCd"), 0);
}
