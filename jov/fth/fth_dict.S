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
	/* typed 32-bit integer and pointer words */
	WORD	SYSTEM, "$ISGT", 0x00, fth_w_ISGT
	WORD	SYSTEM, "$IUGT", 0x00, fth_w_IUGT
	WORD	SYSTEM, "$ISGE", 0x00, fth_w_ISGE
	WORD	SYSTEM, "$IUGE", 0x00, fth_w_IUGE
	WORD	SYSTEM, "$ISLE", 0x00, fth_w_ISLE
	WORD	SYSTEM, "$IULE", 0x00, fth_w_IULE
	WORD	SYSTEM, "$ISLT", 0x00, fth_w_ISLT
	WORD	SYSTEM, "$IULT", 0x00, fth_w_IULT
	WORD	SYSTEM, "$ISIN", 0x00, fth_w_ISIN
	WORD	SYSTEM, "$IUIN", 0x00, fth_w_IUIN
	WORD	SYSTEM, "$I_EQ", 0x00, fth_w_I_EQ
	WORD	SYSTEM, "$I_NE", 0x00, fth_w_I_NE
	WORD	SYSTEM, "$I_SUB", 0x00, fth_w_I_SUB
	WORD	SYSTEM, "$ISABS", 0x00, fth_w_ISABS
	WORD	SYSTEM, "$ISDIV", 0x00, fth_w_ISDIV
	WORD	SYSTEM, "$ISMOD", 0x00, fth_w_ISMOD
	WORD	SYSTEM, "$IUDIV", 0x00, fth_w_IUDIV
	WORD	SYSTEM, "$IUMOD", 0x00, fth_w_IUMOD
	WORD	SYSTEM, "$I_SHL", 0x00, fth_w_I_SHL
	WORD	SYSTEM, "$ISSHR", 0x00, fth_w_ISSHR
	WORD	SYSTEM, "$IUSHR", 0x00, fth_w_IUSHR
	WORD	SYSTEM, "$I_LAND", 0x00, fth_w_I_LAND
	WORD	SYSTEM, "$I_LOR", 0x00, fth_w_I_LOR
	WORD	SYSTEM, "$I_ADDA", 0x00, fth_w_I_ADDA
	WORD	SYSTEM, "$I_SUBA", 0x00, fth_w_I_SUBA
	WORD	SYSTEM, "$I_MULA", 0x00, fth_w_I_MULA
	WORD	SYSTEM, "$I_BANDA", 0x00, fth_w_I_BANDA
	WORD	SYSTEM, "$I_BORA", 0x00, fth_w_I_BORA
	WORD	SYSTEM, "$I_BXORA", 0x00, fth_w_I_BXORA
	WORD	SYSTEM, "$I_SHLA", 0x00, fth_w_I_SHLA
	WORD	SYSTEM, "$ISSHRA", 0x00, fth_w_ISSHRA
	WORD	SYSTEM, "$IUSHRA", 0x00, fth_w_IUSHRA
	WORD	SYSTEM, "$ISDIVA", 0x00, fth_w_ISDIVA
	WORD	SYSTEM, "$ISMODA", 0x00, fth_w_ISMODA
	WORD	SYSTEM, "$IUDIVA", 0x00, fth_w_IUDIVA
	WORD	SYSTEM, "$IUMODA", 0x00, fth_w_IUMODA
	WORD	SYSTEM, "$P_ADDPI", 0x00, fth_w_P_ADDPI
	WORD	SYSTEM, "$P_SUBPI", 0x00, fth_w_P_SUBPI
	WORD	SYSTEM, "$P_ADDIP", 0x00, fth_w_P_ADDIP
	WORD	SYSTEM, "$P_SUBIP", 0x00, fth_w_P_SUBIP
	WORD	SYSTEM, "Max", 0x10, fth_w_Max
	WORD	SYSTEM, "Min", 0x10, fth_w_Min
	WORD	SYSTEM, "$PUIN", 0x00, fth_w_IUIN
	WORD	SYSTEM, "$PUGT", 0x00, fth_w_IUGT
	WORD	SYSTEM, "$SUGT", 0x00, fth_w_IUGT
	WORD	SYSTEM, "$PUGE", 0x00, fth_w_IUGE
	WORD	SYSTEM, "$SUGE", 0x00, fth_w_IUGE
	WORD	SYSTEM, "$PULE", 0x00, fth_w_IULE
	WORD	SYSTEM, "$SULE", 0x00, fth_w_IULE
	WORD	SYSTEM, "$PULT", 0x00, fth_w_IULT
	WORD	SYSTEM, "$SULT", 0x00, fth_w_IULT
	WORD	SYSTEM, "$P_EQ", 0x00, fth_w_I_EQ
	WORD	SYSTEM, "$S_EQ", 0x00, fth_w_I_EQ
	WORD	SYSTEM, "$P_NE", 0x00, fth_w_I_NE
	WORD	SYSTEM, "$S_NE", 0x00, fth_w_I_NE
	WORD	SYSTEM, "$PUDIV", 0x00, fth_w_IUDIV
	WORD	SYSTEM, "$PUMOD", 0x00, fth_w_IUMOD
	WORD	SYSTEM, "$PUSHR", 0x00, fth_w_IUSHR
	/* width and type conversions */
	WORD	SYSTEM, "W08>W32", 0x00, fth_w_W08_W32
	WORD	SYSTEM, "I08>I32", 0x00, fth_w_I08_I32
	WORD	SYSTEM, "W16>W32", 0x00, fth_w_W16_W32
	WORD	SYSTEM, "I16>I32", 0x00, fth_w_I16_I32
	WORD	SYSTEM, "W32>W08", 0x00, fth_w_W32_W08
	WORD	SYSTEM, "W32>W16", 0x00, fth_w_W32_W16
	WORD	SYSTEM, "W08>W64", 0x00, fth_w_W08_W64
	WORD	SYSTEM, "I08>I64", 0x00, fth_w_I08_I64
	WORD	SYSTEM, "W16>W64", 0x00, fth_w_W16_W64
	WORD	SYSTEM, "I16>I64", 0x00, fth_w_I16_I64
	WORD	SYSTEM, "W32>W64", 0x00, fth_w_W32_W64
	WORD	SYSTEM, "I32>I64", 0x00, fth_w_I32_I64
	WORD	SYSTEM, "W64>W32", 0x00, fth_w_W64_W32
	WORD	SYSTEM, "W08>FLT", 0x00, fth_w_W08_FLT
	WORD	SYSTEM, "W16>FLT", 0x00, fth_w_W16_FLT
	WORD	SYSTEM, "W08>DBL", 0x00, fth_w_W08_DBL
	WORD	SYSTEM, "W16>DBL", 0x00, fth_w_W16_DBL
	WORD	SYSTEM, "W32>FLT", 0x00, fth_w_W32_FLT
	WORD	SYSTEM, "W32>DBL", 0x00, fth_w_W32_DBL
	WORD	SYSTEM, "W64>FLT", 0x00, fth_w_W64_FLT
	WORD	SYSTEM, "W64>DBL", 0x00, fth_w_W64_DBL
	WORD	SYSTEM, "FLT>DBL", 0x00, fth_w_FLT_DBL
	WORD	SYSTEM, "DBL>FLT", 0x00, fth_w_DBL_FLT
	WORD	SYSTEM, "FLT>W32", 0x00, fth_w_FLT_W32
	WORD	SYSTEM, "FLT>W64", 0x00, fth_w_FLT_W64
	WORD	SYSTEM, "DBL>W64", 0x00, fth_w_DBL_W64
	WORD	SYSTEM, "DBL>W32", 0x00, fth_w_DBL_W32
	/* float and double words */
	WORD	SYSTEM, "$F_GT", 0x00, fth_w_F_GT
	WORD	SYSTEM, "$F_GE", 0x00, fth_w_F_GE
	WORD	SYSTEM, "$F_LE", 0x00, fth_w_F_LE
	WORD	SYSTEM, "$F_LT", 0x00, fth_w_F_LT
	WORD	SYSTEM, "$F_EQ", 0x00, fth_w_F_EQ
	WORD	SYSTEM, "$F_NE", 0x00, fth_w_F_NE
	WORD	SYSTEM, "$F_IN", 0x00, fth_w_F_IN
	WORD	SYSTEM, "$F_ADD", 0x00, fth_w_F_ADD
	WORD	SYSTEM, "$F_SUB", 0x00, fth_w_F_SUB
	WORD	SYSTEM, "$F_MUL", 0x00, fth_w_F_MUL
	WORD	SYSTEM, "$F_DIV", 0x00, fth_w_F_DIV
	WORD	SYSTEM, "$F_NEG", 0x00, fth_w_F_NEG
	WORD	SYSTEM, "$F_ABS", 0x00, fth_w_F_ABS
	WORD	SYSTEM, "$F_SIN", 0x00, fth_w_F_SIN
	WORD	SYSTEM, "$F_COS", 0x00, fth_w_F_COS
	WORD	SYSTEM, "$F_TAN", 0x00, fth_w_F_TAN
	WORD	SYSTEM, "$F_SQRT", 0x00, fth_w_F_SQRT
	WORD	SYSTEM, "$F_ATAN", 0x00, fth_w_F_ATAN
	WORD	SYSTEM, "$F_ADDA", 0x00, fth_w_F_ADDA
	WORD	SYSTEM, "$F_SUBA", 0x00, fth_w_F_SUBA
	WORD	SYSTEM, "$F_MULA", 0x00, fth_w_F_MULA
	WORD	SYSTEM, "$F_DIVA", 0x00, fth_w_F_DIVA
	WORD	SYSTEM, "$D_GT", 0x00, fth_w_D_GT
	WORD	SYSTEM, "$D_GE", 0x00, fth_w_D_GE
	WORD	SYSTEM, "$D_LE", 0x00, fth_w_D_LE
	WORD	SYSTEM, "$D_LT", 0x00, fth_w_D_LT
	WORD	SYSTEM, "$D_EQ", 0x00, fth_w_D_EQ
	WORD	SYSTEM, "$D_NE", 0x00, fth_w_D_NE
	WORD	SYSTEM, "$D_IN", 0x00, fth_w_D_IN
	WORD	SYSTEM, "$D_ADD", 0x00, fth_w_D_ADD
	WORD	SYSTEM, "$D_SUB", 0x00, fth_w_D_SUB
	WORD	SYSTEM, "$D_MUL", 0x00, fth_w_D_MUL
	WORD	SYSTEM, "$D_DIV", 0x00, fth_w_D_DIV
	WORD	SYSTEM, "$D_NEG", 0x00, fth_w_D_NEG
	WORD	SYSTEM, "$D_ABS", 0x00, fth_w_D_ABS
	WORD	SYSTEM, "$D_SIN", 0x00, fth_w_D_SIN
	WORD	SYSTEM, "$D_COS", 0x00, fth_w_D_COS
	WORD	SYSTEM, "$D_TAN", 0x00, fth_w_D_TAN
	WORD	SYSTEM, "$D_SQRT", 0x00, fth_w_D_SQRT
	WORD	SYSTEM, "$D_ATAN", 0x00, fth_w_D_ATAN
	WORD	SYSTEM, "$D_ADDA", 0x00, fth_w_D_ADDA
	WORD	SYSTEM, "$D_SUBA", 0x00, fth_w_D_SUBA
	WORD	SYSTEM, "$D_MULA", 0x00, fth_w_D_MULA
	WORD	SYSTEM, "$D_DIVA", 0x00, fth_w_D_DIVA
	WORD	SYSTEM, "PI", 0x10, fth_w_PI
	/* 64-bit long integer words */
	WORD	SYSTEM, "$LSGT", 0x00, fth_w_LSGT
	WORD	SYSTEM, "$LUGT", 0x00, fth_w_LUGT
	WORD	SYSTEM, "$LSGE", 0x00, fth_w_LSGE
	WORD	SYSTEM, "$LUGE", 0x00, fth_w_LUGE
	WORD	SYSTEM, "$LSLE", 0x00, fth_w_LSLE
	WORD	SYSTEM, "$LULE", 0x00, fth_w_LULE
	WORD	SYSTEM, "$LSLT", 0x00, fth_w_LSLT
	WORD	SYSTEM, "$LULT", 0x00, fth_w_LULT
	WORD	SYSTEM, "$LSIN", 0x00, fth_w_LSIN
	WORD	SYSTEM, "$LUIN", 0x00, fth_w_LUIN
	WORD	SYSTEM, "$L_EQ", 0x00, fth_w_L_EQ
	WORD	SYSTEM, "$L_NE", 0x00, fth_w_L_NE
	WORD	SYSTEM, "$L_ADD", 0x00, fth_w_L_ADD
	WORD	SYSTEM, "$L_SUB", 0x00, fth_w_L_SUB
	WORD	SYSTEM, "$L_MUL", 0x00, fth_w_L_MUL
	WORD	SYSTEM, "$LSDIV", 0x00, fth_w_LSDIV
	WORD	SYSTEM, "$LUDIV", 0x00, fth_w_LUDIV
	WORD	SYSTEM, "$LSMOD", 0x00, fth_w_LSMOD
	WORD	SYSTEM, "$LUMOD", 0x00, fth_w_LUMOD
	WORD	SYSTEM, "$L_NEG", 0x00, fth_w_L_NEG
	WORD	SYSTEM, "$LSABS", 0x00, fth_w_LSABS
	WORD	SYSTEM, "$L_BAND", 0x00, fth_w_L_BAND
	WORD	SYSTEM, "$L_BOR", 0x00, fth_w_L_BOR
	WORD	SYSTEM, "$L_BXOR", 0x00, fth_w_L_BXOR
	WORD	SYSTEM, "$L_BNOT", 0x00, fth_w_L_BNOT
	WORD	SYSTEM, "$L_LNOT", 0x00, fth_w_L_LNOT
	WORD	SYSTEM, "$L_SHL", 0x00, fth_w_L_SHL
	WORD	SYSTEM, "$LSSHR", 0x00, fth_w_LSSHR
	WORD	SYSTEM, "$LUSHR", 0x00, fth_w_LUSHR
	WORD	SYSTEM, "$L_ADDA", 0x00, fth_w_L_ADDA
	WORD	SYSTEM, "$L_SUBA", 0x00, fth_w_L_SUBA
	WORD	SYSTEM, "$L_MULA", 0x00, fth_w_L_MULA
	WORD	SYSTEM, "$L_BANDA", 0x00, fth_w_L_BANDA
	WORD	SYSTEM, "$L_BORA", 0x00, fth_w_L_BORA
	WORD	SYSTEM, "$L_BXORA", 0x00, fth_w_L_BXORA
	WORD	SYSTEM, "$LSDIVA", 0x00, fth_w_LSDIVA
	WORD	SYSTEM, "$LSMODA", 0x00, fth_w_LSMODA
	WORD	SYSTEM, "$LUDIVA", 0x00, fth_w_LUDIVA
	WORD	SYSTEM, "$LUMODA", 0x00, fth_w_LUMODA
	WORD	SYSTEM, "$L_SHLA", 0x00, fth_w_L_SHLA
	WORD	SYSTEM, "$LSSHRA", 0x00, fth_w_LSSHRA
	WORD	SYSTEM, "$LUSHRA", 0x00, fth_w_LUSHRA
	/* local variables (IMMEDIATE) */
	WORD	SYSTEM, "$I_TO", 0x02, fth_w_I_TO
	WORD	SYSTEM, "$P_TO", 0x02, fth_w_I_TO
	WORD	SYSTEM, "$F_TO", 0x02, fth_w_I_TO
	WORD	SYSTEM, "$L_TO", 0x02, fth_w_L_TO
	WORD	SYSTEM, "$D_TO", 0x02, fth_w_L_TO
	WORD	SYSTEM, "$I_ADDT", 0x02, fth_w_I_ADDT
	WORD	SYSTEM, "$I_SUBT", 0x02, fth_w_I_SUBT
	WORD	SYSTEM, "$I_MULT", 0x02, fth_w_I_MULT
	WORD	SYSTEM, "$ISDIVT", 0x02, fth_w_ISDIVT
	WORD	SYSTEM, "$ISMODT", 0x02, fth_w_ISMODT
	WORD	SYSTEM, "$IUDIVT", 0x02, fth_w_IUDIVT
	WORD	SYSTEM, "$IUMODT", 0x02, fth_w_IUMODT
	WORD	SYSTEM, "$I_SHLT", 0x02, fth_w_I_SHLT
	WORD	SYSTEM, "$ISSHRT", 0x02, fth_w_ISSHRT
	WORD	SYSTEM, "$IUSHRT", 0x02, fth_w_IUSHRT
	WORD	SYSTEM, "$I_ORT", 0x02, fth_w_I_ORT
	WORD	SYSTEM, "$I_ANDT", 0x02, fth_w_I_ANDT
	WORD	SYSTEM, "$I_XORT", 0x02, fth_w_I_XORT
	WORD	SYSTEM, "$L_ADDT", 0x02, fth_w_L_ADDT
	WORD	SYSTEM, "$L_SUBT", 0x02, fth_w_L_SUBT
	WORD	SYSTEM, "$L_MULT", 0x02, fth_w_L_MULT
	WORD	SYSTEM, "$LSDIVT", 0x02, fth_w_LSDIVT
	WORD	SYSTEM, "$LSMODT", 0x02, fth_w_LSMODT
	WORD	SYSTEM, "$LUDIVT", 0x02, fth_w_LUDIVT
	WORD	SYSTEM, "$LUMODT", 0x02, fth_w_LUMODT
	WORD	SYSTEM, "$L_SHLT", 0x02, fth_w_L_SHLT
	WORD	SYSTEM, "$LSSHRT", 0x02, fth_w_LSSHRT
	WORD	SYSTEM, "$LUSHRT", 0x02, fth_w_LUSHRT
	WORD	SYSTEM, "$L_ORT", 0x02, fth_w_L_ORT
	WORD	SYSTEM, "$L_ANDT", 0x02, fth_w_L_ANDT
	WORD	SYSTEM, "$L_XORT", 0x02, fth_w_L_XORT
	WORD	SYSTEM, "$F_ADDT", 0x02, fth_w_F_ADDT
	WORD	SYSTEM, "$F_SUBT", 0x02, fth_w_F_SUBT
	WORD	SYSTEM, "$F_MULT", 0x02, fth_w_F_MULT
	WORD	SYSTEM, "$F_DIVT", 0x02, fth_w_F_DIVT
	WORD	SYSTEM, "$D_ADDT", 0x02, fth_w_D_ADDT
	WORD	SYSTEM, "$D_SUBT", 0x02, fth_w_D_SUBT
	WORD	SYSTEM, "$D_MULT", 0x02, fth_w_D_MULT
	WORD	SYSTEM, "$D_DIVT", 0x02, fth_w_D_DIVT
	WORD	SYSTEM, "$P_ADDTPI", 0x02, fth_w_P_ADDTPI
	WORD	SYSTEM, "$P_SUBTPI", 0x02, fth_w_P_SUBTPI
	WORD	SYSTEM, "$P_ADDTIP", 0x02, fth_w_P_ADDTIP
	WORD	SYSTEM, "$P_SUBTIP", 0x02, fth_w_P_SUBTIP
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
