/* The disassembler's texts, lengths, classes, record fields and callbacks. */
#include "devtools/da/da_test_env.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <setjmp.h>

using namespace datest;

namespace {

// One decode expectation: a label for failures, the options for reset, the input bytes, the whole
// expected text, and the expected length.
struct TextCase {
    const char *what;
    uint8_t opt;
    Bytes b;
    const char *txt;
    int len;
};

// For each case it resets with that case's options and decodes. It checks the text and the
// returned length, and also that exactly len bytes were taken from the feed. A decoder that read
// ahead or stopped short would therefore fail even when its text matched.
void expectTexts(const TextCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const TextCase &c = cases[i];
        SCOPED_TRACE(c.what);
        reset(c.opt);
        Result r = disasm(c.b);
        EXPECT_EQ(r.txt, c.txt);
        EXPECT_EQ(r.len, c.len);
        EXPECT_EQ(r.read, (size_t)c.len);
    }
}

/* Symbol lookup: "table" covers 00401000h-00401FFFh, "printf" is 00402000h. */
std::vector<std::pair<uint32_t, int>> &lookups()
{
    // A function-local static, so the recorded calls survive between lookup calls; each test
    // clears it before the decode it counts.
    static std::vector<std::pair<uint32_t, int>> v;
    return v;
}

// Records every call together with its kind, even when no name is given. Values outside both
// ranges leave name and ofs untouched, which the decoder prints as a plain number. For example
// 00401010h gives "table" with ofs 10h, which prints as "table+16".
void lookupTable(uint32_t value, int kind, const char **name, uint32_t *ofs)
{
    lookups().push_back({ value, kind });
    if (value >= 0x401000 && value < 0x402000) {
        *name = "table";
        *ofs = value - 0x401000;
    } else if (value == 0x402000) {
        *name = "printf";
        *ofs = 0;
    }
}

// Gives a 300-character name and the ten-digit offset 4000000000 for every value, so that the
// texts run into their field limits.
std::string longName(300, 'n');

void lookupLong(uint32_t, int, const char **name, uint32_t *ofs)
{
    *name = longName.c_str();
    *ofs = 4000000000u;
}

// -1 means the hook has not been called yet.
int g_hookNumber = -1;

void hook(int n)
{
    g_hookNumber = n;
}

/* daDisasm under a read failure target: the value the target received, or the
   length when the call returned. */
int disasmWithTarget(const uint8_t *p, size_t n)
{
    // The jmp_buf is static so that it stays valid while daDisasm runs. setjmp first returns 0 and
    // daDisasm runs normally. If a read failure jumps to rdErrJmp, setjmp returns again with the
    // jumped value, and daDisasm's own result is never assigned.
    static jmp_buf jb;
    feedFrom(p, n);
    da_vars.rdErrJmp = &jb;
    int v = setjmp(jb);
    if (v == 0)
        v = daDisasm(0x1000);
    // Cleared because this frame is about to return, and a later read failure must not jump into a
    // finished frame.
    da_vars.rdErrJmp = nullptr;
    return v;
}

} // namespace

TEST(Da, EdgeCasesReadAsTheirTexts)
{
    const TextCase kCases[] = {
        { "nop", 0, { 0x90 }, "nop", 1 },
        { "frame load", 0, { 0x8B, 0x45, 0xF8 }, "mov     eax,[ebp-8]", 3 },
        { "SIB without index", 0, { 0x03, 0x44, 0x24, 0x10 }, "add     eax,[esp+00010h]", 4 },
        { "push of an address", 0, { 0xFF, 0x35, 0x78, 0x56, 0x34, 0x12 }, "push    DWO [012345678h]", 6 },
        { "16-bit frame load", DA_OPT_16, { 0x8B, 0x46, 0xFE }, "mov     ax,[bp-2]", 3 },
        { "segment prefix", 0, { 0x26, 0x8B, 0x07 }, "mov     eax,es:[edi]", 3 },
        { "operand-size prefix", 0, { 0x66, 0xB8, 0x34, 0x12 }, "mov     ax,01234h", 4 },
        { "undefined", 0, { 0xF1 }, "db      0F1h", 1 },
        { "mul", 0, { 0xF7, 0xE1 }, "mul     ecx", 2 },
        { "control register", 0, { 0x0F, 0x22, 0xD8 }, "mov     cr3,eax", 3 },
        { "string", 0, { 0xA4 }, "        movsb", 1 },
        { "string after ds", 0, { 0x3E, 0xA4 }, "ds:     movsb", 2 },
    };
    // Mnemonics are padded to eight columns, as in "mov" followed by five blanks. A string
    // instruction without a prefix starts with eight blanks and leaves mnem empty, as the checks
    // below show.
    expectTexts(kCases, std::size(kCases));
    reset(0);
    EXPECT_EQ(disasm({ 0x90 }).mnem, "nop");
    EXPECT_EQ(disasm({ 0xA4 }).mnem, "");
    EXPECT_EQ(disasm({ 0x8B, 0x45, 0xF8 }).mnem, "mov");
}

