/*
 * Tests the compiler's inline templates. Each template word, compiled at HERE with STATE -1, must
 * emit exactly its listed bytes, and when objdump is on the host those bytes must read back as the
 * listed Intel text. Further tests check the emitter's code-fragment table, and that an inline
 * copy run inside a compiled word leaves the same stack as interpreting the same text. They also
 * check that other words compile to a 5-byte relative call and that a variable compiles to a push
 * of its cell address. The fixture starts a fresh engine per test and frees its code areas
 * afterwards.
 */
#include "jov/fth/fth_test_dis.h"
#include "jov/fth/fth_test_env.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace fthtest;
using Bytes = std::vector<uint8_t>;

namespace {

class Fth : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override { stop(); }

    /* Compiles the words of text (STATE -1) at HERE and returns the bytes emitted. */
    Bytes compiled(const char *text)
    {
        // The bytes emitted are exactly those between HERE before and HERE after the evaluation.
        uint32_t from = fth_glob.here;
        // STATE -1 makes fthEvaluate compile instead of execute; it is set back to 0 so that later
        // run() calls interpret.
        fth_glob.state = -1;
        EXPECT_EQ(fthEvaluate(text), 0);
        fth_glob.state = 0;
        return Bytes((uint8_t *)from, (uint8_t *)fth_glob.here);
    }

    std::vector<int32_t> run(const char *text, int expectRc = 0)
    {
        // The text is streamed into the failure message, so a failing case names its input.
        EXPECT_EQ(fthInterpret(text), expectRc) << text;
        return stack();
    }
};

/* objdump's Intel-syntax reading of code bytes, one instruction a line. */
std::vector<std::string> disassemble(const Bytes &code)
{
    std::vector<std::string> out;
    // Disassembling at address 0 makes jump targets offsets into the bytes, such as "jne 0x8" in
    // the $I_LNOT case.
    for (const fthtest::Ins &i : fthtest::objdumpAt(code, 0))
        out.push_back(i.text);
    return out;
}

struct TplCase {
    const char *text;
    Bytes bytes;
    std::vector<std::string> asmText;
};

