/* Engine entries from C, the two C-call routines, raise, throw, leave, the function
   frame routines and the run-time routines that defined words call. */
#include "jov/fth/fth_asm.inc"

	.bss
	.balign	4
	.globl	fth_leave
	.hidden	fth_leave
fth_leave:	.long	0		/* leave target: exit of the innermost entry */
	.globl	fth_mark
	.hidden	fth_mark
fth_mark:	.long	0		/* ESP of the innermost entry */

	.text

/* Saves the input-source block on the machine stack: the link to the previously
   saved block, then the nine words. EDX = &fth_glob. */
.macro PUSH_IN
	push	dword ptr [edx + FG_IN + 32]
	push	dword ptr [edx + FG_IN + 28]
	push	dword ptr [edx + FG_IN + 24]
	push	dword ptr [edx + FG_IN + 20]
	push	dword ptr [edx + FG_IN + 16]
	push	dword ptr [edx + FG_IN + 12]
	push	dword ptr [edx + FG_IN + 8]
	push	dword ptr [edx + FG_IN + 4]
	push	dword ptr [edx + FG_IN]
	push	dword ptr [edx + FG_IN_CHAIN]
	mov	[edx + FG_IN_CHAIN], esp
.endm

.macro POP_IN
	pop	dword ptr [edx + FG_IN_CHAIN]
	pop	dword ptr [edx + FG_IN]
	pop	dword ptr [edx + FG_IN + 4]
	pop	dword ptr [edx + FG_IN + 8]
	pop	dword ptr [edx + FG_IN + 12]
	pop	dword ptr [edx + FG_IN + 16]
	pop	dword ptr [edx + FG_IN + 20]
	pop	dword ptr [edx + FG_IN + 24]
	pop	dword ptr [edx + FG_IN + 28]
	pop	dword ptr [edx + FG_IN + 32]
.endm

.macro SAVE_REGS g
	mov	[\g + FG_SP], ebx
	mov	[\g + FG_HERE], edi
	mov	[\g + FG_FP], ebp
.endm

.macro LOAD_REGS g
	mov	ebx, [\g + FG_SP]
	mov	edi, [\g + FG_HERE]
	mov	ebp, [\g + FG_FP]
.endm

/* Entries nest: each keeps the outer entry's mark and leave target, the running task's
   run base, try-frame chain and the thunk field, and the flags on the machine stack,
   installs its own leave target and marks the engine running. A throw never reaches
   a try frame of an outer entry: the task's chain starts empty in each entry.
   Leaves ECX = GOT, EDX = &fth_glob. */
.macro OUTER_SAVE leave
	GOT	ecx
	lea	edx, [ecx + fth_glob@GOTOFF]
	push	dword ptr [ecx + fth_mark@GOTOFF]
	push	dword ptr [ecx + fth_leave@GOTOFF]
	mov	eax, [edx + FG_CURR_TASK]
	push	eax
	push	dword ptr [eax + TSK_RUN_BASE]
	push	dword ptr [eax + TSK_TRY]
	mov	dword ptr [eax + TSK_TRY], 0
	push	dword ptr [edx + FG_THUNK_SP]
	push	dword ptr [edx + FG_FLAGS]
	lea	eax, [ecx + \leave@GOTOFF]
	mov	[ecx + fth_leave@GOTOFF], eax
	and	dword ptr [edx + FG_FLAGS], ~FTH_F_KEEP_IN
	or	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
.endm

/* Gives the outer entry its state back (running and keep-input flags from its saved
   flags), pops the callee-saved registers and returns the last error. The try frames
   of whatever task runs now lay below the mark and are gone; a suspended task keeps
   its own in its image. ECX = GOT, EDX = &fth_glob. */
.macro OUTER_RESTORE
	pop	eax
	and	eax, FTH_F_RUNNING | FTH_F_KEEP_IN
	mov	esi, [edx + FG_FLAGS]
	and	esi, ~(FTH_F_RUNNING | FTH_F_KEEP_IN)
	or	esi, eax
	mov	[edx + FG_FLAGS], esi
	pop	dword ptr [edx + FG_THUNK_SP]
	mov	eax, [edx + FG_CURR_TASK]
	mov	dword ptr [eax + TSK_TRY], 0
	pop	esi
	pop	edi
	pop	eax
	mov	[eax + TSK_TRY], esi
	mov	[eax + TSK_RUN_BASE], edi
	pop	dword ptr [ecx + fth_leave@GOTOFF]
	pop	dword ptr [ecx + fth_mark@GOTOFF]
	mov	eax, [edx + FG_LAST_ERR]
	pop	edi
	pop	esi
	pop	ebx
	pop	ebp
	ret