// Worked example: 83h C0h 10h has ModR/M C0h, which is mod 3, reg 0 and rm 0. That selects the
// first group's "add" on eax, and the immediate 10h is sign-extended and printed at full width as
// 000000010h, for a length of 3.
TEST(Da, NumbersFollowTheirKinds)
{
    const TextCase kCases[] = {
        { "sign-extended byte, 32-bit", 0, { 0x83, 0xC0, 0x10 }, "add     eax,000000010h", 3 },
        { "sign-extended byte, 16-bit", 0, { 0x66, 0x83, 0xC0, 0x10 }, "add     ax,00010h", 4 },
        { "sign-extended -1", 0, { 0x83, 0xC0, 0xFF }, "add     eax,0FFFFFFFFh", 3 },
        { "sign-extended -1, 16-bit", 0, { 0x66, 0x83, 0xC0, 0xFF }, "add     ax,0FFFFFFFFh", 4 },
        { "sign-extended small", 0, { 0x83, 0xC0, 0x09 }, "add     eax,9", 3 },
        { "push sign-extended", 0, { 0x6A, 0xFF }, "push    0FFFFFFFFh", 2 },
        { "four-byte immediate", 0, { 0xB8, 0x05, 0x00, 0x00, 0x00 }, "mov     eax,05h", 5 },
        { "byte immediate", 0, { 0x6B, 0xC0, 0xFF }, "imul    eax,eax,0FFh", 3 },
        { "interrupt number", 0, { 0xCD, 0x21 }, "int     021h", 2 },
        { "word and byte", 0, { 0xC8, 0x10, 0x00, 0x01 }, "enter   010h,1", 4 },
        { "small word", 0, { 0xC2, 0x08, 0x00 }, "ret     8", 3 },
        { "32-bit zero offset", 0, { 0x8B, 0x80, 0, 0, 0, 0 }, "mov     eax,[eax+0]", 6 },
        { "32-bit offset", 0, { 0x8B, 0x80, 0x10, 0, 0, 0 }, "mov     eax,[eax+010h]", 6 },
        { "32-bit negative offset", 0, { 0x8B, 0x80, 0xF0, 0xFF, 0xFF, 0xFF }, "mov     eax,[eax-010h]", 6 },
        { "byte offset -128", 0, { 0x8B, 0x40, 0x80 }, "mov     eax,[eax-00080h]", 3 },
        { "byte offset 0", 0, { 0x8B, 0x40, 0x00 }, "mov     eax,[eax]", 3 },
        { "16-bit byte offset", DA_OPT_16, { 0x8B, 0x40, 0x10 }, "mov     ax,[bx+si+010h]", 3 },
        { "16-bit word offset", DA_OPT_16, { 0x8B, 0x80, 0x00, 0x80 }, "mov     ax,[bx+si-08000h]", 4 },
        { "16-bit zero offset", DA_OPT_16, { 0x8B, 0x80, 0, 0 }, "mov     ax,[bx+si+0]", 4 },
        { "16-bit direct", DA_OPT_16, { 0x8B, 0x06, 0x34, 0x12 }, "mov     ax,[01234h]", 4 },
        { "16-bit small direct", DA_OPT_16, { 0x8B, 0x06, 0x05, 0x00 }, "mov     ax,[5]", 4 },
        { "far pointer", 0, { 0x9A, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB }, "call    ABCD:012345678h", 7 },
        { "16-bit far pointer", DA_OPT_16, { 0x9A, 0x34, 0x12, 0xCD, 0xAB }, "call    ABCD:01234h", 5 },
        { "direct offset", 0, { 0xA1, 0x78, 0x56, 0x34, 0x12 }, "mov     eax,[012345678h]", 5 },
        { "direct offset after fs", 0, { 0x64, 0xA1, 0x78, 0x56, 0x34, 0x12 }, "mov     eax,fs:[012345678h]", 6 },
        { "SIB without base", 0, { 0x8B, 0x04, 0x8D, 0x78, 0x56, 0x34, 0x12 }, "mov     eax,[012345678h+ecx*4]", 7 },
        { "SIB with scale 2", 0, { 0x8B, 0x04, 0x48 }, "mov     eax,[eax+ecx*2]", 3 },
        { "SIB with scale 8", 0, { 0x8B, 0x44, 0xCD, 0xFC }, "mov     eax,[ebp+ecx*8-4]", 4 },
    };
    // In the last case 8Bh 44h CDh FCh, ModR/M 44h has mod 1 and rm 4, so a SIB byte follows. SIB
    // CDh gives scale 8, index ecx and base ebp, and FCh is a byte displacement of -4, giving
    // "[ebp+ecx*8-4]".
    expectTexts(kCases, std::size(kCases));
}

