/* Extern-C call thunks and their table fth_ccall_tbl, and the five code fragments the
   compiler's emitter copies. An extern word's code is a call of a thunk followed by the
   C function's address; the thunk moves the argument cells to the machine stack (the
   top cell becomes the first argument), calls on a 16-byte aligned stack, pushes the
   result and sets ESP back from the thunk field, whatever convention the callee had. */
#include "jov/fth/fth_asm.inc"

/* Pushes a result of the kind on the data stack. */
.macro RESULT kind
.ifc \kind, int
	sub	ebx, 4
	mov	[ebx], eax
.endif
.ifc \kind, long
	sub	ebx, 8
	mov	[ebx + 4], edx
	mov	[ebx], eax
.endif
.ifc \kind, flt
	sub	ebx, 4
	fstp	dword ptr [ebx]
.endif
.ifc \kind, dbl
	sub	ebx, 8
	fstp	qword ptr [ebx]
.endif
.endm

/* The core of group g: ECX = cells to move, [ESP] = the word holding the C function's
   address. host 1: the top cell is a script object whose first word is the host
   object, passed as the first argument (and in ECX). */
.macro CORE g, kind, host
.Lg\g\()_core:
	pop	edx
	GOT	esi
	lea	esi, [esi + fth_glob@GOTOFF]
	push	dword ptr [esi + FG_THUNK_SP]
	mov	[esi + FG_THUNK_SP], esp
	mov	[esi + FG_HERE], edi
	mov	[esi + FG_FP], ebp
	lea	eax, [ecx * 4]			/* aligned once the cells are pushed */
	sub	esp, eax
	and	esp, -16
	add	esp, eax
	lea	edi, [ebx + ecx * 4]
	mov	eax, ecx
.if \host
	jmp	2f
1:	push	dword ptr [ebx + eax * 4]
2:	dec	eax
	jg	1b
	js	3f
	mov	ecx, [ebx]
	mov	ecx, [ecx]
	push	ecx
3:
.else
	test	eax, eax
	jz	3f
1:	push	dword ptr [ebx + eax * 4 - 4]
	dec	eax
	jnz	1b
3:
.endif
	mov	ebx, edi
	mov	[esi + FG_SP], ebx
	call	[edx]
	mov	ebx, [esi + FG_SP]
	RESULT	\kind
	mov	edi, [esi + FG_HERE]
	mov	ebp, [esi + FG_FP]
	mov	esp, [esi + FG_THUNK_SP]
	pop	dword ptr [esi + FG_THUNK_SP]
	ret
.endm

/* Entries 1 to 6 of group g; w is the cells per argument. */
.macro ENTRIES g, w, host
.Lg\g\()_1: mov	ecx, 1 * \w
	jmp	.Lg\g\()_core
.Lg\g\()_2: mov	ecx, 2 * \w
	jmp	.Lg\g\()_core
.Lg\g\()_3: mov	ecx, 3 * \w
	jmp	.Lg\g\()_core
.Lg\g\()_4: mov	ecx, 4 * \w
	jmp	.Lg\g\()_core
.Lg\g\()_5: mov	ecx, 5 * \w
	jmp	.Lg\g\()_core
.Lg\g\()_6:
.if \host
	mov	eax, [ebx]			/* the object moves into the count's place */
	mov	ecx, [ebx + 4]
	add	ebx, 4
	mov	[ebx], eax
.else
	mov	ecx, [ebx]
	add	ebx, 4
.endif
	jmp	.Lg\g\()_core
.endm

/* A plain group with its entry 0 named, falling into the core. */
.macro PLAIN g, w, kind, name
	ENTRIES	\g, \w, 0
FUNC \name
	xor	ecx, ecx
	CORE	\g, \kind, 0
.endm

.macro HOST g, w, kind
	ENTRIES	\g, \w, 1
	CORE	\g, \kind, 1
.endm

	.text
	PLAIN	0, 1, void, fthCCallVoid
	PLAIN	1, 1, int, fthCCallInt
	PLAIN	2, 2, long, fthCCallLong
	PLAIN	3, 1, flt, fthCCallFlt
	PLAIN	4, 2, dbl, fthCCallDbl
	HOST	6, 1, void
	HOST	7, 1, int
	HOST	8, 2, long
	HOST	9, 1, flt
	HOST	10, 2, dbl

.macro ROW e0, g
	.long	\e0, .Lg\g\()_1, .Lg\g\()_2, .Lg\g\()_3, .Lg\g\()_4, .Lg\g\()_5, .Lg\g\()_6
.endm

	.section .data.rel.ro.fth_ccall, "aw"
	.balign	4
	.globl	fth_ccall_tbl
	.hidden	fth_ccall_tbl
fth_ccall_tbl:
	ROW	fthCCallVoid, 0
	ROW	fthCCallInt, 1
	ROW	fthCCallLong, 2
	ROW	fthCCallFlt, 3
	ROW	fthCCallDbl, 4
	ROW	fthCCallVoid, 6			/* group 5: a copy of group 6 */
	ROW	fthCCallVoid, 6
	ROW	fthCCallInt, 7
	ROW	fthCCallLong, 8
	ROW	fthCCallFlt, 9
	ROW	fthCCallDbl, 10

/* ---------------------------------------------------------------- code templates */

	.text
.Lctpl_count:
	.byte 0x58					/* pop eax */
	.byte 0xC1, 0xE0, 0x02				/* shl eax, 2 */
	.byte 0x5A					/* pop edx */
	.byte 0x2B, 0xD3				/* sub edx, ebx */
	.byte 0x2B, 0xD0				/* sub edx, eax */
.Lctpl_pop:
	.byte 0x8B, 0x03, 0x83, 0xC3, 0x04		/* mov eax, [ebx]; add ebx, 4 */
.Lctpl_push:
	.byte 0x83, 0xEB, 0x04, 0x89, 0x03		/* sub ebx, 4; mov [ebx], eax */
.Lctpl_drop:
	.byte 0x83, 0xC3, 0x04				/* add ebx, 4 */
.Lctpl_test:
	.byte 0x0B, 0xC0				/* or eax, eax */
.Lctpl_end:

	.section .data.rel.ro.fth_ccall, "aw"
	.balign	4
	.globl	fth_code_tpl_tbl
	.hidden	fth_code_tpl_tbl
fth_code_tpl_tbl:
	.long	.Lctpl_count, .Lctpl_pop - .Lctpl_count
	.long	.Lctpl_pop, .Lctpl_push - .Lctpl_pop
	.long	.Lctpl_push, .Lctpl_drop - .Lctpl_push
	.long	.Lctpl_drop, .Lctpl_test - .Lctpl_drop
	.long	.Lctpl_test, .Lctpl_end - .Lctpl_test
	.text