.endm

/* ---------------------------------------------------------------- entries */

/* int fthInterpret(const char *text): text -1 goes on with the current input. */
EXPORT fthInterpret
	xor	eax, eax
	mov	edx, [esp + 4]
	xor	ecx, ecx
	jmp	.Lentry

/* int fthTskRun(uint32_t code): runs a code address in the current task, or resumes
   the task when it holds a machine-stack image. */
EXPORT fthTskRun
	mov	eax, [esp + 4]
	xor	edx, edx
	xor	ecx, ecx
	jmp	.Lentry

/* A call of code from C outside any entry: run in the current task like a fresh run,
   but an image the task holds stays where it is, and so do its owner and flags. */
.LcallRun:
	mov	eax, [esp + 4]
	xor	edx, edx
	mov	ecx, 1
.Lentry:
	push	ebp
	push	ebx
	push	esi
	push	edi
	mov	esi, eax			/* code */
	mov	ebp, edx			/* text */
	mov	edi, ecx			/* 1: a call */
	OUTER_SAVE .Lentry_exit
	test	dword ptr [edx + FG_FLAGS], FTH_F_NO_SWAP
	jnz	2f
	cmp	ebp, -1
	jne	1f
	or	dword ptr [edx + FG_FLAGS], FTH_F_KEEP_IN
	jmp	2f
1:	PUSH_IN
2:	mov	[ecx + fth_mark@GOTOFF], esp
	mov	dword ptr [edx + FG_LAST_ERR], 0
	mov	eax, [edx + FG_CURR_TASK]
	mov	[eax + TSK_RUN_BASE], esp
	test	edi, edi
	jnz	7f
	cmp	dword ptr [eax + TSK_IMG_LEN], 0
	jne	.Lentry_resume
	and	dword ptr [eax + TSK_FLAGS], ~TSK_F_TERMINATED
	mov	dword ptr [eax + TSK_OWNER], 0
7:	and	dword ptr [edx + FG_FLAGS], ~FTH_F_END_IN
	test	esi, esi
	jz	3f
	/* code: executed with the data stack as it is */
	LOAD_REGS edx
	cld
	call	esi
	jmp	.Lentry_done
3:	test	ebp, ebp
	jz	5f
	test	dword ptr [edx + FG_FLAGS], FTH_F_KEEP_IN
	jnz	4f
	mov	[edx + FG_IN_BUF], ebp
	mov	dword ptr [edx + FG_IN_LEN], 0x7FFFFFFF
	mov	dword ptr [edx + FG_IN_POS], 0
4:	cld
	CCALL	fthOuter
	CCALL	fthStackCheck
	GLOB	edx
	LOAD_REGS edx
	jmp	.Lentry_done
5:	mov	dword ptr [edx + FG_LAST_ERR], FTH_R_NOTHING
	LOAD_REGS edx
/* A run that ends leaves through the exit of the innermost entry: a run resumed from
   its image ends here too, under whichever entry resumed it. */
.Lentry_done:
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]
.Lentry_resume:
	LOAD_REGS edx
	cld
	jmp	fthImgRestore
.Lentry_exit:
	GOT	ecx
	lea	edx, [ecx + fth_glob@GOTOFF]
	SAVE_REGS edx
	mov	esp, [ecx + fth_mark@GOTOFF]
	test	dword ptr [edx + FG_FLAGS], FTH_F_NO_SWAP | FTH_F_KEEP_IN
	jnz	6f
	POP_IN
6:
	OUTER_RESTORE

/* int fthEvaluate(const char *text): re-entrant, each word executed or compiled by STATE. */
EXPORT fthEvaluate
	push	ebp
	push	ebx
	push	esi
	push	edi
	mov	ebp, [esp + 20]
	OUTER_SAVE .Leval_exit
	PUSH_IN
	mov	[ecx + fth_mark@GOTOFF], esp
	mov	dword ptr [edx + FG_LAST_ERR], 0
	and	dword ptr [edx + FG_FLAGS], ~FTH_F_END_IN
	mov	[edx + FG_IN_BUF], ebp
	mov	dword ptr [edx + FG_IN_LEN], 0x7FFFFFFF
	mov	dword ptr [edx + FG_IN_POS], 0
	mov	eax, [edx + FG_CURR_TASK]
	cmp	dword ptr [eax + TSK_IMG_LEN], 0
	jne	1f
	mov	[eax + TSK_RUN_BASE], esp