// A size word (BY, WO, DWO) appears only when no register operand fixes the size. The first blank
// in a template pads to column 8, and later ones stay a single space, as in "lock    add".
TEST(Da, SizeWordsAndTabsFollowTheTemplates)
{
    const TextCase kCases[] = {
        { "byte store", 0, { 0xC6, 0x00, 0x05 }, "mov     BY [eax],5", 3 },
        { "word store", 0, { 0x66, 0xC7, 0x00, 0x05, 0x00 }, "mov     WO [eax],5", 5 },
        { "16-bit word store", DA_OPT_16, { 0xC7, 0x07, 0x05, 0x00 }, "mov     WO [bx],5", 4 },
        { "register named: no size word", 0, { 0x0F, 0xB6, 0x00 }, "movzx   eax,[eax]", 3 },
        { "later tabs are one space", 0, { 0xF0, 0x01, 0x08 }, "lock    add [eax],ecx", 3 },
        { "prefix before a string", 0, { 0xF3, 0xA5 }, "repe     movsd", 2 },
        { "string compare", 0, { 0xA7 }, "        cmpsd ", 1 },
        { "argument written after a size letter", 0, { 0x60 }, "pushad  ", 1 },
        { "16-bit pusha", DA_OPT_16, { 0x60 }, "pusha   ", 1 },
        { "ins", 0, { 0x6D }, "insd", 1 },
        { "16-bit ins", DA_OPT_16, { 0x6D }, "insw", 1 },
        { "far indirect call", 0, { 0xFF, 0x18 }, "call    far DWO [eax]", 2 },
        { "near indirect jump", 0, { 0xFF, 0xE0 }, "jmp     near eax", 2 },
        { "segment field 6", 0, { 0x8C, 0xF0 }, "mov     ax,?", 2 },
        { "segment register", 0, { 0x8E, 0xD8 }, "mov     ds,ax", 2 },
        { "debug register", 0, { 0x0F, 0x21, 0xF8 }, "mov     eax,dr7", 3 },
        { "test register", 0, { 0x0F, 0x26, 0xD9 }, "mov     tr3,ecx", 3 },
        { "double memory form", 0, { 0xDD, 0x04, 0x24 }, "fldq    [esp]", 3 },
        { "coprocessor memory: no size word", 0, { 0xD8, 0x00 }, "fadd    [eax]", 2 },
        { "coprocessor register form of D8h", 0, { 0xD8, 0xC1 }, "fadd    st(1)", 2 },
        { "fxch", 0, { 0xD9, 0xC9 }, "fxch    st,st(1)", 2 },
        { "fsubp", 0, { 0xDE, 0xE9 }, "fsubp   st(1),st", 2 },
        { "finit", 0, { 0xDB, 0xE3 }, "finit", 2 },
        { "fstsw ax", 0, { 0xDF, 0xE0 }, "fstsw   ax", 2 },
        { "fldz", 0, { 0xD9, 0xEE }, "fldz", 2 },
        { "undefined coprocessor register form", 0, { 0xD9, 0xD1 }, "db      0D1h", 2 },
        { "undefined coprocessor memory form", 0, { 0xD9, 0x08 }, "db      008h", 2 },
        { "undefined group entry", 0, { 0xFE, 0x10 }, "db      010h", 2 },
        { "undefined two-byte opcode", 0, { 0x0F, 0xFF }, "db      0FFh", 2 },
        { "undefined after lock", 0, { 0xF0, 0xF1 }, "lock    db 0F1h", 2 },
        { "shift by one", 0, { 0xD1, 0xE0 }, "shl     eax,1", 2 },
        { "bt group", 0, { 0x0F, 0xBA, 0xE0, 0x03 }, "bt      eax,3", 4 },
    };
    expectTexts(kCases, std::size(kCases));
}

