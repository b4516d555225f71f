/* Task switching: machine-stack images of suspended tasks, the switch from task to
   task, the task words and the C entries that suspend or abort the current task. */
#include "jov/fth/fth_asm.inc"

/* Calls the fth_rt hook at slot with the arguments EAX, ECX on an aligned stack; its
   result in EAX. Uses ESI. */
.macro HOOK2 slot
	GOT	esi
	mov	esi, [esi + fth_rt@GOTOFF + \slot]
	push	ebp
	mov	ebp, esp
	and	esp, -16
	sub	esp, 8
	push	ecx
	push	eax
	call	esi
	mov	esp, ebp
	pop	ebp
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

/* A suspension point, [ESP] being where the task resumes: the image carries the task's
   try-frame chain and the thunk field above that address, then the image is saved and
   the task's chain emptied. Keeps EAX, ECX; leaves EDX = &fth_glob. */
.macro SUSP_SAVE
	GLOB	edx
	mov	esi, [edx + FG_CURR_TASK]
	push	dword ptr [esi + TSK_TRY]
	push	dword ptr [edx + FG_THUNK_SP]
	mov	esi, esp
	call	fthImgSave
	mov	esi, [edx + FG_CURR_TASK]
	mov	dword ptr [esi + TSK_TRY], 0
	SAVE_REGS edx
	push	eax
	push	ecx
	mov	esi, esp			/* the frames below are left as they are */
	and	esp, -16
	call	fthUnwound
	mov	esp, esi
	pop	ecx
	pop	eax
	GLOB	edx
.endm

/* Clears a task: no image, empty data stack, terminated; ECX := its empty position. */
.macro TSK_CLEAR reg
	mov	dword ptr [\reg + TSK_IMG_LEN], 0
	mov	ecx, [\reg + TSK_DS_TOP]
	mov	[\reg + TSK_SAVED_SP], ecx
	or	dword ptr [\reg + TSK_FLAGS], TSK_F_TERMINATED
.endm

/* ---------------------------------------------------------------- images */

/* Saves the current task's image from ESI up to the base of its run and makes EBP
   relative to ESI (in the state record too). An empty or negative span saves nothing;
   one longer than the image size raises -102 and the task stays as it was. Keeps EAX,
   ECX; EDX = &fth_glob on return. */
FUNC fthImgSave
	push	eax
	push	ecx
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	mov	eax, [ecx + TSK_RUN_BASE]
	sub	eax, esi
	jle	2f
	cmp	eax, [edx + FG_RS_SIZE]
	ja	3f
	mov	[ecx + TSK_IMG_BASE], esi
	mov	[ecx + TSK_IMG_LEN], eax
	sub	ebp, esi
	mov	[edx + FG_FP], ebp
	push	edi
	push	esi
	mov	edi, [ecx + TSK_STK_BLK]
	mov	ecx, eax
	shr	ecx, 2
	rep movsd
	pop	esi
	pop	edi
1:	pop	ecx
	pop	eax
	ret
2:	mov	dword ptr [ecx + TSK_IMG_LEN], 0
	jmp	1b
3:	mov	eax, FTH_E_TSK_STK
	xor	edx, edx
	jmp	fthRaise

/* Restores the current task's image and returns into the code that suspended it. The
   image goes back where it was taken, or with flag 0x20000000 just below the current
   ESP. An image that would reach above the innermost entry's mark (into the frames of
   the entry and its caller) stays saved and the entry is left with -102. */
FUNC fthImgRestore
	GOT	ebx
	lea	edx, [ebx + fth_glob@GOTOFF]
	mov	ecx, [edx + FG_CURR_TASK]
	mov	eax, [ecx + TSK_IMG_LEN]
	xor	ebp, ebp			/* relocation distance */
	test	dword ptr [ecx + TSK_FLAGS], TSK_F_RESTORE_NEW
	jnz	2f
	mov	esi, [ecx + TSK_IMG_BASE]
	lea	edi, [esi + eax]
	cmp	edi, [ebx + fth_mark@GOTOFF]
	ja	5f
	mov	[ecx + TSK_RUN_BASE], edi
	jmp	3f
2:	and	dword ptr [ecx + TSK_FLAGS], ~TSK_F_RESTORE_NEW
	mov	[ecx + TSK_RUN_BASE], esp
	mov	esi, esp
	sub	esi, eax
	mov	ebp, esi
	sub	ebp, [ecx + TSK_IMG_BASE]
	mov	[ecx + TSK_IMG_BASE], esi
3:	mov	esp, esi
	mov	edi, esi
	mov	esi, [ecx + TSK_STK_BLK]
	mov	ecx, eax
	shr	ecx, 2
	rep movsd
	mov	ecx, [edx + FG_CURR_TASK]
	mov	dword ptr [ecx + TSK_IMG_LEN], 0
	mov	esi, esp
	and	esp, -16
	sub	esp, 4
	push	ebp
	push	eax
	push	esi
	call	fthImgRestored
	mov	esp, esi
	GLOB	edx
	LOAD_REGS edx
	add	ebp, esp
	mov	ecx, [edx + FG_CURR_TASK]
	pop	dword ptr [edx + FG_THUNK_SP]
	pop	dword ptr [ecx + TSK_TRY]
	ret