1:	cld
	CCALL	fthOuter
	CCALL	fthStackCheck
	GLOB	edx
	LOAD_REGS edx
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]
.Leval_exit:
	GOT	ecx
	lea	edx, [ecx + fth_glob@GOTOFF]
	SAVE_REGS edx
	mov	esp, [ecx + fth_mark@GOTOFF]
	POP_IN
	OUTER_RESTORE

/* uint32_t fthExecCode(uint32_t code): calls code with the engine registers loaded;
   returns EAX as the code left it. Outside any entry the code runs as a call from C
   (result: the last error), so that an error has an exit to leave through. */
EXPORT fthExecCode
	GLOB	edx
	test	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
	jz	.LcallRun
	mov	eax, [esp + 4]
	push	ebp
	push	ebx
	push	esi
	push	edi
	LOAD_REGS edx
	cld
	call	eax
	GLOB	ecx
	SAVE_REGS ecx
	pop	edi
	pop	esi
	pop	ebx
	pop	ebp
	ret

/* ---------------------------------------------------------------- calls of C */

/* Call C with check: EAX, ECX are the two arguments, the C function's displacement
   lies after the call. Registers go to the state record and come back from it; a
   non-zero last error left by the function is raised. */
FUNC fthCallC
	GLOB	edx
	mov	dword ptr [edx + FG_LAST_ERR], 0
	SAVE_REGS edx
	mov	esi, [esp]
	add	esi, [esi]
	mov	ebx, esp
	and	esp, -16
	sub	esp, 8
	push	ecx
	push	eax
	call	esi
	mov	esp, ebx
	GLOB	ecx
	LOAD_REGS ecx
	add	dword ptr [esp], 4
	mov	esi, [ecx + FG_LAST_ERR]
	test	esi, esi
	jnz	1f
	ret
1:	mov	eax, esi
	mov	edx, [ecx + FG_ERR_ARG]
	jmp	fthRaise

/* Call C plain: ECX is the first argument; no error test. */
FUNC fthCallCPlain
	GLOB	edx
	SAVE_REGS edx
	mov	esi, [esp]
	add	esi, [esi]
	mov	ebx, esp
	and	esp, -16
	sub	esp, 12
	push	ecx
	call	esi
	mov	esp, ebx
	GLOB	ecx
	LOAD_REGS ecx
	add	dword ptr [esp], 4
	ret

/* ---------------------------------------------------------------- errors */

/* Raise: EAX = code, EDX = argument (a name address, a value or 0). */
FUNC fthRaise
	mov	ecx, edx
	GLOB	edx
	mov	[edx + FG_LAST_ERR], eax
	mov	dword ptr [edx + FG_EXC_TYPE], 0
	mov	[edx + FG_EXC_VALUE], eax
	mov	[edx + FG_ERR_ARG], ecx
	SAVE_REGS edx
	GOT	eax
	mov	eax, [eax + fth_rt@GOTOFF + RT_EXC_TYPE_CHK]	/* excTypeChk */
	test	eax, eax
	jz	1f
	CCALL	eax
	GLOB	edx
	LOAD_REGS edx
1:	xor	eax, eax

/* Throw: EAX bit 0 = hand over the extra value too. Unwinds to the innermost
   try frame of the current task, else reports and leaves. */
FUNC fthThrow
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	mov	esi, [ecx + TSK_TRY]
	test	esi, esi
	jnz	2f
	/* uncaught: unless the report ends the program, the entry is left with the value
	   as its result (an engine error's value is its code) */
	cmp	dword ptr [edx + FG_LAST_ERR], 0
	jne	1f
	mov	eax, [edx + FG_EXC_VALUE]
	mov	[edx + FG_LAST_ERR], eax
1:	SAVE_REGS edx
	GOT	eax
	mov	eax, [eax + fth_rt@GOTOFF + RT_EXC_UNCAUGHT]	/* excUncaught */
	test	eax, eax
	jz	fthLeave
	mov	esi, esp
	and	esp, -16
	sub	esp, 8
	push	dword ptr [edx + FG_EXC_VALUE]
	push	dword ptr [edx + FG_EXC_TYPE]
	call	eax
	mov	esp, esi
	jmp	fthLeave
2:	mov	edi, eax
	mov	ebp, esp			/* frames below the handler's are dropped */
	and	esp, -16
	call	fthUnwound
	mov	esp, ebp
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	and	dword ptr [ecx + TSK_FLAGS], ~TSK_F_C_SUSPENDED
	mov	esi, [ecx + TSK_TRY]
	/* thunk calls below the handler's frame are over: unchain them */
	mov	eax, [esi]
	add	eax, esi
	mov	ebp, [edx + FG_THUNK_SP]
	jmp	6f