TEST(Da, FormsReadAsTheProcessorReadsThem)
{
    const TextCase kCases[] = {
        { "82h works on bytes", 0, { 0x82, 0xC0, 0x05 }, "add     al,5", 3 },
        { "lss names its register", 0, { 0x0F, 0xB2, 0x00 }, "lss     eax,[eax]", 3 },
        { "lfs names its register", DA_OPT_16, { 0x0F, 0xB4, 0x07 }, "lfs     ax,[bx]", 3 },
        { "far pointer by the operand size", 0, { 0x66, 0xEA, 0x34, 0x12, 0xCD, 0xAB }, "jmp     ABCD:01234h", 6 },
        { "16-bit far pointer after 66h", DA_OPT_16, { 0x66, 0xEA, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB },
          "jmp     ABCD:012345678h", 8 },
        { "a repeated 66h keeps the size", 0, { 0x66, 0x66, 0xB8, 0x34, 0x12 }, "mov     ax,01234h", 5 },
        { "a repeated 67h keeps the size", 0, { 0x67, 0x67, 0x8B, 0x07 }, "mov     eax,[bx]", 4 },
        { "not of a byte", 0, { 0xF6, 0xD0 }, "not     al", 2 },
        { "neg of a byte", 0, { 0xF6, 0xDB }, "neg     bl", 2 },
        { "cwde", 0, { 0x98 }, "cwde", 1 },
        { "cdq", 0, { 0x99 }, "cdq", 1 },
        { "cbw after 66h", 0, { 0x66, 0x98 }, "cbw", 2 },
        { "16-bit cwd", DA_OPT_16, { 0x99 }, "cwd", 1 },
        { "ficom of a dword", 0, { 0xDA, 0x10 }, "ficom   [eax]", 2 },
        { "ficomp of a dword", 0, { 0xDA, 0x18 }, "ficomp  [eax]", 2 },
        { "fidivr of a word", 0, { 0xDE, 0x38 }, "fidivrw [eax]", 2 },
        { "frstor", 0, { 0xDD, 0x20 }, "frstor  [eax]", 2 },
        { "DBh /4 memory form is undefined", 0, { 0xDB, 0x20 }, "db      020h", 2 },
    };
    expectTexts(kCases, std::size(kCases));

    // Only the text before the jump comment is compared, because the comment's column carries over
    // from earlier calls.
    struct JumpCase {
        const char *what;
        uint8_t opt;
        Bytes b;
        uint32_t address;
        const char *mnem;
        const char *txt;    /* before the comment */
    } kJumps[] = {
        { "jcxz by the address size", 0, { 0x67, 0xE3, 0xFE }, 0x1000, "jcxz", "jcxz    1001h" },
        { "jecxz whatever the operand size", 0, { 0x66, 0xE3, 0xFE }, 0x1000, "jecxz", "jecxz   1001h" },
        { "16-bit jecxz", DA_OPT_16, { 0x67, 0xE3, 0x00 }, 0x1000, "jecxz", "jecxz   1003h" },
        { "16-bit code wraps in its segment", DA_OPT_16, { 0xEB, 0xF0 }, 0x12340005, "jmp",
          "jmp     short 1234FFF7h" },
        { "16-bit near jump wraps", DA_OPT_16, { 0xE9, 0x00, 0x70 }, 0x9000, "jmp", "jmp     3h" },
        { "32-bit code with 66h stays in the first 64 KB", 0, { 0x66, 0xEB, 0xF0 }, 0x12340005, "jmp",
          "jmp     short FFF8h" },
        { "32-bit jump", 0, { 0xE9, 0xFB, 0xFF, 0xFF, 0xFF }, 0x1000, "jmp", "jmp     1000h" },
    };
    // For example, the 16-bit near jump E9h 00h 70h at 9000h ends at 9003h, and 9003h + 7000h =
    // 10003h wraps to 3h. The short jump EBh F0h at 12340005h ends at 12340007h; its low word,
    // minus 10h, wraps to FFF7h while the high word 1234h is kept.
    for (const auto &c : kJumps) {
        SCOPED_TRACE(c.what);
        reset(c.opt);
        Result r = disasm(c.b, c.address);
        EXPECT_EQ(r.mnem, c.mnem);
        EXPECT_EQ(beforeComment(r.txt), c.txt);
        EXPECT_EQ(r.len, (int)c.b.size());
    }
}

