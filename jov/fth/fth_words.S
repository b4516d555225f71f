/* Primitive words: the data and return stack, fixed numbers, fetch and store, the
   mixed-precision arithmetic, and the 23 words the compiler copies inline. */
#include "jov/fth/fth_asm.inc"

/* An inline word: its body is copied by the compiler up to (not including) its ret.
   Bodies hold no calls and no jumps out of themselves. */
	.section .data.rel.ro.fth_tpl, "aw"
	.balign	4
	.globl	fth_tpl_tbl
	.hidden	fth_tpl_tbl
fth_tpl_tbl:
	.text

.macro TPL name
FUNC \name
.endm
.macro TPL_END name
.L\name\()_end:
	ret
	.section .data.rel.ro.fth_tpl, "aw"
	.long	\name, .L\name\()_end - \name
	.text
.endm

TPL fth_w_Drop
	.byte 0x83, 0xC3, 0x04				/* add ebx, 4 */
TPL_END fth_w_Drop

TPL fth_w_I_NEG
	.byte 0xF7, 0x1B				/* neg dword [ebx] */
TPL_END fth_w_I_NEG

TPL fth_w_Nop
TPL_END fth_w_Nop

TPL fth_w_I_BNOT
	.byte 0xF7, 0x13				/* not dword [ebx] */
TPL_END fth_w_I_BNOT

TPL fth_w_StkDup
	.byte 0x8B, 0x03				/* mov eax, [ebx] */
	.byte 0x83, 0xEB, 0x04				/* sub ebx, 4 */
	.byte 0x89, 0x03				/* mov [ebx], eax */
TPL_END fth_w_StkDup

.macro TPL_BINOP name, op
TPL \name
	.byte 0x8B, 0x03, 0x83, 0xC3, 0x04		/* mov eax, [ebx]; add ebx, 4 */
	.byte \op, 0x03					/* op [ebx], eax */
TPL_END \name
.endm
TPL_BINOP fth_w_I_ADD, 0x01
TPL_BINOP fth_w_I_BAND, 0x21
TPL_BINOP fth_w_I_BOR, 0x09
TPL_BINOP fth_w_I_BXOR, 0x31

TPL fth_w_I_LNOT
	.byte 0x33, 0xC0				/* xor eax, eax */
	.byte 0x83, 0x3B, 0x00				/* cmp dword [ebx], 0 */
	.byte 0x75, 0x01				/* jne +1 */
	.byte 0x48					/* dec eax */
	.byte 0x89, 0x03				/* mov [ebx], eax */
TPL_END fth_w_I_LNOT

TPL fth_w_I_LNOT_ACC
	.byte 0x33, 0xD2				/* xor edx, edx */
	.byte 0x0B, 0xC0				/* or eax, eax */
	.byte 0x75, 0x01				/* jne +1 */
	.byte 0x4A					/* dec edx */
	.byte 0x83, 0xEB, 0x04				/* sub ebx, 4 */
	.byte 0x89, 0x13				/* mov [ebx], edx */
TPL_END fth_w_I_LNOT_ACC

TPL fth_w_Over
	.byte 0x8B, 0x43, 0x04				/* mov eax, [ebx+4] */
	.byte 0x83, 0xEB, 0x04, 0x89, 0x03		/* push eax */
TPL_END fth_w_Over

TPL fth_w_0
	.byte 0x33, 0xC0				/* xor eax, eax */
	.byte 0x83, 0xEB, 0x04, 0x89, 0x03
TPL_END fth_w_0

TPL fth_w_1
	.byte 0x33, 0xC0, 0x40				/* xor eax, eax; inc eax */
	.byte 0x83, 0xEB, 0x04, 0x89, 0x03
TPL_END fth_w_1

.macro TPL_NUM name, n
TPL \name
	.byte 0x83, 0xEB, 0x04				/* sub ebx, 4 */
	.byte 0xC7, 0x03				/* mov dword [ebx], n */
	.long \n
TPL_END \name
.endm
TPL_NUM fth_w_2, 2
TPL_NUM fth_w_3, 3
TPL_NUM fth_w_4, 4

