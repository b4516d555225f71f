/* The static dictionary: the ROOT and SYSTEM chains of the built-in words, their
   vocabulary records and the initial search order. One row per word:
     WORD <vocabulary>, "<name>", <flags byte>, <code>
   flags: 0x00 exact case, 0x02 IMMEDIATE, 0x10 any case, 0x12 both. */
#include "jov/fth/fth_asm.inc"

	.data
	.set	.Llast_ROOT, 0
	.set	.Llast_SYSTEM, 0

.macro WORD voc, name, flags, code
	.balign	4, 0
.Lde\@:
	.long	.Llast_\voc
	.long	\code
	.long	((\flags) << 24) + (FTH_K_PRIM << 16) + (.Lne\@ - .Lns\@)
.Lns\@:
	.ascii	"\name"
.Lne\@:
	.byte	0
	.balign	4, 0
	.set	.Llast_\voc, .Lde\@
.endm

/* A row whose entry is also named, for the vocabulary records. */
.macro WORDL label, voc, name, flags, code
	.balign	4, 0
\label:
	WORD	\voc, "\name", \flags, \code
.endm

	WORD	ROOT, "definitions", 0x10, fth_w_definitions
	WORDL	.Lent_SYSTEM, ROOT, "SYSTEM", 0x12, fth_w_SYSTEM
	WORDL	.Lent_ROOT, ROOT, "ROOT", 0x12, fth_w_ROOT
	WORD	ROOT, "JOV", 0x12, fth_w_JOV
	WORD	ROOT, "vocabulary", 0x12, fth_w_vocabulary

	WORD	SYSTEM, "Execute", 0x10, fth_w_Execute
	/* stack */
	WORD	SYSTEM, "Nop", 0x10, fth_w_Nop
	WORD	SYSTEM, "Pop", 0x10, fth_w_Nop
	WORD	SYSTEM, "Push", 0x10, fth_w_Nop
	WORD	SYSTEM, "$IUABS", 0x00, fth_w_Nop
	WORD	SYSTEM, "$LUABS", 0x00, fth_w_Nop
	WORD	SYSTEM, "$PUABS", 0x00, fth_w_Nop
	WORD	SYSTEM, "Drop", 0x10, fth_w_Drop
	WORD	SYSTEM, "StkDup", 0x10, fth_w_StkDup
	WORD	SYSTEM, "Over", 0x10, fth_w_Over
	WORD	SYSTEM, "Nip", 0x10, fth_w_Nip
	WORD	SYSTEM, "StkSwap", 0x10, fth_w_StkSwap
	WORD	SYSTEM, "Rot", 0x10, fth_w_Rot
	WORD	SYSTEM, "RevRot", 0x10, fth_w_RevRot
	WORD	SYSTEM, "StkLDup", 0x10, fth_w_StkLDup
	WORD	SYSTEM, "StkLOver", 0x10, fth_w_StkLOver
	WORD	SYSTEM, "StkLSwap", 0x10, fth_w_StkLSwap
	WORD	SYSTEM, "Roll", 0x10, fth_w_Roll
	WORD	SYSTEM, "DropN", 0x10, fth_w_DropN
	WORD	SYSTEM, "StkDepth", 0x10, fth_w_StkDepth
	WORD	SYSTEM, "Top", 0x10, fth_w_Top
	WORD	SYSTEM, "StkSetTop", 0x10, fth_w_StkSetTop
	WORD	SYSTEM, "StkDiff", 0x10, fth_w_StkDiff
	WORD	SYSTEM, ">R", 0x00, fth_w_ToR
	WORD	SYSTEM, "R>", 0x00, fth_w_RFrom
	WORD	SYSTEM, "RTop", 0x10, fth_w_RTop
	/* fixed numbers */
	WORD	SYSTEM, "0", 0x00, fth_w_0
	WORD	SYSTEM, "NULL", 0x00, fth_w_0
	WORD	SYSTEM, "FALSE", 0x00, fth_w_0
	WORD	SYSTEM, "1", 0x00, fth_w_1
	WORD	SYSTEM, "2", 0x00, fth_w_2
	WORD	SYSTEM, "3", 0x00, fth_w_3
	WORD	SYSTEM, "4", 0x00, fth_w_4
	WORD	SYSTEM, "TRUE", 0x00, fth_w_TRUE
	WORD	SYSTEM, "CELL", 0x00, fth_w_CELL
	WORD	SYSTEM, "-CELL", 0x00, fth_w_mCELL
	/* fetch and store */
	WORD	SYSTEM, "C@", 0x00, fth_w_CFetch
	WORD	SYSTEM, "W@", 0x00, fth_w_WFetch
	WORD	SYSTEM, "@", 0x00, fth_w_Fetch
	WORD	SYSTEM, "@@", 0x00, fth_w_Fetch2
	WORD	SYSTEM, "L@", 0x00, fth_w_LFetch
	WORD	SYSTEM, "W08!", 0x00, fth_w_W08Store
	WORD	SYSTEM, "W16!", 0x00, fth_w_W16Store
	WORD	SYSTEM, "W32!", 0x00, fth_w_W32Store
	WORD	SYSTEM, "STR!", 0x00, fth_w_STRStore
	WORD	SYSTEM, "W64!", 0x00, fth_w_W64Store
	WORD	SYSTEM, "T@", 0x00, fth_w_TFetch
	WORD	SYSTEM, "E@", 0x00, fth_w_EFetch
	WORD	SYSTEM, "DYN!", 0x00, fth_w_DynStore
	WORD	SYSTEM, "$DYN_CALL", 0x00, fth_w_DYN_CALL
	/* mixed precision */
	WORD	SYSTEM, "*/", 0x00, fth_w_StarSlash
	WORD	SYSTEM, "*/MOD", 0x00, fth_w_StarSlashMod
	WORD	SYSTEM, "/MOD", 0x00, fth_w_SlashMod
	WORD	SYSTEM, "M*", 0x00, fth_w_MStar
	WORD	SYSTEM, "UM*", 0x00, fth_w_UMStar
	WORD	SYSTEM, "U*/MOD", 0x00, fth_w_UStarSlashMod
	/* integer words copied inline */
	WORD	SYSTEM, "$I_NEG", 0x00, fth_w_I_NEG
	WORD	SYSTEM, "$I_BNOT", 0x00, fth_w_I_BNOT
	WORD	SYSTEM, "$I_ADD", 0x00, fth_w_I_ADD
	WORD	SYSTEM, "$I_BAND", 0x00, fth_w_I_BAND
	WORD	SYSTEM, "$I_BOR", 0x00, fth_w_I_BOR
	WORD	SYSTEM, "$I_BXOR", 0x00, fth_w_I_BXOR
	WORD	SYSTEM, "$I_LNOT", 0x00, fth_w_I_LNOT
	WORD	SYSTEM, "$I_LNOT_ACC", 0x00, fth_w_I_LNOT_ACC
	WORD	SYSTEM, "$I_MUL", 0x00, fth_w_I_MUL
	/* tasks */
	WORD	SYSTEM, "TskNew", 0x10, fth_w_TskNew
	WORD	SYSTEM, "TskCurr", 0x10, fth_w_TskCurr
	WORD	SYSTEM, "TskSet", 0x10, fth_w_TskSet
	WORD	SYSTEM, "TskInfo", 0x10, fth_w_TskInfo
	WORD	SYSTEM, "TskCurrOwner", 0x10, fth_w_TskCurrOwner
	WORD	SYSTEM, "TskSetOwner", 0x10, fth_w_TskSetOwner
	WORD	SYSTEM, "TskSuspended", 0x10, fth_w_TskSuspended
	WORD	SYSTEM, "TskTerminated", 0x10, fth_w_TskTerminated
	WORD	SYSTEM, "TskClear", 0x10, fth_w_TskClear
	WORD	SYSTEM, "TskAbortCurr", 0x10, fth_w_TskAbortCurr
	WORD	SYSTEM, "TskStart", 0x10, fth_w_TskStart
	WORD	SYSTEM, "TskExec", 0x10, fth_w_TskExec
	WORD	SYSTEM, "$EXEC_TSK", 0x00, fth_w_TskExec
	WORD	SYSTEM, "$EXEC_TSK_ALL", 0x00, fth_w_EXEC_TSK_ALL
	WORD	SYSTEM, "TskSuspend", 0x10, fth_w_TskSuspend
	WORD	SYSTEM, "$SUSP_TSK", 0x00, fth_w_TskSuspend
	WORD	SYSTEM, "$SUSP_GLOB", 0x00, fth_w_SUSP_GLOB
	/* exceptions */
	WORD	SYSTEM, "$THROW", 0x00, fth_w_THROW
	WORD	SYSTEM, "$RAISE", 0x00, fth_w_THROW
	WORD	SYSTEM, "$EXCEPT", 0x00, fth_w_EXCEPT

/* Vocabulary records {own entry, latest entry, next vocabulary}; the list of all
   starts with SYSTEM, then ROOT; the search order starts ROOT, SYSTEM. */
	.balign	4
	.globl	fth_voc_root
	.hidden	fth_voc_root
fth_voc_root:
	.long	.Lent_ROOT, .Llast_ROOT, 0
	.globl	fth_voc_system
	.hidden	fth_voc_system
fth_voc_system:
	.long	.Lent_SYSTEM, .Llast_SYSTEM, fth_voc_root
	.globl	fth_voc_head
	.hidden	fth_voc_head
fth_voc_head:
	.long	fth_voc_system
	.globl	fth_order
	.hidden	fth_order
fth_order:
	.long	fth_voc_root, fth_voc_system, 0, 0, 0, 0, 0, 0
