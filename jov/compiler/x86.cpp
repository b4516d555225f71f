/* Direct x86 emission at the engine's code pointer, and freeing the code areas. */
#include "jov/compiler/x86.h"
#include "jov/compiler/diag.h"
#include "jov/jov_internal.h"
#include "platform/plat_exec.h"

#include <string.h>

/* The engine's code fragments that the emitter copies. */
enum { TPL_POP = 1, TPL_PUSH = 2, TPL_DROP = 3, TPL_TEST = 4 };

// Addresses are held as 32-bit values, so the emitter writes through a 32-bit code pointer.
static inline uint32_t here() { return fth_glob.here; }
static inline void put8(uint8_t b) { *(uint8_t *)fth_glob.here++ = b; }
static inline void put32(uint32_t w)
{
    // memcpy writes the little-endian word without an aligned store.
    memcpy((void *)fth_glob.here, &w, 4);
    fth_glob.here += 4;
}
static inline void putTpl(int i)
{
    // Copies the engine's fragment at index i and moves the code pointer past its length.
    memcpy((void *)fth_glob.here, (const void *)fth_code_tpl_tbl[i].code, fth_code_tpl_tbl[i].len);
    fth_glob.here += fth_code_tpl_tbl[i].len;
}

/* A short form reaches targets whose distance from the byte after the opcode lies
   within -126..126. */
static inline bool shortReach(uint32_t target, uint32_t at)
{
    // d is taken from at+1, while the real displacement counts from at+2. A target 125 bytes back
    // gives d = -126 and is short with displacement -127; 126 back gives -127 and goes near.
    // Forward, 127 ahead is short with displacement 125 and 128 goes near.
    int32_t d = (int32_t)(target - (at + 1));
    return d >= -126 && d <= 126;
}

uint32_t jovX86Call(uint32_t target)
{
    put8(0xE8);
    // The displacement counts from the end of the 5-byte call, which is here()+4 once the opcode
    // is written. The return value is that end, where the call returns.
    put32(target - (here() + 4));
    return here();
}

uint32_t jovX86Jmp(uint32_t target)
{
    uint32_t at = here();
    if (shortReach(target, at)) {
        put8(0xEB);
        // Short form: 2 bytes, displacement from at+2.
        put8((uint8_t)(target - (at + 2)));
    } else {
        put8(0xE9);
        // Near form: 5 bytes, displacement from at+5.
        put32(target - (at + 5));
    }
    // Both forms return the displacement's address. Only the near form holds 4 bytes there, so
    // code that patches a 4-byte value later passes a far provisional target to force it.
    return at + 1;
}

void jovX86JmpNear(uint32_t target)
{
    put8(0xE9);
    // Always the 5-byte form, whatever the distance.
    put32(target - (here() + 4));
}

void jovX86JmpShort(int8_t disp)
{
    // The displacement counts from the end of this 2-byte jump, so -2 loops on itself.
    put8(0xEB);
    put8((uint8_t)disp);
}

/* jcc: the short opcode, or 0F and the near opcode (short + 0x10). */
static uint32_t jcc(uint8_t op, uint32_t target)
{
    uint32_t at = here();
    if (shortReach(target, at)) {
        put8(op);
        put8((uint8_t)(target - (at + 2)));
        return at + 1;
    }
    put8(0x0F);
    // For example 0x74 gives 0F 84 in the near form; that form is 6 bytes and its displacement
    // starts at at+2.
    put8((uint8_t)(op + 0x10));
    put32(target - (at + 6));
    return at + 2;
}

uint32_t jovX86Jnz(uint32_t target) { return jcc(0x75, target); }
uint32_t jovX86Jz(uint32_t target) { return jcc(0x74, target); }

void jovX86MovRegImm(int reg, uint32_t value)
{
    // Masking with 7 keeps the opcode within B8..BF; register numbers follow
    // JOV_X86_EAX..JOV_X86_EDI.
    put8((uint8_t)(0xB8 + (reg & 7)));
    put32(value);
}

uint32_t jovX86MovEaxImm(uint32_t value)
{
    put8(0xB8);
    // Returns where the 4-byte immediate sits, so it can be patched later.
    uint32_t at = here();
    put32(value);
    return at;
}

void jovX86MovEcxImm(uint32_t value)
{
    put8(0xB9);
    put32(value);
}

void jovX86CmpEaxMem(uint32_t addr)
{
    // ModRM 05 makes the operand the absolute 32-bit address that follows.
    put8(0x3B);
    put8(0x05);
    put32(addr);
}

void jovX86StoreEax(uint32_t addr)
{
    put8(0xA3);
    put32(addr);
}

void jovX86Test(void) { putTpl(TPL_TEST); }

int jovX86PopEax(void)
{
    // The listing line shows the address before the fragment is written.
    if (jov_pragma.prPcode)
        jovErrPr("%08lX $POP  eax\n", (unsigned long)here());
    putTpl(TPL_POP);
    // The caller learns how many bytes the pop fragment took.
    return (int)fth_code_tpl_tbl[TPL_POP].len;
}

void jovX86PushEax(void)
{
    if (jov_pragma.prPcode)
        jovErrPr("%08lX $PUSH eax\n", (unsigned long)here());
    putTpl(TPL_PUSH);
}

void jovX86Drop(void) { putTpl(TPL_DROP); }

void jovX86PopCmp(uint32_t addr)
{
    putTpl(TPL_POP);
    jovX86CmpEaxMem(addr);
}

/* mov [slot],eax; jmp over the slot; the slot. */
uint32_t jovX86InlineVar(void)
{
    putTpl(TPL_POP);
    // Slot address: the 5-byte store and the 2-byte jump come first, so the slot starts 7 bytes
    // after the pop fragment.
    uint32_t slot = here() + 7;
    jovX86StoreEax(slot);
    // Jumps over the 4 slot bytes, so execution never runs the stored value as code.
    jovX86JmpShort(4);
    put32(0);
    return slot;
}

void jovCodeBlocksFree(void)
{
    // Each area's word 0 holds the previous area's address and word 1 its size. The link is read
    // before the area is freed.
    for (uint32_t blk = fth_glob.chunkHead; blk;) {
        const uint32_t *w = (const uint32_t *)blk;
        uint32_t prev = w[0];
        platExecFree((void *)blk, w[1]);
        blk = prev;
    }
    // Zeroing the area fields and code pointers means emitting needs a new area; the test starts
    // the engine again for that.
    fth_glob.chunkHead = fth_glob.chunkBase = fth_glob.chunkLow = fth_glob.chunkHigh = 0;
    fth_glob.chunkCount = 0;
    fth_glob.here = fth_glob.hereCommit = 0;
}
