/*
 * Tests the x86 emitter by writing at the engine's code pointer inside an area set up by
 * fthtest::start and checking each instruction's bytes, its return value and objdump's reading of
 * it. kOps gives every operation its expected bytes, text and result as functions of the start
 * address. Other tests patch jump displacements, or build code around an inline variable, and run
 * it with fthExecCode to check the stack. The rest cover the short/near cut, the listing output
 * and freeing the code areas.
 */
#include "jov/compiler/x86.h"
#include "jov/compiler/diag_test_env.h"
#include "jov/fth/fth_test_dis.h"
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdio.h>
#include <string>
#include <vector>

using diagtest::console;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

namespace {

class X86 : public testing::Test {
protected:
    // Each test gets a started engine and thus a code area to write into; TearDown stops it.
    void SetUp() override { ASSERT_EQ(fthtest::start(), 0); }
    void TearDown() override { fthtest::stop(); }
};

using fthtest::Ins;
using fthtest::objdumpAt;

Lines objdump(const Bytes &code, uint32_t at)
{
    Lines l;
    for (const Ins &i : objdumpAt(code, at))
        l.push_back(i.text);
    return l;
}

std::string hex(uint32_t v)
{
    // Matches objdump's lowercase 0x form for addresses and immediates.
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

Bytes le32(uint32_t v) { return { (uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24) }; }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const Bytes &b : parts)
        r.insert(r.end(), b.begin(), b.end());
    return r;
}

// The bytes the engine's pop fragment is expected to hold; its text follows.
const Bytes kPop = { 0x8B, 0x03, 0x83, 0xC3, 0x04 };
const Lines kPopAsm = { "mov eax,DWORD PTR [ebx]", "add ebx,0x4" };

/* One operation: emitted at `at`, its bytes, instructions and result as functions of at. */
struct Op {
    const char *name;
    std::function<uint32_t(uint32_t at)> emit;      /* the operation's result, 0 when none */
    std::function<Bytes(uint32_t at)> bytes;
    std::function<Lines(uint32_t at)> asmText;
    // What emit must return for a start address, 0 when the operation returns nothing.
    std::function<uint32_t(uint32_t at)> result;
};

// 0x10000 lies far outside -126..126, so any jump to at±kFar takes the near form.
const uint32_t kFar = 0x10000;      /* a distance no short form reaches */

