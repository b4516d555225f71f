/* Direct x86 emission: fixed encodings written at the engine's code pointer (EBX the
   data-stack pointer, EAX the accumulator). Displacements are taken from the end of the
   instruction; the caller makes sure the code area has room. */
#ifndef JOV_X86_H
#define JOV_X86_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum { JOV_X86_EAX = 0, JOV_X86_ECX, JOV_X86_EDX, JOV_X86_EBX, JOV_X86_ESP, JOV_X86_EBP, JOV_X86_ESI, JOV_X86_EDI };

uint32_t jovX86Call(uint32_t target);       /* call rel32; the code pointer after it */
uint32_t jovX86Jmp(uint32_t target);        /* short or near jmp; address of its displacement */
void jovX86JmpNear(uint32_t target);
void jovX86JmpShort(int8_t disp);
uint32_t jovX86Jnz(uint32_t target);        /* short or near jnz; address of its displacement */
uint32_t jovX86Jz(uint32_t target);         /* short or near jz; address of its displacement */
void jovX86MovRegImm(int reg, uint32_t value);
uint32_t jovX86MovEaxImm(uint32_t value);   /* address of the immediate */
void jovX86MovEcxImm(uint32_t value);
void jovX86CmpEaxMem(uint32_t addr);
void jovX86StoreEax(uint32_t addr);
void jovX86Test(void);                      /* or eax,eax */
int jovX86PopEax(void);                     /* mov eax,[ebx]; add ebx,4; the bytes written */
void jovX86PushEax(void);                   /* sub ebx,4; mov [ebx],eax */
void jovX86Drop(void);                      /* add ebx,4 */
void jovX86PopCmp(uint32_t addr);           /* pop into EAX, cmp eax,[addr] */
uint32_t jovX86InlineVar(void);             /* pop into a 4-byte slot inside the code; the slot */
void jovCodeBlocksFree(void);               /* frees every code area */

ORVEX_END_DECLS

#endif