TPL fth_w_StkSwap
	.byte 0x8B, 0x03				/* mov eax, [ebx] */
	.byte 0x8B, 0x53, 0x04				/* mov edx, [ebx+4] */
	.byte 0x89, 0x13				/* mov [ebx], edx */
	.byte 0x89, 0x43, 0x04				/* mov [ebx+4], eax */
TPL_END fth_w_StkSwap

TPL fth_w_Fetch
	.byte 0x8B, 0x03				/* mov eax, [ebx] */
	.byte 0x0B, 0xC0				/* or eax, eax */
	.byte 0x74, 0x02				/* je +2 */
	.byte 0x8B, 0x00				/* mov eax, [eax] */
	.byte 0x89, 0x03				/* mov [ebx], eax */
TPL_END fth_w_Fetch

TPL fth_w_Fetch2
	.byte 0x8B, 0x03, 0x0B, 0xC0			/* mov eax, [ebx]; or eax, eax */
	.byte 0x74, 0x08				/* je +8 */
	.byte 0x8B, 0x00, 0x0B, 0xC0			/* mov eax, [eax]; or eax, eax */
	.byte 0x74, 0x02				/* je +2 */
	.byte 0x8B, 0x00				/* mov eax, [eax] */
	.byte 0x89, 0x03				/* mov [ebx], eax */
TPL_END fth_w_Fetch2

TPL fth_w_W32Store
	.byte 0x8B, 0x13				/* mov edx, [ebx] */
	.byte 0x8B, 0x43, 0x04				/* mov eax, [ebx+4] */
	.byte 0x89, 0x02				/* mov [edx], eax */
	.byte 0x83, 0xC3, 0x08				/* add ebx, 8 */
TPL_END fth_w_W32Store

TPL fth_w_TRUE
	.byte 0x33, 0xC0, 0x48				/* xor eax, eax; dec eax */
	.byte 0x83, 0xEB, 0x04, 0x89, 0x03
TPL_END fth_w_TRUE

TPL fth_w_I_MUL
	.byte 0x8B, 0x03, 0x83, 0xC3, 0x04		/* mov eax, [ebx]; add ebx, 4 */
	.byte 0x0F, 0xAF, 0x03				/* imul eax, [ebx] */
	.byte 0x89, 0x03				/* mov [ebx], eax */
TPL_END fth_w_I_MUL

	.section .data.rel.ro.fth_tpl, "aw"
.Ltpl_end:
	.balign	4
	.globl	fth_tpl_count
	.hidden	fth_tpl_count
fth_tpl_count:
	.long	(.Ltpl_end - fth_tpl_tbl) / 8
	.text

/* ---------------------------------------------------------------- data stack */

FUNC fth_w_Nip
	mov	eax, [ebx]
	add	ebx, 4
	mov	[ebx], eax
	ret

/* x y z -> y z x */
FUNC fth_w_Rot
	mov	eax, [ebx + 8]
	mov	ecx, [ebx + 4]
	mov	edx, [ebx]
	mov	[ebx + 8], ecx
	mov	[ebx + 4], edx
	mov	[ebx], eax
	ret

/* x y z -> z x y */
FUNC fth_w_RevRot
	mov	eax, [ebx + 8]
	mov	ecx, [ebx + 4]
	mov	edx, [ebx]
	mov	[ebx + 8], edx
	mov	[ebx + 4], eax
	mov	[ebx], ecx
	ret

FUNC fth_w_StkLDup
	mov	eax, [ebx + 4]
	mov	ecx, [ebx]
	sub	ebx, 8
	mov	[ebx + 4], eax
	mov	[ebx], ecx
	ret

FUNC fth_w_StkLOver
	mov	eax, [ebx + 12]
	mov	ecx, [ebx + 8]
	sub	ebx, 8
	mov	[ebx + 4], eax
	mov	[ebx], ecx
	ret

FUNC fth_w_StkLSwap
	mov	eax, [ebx + 12]
	mov	ecx, [ebx + 4]
	mov	[ebx + 12], ecx
	mov	[ebx + 4], eax
	mov	eax, [ebx + 8]
	mov	ecx, [ebx]
	mov	[ebx + 8], ecx
	mov	[ebx], eax
	ret