// Worked values: a call to at+kFar stores kFar-5, measured from its 5-byte end; a jmp to at+40
// stores 38; jnz to at-10 stores -12; a near jmp to at+3 stores -2.
const Op kOps[] = {
    { "call", [](uint32_t at) { return jovX86Call(at + kFar); },
      [](uint32_t at) { return cat({ { 0xE8 }, le32(kFar - 5) }); },
      [](uint32_t at) { return Lines{ "call " + hex(at + kFar) }; }, [](uint32_t at) { return at + 5; } },
    { "jmp short", [](uint32_t at) { return jovX86Jmp(at + 40); }, [](uint32_t at) { return Bytes{ 0xEB, 38 }; },
      [](uint32_t at) { return Lines{ "jmp " + hex(at + 40) }; }, [](uint32_t at) { return at + 1; } },
    { "jmp near", [](uint32_t at) { return jovX86Jmp(at - kFar); },
      [](uint32_t at) { return cat({ { 0xE9 }, le32(-kFar - 5) }); },
      [](uint32_t at) { return Lines{ "jmp " + hex(at - kFar) }; }, [](uint32_t at) { return at + 1; } },
    { "jmp near only", [](uint32_t at) { jovX86JmpNear(at + 3); return 0u; },
      [](uint32_t at) { return cat({ { 0xE9 }, le32((uint32_t)-2) }); },
      [](uint32_t at) { return Lines{ "jmp " + hex(at + 3) }; }, [](uint32_t) { return 0u; } },
    { "jmp short only", [](uint32_t at) { jovX86JmpShort(-2); return 0u; }, [](uint32_t) { return Bytes{ 0xEB, 0xFE }; },
      [](uint32_t at) { return Lines{ "jmp " + hex(at) }; }, [](uint32_t) { return 0u; } },
    { "jnz short", [](uint32_t at) { return jovX86Jnz(at - 10); }, [](uint32_t) { return Bytes{ 0x75, (uint8_t)-12 }; },
      [](uint32_t at) { return Lines{ "jne " + hex(at - 10) }; }, [](uint32_t at) { return at + 1; } },
    { "jnz near", [](uint32_t at) { return jovX86Jnz(at + kFar); },
      [](uint32_t at) { return cat({ { 0x0F, 0x85 }, le32(kFar - 6) }); },
      [](uint32_t at) { return Lines{ "jne " + hex(at + kFar) }; }, [](uint32_t at) { return at + 2; } },
    { "jz short", [](uint32_t at) { return jovX86Jz(at + 100); }, [](uint32_t) { return Bytes{ 0x74, 98 }; },
      [](uint32_t at) { return Lines{ "je " + hex(at + 100) }; }, [](uint32_t at) { return at + 1; } },
    { "jz near", [](uint32_t at) { return jovX86Jz(at - kFar); },
      [](uint32_t at) { return cat({ { 0x0F, 0x84 }, le32(-kFar - 6) }); },
      [](uint32_t at) { return Lines{ "je " + hex(at - kFar) }; }, [](uint32_t at) { return at + 2; } },
    { "mov esi", [](uint32_t) { jovX86MovRegImm(JOV_X86_ESI, 0x12345678); return 0u; },
      [](uint32_t) { return cat({ { 0xBE }, le32(0x12345678) }); },
      [](uint32_t) { return Lines{ "mov esi,0x12345678" }; }, [](uint32_t) { return 0u; } },
    { "mov edx", [](uint32_t) { jovX86MovRegImm(JOV_X86_EDX, 7); return 0u; },
      [](uint32_t) { return cat({ { 0xBA }, le32(7) }); }, [](uint32_t) { return Lines{ "mov edx,0x7" }; },
      [](uint32_t) { return 0u; } },
    { "mov eax", [](uint32_t) { return jovX86MovEaxImm(0xCAFEF00D); },
      [](uint32_t) { return cat({ { 0xB8 }, le32(0xCAFEF00D) }); },
      [](uint32_t) { return Lines{ "mov eax,0xcafef00d" }; }, [](uint32_t at) { return at + 1; } },
    { "mov ecx", [](uint32_t) { jovX86MovEcxImm(3); return 0u; }, [](uint32_t) { return cat({ { 0xB9 }, le32(3) }); },
      [](uint32_t) { return Lines{ "mov ecx,0x3" }; }, [](uint32_t) { return 0u; } },
    { "cmp", [](uint32_t) { jovX86CmpEaxMem(0x00404040); return 0u; },
      [](uint32_t) { return cat({ { 0x3B, 0x05 }, le32(0x00404040) }); },
      [](uint32_t) { return Lines{ "cmp eax,DWORD PTR ds:0x404040" }; }, [](uint32_t) { return 0u; } },
    { "store", [](uint32_t) { jovX86StoreEax(0x00505050); return 0u; },
      [](uint32_t) { return cat({ { 0xA3 }, le32(0x00505050) }); },
      [](uint32_t) { return Lines{ "mov ds:0x505050,eax" }; }, [](uint32_t) { return 0u; } },
    { "test", [](uint32_t) { jovX86Test(); return 0u; }, [](uint32_t) { return Bytes{ 0x0B, 0xC0 }; },
      [](uint32_t) { return Lines{ "or eax,eax" }; }, [](uint32_t) { return 0u; } },
    { "pop", [](uint32_t) { return (uint32_t)jovX86PopEax(); }, [](uint32_t) { return kPop; },
      [](uint32_t) { return kPopAsm; }, [](uint32_t) { return 5u; } },
    { "push", [](uint32_t) { jovX86PushEax(); return 0u; }, [](uint32_t) { return Bytes{ 0x83, 0xEB, 0x04, 0x89, 0x03 }; },
      [](uint32_t) { return Lines{ "sub ebx,0x4", "mov DWORD PTR [ebx],eax" }; }, [](uint32_t) { return 0u; } },
    { "drop", [](uint32_t) { jovX86Drop(); return 0u; }, [](uint32_t) { return Bytes{ 0x83, 0xC3, 0x04 }; },
      [](uint32_t) { return Lines{ "add ebx,0x4" }; }, [](uint32_t) { return 0u; } },
    { "pop cmp", [](uint32_t) { jovX86PopCmp(0x00606060); return 0u; },
      [](uint32_t) { return cat({ kPop, { 0x3B, 0x05 }, le32(0x00606060) }); },
      [](uint32_t) { return Lines{ kPopAsm[0], kPopAsm[1], "cmp eax,DWORD PTR ds:0x606060" }; },
      [](uint32_t) { return 0u; } },
    { "inline var", [](uint32_t) { return jovX86InlineVar(); },
      [](uint32_t at) { return cat({ kPop, { 0xA3 }, le32(at + 12), { 0xEB, 0x04, 0, 0, 0, 0 } }); },
      [](uint32_t at) {
          // The slot sits at at+12, after 5 pop, 5 store and 2 jump bytes, and the jump lands at
          // at+16. Its four zero bytes read as two "add BYTE PTR [eax],al".
          return Lines{ kPopAsm[0], kPopAsm[1], "mov ds:" + hex(at + 12) + ",eax", "jmp " + hex(at + 16),
                        "add BYTE PTR [eax],al", "add BYTE PTR [eax],al" };
      },
      [](uint32_t at) { return at + 12; } },
};

} // namespace