5:	mov	ebp, [ebp]
6:	test	ebp, ebp
	jz	7f
	cmp	ebp, eax
	jb	5b
7:	mov	[edx + FG_THUNK_SP], ebp
	mov	dword ptr [edx + FG_LAST_ERR], 0	/* the handler takes the error over */
	mov	eax, [esi + 4]
	test	eax, eax
	jz	3f
	add	eax, esi
3:	mov	[ecx + TSK_TRY], eax
	mov	ebp, [esi + 8]
	add	ebp, esi
	mov	eax, [esi + 12]
	mov	[ecx + TSK_NEST], al
	mov	eax, [esi + 16]
	mov	[ecx + TSK_FUNC], eax
	mov	eax, [esi + 20]
	mov	[ecx + TSK_TMPS], eax
	mov	ebx, [esi + 24]
	test	edi, 1
	jz	4f
	mov	eax, [edx + FG_EXC_EXTRA]
	sub	ebx, 4
	mov	[ebx], eax
4:	mov	eax, [edx + FG_EXC_VALUE]
	sub	ebx, 4
	mov	[ebx], eax
	mov	edi, [edx + FG_HERE]
	mov	eax, [esi + 28]
	mov	ecx, [esi]
	lea	esp, [esi + ecx]
	cld
	jmp	eax

/* Leave: drop the engine frames, reset (keeping the last error) and out through the
   innermost entry's exit. The frames are dropped down to the entry's own mark, which is
   the run's base except when an evaluation runs while the task holds an image: then
   the recorded base belongs to the suspended run and may lie anywhere. */
FUNC fthLeave
	and	esp, -16			/* still below every frame being dropped */
	call	fthUnwound
	GOT	edx
	mov	esp, [edx + fth_mark@GOTOFF]
	lea	edx, [edx + fth_glob@GOTOFF]
	push	dword ptr [edx + FG_LAST_ERR]
	push	dword ptr [edx + FG_ERR_ARG]
	CCALL	fthResetState
	GLOB	edx
	pop	dword ptr [edx + FG_ERR_ARG]
	pop	dword ptr [edx + FG_LAST_ERR]
	LOAD_REGS edx
	cld
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]

/* void fthRaiseC(int code, uint32_t arg): raise from C. Inside an entry it does not
   return; outside one it records the error and returns. */
FUNC fthRaiseC
	GLOB	edx
	mov	eax, [esp + 4]
	mov	ecx, [esp + 8]
	test	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
	jz	1f
	LOAD_REGS edx
	mov	edx, ecx
	jmp	fthRaise
1:	mov	[edx + FG_LAST_ERR], eax
	mov	[edx + FG_EXC_VALUE], eax
	mov	[edx + FG_ERR_ARG], ecx
	ret

/* ---------------------------------------------------------------- function frames */

/* The entry routines end with a return to their continuation instead of a jump, so
   that every call is matched by a return and return prediction stays in step. */

/* Function entry, simple: EAX = function descriptor; no arguments, no locals. */
FUNC fthFrameEnter0
	pop	edx				/* continuation in the function */
	GOT	ecx
	mov	ecx, [ecx + fth_glob@GOTOFF + FG_CURR_TASK]
	push	dword ptr [ecx + TSK_TMPS]	/* word 4 */
	push	dword ptr [ecx + TSK_FUNC]	/* word 3 */
	movzx	esi, byte ptr [ecx + TSK_NEST]
	push	esi				/* word 2 */
	sub	ebp, esp
	add	ebp, 4
	push	ebp				/* word 1: caller's EBP - its own address */
	push	20				/* word 0: frame size */
	mov	[ecx + TSK_FUNC], eax
	xor	eax, eax
	mov	[ecx + TSK_TMPS], eax
	mov	[ecx + TSK_NEST], al
	lea	ebp, [esp + 16]
	push	edx
	ret

/* Function entry: ECX locals, ESI arguments, the descriptor word after the call.
   Builds locals, arguments (the top cell lowest) and the 5-word frame under the
   function's return address; EBP := the lowest argument or local. */
FUNC fthFrameEnter
	pop	edx				/* the descriptor word; the continuation follows it */
	lea	eax, [ecx * 4 + 20]
	lea	eax, [eax + esi * 4]		/* frame size */
	test	ecx, ecx
	jz	2f
1:	push	0
	dec	ecx
	jnz	1b