/* x_n ... x_0 n -> x_(n-1) ... x_0 x_n */
FUNC fth_w_Roll
	mov	ecx, [ebx]
	add	ebx, 4
	test	ecx, ecx
	jle	2f
	mov	eax, [ebx + ecx * 4]
1:	mov	edx, [ebx + ecx * 4 - 4]
	mov	[ebx + ecx * 4], edx
	dec	ecx
	jnz	1b
	mov	[ebx], eax
2:	ret

FUNC fth_w_DropN
	mov	ecx, [ebx]
	lea	ebx, [ebx + ecx * 4 + 4]
	ret

FUNC fth_w_StkDepth
	GLOB	edx
	mov	eax, [edx + FG_CURR_TASK]
	mov	eax, [eax + TSK_DS_TOP]
	sub	eax, ebx
	sar	eax, 2
	sub	ebx, 4
	mov	[ebx], eax
	ret

FUNC fth_w_Top
	mov	eax, ebx
	sub	ebx, 4
	mov	[ebx], eax
	ret

FUNC fth_w_StkSetTop
	mov	ebx, [ebx]
	ret

FUNC fth_w_StkDiff
	mov	eax, [ebx]
	sub	eax, ebx
	sub	eax, 4
	shr	eax, 2
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- return stack */

/* Each returns through its continuation pushed back, keeping calls and returns paired
   for return prediction. */
FUNC fth_w_ToR
	pop	ecx
	push	dword ptr [ebx]
	add	ebx, 4
	push	ecx
	ret

FUNC fth_w_RFrom
	pop	ecx
	pop	eax
	sub	ebx, 4
	mov	[ebx], eax
	push	ecx
	ret

FUNC fth_w_RTop
	pop	ecx
	sub	ebx, 4
	mov	[ebx], esp
	push	ecx
	ret

/* ---------------------------------------------------------------- numbers */

FUNC fth_w_CELL
	sub	ebx, 4
	mov	dword ptr [ebx], 4
	ret

FUNC fth_w_mCELL
	sub	ebx, 4
	mov	dword ptr [ebx], -4
	ret

/* ---------------------------------------------------------------- fetch and store */

FUNC fth_w_CFetch
	mov	eax, [ebx]
	test	eax, eax
	jz	1f
	movzx	eax, byte ptr [eax]
1:	mov	[ebx], eax
	ret

FUNC fth_w_WFetch
	mov	eax, [ebx]
	test	eax, eax
	jz	1f
	movzx	eax, word ptr [eax]
1:	mov	[ebx], eax
	ret

/* a -> d: the cell at a+4 beneath the cell at a */
FUNC fth_w_LFetch
	mov	eax, [ebx]
	xor	ecx, ecx
	xor	edx, edx
	test	eax, eax
	jz	1f
	mov	ecx, [eax + 4]
	mov	edx, [eax]
1:	mov	[ebx], ecx
	sub	ebx, 4
	mov	[ebx], edx
	ret

.Lnull_raise:
	mov	eax, FTH_E_NULL
	xor	edx, edx
	jmp	fthRaise

FUNC fth_w_W08Store
	mov	edx, [ebx]
	cmp	edx, 0x10000
	jbe	.Lnull_raise
	mov	eax, [ebx + 4]
	mov	[edx], al
	add	ebx, 8
	ret

FUNC fth_w_W16Store
	mov	edx, [ebx]
	cmp	edx, 0x10000
	jbe	.Lnull_raise
	mov	eax, [ebx + 4]
	mov	[edx], ax
	add	ebx, 8
	ret

FUNC fth_w_STRStore
	mov	edx, [ebx]
	mov	eax, [ebx + 4]
	mov	[edx], eax
	add	ebx, 8
	ret

/* hi lo a -> : lo at a, hi at a+4 */
FUNC fth_w_W64Store
	mov	edx, [ebx]
	mov	eax, [ebx + 4]
	mov	ecx, [ebx + 8]
	mov	[edx], eax
	mov	[edx + 4], ecx
	add	ebx, 12
	ret

CWORD fth_w_TFetch, jovTypedFetch
CWORD fth_w_EFetch, jovTypedFetchPair
CWORD fth_w_DynStore, jovTypedStore
CWORD_PLAIN fth_w_DYN_CALL, fthDynCallC