TEST_F(X86, EveryOperationWritesItsInstruction)
{
    /* the operations one after another, 64 bytes apart, read by objdump in one run */
    uint32_t first = fthHereAlign() + 64, at = first;
    std::vector<uint32_t> starts;
    for (const Op &op : kOps) {
        SCOPED_TRACE(op.name);
        fth_glob.here = at;
        // Each operation starts at its own 64-byte slot, so results and addresses can be checked
        // against at.
        uint32_t result = op.emit(at);
        Bytes want = op.bytes(at);
        Bytes got((const uint8_t *)at, (const uint8_t *)fth_glob.here);
        EXPECT_EQ(got, want);
        EXPECT_EQ(result, op.result(at));
        ASSERT_LE(got.size(), 64u);
        // Filling the rest of the slot with nops keeps one objdump run in step at every slot
        // start.
        memset((void *)fth_glob.here, 0x90, at + 64 - fth_glob.here);   /* nops between */
        starts.push_back(at);
        at += 64;
    }
    // One disassembly covers every slot; instructions are then sorted back to their operation by
    // address.
    std::vector<Ins> all = objdumpAt(Bytes((const uint8_t *)first, (const uint8_t *)at), first);
    for (size_t k = 0; k < starts.size(); k++) {
        SCOPED_TRACE(kOps[k].name);
        Lines got;
        for (const Ins &i : all)
            if (i.at >= starts[k] && i.at < starts[k] + 64 && i.text != "nop")
                got.push_back(i.text);
        EXPECT_EQ(got, kOps[k].asmText(starts[k]));
    }
}

TEST_F(X86, JumpsTakeTheShortFormJustWithinReach)
{
    struct Case {
        int target;         /* relative to the code pointer */
        bool cond;
        Bytes bytes;        /* the opcode bytes and a short displacement */
        size_t len;
    } cases[] = {
        { -125, false, { 0xEB, 0x81 }, 2 }, { -126, false, { 0xE9 }, 5 },
        { 127, false, { 0xEB, 125 }, 2 },   { 128, false, { 0xE9 }, 5 },
        { -125, true, { 0x74, 0x81 }, 2 },  { -126, true, { 0x0F, 0x84 }, 6 },
        { 127, true, { 0x74, 125 }, 2 },    { 128, true, { 0x0F, 0x84 }, 6 },
    };
    uint32_t first = fthHereAlign() + 256, at = first;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.cond ? " jz" : " jmp"));
        fth_glob.here = at;
        // The target is relative to the code pointer. -125 is short with displacement 0x81, -126
        // is near, 127 is short with 125, and 128 is near.
        uint32_t target = at + c.target;
        c.cond ? jovX86Jz(target) : jovX86Jmp(target);
        Bytes got((const uint8_t *)at, (const uint8_t *)fth_glob.here);
        ASSERT_EQ(got.size(), c.len);
        // Only the opcode and, for the short forms, the displacement are compared, not the near
        // forms' displacements.
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), got.begin()));
        // Each case gets 16 bytes, padded with nops, for the joint disassembly.
        memset((void *)fth_glob.here, 0x90, at + 16 - fth_glob.here);
        at += 16;
    }
    std::vector<Ins> all = objdumpAt(Bytes((const uint8_t *)first, (const uint8_t *)at), first);
    at = first;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.cond ? " jz" : " jmp"));
        std::string text;
        for (const Ins &i : all)
            if (i.at == at)
                text = i.text;
        EXPECT_EQ(text, std::string(c.cond ? "je " : "jmp ") + hex(at + c.target));
        at += 16;
    }
}