2:	test	esi, esi
	jz	4f
	lea	ecx, [esi * 4 - 4]
3:	push	dword ptr [ebx + ecx]
	sub	ecx, 4
	jns	3b
	lea	ebx, [ebx + esi * 4]
4:	lea	esi, [esp - 4]			/* no arguments or locals: EBP := frame word 4 */
	cmp	eax, 20
	je	5f
	mov	esi, esp
5:	GOT	ecx
	mov	ecx, [ecx + fth_glob@GOTOFF + FG_CURR_TASK]
	push	dword ptr [ecx + TSK_TMPS]	/* word 4 */
	push	dword ptr [ecx + TSK_FUNC]	/* word 3 */
	push	dword ptr [ecx + TSK_NEST]
	and	dword ptr [esp], 0xFF		/* word 2 */
	sub	ebp, esp
	add	ebp, 4
	push	ebp				/* word 1 */
	push	eax				/* word 0 */
	mov	eax, [edx]
	mov	[ecx + TSK_FUNC], eax
	xor	eax, eax
	mov	[ecx + TSK_TMPS], eax
	mov	[ecx + TSK_NEST], al
	mov	ebp, esi
	add	edx, 4
	push	edx
	ret

/* Function exit: jumped to at the end of every colon definition. The run time frees
   the function's temporaries only when it made some. */
FUNC fthFncExit
	GOT	ecx
	mov	ecx, [ecx + fth_glob@GOTOFF + FG_CURR_TASK]
	cmp	dword ptr [ecx + TSK_TMPS], 0
	jne	.Lexit_tmps
.Lexit_blocks:
	movsx	eax, byte ptr [ecx + TSK_NEST]
	test	eax, eax
	jg	.Lexit_drop
.Lexit_frame:
	mov	eax, [esp + 16]
	mov	[ecx + TSK_TMPS], eax
	mov	eax, [esp + 12]
	mov	[ecx + TSK_FUNC], eax
	mov	eax, [esp + 8]
	mov	[ecx + TSK_NEST], al
	lea	ebp, [esp + 4]
	add	ebp, [esp + 4]
	add	esp, [esp]
	ret
.Lexit_drop:					/* open block frames */
	add	esp, [esp]
	dec	eax
	jnz	.Lexit_drop
	jmp	.Lexit_frame
.Lexit_tmps:
	GOT	eax
	mov	eax, [eax + fth_rt@GOTOFF + RT_TMP_FREE_ALL]
	test	eax, eax
	jz	.Lexit_blocks
	GLOB	edx
	SAVE_REGS edx
	CCALL	eax
	GLOB	edx
	LOAD_REGS edx
	mov	ecx, [edx + FG_CURR_TASK]
	jmp	.Lexit_blocks

/* ---------------------------------------------------------------- word run-time routines */

/* Each is entered by the call that starts a word's code; the return address is the
   address of the word's inline data, and the routine returns to the word's caller. */
FUNC fthConstRt
	pop	eax
	mov	eax, [eax]
	sub	ebx, 4
	mov	[ebx], eax
	ret

FUNC fthVarRt
	pop	eax
	sub	ebx, 4
	mov	[ebx], eax
	ret

FUNC fthTypeRt
	pop	eax
	mov	eax, [eax]
	and	eax, 0x7FFFFFFC
	sub	ebx, 4
	mov	[ebx], eax
	ret

/* Vocabulary word: the record's address follows the call. */
FUNC fthVocRt
	pop	eax
	mov	eax, [eax]
	jmp	fthVocFrontRt

/* Puts the vocabulary record in EAX first in the search order. */
FUNC fthVocFrontRt
	mov	ecx, eax
	call	fthCallCPlain
	.long	fthVocFront - .
	ret

/* Forward placeholder not yet defined: the address of its name follows the call. */
FUNC fthForwRt
	pop	eax
	mov	edx, [eax]
	mov	eax, FTH_E_FORWARD
	jmp	fthRaise

/* Code of C words (kinds 0x7f, 0x80): the C function's address follows the call; it
   works on the saved data stack; a last error it leaves is raised. */
FUNC fthCWordRt
	pop	eax
	mov	eax, [eax]
	GLOB	edx
	mov	dword ptr [edx + FG_LAST_ERR], 0
	SAVE_REGS edx
	CCALL	eax
	GLOB	ecx
	LOAD_REGS ecx
	mov	eax, [ecx + FG_LAST_ERR]
	test	eax, eax
	jnz	1f
	ret
1:	mov	edx, [ecx + FG_ERR_ARG]
	jmp	fthRaise