TEST(Da, JumpCommentsLineUpAndNameTheirTargets)
{
    // The comment column set by one call is kept for the following ones, so these cases depend on
    // their order and on starting with no column set.
    otest::inFreshProcess([] {
        reset(0);
        struct Case {
            Bytes b;
            uint32_t address;
            bool lookup;
            const char *body;   /* before the comment */
            int column;         /* where the comment's blank starts */
            const char *comment;
        } kCases[] = {
            /* the first comment sets the column right after the target */
            { { 0xE3, 0xFE }, 0x1000, false, "jecxz   1000h", 13, " ; \x1E" },
            { { 0xEB, 0x10 }, 0x2000, false, "jmp     short 2012h", 19, " ; \x1F" },
            /* a shorter text is filled up to the column */
            { { 0x74, 0x00 }, 0x10, false, "je      12h", 19, " ; \x1F" },
            { { 0xE8, 0xFB, 0x0F, 0x00, 0x00 }, 0x401000, true, "call    printf", 19, " ; \x1F (402000)" },
            { { 0xE8, 0xF8, 0xFF, 0xFF, 0xFF }, 0x401010, true, "call    table+13", 19, " ; \x1E (40100D)" },
            /* a longer one moves the column */
            { { 0xEB, 0x00 }, 0x12345678, false, "jmp     short 1234567Ah", 23, " ; \x1F" },
            { { 0x75, 0x00 }, 0x0, false, "jne     2h", 23, " ; \x1F" },
        };
        // The column trace runs as follows. "jecxz   1000h" has 13 characters and sets the column
        // to 13. "jmp     short 2012h" has 19 and moves it to 19. "je      12h" is then padded out
        // to 19. The 23-character short jump at 12345678h moves the column to 23. The call at
        // 401000h ends at 401005h, and 401005h + FFBh = 402000h, which names printf.
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.body);
            da_vars.symLookup = c.lookup ? lookupTable : nullptr;
            lookups().clear();
            Result r = disasm(c.b, c.address);
            std::string want = c.body;
            want.resize(c.column, ' ');
            // The body is padded with blanks up to the column, and the comment follows directly
            // after.
            EXPECT_EQ(r.txt, want + c.comment);
            // The target of a call or jump is looked up exactly once, with kind DA_SYM_TARGET.
            if (c.lookup) {
                ASSERT_EQ(lookups().size(), 1u);
                EXPECT_EQ(lookups()[0].second, DA_SYM_TARGET);
            }
        }
    });
}