// Each entry holds the compiled text, the exact bytes and their disassembly. "Nop Pop Push" emits
// nothing, and 0, NULL and FALSE share one form. The literals 2 to 4 store an immediate directly,
// while 5 and -1 go through EAX. The @ and @@ forms test for zero before each load.
const TplCase kTemplates[] = {
    { "Drop", { 0x83, 0xC3, 0x04 }, { "add ebx,0x4" } },
    { "$I_NEG", { 0xF7, 0x1B }, { "neg DWORD PTR [ebx]" } },
    { "Nop Pop Push", {}, {} },
    { "$I_BNOT", { 0xF7, 0x13 }, { "not DWORD PTR [ebx]" } },
    { "StkDup", { 0x8B, 0x03, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "$I_ADD", { 0x8B, 0x03, 0x83, 0xC3, 0x04, 0x01, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "add ebx,0x4", "add DWORD PTR [ebx],eax" } },
    { "$I_BAND", { 0x8B, 0x03, 0x83, 0xC3, 0x04, 0x21, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "add ebx,0x4", "and DWORD PTR [ebx],eax" } },
    { "$I_BOR", { 0x8B, 0x03, 0x83, 0xC3, 0x04, 0x09, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "add ebx,0x4", "or DWORD PTR [ebx],eax" } },
    { "$I_BXOR", { 0x8B, 0x03, 0x83, 0xC3, 0x04, 0x31, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "add ebx,0x4", "xor DWORD PTR [ebx],eax" } },
    { "$I_LNOT", { 0x33, 0xC0, 0x83, 0x3B, 0x00, 0x75, 0x01, 0x48, 0x89, 0x03 },
      { "xor eax,eax", "cmp DWORD PTR [ebx],0x0", "jne 0x8", "dec eax", "mov DWORD PTR [ebx],eax" } },
    { "$I_LNOT_ACC", { 0x33, 0xD2, 0x0B, 0xC0, 0x75, 0x01, 0x4A, 0x83, 0xEB, 0x04, 0x89, 0x13 },
      { "xor edx,edx", "or eax,eax", "jne 0x7", "dec edx", "sub ebx,0x4", "mov DWORD PTR [ebx],edx" } },
    { "Over", { 0x8B, 0x43, 0x04, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "mov eax,DWORD PTR [ebx+0x4]", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "0", { 0x33, 0xC0, 0x83, 0xEB, 0x04, 0x89, 0x03 }, { "xor eax,eax", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "NULL", { 0x33, 0xC0, 0x83, 0xEB, 0x04, 0x89, 0x03 }, { "xor eax,eax", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "FALSE", { 0x33, 0xC0, 0x83, 0xEB, 0x04, 0x89, 0x03 }, { "xor eax,eax", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "1", { 0x33, 0xC0, 0x40, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "xor eax,eax", "inc eax", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "2", { 0x83, 0xEB, 0x04, 0xC7, 0x03, 0x02, 0x00, 0x00, 0x00 }, { "sub ebx,0x4", "mov DWORD PTR [ebx],0x2" } },
    { "3", { 0x83, 0xEB, 0x04, 0xC7, 0x03, 0x03, 0x00, 0x00, 0x00 }, { "sub ebx,0x4", "mov DWORD PTR [ebx],0x3" } },
    { "4", { 0x83, 0xEB, 0x04, 0xC7, 0x03, 0x04, 0x00, 0x00, 0x00 }, { "sub ebx,0x4", "mov DWORD PTR [ebx],0x4" } },
    { "StkSwap", { 0x8B, 0x03, 0x8B, 0x53, 0x04, 0x89, 0x13, 0x89, 0x43, 0x04 },
      { "mov eax,DWORD PTR [ebx]", "mov edx,DWORD PTR [ebx+0x4]", "mov DWORD PTR [ebx],edx", "mov DWORD PTR [ebx+0x4],eax" } },
    { "@", { 0x8B, 0x03, 0x0B, 0xC0, 0x74, 0x02, 0x8B, 0x00, 0x89, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "or eax,eax", "je 0x8", "mov eax,DWORD PTR [eax]", "mov DWORD PTR [ebx],eax" } },
    { "@@", { 0x8B, 0x03, 0x0B, 0xC0, 0x74, 0x08, 0x8B, 0x00, 0x0B, 0xC0, 0x74, 0x02, 0x8B, 0x00, 0x89, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "or eax,eax", "je 0xe", "mov eax,DWORD PTR [eax]", "or eax,eax", "je 0xe",
        "mov eax,DWORD PTR [eax]", "mov DWORD PTR [ebx],eax" } },
    { "W32!", { 0x8B, 0x13, 0x8B, 0x43, 0x04, 0x89, 0x02, 0x83, 0xC3, 0x08 },
      { "mov edx,DWORD PTR [ebx]", "mov eax,DWORD PTR [ebx+0x4]", "mov DWORD PTR [edx],eax", "add ebx,0x8" } },
    { "TRUE", { 0x33, 0xC0, 0x48, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "xor eax,eax", "dec eax", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "$I_MUL", { 0x8B, 0x03, 0x83, 0xC3, 0x04, 0x0F, 0xAF, 0x03, 0x89, 0x03 },
      { "mov eax,DWORD PTR [ebx]", "add ebx,0x4", "imul eax,DWORD PTR [ebx]", "mov DWORD PTR [ebx],eax" } },
    { "5", { 0xB8, 0x05, 0x00, 0x00, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "mov eax,0x5", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "-1", { 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0xEB, 0x04, 0x89, 0x03 },
      { "mov eax,0xffffffff", "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
};

} // namespace

TEST_F(Fth, TemplatesAndLiteralsCompileToTheirBytes)
{
    // Adding or removing a template changes this count, and the table below must change with it.
    EXPECT_EQ(fth_tpl_count, 23u);
    for (const auto &c : kTemplates) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compiled(c.text), c.bytes);
    }
}

TEST_F(Fth, TemplateBytesDisassembleToTheirInstructions)
{
    // Without objdump the test returns early and passes with nothing checked.
    if (!otest::hostTool("objdump"))
        return;
    for (const auto &c : kTemplates) {
        SCOPED_TRACE(c.text);
        // A case that emits no bytes has nothing to disassemble.
        if (c.bytes.empty())
            continue;
        EXPECT_EQ(disassemble(c.bytes), c.asmText);
    }
}

/* The code fragments of the compiler's emitter, in table order. */
const TplCase kCodeTemplates[] = {
    { "count", { 0x58, 0xC1, 0xE0, 0x02, 0x5A, 0x2B, 0xD3, 0x2B, 0xD0 },
      { "pop eax", "shl eax,0x2", "pop edx", "sub edx,ebx", "sub edx,eax" } },
    { "pop", { 0x8B, 0x03, 0x83, 0xC3, 0x04 }, { "mov eax,DWORD PTR [ebx]", "add ebx,0x4" } },
    { "push", { 0x83, 0xEB, 0x04, 0x89, 0x03 }, { "sub ebx,0x4", "mov DWORD PTR [ebx],eax" } },
    { "drop", { 0x83, 0xC3, 0x04 }, { "add ebx,0x4" } },
    { "test", { 0x0B, 0xC0 }, { "or eax,eax" } },
};

TEST_F(Fth, CodeTemplatesHoldTheirBytes)
{
    // Ties the table's length to FTH_CODE_TPL_COUNT, so a new fragment fails the build until it is
    // listed here in table order.
    static_assert(sizeof kCodeTemplates / sizeof kCodeTemplates[0] == FTH_CODE_TPL_COUNT);
    bool objdump = otest::hostTool("objdump");
    for (uint32_t i = 0; i < FTH_CODE_TPL_COUNT; i++) {
        const TplCase &c = kCodeTemplates[i];
        SCOPED_TRACE(c.text);
        // Each fth_code_tpl_tbl entry gives the start of a fragment and its length in bytes.
        const uint8_t *p = (const uint8_t *)fth_code_tpl_tbl[i].code;
        Bytes got(p, p + fth_code_tpl_tbl[i].len);
        EXPECT_EQ(got, c.bytes);
        if (objdump) {
            EXPECT_EQ(disassemble(got), c.asmText);
        }
    }
}

// Each text is interpreted, then compiled as the body of tplw and run, and the two stacks must
// match. fthStkReset gives both runs an empty stack. "0 @" relies on the template's zero test
// skipping the load.
TEST_F(Fth, TemplateCopiesBehaveAsTheWords)
{
    /* each inline copy, run from a compiled word, against the called word */
    const char *kTexts[] = { "7 Drop", "7 $I_NEG", "5 $I_BNOT", "5 StkDup", "5 6 $I_ADD", "12 10 $I_BAND",
                             "12 3 $I_BOR", "12 10 $I_BXOR", "0 $I_LNOT", "3 $I_LNOT", "5 6 Over", "0 1 2 3 4 TRUE",
                             "5 6 StkSwap", "0 @", "-6 7 $I_MUL" };
    for (const char *t : kTexts) {
        SCOPED_TRACE(t);
        std::vector<int32_t> interpreted = run(t);
        fthStkReset();
        // define writes the simple function entry before compiling the body; tplw is defined anew
        // for each text.
        ASSERT_EQ(define("tplw", t), 0);
        std::vector<int32_t> compiledRun = run("tplw");
        EXPECT_EQ(compiledRun, interpreted);
        fthStkReset();
    }
}

TEST_F(Fth, CompiledCallsReachTheirWords)
{
    // Rot is not a template, so it compiles to a single E8 call with a 32-bit displacement.
    Bytes b = compiled("Rot");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0], 0xE8);
    int32_t rel;
    memcpy(&rel, &b[1], 4);
    // The displacement counts from the end of the call, which is HERE once compiled() returns.
    EXPECT_EQ(fth_glob.here + rel, xt("Rot"));
}

TEST_F(Fth, VariableWordsCompileToTheirCellAddress)
{
    ASSERT_EQ(fthHeaderCreate("var", FTH_KIND(FTH_K_VAR), 5, 0, 0), 0);
    uint32_t cell = fth_glob.param;
    // The cell and the commit mark both lie on 128-byte boundaries.
    EXPECT_EQ(cell % 128, 0u);                  /* a cache line of its own, away from code */
    EXPECT_EQ(fth_glob.hereCommit % 128, 0u);
    EXPECT_EQ(*(uint32_t *)cell, 5u);
    // These are the bytes of the "5" literal case, with the cell's address put in place of the
    // immediate at bytes 1 to 4.
    Bytes lit = { 0xB8, 0, 0, 0, 0, 0x83, 0xEB, 0x04, 0x89, 0x03 };
    memcpy(&lit[1], &cell, 4);
    EXPECT_EQ(compiled("var"), lit);
    ASSERT_EQ(fthInterpret("var"), 0);
    // Interpreting the variable leaves the same address that the compiled form pushes.
    EXPECT_EQ(stack(), std::vector<int32_t>{ (int32_t)cell });
}