/* ---------------------------------------------------------------- mixed precision */

.Ldiv0_raise:
	mov	eax, FTH_E_DIV0
	xor	edx, edx
	jmp	fthRaise

/* Signed EDX:EAX / ECX (ECX not 0) without the divide fault: quotient in EAX,
   remainder in EDX (with the dividend's sign). A quotient beyond 32 bits raises
   division overflow, as the unsigned word does, before any cell is removed.
   ESI keeps the signs: bit 31 the quotient's, bit 0 the dividend's. */
.macro SDIV64
	mov	esi, edx
	xor	esi, ecx
	and	esi, 0x80000000
	test	edx, edx
	jns	1f
	neg	eax				/* |dividend| */
	adc	edx, 0
	neg	edx
	or	esi, 1
1:	test	ecx, ecx
	jns	2f
	neg	ecx
2:	cmp	edx, ecx
	jae	.Ldiv0_raise			/* |quotient| >= 2^32 */
	div	ecx
	test	esi, esi
	js	3f
	test	eax, eax
	js	.Ldiv0_raise			/* above the largest cell */
	jmp	4f
3:	neg	eax
	test	eax, eax
	jg	.Ldiv0_raise			/* below the most negative cell */
4:	test	esi, 1
	jz	5f
	neg	edx
5:
.endm

/* x y z -> q */
FUNC fth_w_StarSlash
	mov	ecx, [ebx]
	test	ecx, ecx
	jz	.Ldiv0_raise
	mov	eax, [ebx + 8]
	imul	dword ptr [ebx + 4]
	SDIV64
	add	ebx, 8
	mov	[ebx], eax
	ret

/* x y z -> r q */
FUNC fth_w_StarSlashMod
	mov	ecx, [ebx]
	test	ecx, ecx
	jz	.Ldiv0_raise
	mov	eax, [ebx + 8]
	imul	dword ptr [ebx + 4]
	SDIV64
	add	ebx, 4
	mov	[ebx + 4], edx
	mov	[ebx], eax
	ret

/* x y -> r q; the most negative cell by -1 wraps to itself with remainder 0 */
FUNC fth_w_SlashMod
	mov	ecx, [ebx]
	test	ecx, ecx
	jz	.Ldiv0_raise
	mov	eax, [ebx + 4]
	cmp	ecx, -1
	je	1f
	cdq
	idiv	ecx
	mov	[ebx + 4], edx
	mov	[ebx], eax
	ret
1:	neg	eax
	mov	dword ptr [ebx + 4], 0
	mov	[ebx], eax
	ret

/* x y -> lo hi */
FUNC fth_w_MStar
	mov	eax, [ebx + 4]
	imul	dword ptr [ebx]
	mov	[ebx + 4], eax
	mov	[ebx], edx
	ret

FUNC fth_w_UMStar
	mov	eax, [ebx + 4]
	mul	dword ptr [ebx]
	mov	[ebx + 4], eax
	mov	[ebx], edx
	ret

/* x y z -> r q, unsigned */
FUNC fth_w_UStarSlashMod
	mov	ecx, [ebx]
	mov	eax, [ebx + 8]
	mul	dword ptr [ebx + 4]
	cmp	edx, ecx
	jae	.Ldiv0_raise			/* also z = 0 */
	div	ecx
	add	ebx, 4
	mov	[ebx + 4], edx
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- vocabulary words */

FUNC fth_w_Execute
	mov	eax, [ebx]
	add	ebx, 4
	jmp	eax

FUNC fth_w_definitions
	GOT	eax
	mov	ecx, [eax + fth_order@GOTOFF]
	mov	[eax + fth_glob@GOTOFF + FG_CURRENT], ecx
	ret

FUNC fth_w_ROOT
	GOT	eax
	lea	eax, [eax + fth_voc_root@GOTOFF]
	jmp	fthVocFrontRt

FUNC fth_w_SYSTEM
	GOT	eax
	lea	eax, [eax + fth_voc_system@GOTOFF]
	jmp	fthVocFrontRt

FUNC fth_w_JOV
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]

CWORD_PLAIN fth_w_vocabulary, fthVocabulary