5:	mov	dword ptr [edx + FG_LAST_ERR], FTH_E_TSK_STK
	mov	eax, [ebx + fth_leave@GOTOFF]
	LOAD_REGS edx
	jmp	eax

/* ---------------------------------------------------------------- switch */

/* Switches from the current task to EAX (a task, 0 a fresh temporary task given the
   code, -1 the scheduler's choice) with start code ECX; [ESP] is where the current task
   resumes. Without the run time's switch nothing happens. */
FUNC fthTskSwitchTo
	GOT	edx
	cmp	dword ptr [edx + fth_rt@GOTOFF + RT_TSK_SWITCH], 0
	jne	1f
	ret
1:	SUSP_SAVE
	HOOK2	RT_TSK_SWITCH
.Lswitch_in:
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	cmp	dword ptr [ecx + TSK_IMG_LEN], 0
	jne	fthImgRestore
	/* a fresh start just below the switching task's frames */
	and	dword ptr [ecx + TSK_FLAGS], ~TSK_F_TERMINATED
	mov	[ecx + TSK_RUN_BASE], esp
	mov	dword ptr [ecx + TSK_TRY], 0
	mov	dword ptr [edx + FG_THUNK_SP], 0
	LOAD_REGS edx
	mov	eax, [ecx + TSK_START]
	test	eax, eax
	jz	fthTskEnd			/* nothing to run: ended at once */
	cld
	call	eax

/* The task-end routine: the return address at the bottom of every task started by a
   switch. The task is terminated and control goes to its owner when the owner waits
   in an image; with no owner waiting the running entry is left. */
FUNC fthTskEnd
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	or	dword ptr [ecx + TSK_FLAGS], TSK_F_TERMINATED
	mov	esp, [ecx + TSK_RUN_BASE]
	SAVE_REGS edx
	mov	eax, [ecx + TSK_OWNER]
	test	eax, eax
	jz	2f
	cmp	dword ptr [eax + TSK_IMG_LEN], 0
	je	2f
	GOT	esi
	cmp	dword ptr [esi + fth_rt@GOTOFF + RT_TSK_SWITCH], 0
	je	2f
	mov	ecx, [eax + TSK_START]
	HOOK2	RT_TSK_SWITCH
	jmp	.Lswitch_in
2:	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]

/* ---------------------------------------------------------------- task words */

.Ltsk_null:
	mov	eax, FTH_E_NULL
	xor	edx, edx
	jmp	fthRaise

.macro CHK_TASK reg
	cmp	\reg, 0x10000
	jbe	.Ltsk_null
.endm

/* ( x -- task ) */
FUNC fth_w_TskNew
	mov	ecx, [ebx]
	call	fthCallCPlain
	.long	fthTskNewC - .
	mov	[ebx], eax
	ret

/* ( -- task ) */
FUNC fth_w_TskCurr
	GLOB	edx
	mov	eax, [edx + FG_CURR_TASK]
	sub	ebx, 4
	mov	[ebx], eax
	ret

/* ( task -- ), interpreting or running only: the running code keeps its locals frame
   and thunk field. */
FUNC fth_w_TskSet
	GLOB	edx
	cmp	dword ptr [edx + FG_STATE], 0
	jne	1f
	mov	ecx, [ebx]
	add	ebx, 4
	push	ebp
	push	dword ptr [edx + FG_THUNK_SP]
	call	fthCallCPlain
	.long	fthTskSetC - .
	GLOB	edx
	pop	dword ptr [edx + FG_THUNK_SP]
	pop	ebp
1:	ret

/* ( task -- info ) */
FUNC fth_w_TskInfo
	mov	ecx, [ebx]
	call	fthCallCPlain
	.long	fthTskInfoC - .
	mov	[ebx], eax
	ret

/* ( -- task ) */
FUNC fth_w_TskCurrOwner
	GLOB	edx
	mov	eax, [edx + FG_CURR_TASK]
	mov	eax, [eax + TSK_OWNER]
	sub	ebx, 4
	mov	[ebx], eax
	ret

/* ( owner task -- ) */
FUNC fth_w_TskSetOwner
	mov	eax, [ebx]
	CHK_TASK eax
	mov	ecx, [ebx + 4]
	add	ebx, 8
	mov	[eax + TSK_OWNER], ecx
	ret

/* ( task -- flag ) */
FUNC fth_w_TskSuspended
	mov	eax, [ebx]
	CHK_TASK eax
	xor	ecx, ecx
	cmp	dword ptr [eax + TSK_IMG_LEN], 0
	je	1f
	or	dword ptr [eax + TSK_FLAGS], TSK_F_SUSPENDED
	dec	ecx
1:	mov	[ebx], ecx
	ret

/* ( task -- flag ) */
FUNC fth_w_TskTerminated
	mov	eax, [ebx]
	CHK_TASK eax
	xor	ecx, ecx
	test	dword ptr [eax + TSK_FLAGS], TSK_F_TERMINATED
	jz	1f
	dec	ecx
