/* The way out of a fault handler into the engine's raise. */
#include "jov/fth/fth_asm.inc"

/* void fthFaultRaise(uint32_t esp, int code): raises code on the machine stack at
   esp with the engine registers as they were last saved; does not return. */
FUNC fthFaultRaise
	mov	eax, [esp + 8]
	mov	esp, [esp + 4]
	GLOB	edx
	mov	ebx, [edx + FG_SP]
	mov	edi, [edx + FG_HERE]
	mov	ebp, [edx + FG_FP]
	cld
	xor	edx, edx
	jmp	fthRaise