// Only 32-bit values and displacements with no base register are offered to the lookup. A
// displacement added to a base register, and any 16-bit value, cause no lookup at all, which the
// zero counts check.
TEST(Da, SymbolLookupNamesValuesButNotOffsets)
{
    struct Case {
        const char *what;
        Bytes b;
        const char *txt;
        size_t lookups;
    } kCases[] = {
        { "immediate", { 0x68, 0x00, 0x20, 0x40, 0x00 }, "push    printf", 1 },
        { "immediate with offset", { 0xB8, 0x10, 0x10, 0x40, 0x00 }, "mov     eax,table+16", 1 },
        { "direct address", { 0xA1, 0x04, 0x10, 0x40, 0x00 }, "mov     eax,[table+4]", 1 },
        { "absolute displacement", { 0x8B, 0x04, 0x85, 0x00, 0x10, 0x40, 0x00 }, "mov     eax,[table+eax*4]", 1 },
        { "unnamed value", { 0xB8, 0x00, 0x00, 0x50, 0x00 }, "mov     eax,0500000h", 1 },
        { "signed offset", { 0x8B, 0x80, 0x00, 0x10, 0x40, 0x00 }, "mov     eax,[eax+0401000h]", 0 },
        { "16-bit value", { 0x66, 0xB8, 0x00, 0x10 }, "mov     ax,01000h", 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        reset(0);
        da_vars.symLookup = lookupTable;
        lookups().clear();
        Result r = disasm(c.b);
        EXPECT_EQ(r.txt, c.txt);
        EXPECT_EQ(lookups().size(), c.lookups);
        for (auto &l : lookups())
            EXPECT_EQ(l.second, DA_SYM_VALUE);
    }
}

// Only jumps, calls, returns and interrupts get a class. loop, iret and a rep-prefixed ret keep
// class 0. The branch kind is set only where the text has short, near or far, and every call sets
// done to 1.
TEST(Da, ClassesAndBranchKindsComeFromTheText)
{
    struct Case {
        Bytes b;
        uint8_t cls, brKind;
    } kCases[] = {
        { { 0xEB, 0x00 }, DA_CLS_JMP, DA_BR_SHORT },
        { { 0xE9, 0, 0, 0, 0 }, DA_CLS_JMP, 0 },
        { { 0xFF, 0xE0 }, DA_CLS_JMP, DA_BR_NEAR },
        { { 0xFF, 0x28 }, DA_CLS_JMP, DA_BR_FAR },
        { { 0x74, 0x00 }, DA_CLS_JMP, 0 },
        { { 0xE3, 0x00 }, DA_CLS_JMP, 0 },
        { { 0xE8, 0, 0, 0, 0 }, DA_CLS_CALL, 0 },
        { { 0xFF, 0x10 }, DA_CLS_CALL, DA_BR_NEAR },
        { { 0xFF, 0x18 }, DA_CLS_CALL, DA_BR_FAR },
        { { 0x9A, 0, 0, 0, 0, 0, 0 }, DA_CLS_CALL, 0 },
        { { 0xC3 }, DA_CLS_RET, 0 },
        { { 0xCA, 0x04, 0x00 }, DA_CLS_RET, 0 },
        { { 0xCC }, DA_CLS_INT, 0 },
        { { 0xCD, 0x21 }, DA_CLS_INT, 0 },
        { { 0xCE }, DA_CLS_INT, 0 },
        { { 0xE2, 0x00 }, 0, 0 },
        { { 0xCF }, 0, 0 },
        { { 0xF3, 0xC3 }, 0, 0 },
        { { 0x90 }, 0, 0 },
    };
    for (const auto &c : kCases) {
        reset(0);
        Result r = disasm(c.b);
        SCOPED_TRACE(r.txt);
        EXPECT_EQ(da_vars.cls, c.cls);
        EXPECT_EQ(da_vars.brKind, c.brKind);
        EXPECT_EQ(da_vars.done, 1);
    }
}

// The address text has eight hex digits in 32-bit mode, whatever DA_OPT_SEG says. In 16-bit mode
// it has four digits, or segment:offset when DA_OPT_SEG is set. The byte text pads short
// instructions to 17 characters. A 15-byte instruction shows its first 13 bytes and then "..", for
// 28 characters.
TEST(Da, AddressAndBytesTextsFollowTheOptions)
{
    struct Case {
        uint8_t opt;
        uint32_t address;
        Bytes b;
        const char *adr, *bytes;
    } kCases[] = {
        { DA_OPT_ADR | DA_OPT_BYTES, 0x12345678, { 0x8B, 0x45, 0xF8 }, "12345678", "8B45F8           " },
        { DA_OPT_ADR | DA_OPT_SEG, 0x12345678, { 0x90 }, "12345678", "" },
        { DA_OPT_16 | DA_OPT_ADR, 0x12345678, { 0x90 }, "5678", "" },
        { DA_OPT_16 | DA_OPT_ADR | DA_OPT_SEG, 0x12345678, { 0x90 }, "1234:5678", "" },
        { DA_OPT_BYTES, 0x1000, { 0x81, 0x84, 0x88, 1, 2, 3, 4, 5, 6, 7, 8 }, "", "8184880102030405060708" },
        { DA_OPT_BYTES, 0x1000, { 0x26, 0x26, 0x26, 0x26, 0x26, 0x66, 0x81, 0x84, 0x88, 1, 2, 3, 4, 5, 6 }, "",
          "26262626266681848801020304.." },
    };
    for (const auto &c : kCases) {
        reset(c.opt);
        Result r = disasm(c.b, c.address);
        SCOPED_TRACE(r.txt);
        EXPECT_STREQ(da_vars.adrTxt, c.adr);
        EXPECT_STREQ(da_vars.bytTxt, c.bytes);
    }
}

// Under DA_OPT_RAW the class stays 0 while the branch kind is still set. The address text and byte
// text keep the values from the first call (00001000 and FF18) instead of 2000h and FF28h.
TEST(Da, RawOptionLeavesClassAddressAndBytesAlone)
{
    reset(DA_OPT_ADR | DA_OPT_BYTES);
    disasm({ 0xFF, 0x18 }, 0x1000);
    ASSERT_EQ(da_vars.cls, DA_CLS_CALL);
    ASSERT_STREQ(da_vars.adrTxt, "00001000");

    reset(DA_OPT_RAW | DA_OPT_ADR | DA_OPT_BYTES);
    Result r = disasm({ 0xFF, 0x28 }, 0x2000);
    EXPECT_EQ(r.txt, "jmp     far DWO [eax]");
    EXPECT_EQ(r.mnem, "jmp");
    EXPECT_EQ(da_vars.cls, 0);
    EXPECT_EQ(da_vars.brKind, DA_BR_FAR);
    EXPECT_STREQ(da_vars.adrTxt, "00001000");
    EXPECT_STREQ(da_vars.bytTxt, "FF18             ");
}

// With no target set, bytes missing past the end of the feed read as 90h: B8h 01h becomes
// 90909001h, yet the length counts only the two fed bytes. An empty feed reads as "nop" with
// length 0.
TEST(Da, ReadFailuresReachTheTargetOrReadAsNop)
{
    reset(0);
    Result r = disasm({ 0xB8, 0x01 });
    EXPECT_EQ(r.txt, "mov     eax,090909001h");
    EXPECT_EQ(r.len, 2);
    r = disasm({});
    EXPECT_EQ(r.txt, "nop");
    EXPECT_EQ(r.len, 0);

    static const uint8_t kCut[] = { 0x8B, 0x84, 0x88, 0x01 };
    // Each cut of 0 to 3 bytes from this 7-byte instruction must jump to the target with
    // DA_RD_FAIL, and done must still become 1.
    for (size_t n = 0; n < sizeof kCut; n++) {
        SCOPED_TRACE(n);
        da_vars.done = 0;
        EXPECT_EQ(disasmWithTarget(kCut, n), DA_RD_FAIL);
        EXPECT_EQ(da_vars.done, 1);
    }
    static const uint8_t kWhole[] = { 0x8B, 0x84, 0x88, 0x01, 0x02, 0x03, 0x04 };
    EXPECT_EQ(disasmWithTarget(kWhole, sizeof kWhole), 7);
    EXPECT_STREQ(da_vars.txt, "mov     eax,[eax+ecx*4+04030201h]");
}

// With DA_OPT_EMU_INT, CDh reads as "fwait" with a length of 1.
TEST(Da, EmulatedCoprocessorInterrupts)
{
    /* without the option: an interrupt */
    reset(0);
    EXPECT_EQ(disasm({ 0xCD, 0x35 }).txt, "int     035h");

    /* with a hook: the hook takes the number, the next call reads on */
    static const uint8_t kHooked[] = { 0xCD, 0x3D, 0x90 };
    reset(DA_OPT_EMU_INT);
    da_vars.intHook = hook;
    g_hookNumber = -1;
    feedFrom(kHooked, sizeof kHooked);
    EXPECT_EQ(daDisasm(0x1000), 1);
    EXPECT_STREQ(da_vars.txt, "fwait");
    EXPECT_EQ(g_hookNumber, 0x3D);
    // The hook has already taken 3Dh, so this call starts at the byte after it.
    EXPECT_EQ(daDisasm(0x1001), 1);
    EXPECT_STREQ(da_vars.txt, "nop");

    /* without a hook: the number is the next call's first byte; 34h-3Eh read as
       the coprocessor escapes D8h-E2h */
    static const uint8_t kKept[] = { 0xCD, 0x35, 0xC0, 0xCD, 0x21, 0xC0 };
    reset(DA_OPT_EMU_INT);
    feedFrom(kKept, sizeof kKept);
    EXPECT_EQ(daDisasm(0x1000), 1);
    EXPECT_STREQ(da_vars.txt, "fwait");
    // With no hook, 35h is left for this call and read as escape D9h, since 34h maps to D8h. D9h
    // C0h is then "fld st(0)", while bytes[0] still holds the original 35h.
    EXPECT_EQ(daDisasm(0x1001), 2);
    EXPECT_STREQ(da_vars.txt, "fld     st(0)");
    EXPECT_EQ(da_vars.bytes[0], 0x35);
    EXPECT_EQ(daDisasm(0x1003), 1);
    EXPECT_STREQ(da_vars.txt, "fwait");
    // 21h lies outside 34h-3Eh, so it decodes as an ordinary opcode, and 21h C0h reads as "and
    // eax,eax".
    EXPECT_EQ(daDisasm(0x1004), 2);
    EXPECT_STREQ(da_vars.txt, "and     eax,eax");
    EXPECT_EQ(feed().at, sizeof kKept);
}

TEST(Da, OverLongInstructionsEndAtFifteenBytes)
{
    // Sixteen 26h prefixes exceed DA_MAX_LEN. The first call stops after 15 bytes, printing the
    // first one as db and showing 13 byte pairs plus "..". The next call reads the last 26h
    // together with 90h, as a "nop" of length 2.
    Bytes b(16, 0x26);
    b.push_back(0x90);
    reset(DA_OPT_BYTES);
    feedFrom(b.data(), b.size());
    EXPECT_EQ(daDisasm(0), DA_MAX_LEN);
    EXPECT_STREQ(da_vars.txt, "db      026h");
    EXPECT_STREQ(da_vars.bytTxt, "26262626262626262626262626..");
    EXPECT_EQ(feed().at, (size_t)DA_MAX_LEN);
    EXPECT_EQ(daDisasm(DA_MAX_LEN), 2);
    EXPECT_STREQ(da_vars.txt, "nop");

    Bytes locks(20, 0xF0);
    reset(0);
    Result r = disasm(locks);
    EXPECT_EQ(r.len, DA_MAX_LEN);
    EXPECT_EQ(r.txt, "db      0F0h");
}

// The long name and the ten-digit offset push each text past its field. It must stop at exactly
// DA_TXT - 1 characters, keep the padded mnemonic in its first eight columns, and leave the
// callbacks as they were.
TEST(Da, TextsStayWithinTheirFields)
{
    reset(DA_OPT_ADR | DA_OPT_BYTES);
    da_vars.symLookup = lookupLong;
    struct Case {
        Bytes b;
    } kCases[] = {
        { { 0xE8, 0, 0, 0, 0 } },
        { { 0xC7, 0x04, 0x85, 1, 2, 3, 4, 5, 6, 7, 8 } },
        { { 0x9A, 1, 2, 3, 4, 5, 6 } },
    };
    for (const auto &c : kCases) {
        // This is a copy of the record, taken so that the callback pointers can be compared after
        // the decode.
        daVarsTy before = da_vars;
        Result r = disasm(c.b);
        SCOPED_TRACE(r.txt);
        EXPECT_EQ(r.txt.size(), (size_t)DA_TXT - 1);
        EXPECT_EQ(r.txt.compare(0, 8, r.mnem + std::string(8 - r.mnem.size(), ' ')), 0);
        EXPECT_EQ(da_vars.rdByte, before.rdByte);
        EXPECT_EQ(da_vars.symLookup, before.symLookup);
        EXPECT_EQ(da_vars.intHook, before.intHook);
    }
}
