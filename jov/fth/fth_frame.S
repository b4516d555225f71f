/* Block frames, try frames and the exception words: the routines the compiler calls
   inside a function, $THROW, $RAISE, $EXCEPT and the throw from C. Every link kept on
   the machine stack is a distance, so that a task's image may move. */
#include "jov/fth/fth_asm.inc"

/* ECX := the current task (uses ECX only). */
.macro CURR_TASK
	GOT	ecx
	mov	ecx, [ecx + fth_glob@GOTOFF + FG_CURR_TASK]
.endm

/* ---------------------------------------------------------------- block frames */

/* Block entry: AL = block level, ECX = locals, ESI = arguments. When the level is
   above the nesting byte the byte counts one more block and a frame is built: ECX zero
   cells, the ESI top cells of the data stack (the top one lowest, dropped from the
   data stack), then the frame size in bytes. */
FUNC fthBlkEnter
	push	ecx
	CURR_TASK
	movsx	edx, byte ptr [ecx + TSK_NEST]
	test	edx, edx
	jns	1f
	xor	edx, edx
1:	movzx	eax, al
	cmp	eax, edx
	jg	2f
	pop	ecx
	ret
2:	inc	edx
	mov	[ecx + TSK_NEST], dl
	pop	ecx
	pop	edx				/* continuation */
	lea	eax, [ecx + esi + 1]
	shl	eax, 2				/* frame size with its size word */
	test	ecx, ecx
	jz	4f
3:	push	0
	dec	ecx
	jnz	3b
4:	test	esi, esi
	jz	6f
	lea	ecx, [esi * 4 - 4]
5:	push	dword ptr [ebx + ecx]
	sub	ecx, 4
	jns	5b
	lea	ebx, [ebx + esi * 4]
6:	push	eax
	push	edx
	ret

/* Block exit: drops one block frame; a nesting byte at or below 0 becomes 0. */
FUNC fthBlkExit
	CURR_TASK
	movsx	eax, byte ptr [ecx + TSK_NEST]
	test	eax, eax
	jg	1f
	mov	byte ptr [ecx + TSK_NEST], 0
	ret
1:	dec	eax
	mov	[ecx + TSK_NEST], al
	pop	edx
	add	esp, [esp]
	push	edx
	ret

/* Blocks exit to a level: EAX = level; drops block frames while the nesting byte is
   above it, at most down to 0. */
FUNC fthBlkExitTo
	test	eax, eax
	jns	.Lblk_to
	xor	eax, eax
	jmp	.Lblk_to

/* Drop blocks: drops every open block frame. */
FUNC fthBlkDropAll
	xor	eax, eax
.Lblk_to:
	pop	edx
	CURR_TASK
	movsx	esi, byte ptr [ecx + TSK_NEST]
	test	esi, esi
	jg	2f
	xor	esi, esi
	jmp	3f
1:	add	esp, [esp]
	dec	esi
2:	cmp	esi, eax
	jg	1b
3:	mov	eax, esi
	mov	[ecx + TSK_NEST], al
	push	edx
	ret

/* ---------------------------------------------------------------- try frames */

/* Try: EAX = the handler's address (0: no frame). Pushes the 8-word frame and makes it
   the task's innermost. */
FUNC fthTry
	test	eax, eax
	jz	2f
	pop	edx				/* continuation */
	CURR_TASK
	push	eax				/* 7 handler */
	push	ebx				/* 6 data-stack pointer */
	push	dword ptr [ecx + TSK_TMPS]	/* 5 temporaries list */
	push	dword ptr [ecx + TSK_FUNC]	/* 4 function being run */
	movzx	esi, byte ptr [ecx + TSK_NEST]
	push	esi				/* 3 nesting byte */
	push	ebp				/* 2 EBP - frame */
	push	dword ptr [ecx + TSK_TRY]	/* 1 previous frame - frame, 0 none */
	push	32				/* 0 ESP before the frame - frame */
	sub	[esp + 8], esp
	mov	eax, [esp + 4]
	test	eax, eax
	jz	1f
	sub	eax, esp
	mov	[esp + 4], eax
1:	mov	[ecx + TSK_TRY], esp
	push	edx
2:	ret

/* End try: EAX = continuation or 0 (after the call). Drops the innermost try frame. */
FUNC fthTryEnd
	pop	edx
	test	eax, eax
	jnz	1f
	mov	eax, edx
1:	CURR_TASK
	mov	esi, [ecx + TSK_TRY]
	test	esi, esi
	jz	3f
	mov	edx, [esi + 4]
	test	edx, edx
	jz	2f
	add	edx, esi
2:	mov	[ecx + TSK_TRY], edx
	mov	edx, [esi]
	lea	esp, [esi + edx]
3:	jmp	eax

/* Drop top try frames: while the innermost try frame lies right above the return
   address, it is dropped. */
FUNC fthFrameRelease
	pop	edx
	CURR_TASK
1:	mov	esi, [ecx + TSK_TRY]
	cmp	esi, esp
	jne	3f
	mov	eax, [esi + 4]
	test	eax, eax
	jz	2f
	add	eax, esi
2:	mov	[ecx + TSK_TRY], eax
	add	esp, [esi]
	jmp	1b
3:	push	edx
	ret

/* ---------------------------------------------------------------- exception words */

/* ( value type -- ) $THROW and $RAISE: type -1 rethrows the current exception with
   its value and extra value; otherwise a type that carries a value takes one more
   cell as the extra value. */
FUNC fth_w_THROW
	GLOB	edx
	mov	eax, [ebx]
	mov	ecx, [ebx + 4]
	add	ebx, 8
	cmp	eax, -1
	je	1f
	mov	[edx + FG_EXC_TYPE], eax
	mov	[edx + FG_EXC_VALUE], ecx
1:	push	eax
	call	fthCallCPlain
	.long	fthExcTypeChkC - .
	pop	ecx
	test	eax, eax
	jz	3f
	cmp	ecx, -1
	je	2f
	GLOB	edx
	mov	ecx, [ebx]
	add	ebx, 4
	mov	[edx + FG_EXC_EXTRA], ecx
2:	mov	eax, 1
	jmp	fthThrow
3:	xor	eax, eax
	jmp	fthThrow

/* ( x -- ) $EXCEPT: drops the value a throw handed over, and the extra value. */
FUNC fth_w_EXCEPT
	add	ebx, 4
	call	fthCallCPlain
	.long	fthExcTypeChkC - .
	test	eax, eax
	jz	1f
	add	ebx, 4
1:	ret

/* void fthThrowC(uint32_t type, uint32_t value): throw without an extra value from C
   running below engine code; outside engine code only the exception is recorded. */
EXPORT fthThrowC
	GLOB	edx
	mov	eax, [esp + 4]
	mov	ecx, [esp + 8]
	cmp	eax, -1
	je	1f
	mov	[edx + FG_EXC_TYPE], eax
	mov	[edx + FG_EXC_VALUE], ecx
1:	test	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
	jz	2f
	mov	ebx, [edx + FG_SP]
	mov	edi, [edx + FG_HERE]
	mov	ebp, [edx + FG_FP]
	cld
	xor	eax, eax
	jmp	fthThrow
2:	ret