TEST_F(X86, PatchedJumpsLandWhereTheyShould)
{
    /* flag -- 1 when the flag is not 0, else 2: the jumps are written towards a
       provisional target and patched when their labels are placed */
    uint32_t start = fthHereAlign();
    jovX86PopEax();
    jovX86Test();
    // The far provisional target forces the near form, so the returned address holds a 4-byte
    // displacement that is patched below.
    uint32_t toElse = jovX86Jz(start + kFar);
    jovX86MovEaxImm(1);
    jovX86PushEax();
    uint32_t toEnd = jovX86Jmp(start + kFar);
    // The else label: after the jump, the code pushes 2.
    uint32_t elseAt = fth_glob.here;
    jovX86MovEaxImm(2);
    jovX86PushEax();
    uint32_t endAt = fth_glob.here;
    *(uint8_t *)fth_glob.here++ = 0xC3;
    *(int32_t *)toElse = (int32_t)(elseAt - (toElse + 4));
    *(int32_t *)toEnd = (int32_t)(endAt - (toEnd + 4));
    fth_glob.hereCommit = fth_glob.here;

    Lines dis = objdump(Bytes((const uint8_t *)start, (const uint8_t *)fth_glob.here), start);
    // 12 instructions: 2 for the pop, test, je, mov, 2 for the push, jmp, mov, 2 for the push, and
    // ret.
    ASSERT_EQ(dis.size(), 12u);
    EXPECT_EQ(dis[3], "je " + hex(elseAt));
    EXPECT_EQ(dis[7], "jmp " + hex(endAt));
    // Any non-zero flag, negative as well, must push 1; only 0 pushes 2.
    for (int32_t flag : { 0, 5, -1 }) {
        SCOPED_TRACE(flag);
        fthStkReset();
        fthPush((uint32_t)flag);
        fthExecCode(start);
        EXPECT_EQ(fthtest::stack(), std::vector<int32_t>{ flag ? 1 : 2 });
    }
}

TEST_F(X86, AnInlineVariableKeepsItsValueInsideTheCode)
{
    uint32_t start = fthHereAlign();
    // The value on top of the stack goes into the slot inside the code. The next value is then
    // popped and compared with it.
    uint32_t slot = jovX86InlineVar();
    jovX86PopCmp(slot);
    *(uint8_t *)fth_glob.here++ = 0x0F;     /* sete al; movzx eax,al; push it */
    *(uint8_t *)fth_glob.here++ = 0x94;
    *(uint8_t *)fth_glob.here++ = 0xC0;
    *(uint8_t *)fth_glob.here++ = 0x0F;
    *(uint8_t *)fth_glob.here++ = 0xB6;
    *(uint8_t *)fth_glob.here++ = 0xC0;
    jovX86PushEax();
    *(uint8_t *)fth_glob.here++ = 0xC3;
    fth_glob.hereCommit = fth_glob.here;
    struct Case {
        uint32_t stored, compared;
        int32_t equal;
    } cases[] = { { 42, 42, 1 }, { 42, 43, 0 }, { 0, 0, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        fthStkReset();
        fthPush(c.compared);
        // Pushed last, so it is on top and is the value the inline variable stores.
        fthPush(c.stored);
        fthExecCode(start);
        // The slot keeps the stored value after the code has run.
        EXPECT_EQ(*(const uint32_t *)slot, c.stored);
        EXPECT_EQ(fthtest::stack(), std::vector<int32_t>{ c.equal });
    }
}

TEST_F(X86, TheListingSwitchShowsPopsAndPushes)
{
    diagtest::Console con;
    jov_pragma.prPcode = 1;
    uint32_t at = fth_glob.here;
    EXPECT_EQ(jovX86PopEax(), 5);
    jovX86PushEax();
    // The drop prints nothing, and the pop after the switch is off prints nothing either.
    jovX86Drop();
    jov_pragma.prPcode = 0;
    jovX86PopEax();
    char want[64];
    // The push line's address is at+5 because the pop fragment is 5 bytes.
    snprintf(want, sizeof want, "%08X $POP  eax\n%08X $PUSH eax\n", at, at + 5);
    EXPECT_EQ(console(), want);
}

TEST_F(X86, CodeBlocksFreeReleasesEveryArea)
{
    jovCodeAreaGrow();
    jovCodeAreaGrow();
    // The area from fthtest::start plus two grown ones make 3.
    ASSERT_EQ(fth_glob.chunkCount, 3u);
    jovCodeBlocksFree();
    EXPECT_EQ(fth_glob.chunkHead, 0u);
    EXPECT_EQ(fth_glob.chunkCount, 0u);
    EXPECT_EQ(fth_glob.here, 0u);
    // After everything is freed, starting the engine again must set up a new first area.
    ASSERT_EQ(fthtest::start(), 0) << "a new first area after the old ones are gone";
}