1:	mov	[ebx], ecx
	ret

/* ( task -- ) */
FUNC fth_w_TskClear
	mov	eax, [ebx]
	add	ebx, 4
	cmp	eax, 0x10000
	jbe	1f
	TSK_CLEAR eax
1:	ret

/* ( -- ): clears the current task, empties its data stack and leaves the entry. */
FUNC fth_w_TskAbortCurr
	GLOB	edx
	mov	eax, [edx + FG_CURR_TASK]
	TSK_CLEAR eax
	mov	ebx, ecx
	mov	esi, esp
	and	esp, -16
	call	fthUnwound
	mov	esp, esi
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]

/* ( code task -- ): task 0 takes a fresh temporary task. */
FUNC fth_w_TskStart
	mov	eax, [ebx]
	mov	ecx, [ebx + 4]
	test	eax, eax
	jz	1f
	CHK_TASK eax
	mov	dword ptr [eax + TSK_IMG_LEN], 0
	mov	edx, [eax + TSK_DS_TOP]
	mov	[eax + TSK_SAVED_SP], edx
	mov	[eax + TSK_START], ecx
1:	add	ebx, 8
	jmp	fthTskSwitchTo

/* ( task -- ) TskExec and $EXEC_TSK: the task with its own start code. */
FUNC fth_w_TskExec
	mov	eax, [ebx]
	CHK_TASK eax
	add	ebx, 4
	mov	ecx, [eax + TSK_START]
	jmp	fthTskSwitchTo

/* ( level -- ): the first due task of a scheduler pass, if any. */
FUNC fth_w_EXEC_TSK_ALL
	mov	ecx, [ebx]
	add	ebx, 4
	call	fthCallCPlain
	.long	fthTskSchedFirstC - .
	test	eax, eax
	jz	1f
	cmp	eax, -2
	je	1f
	mov	ecx, [eax + TSK_START]
	jmp	fthTskSwitchTo
1:	ret

/* ( -- ) TskSuspend and $SUSP_TSK: to the owner, or the scheduler's choice while the
   scheduler mode says so; a task whose owner does not wait in an image is suspended
   as one without owner. */
FUNC fth_w_TskSuspend
	GLOB	edx
	mov	ecx, [edx + FG_CURR_TASK]
	mov	eax, [ecx + TSK_OWNER]
	test	eax, eax
	jz	fth_w_SUSP_GLOB
	GOT	ecx
	cmp	dword ptr [ecx + fth_rt@GOTOFF + RT_TSK_SWITCH], 0
	je	fth_w_SUSP_GLOB
	mov	ecx, [edx + FG_SCHED_MODE]
	test	ecx, ecx
	jz	1f
	cmp	ecx, -2
	jne	2f
	mov	dword ptr [edx + FG_SCHED_MODE], 0
1:	cmp	dword ptr [eax + TSK_IMG_LEN], 0
	je	fth_w_SUSP_GLOB
	mov	ecx, [eax + TSK_START]
	jmp	fthTskSwitchTo
2:	mov	eax, -1
	xor	ecx, ecx
	jmp	fthTskSwitchTo

/* ( -- ): saves the image and leaves the entry with 1. */
FUNC fth_w_SUSP_GLOB
	SUSP_SAVE
	mov	dword ptr [edx + FG_LAST_ERR], FTH_R_SUSPENDED
	GOT	ecx
	jmp	[ecx + fth_leave@GOTOFF]

/* ---------------------------------------------------------------- C entries */

/* int fthTskSuspendC(void): suspends the current task inside the calling C function;
   returns the last error when the task is resumed. */
EXPORT fthTskSuspendC
	push	ebp
	push	ebx
	push	esi
	push	edi
	GLOB	edx
	mov	eax, FTH_R_NOTHING
	test	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
	jz	1f
	mov	ecx, [edx + FG_CURR_TASK]
	or	dword ptr [ecx + TSK_FLAGS], TSK_F_C_SUSPENDED
	LOAD_REGS edx
	cld
	call	fth_w_TskSuspend
	GLOB	edx				/* resumed: the engine registers are live again */
	SAVE_REGS edx
	mov	ecx, [edx + FG_CURR_TASK]
	and	dword ptr [ecx + TSK_FLAGS], ~TSK_F_C_SUSPENDED
	mov	eax, [edx + FG_LAST_ERR]
1:	pop	edi
	pop	esi
	pop	ebx
	pop	ebp
	ret

/* void fthTskAbortC(void): TskAbortCurr from C; outside engine code only the clear. */
EXPORT fthTskAbortC
	GLOB	edx
	test	dword ptr [edx + FG_FLAGS], FTH_F_RUNNING
	jz	1f
	LOAD_REGS edx
	cld
	jmp	fth_w_TskAbortCurr
1:	mov	eax, [edx + FG_CURR_TASK]
	test	eax, eax
	jz	2f
	TSK_CLEAR eax
	mov	[edx + FG_SP], ecx
2:	ret
