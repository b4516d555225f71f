/* The way out of an arithmetic fault into the engine's raise. */
#include "jov/fth/fth_asm.inc"

/* void fthFpeRaise(uint32_t esp, int code): raises code on the machine stack at esp
   with the engine registers as they were last saved; does not return. */
FUNC fthFpeRaise
	mov	eax, [esp + 8]
	mov	esp, [esp + 4]
	GLOB	edx
	mov	ebx, [edx + FG_SP]
	mov	edi, [edx + FG_HERE]
	mov	ebp, [edx + FG_FP]
	cld
	xor	edx, edx
	jmp	fthRaise
