/* Width and type conversion words: each converts the value on top of the data stack
   in place; 64-bit values and doubles take two cells, the low half on top. */
#include "jov/fth/fth_asm.inc"

	.text

/* ---------------------------------------------------------------- integer widths */

/* one cell -> one cell: the low byte or half-word, zero- or sign-extended */
.macro EXT name, op, size
FUNC \name
	\op	eax, \size ptr [ebx]
	mov	[ebx], eax
	ret
.endm
EXT fth_w_W08_W32, movzx, byte
EXT fth_w_I08_I32, movsx, byte
EXT fth_w_W16_W32, movzx, word
EXT fth_w_I16_I32, movsx, word

FUNC fth_w_W32_W08
	and	dword ptr [ebx], 0xFF
	ret

FUNC fth_w_W32_W16
	and	dword ptr [ebx], 0xFFFF
	ret

/* one cell -> a long: the value extended, then zero or its sign as the high half */
.macro EXT64 name, op, size, signed
FUNC \name
.ifnc \op,
	\op	eax, \size ptr [ebx]
.else
	mov	eax, [ebx]
.endif
.if \signed
	cdq
.else
	xor	edx, edx
.endif
	mov	[ebx], edx
	sub	ebx, 4
	mov	[ebx], eax
	ret
.endm
EXT64 fth_w_W08_W64, movzx, byte, 0
EXT64 fth_w_I08_I64, movsx, byte, 1
EXT64 fth_w_W16_W64, movzx, word, 0
EXT64 fth_w_I16_I64, movsx, word, 1
EXT64 fth_w_W32_W64, , , 0
EXT64 fth_w_I32_I64, , , 1

/* a long -> its low half */
FUNC fth_w_W64_W32
	mov	eax, [ebx]
	add	ebx, 4
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- integers to floating */

FUNC fth_w_W08_FLT
	movzx	eax, byte ptr [ebx]
	mov	[ebx], eax
	fild	dword ptr [ebx]
	fstp	dword ptr [ebx]
	ret

FUNC fth_w_W16_FLT
	movzx	eax, word ptr [ebx]
	mov	[ebx], eax
	fild	dword ptr [ebx]
	fstp	dword ptr [ebx]
	ret

FUNC fth_w_W08_DBL
	movzx	eax, byte ptr [ebx]
	mov	[ebx], eax
	fild	dword ptr [ebx]
	sub	ebx, 4
	fstp	qword ptr [ebx]
	ret

FUNC fth_w_W16_DBL
	movzx	eax, word ptr [ebx]
	mov	[ebx], eax
	fild	dword ptr [ebx]
	sub	ebx, 4
	fstp	qword ptr [ebx]
	ret

/* The cell as a signed number, rounded once by the store. */
FUNC fth_w_W32_FLT
	fild	dword ptr [ebx]
	fstp	dword ptr [ebx]
	ret

FUNC fth_w_W32_DBL
	fild	dword ptr [ebx]
	sub	ebx, 4
	fstp	qword ptr [ebx]
	ret

/* The long as a signed number: the load is exact, the store rounds once. */
FUNC fth_w_W64_FLT
	fild	qword ptr [ebx]
	add	ebx, 4
	fstp	dword ptr [ebx]
	ret

FUNC fth_w_W64_DBL
	fild	qword ptr [ebx]
	fstp	qword ptr [ebx]
	ret

/* ---------------------------------------------------------------- between float and double */

FUNC fth_w_FLT_DBL
	fld	dword ptr [ebx]
	sub	ebx, 4
	fstp	qword ptr [ebx]
	ret

FUNC fth_w_DBL_FLT
	fld	qword ptr [ebx]
	add	ebx, 4
	fstp	dword ptr [ebx]
	ret

/* ---------------------------------------------------------------- floating to integers */

/* The library's truncating conversions, called through the GOT (EBX is no GOT
   pointer here) on an aligned stack; ESI keeps the machine-stack pointer. */
.macro LIBCALL fn
	GOT	ecx
	call	[ecx + \fn@GOT]
	mov	esp, esi
.endm

FUNC fth_w_FLT_W32
	mov	esi, esp
	and	esp, -16
	sub	esp, 12
	push	dword ptr [ebx]
	LIBCALL	rToInt32
	mov	[ebx], eax
	ret

FUNC fth_w_FLT_W64
	mov	eax, [ebx]
	sub	ebx, 4
	mov	esi, esp
	and	esp, -16
	sub	esp, 8
	push	eax
	push	ebx
	LIBCALL	rToInt64
	ret

FUNC fth_w_DBL_W64
	mov	esi, esp
	and	esp, -16
	sub	esp, 8
	push	ebx
	push	ebx
	LIBCALL	dToInt64P
	ret

/* Through the 64-bit conversion, keeping its low half: doubles beyond the 32-bit
   range wrap instead of giving the indefinite pattern. */
FUNC fth_w_DBL_W32
	mov	esi, esp
	and	esp, -16
	sub	esp, 8
	push	ebx
	push	ebx
	LIBCALL	dToInt64P
	mov	eax, [ebx]
	add	ebx, 4
	mov	[ebx], eax
	ret
