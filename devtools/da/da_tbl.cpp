/* The disassembler's opcode, group and coprocessor tables, written once as data. */
#include "devtools/da/da_internal.h"

#include <array>

/* One-byte opcodes, eight a row. */
constinit const daTpl daOneTbl[256] = {
    /* 00 */ "add %Eb,%Gb", "add %Ev,%Gv", "add %Gb,%Eb", "add %Gv,%Ev", "add al,%Ib", "add %eax,%Iv", "push es", "pop es",
    /* 08 */ "or %Eb,%Gb", "or %Ev,%Gv", "or %Gb,%Eb", "or %Gv,%Ev", "or al,%Ib", "or %eax,%Iv", "push cs", "%2 ",
    /* 10 */ "adc %Eb,%Gb", "adc %Ev,%Gv", "adc %Gb,%Eb", "adc %Gv,%Ev", "adc al,%Ib", "adc %eax,%Iv", "push ss", "pop ss",
    /* 18 */ "sbb %Eb,%Gb", "sbb %Ev,%Gv", "sbb %Gb,%Eb", "sbb %Gv,%Ev", "sbb al,%Ib", "sbb %eax,%Iv", "push ds", "pop ds",
    /* 20 */ "and %Eb,%Gb", "and %Ev,%Gv", "and %Gb,%Eb", "and %Gv,%Ev", "and al,%Ib", "and %eax,%Iv", "%pe", "daa",
    /* 28 */ "sub %Eb,%Gb", "sub %Ev,%Gv", "sub %Gb,%Eb", "sub %Gv,%Ev", "sub al,%Ib", "sub %eax,%Iv", "%pc", "das",
    /* 30 */ "xor %Eb,%Gb", "xor %Ev,%Gv", "xor %Gb,%Eb", "xor %Gv,%Ev", "xor al,%Ib", "xor %eax,%Iv", "%ps", "aaa",
    /* 38 */ "cmp %Eb,%Gb", "cmp %Ev,%Gv", "cmp %Gb,%Eb", "cmp %Gv,%Ev", "cmp al,%Ib", "cmp %eax,%Iv", "%pd", "aas",
    /* 40 */ "inc %eax", "inc %ecx", "inc %edx", "inc %ebx", "inc %esp", "inc %ebp", "inc %esi", "inc %edi",
    /* 48 */ "dec %eax", "dec %ecx", "dec %edx", "dec %ebx", "dec %esp", "dec %ebp", "dec %esi", "dec %edi",
    /* 50 */ "push %eax", "push %ecx", "push %edx", "push %ebx", "push %esp", "push %ebp", "push %esi", "push %edi",
    /* 58 */ "pop %eax", "pop %ecx", "pop %edx", "pop %ebx", "pop %esp", "pop %ebp", "pop %esi", "pop %edi",
    /* 60 */ "pusha%d ", "popa%d ", "bound %Gv,%Ma", "arpl %Ew,%Gw", "%pf", "%pg", "%so", "%sa",
    /* 68 */ "push %Iv", "imul %Gv,%Ev,%Iv", "push %Ix", "imul %Gv,%Ev,%Ib", "insb", "ins%ew", "outsb", "outs%ew",
    /* 70 */ "jo %Jb", "jno %Jb", "jc %Jb", "jnc %Jb", "je %Jb", "jne %Jb", "jbe %Jb", "ja %Jb",
    /* 78 */ "js %Jb", "jns %Jb", "jpe %Jb", "jpo %Jb", "jl %Jb", "jge %Jb", "jle %Jb", "jg %Jb",
    /* 80: 82h is the byte form of 80h */
    /* 80 */ "%g0 %Eb,%Ib", "%g0 %Ev,%Iv", "%g0 %Eb,%Ib", "%g0 %Ev,%Ix", "test %Eb,%Gb", "test %Ev,%Gv", "xchg %Eb,%Gb", "xchg %Ev,%Gv",
    /* 88 */ "mov %Eb,%Gb", "mov %Ev,%Gv", "mov %Gb,%Eb", "mov %Gv,%Ev", "mov %Ew,%Sw", "lea %Gv,%M ", "mov %Sw,%Ew", "pop %Ev",
    /* 90 */ "nop", "xchg %ecx,%eax", "xchg %edx,%eax", "xchg %ebx,%eax", "xchg %esp,%eax", "xchg %ebp,%eax", "xchg %esi,%eax", "xchg %edi,%eax",
    /* 98: 98h and 99h have their own names with a 32-bit operand size */
    /* 98 */ daTpl("cbw", "cwde"), daTpl("cwd", "cdq"), "call %Ap", "fwait", "pushf%d ", "popf%d ", "sahf", "lahf",
    /* A0 */ "mov al,%Oc", "mov %eax,%Ov", "mov %Oc,al", "mov %Ov,%eax", "%P movsb", "%P movs%w", "%P cmpsb", "%P cmps%w ",
    /* A8 */ "test al,%Ib", "test %eax,%Iv", "%P stosb", "%P stos%w ", "%P lodsb", "%P lods%w ", "%P scasb", "%P scas%w ",
    /* B0 */ "mov al,%Ib", "mov cl,%Ib", "mov dl,%Ib", "mov bl,%Ib", "mov ah,%Ib", "mov ch,%Ib", "mov dh,%Ib", "mov bh,%Ib",
    /* B8 */ "mov %eax,%Iv", "mov %ecx,%Iv", "mov %edx,%Iv", "mov %ebx,%Iv", "mov %esp,%Iv", "mov %ebp,%Iv", "mov %esi,%Iv", "mov %edi,%Iv",
    /* C0 */ "%g1 %Eb,%Ib", "%g1 %Ev,%Ib", "ret %Iw", "ret", "les %Gv,%Mp", "lds %Gv,%Mp", "mov %Eb,%Ib", "mov %Ev,%Iv",
    /* C8 */ "enter %Iw,%Ib", "leave", "retf %Iw", "retf", "int 03", "int %Ib", "into", "iret",
    /* D0 */ "%g1 %Eb,1", "%g1 %Ev,1", "%g1 %Eb,cl", "%g1 %Ev,cl", "aam %Ib", "aad %Ib", "setalc", "xlat",
    /* D8 */ "%f0", "%f1", "%f2", "%f3", "%f4", "%f5", "%f6", "%f7",
    /* E0 */ "loopne %Jb", "loope %Jb", "loop %Jb", "j%jcxz %Jb", "in al,%Ib", "in %eax,%Ib", "out %Ib,al", "out %Ib,%eax",
    /* E8 */ "call %Jv", "jmp %Jv", "jmp %Ap", "jmp %Ks%Jb", "in al,dx", "in %eax,dx", "out dx,al", "out dx,%eax",
    /* F0 */ "lock %p ", nullptr, "repne %p ", "repe %p ", "hlt", "cmc", "%g2", "%g2",
    /* F8 */ "clc", "stc", "cli", "sti", "cld", "std", "%g3", "%g4",
};

/* Two-byte opcodes after 0Fh: the defined rows; every other cell is undefined. */
namespace {

// One row of eight consecutive two-byte opcodes starting at first. Cells a row leaves out of its
// initializer are value-initialized, the same as cells that no row covers; for example the 10h row
// fills 10h-13h and leaves 14h-17h like the rows never listed.
struct daTwoRow {
    // Must be a multiple of 8 no larger than F8h, so that first + i for i up to 7 stays inside the
    // 256-cell table; twoTable does not check this.
    uint8_t first;
    daTpl t[8];
};

// Only the rows that have defined opcodes are listed. Order does not matter unless two rows share
// a first byte, in which case the later row wins.
constexpr daTwoRow kTwoRows[] = {
    { 0x00, { "%g5", "%g6", "lar %Gv,%Ew", "lsl %Gv,%Ew", nullptr, "loadall", "clts", "loadall" } },
    { 0x08, { "invd", "wbinvd" } },
    { 0x10, { "mov %Eb,%Gb", "mov %Ev,%Gv", "mov %Gb,%Eb", "mov %Gv,%Ev" } },
    { 0x20, { "mov %Rd,%Cd", "mov %Rd,%Dd", "mov %Cd,%Rd", "mov %Dd,%Rd", "mov %Rd,%Td", nullptr, "mov %Td,%Rd" } },
    { 0x80, { "jo %Jv", "jno %Jv", "jb %Jv", "jnb %Jv", "jz %Jv", "jnz %Jv", "jbe %Jv", "ja %Jv" } },
    { 0x88, { "js %Jv", "jns %Jv", "jp %Jv", "jnp %Jv", "jl %Jv", "jge %Jv", "jle %Jv", "jg %Jv" } },
    { 0x90, { "seto %Eb", "setno %Eb", "setc %Eb", "setnc %Eb", "setz %Eb", "setnz %Eb", "setbe %Eb", "setnbe %Eb" } },
    { 0x98, { "sets %Eb", "setns %Eb", "setp %Eb", "setnp %Eb", "setl %Eb", "setge %Eb", "setle %Eb", "setg %Eb" } },
    { 0xA0, { "push fs", "pop fs", nullptr, "bt %Ev,%Gv", "shld %Ev,%Gv,%Ib", "shld %Ev,%Gv,cl" } },
    { 0xA8, { "push gs", "pop gs", nullptr, "bts %Ev,%Gv", "shrd %Ev,%Gv,%Ib", "shrd %Ev,%Gv,cl", nullptr, "imul %Gv,%Ev" } },
    /* the loads of far pointers name their destination register */
    { 0xB0, { "cmpxchg %Eb,%Gb", "cmpxchg %Ev,%Gv", "lss %Gv,%Mp", "btr %Ev,%Gv", "lfs %Gv,%Mp", "lgs %Gv,%Mp", "movzx %Gv,%Eb", "movzx %Gv,%Ew" } },
    { 0xB8, { nullptr, nullptr, "%g7 %Ev,%Ib", "btc %Ev,%Gv", "bsf %Gv,%Ev", "bsr %Gv,%Ev", "movsx %Gv,%Eb", "movsx %Gv,%Ew" } },
    { 0xC0, { "xadd %Eb,%Gb", "xadd %Ev,%Gv" } },
    { 0xC8, { "bswap eax", "bswap ecx", "bswap edx", "bswap ebx", "bswap esp", "bswap ebp", "bswap esi", "bswap edi" } },
};

// Runs at compile time: it starts from a value-initialized array and copies each row's eight
// templates to cells first to first + 7.
constexpr std::array<daTpl, 256> twoTable()
{
    std::array<daTpl, 256> t{};
    for (const daTwoRow &r : kTwoRows)
        for (int i = 0; i < 8; i++)
            t[r.first + i] = r.t[i];
    return t;
}

// Being constexpr, kTwo is filled during compilation, which lets daTwoTbl below be constinit.
constexpr std::array<daTpl, 256> kTwo = twoTable();

} // namespace

// A C array cannot be initialized from a std::array as a whole, so the macros list its 256 cells
// one by one: DA_ROW(n) gives cells n to n + 7, DA_ROWS(n) gives n to n + 31, and eight DA_ROWS
// cover 00h-FFh. Every initializer is a constant, so constinit holds and the table needs no
// run-time initialization.
constinit const daTpl daTwoTbl[256] = {
#define DA_ROW(n) kTwo[n], kTwo[n + 1], kTwo[n + 2], kTwo[n + 3], kTwo[n + 4], kTwo[n + 5], kTwo[n + 6], kTwo[n + 7]
#define DA_ROWS(n) DA_ROW(n), DA_ROW(n + 8), DA_ROW(n + 16), DA_ROW(n + 24)
    DA_ROWS(0x00), DA_ROWS(0x20), DA_ROWS(0x40), DA_ROWS(0x60),
    DA_ROWS(0x80), DA_ROWS(0xA0), DA_ROWS(0xC0), DA_ROWS(0xE0),
#undef DA_ROWS
#undef DA_ROW
};

/* Groups by the reg field of the ModR/M byte. */
constinit const daTpl daGrpTbl[8][8] = {
    { "add", "or", "adc", "sbb", "and", "sub", "xor", "cmp" },
    { "rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar" },
    /* F6h and F7h: every operand sized by the byte flag */
    { "test %Eq,%Iq", "test %Eq,%Iq", "not %Ec", "neg %Ec", "mul %Ec", "imul %Ec", "div %Ec", "idiv %Ec" },
    { "inc %Eb", "dec %Eb" },
    { "inc %Ev", "dec %Ev", "call %Kn%Ev", "call %Kf%Ep", "jmp %Kn%Ev", "jmp %Kf%Ep", "push %Ev" },
    { "sldt %Ew", "str %Ew", "lldt %Ew", "ltr %Ew", "verr %Ew", "verw %Ew" },
    { "sgdt %M6", "sidt %M6", "lgdt %M6", "lidt %M6", "smsw %Ew", nullptr, "lmsw %Ew" },
    { nullptr, nullptr, nullptr, nullptr, "bt", "bts", "btr", "btc" },
};

/* Coprocessor memory forms: escape D8h..DFh by the reg field. The 32-bit integer
   row (DAh) has no size suffix, the 16-bit one (DEh) has w throughout; frstor
   is DDh /4 (DBh /4 is undefined). */
constinit const char *const daFpuMemTbl[8][8] = {
    { "fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr" },
    { "fld", nullptr, "fst", "fstp", "fldenv", "fldcw", "fstenv", "fstcw" },
    { "fiadd", "fimul", "ficom", "ficomp", "fisub", "fisubr", "fidiv", "fidivr" },
    { "fild", nullptr, "fist", "fistp", nullptr, "fldt", nullptr, "fstpt" },
    { "faddq", "fmulq", "fcomq", "fcompq", "fsubq", "fsubrq", "fdivq", "fdivrq" },
    { "fldq", nullptr, "fstq", "fstpq", "frstor", nullptr, "fsave", "fstsw" },
    { "fiaddw", "fimulw", "ficomw", "ficompw", "fisubw", "fisubrw", "fidivw", "fidivrw" },
    { "fildw", nullptr, "fistw", "fistpw", "fbldt", "fildq", "fbstpt", "fistpq" },
};

// The mnemonics in daFpuMemTbl carry no operands, so every coprocessor memory form shares this
// single operand template, with its leading blank separating it from the mnemonic.
constinit const daTpl daFpuMemOperand = " %EF";

/* Coprocessor register forms (mod 3). */
namespace {

// A register-form cell that reuses the memory table's mnemonic for this escape and reg field, with
// a stack register as the operand. For example D8h C1h reads as "fadd    st(1)", and D9h C0h reads
// as "fld     st(0)".
constexpr daFpuRegTy kMem = { DA_FPU_MEM, {} };
// A register-form cell with no instruction for this escape and reg field.
constexpr daFpuRegTy kNone = { DA_FPU_NONE, {} };

// A cell whose single template serves all eight rm values, with %GF naming st(rm). For example D9h
// C9h has rm 1 and reads as "fxch    st,st(1)".
constexpr daFpuRegTy all(const char *t) { return { DA_FPU_ALL, { t } }; }

} // namespace

// Indexed by escape minus D8h and then by the reg field; a DA_FPU_PER_RM cell then picks its text
// by rm, and any rm past the listed entries is undefined. For example D9h EEh is 11 101 110, so
// reg is 5 and rm is 6, which gives "fldz". D9h D1h has reg 2 and rm 1, and falls past the single
// "fnop" entry, so it reads as "db      0D1h".
constinit const daFpuRegTy daFpuRegTbl[8][8] = {
    /* D8 */ { kMem, kMem, kMem, kMem, kMem, kMem, kMem, kMem },
    /* D9 */ { kMem, all("fxch st,%GF"),
               { DA_FPU_PER_RM, { "fnop" } },
               kMem,
               { DA_FPU_PER_RM, { "fchs", "fabs", nullptr, nullptr, "ftst", "fxam" } },
               { DA_FPU_PER_RM, { "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz" } },
               { DA_FPU_PER_RM, { "f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp" } },
               { DA_FPU_PER_RM, { "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos" } } },
    /* DA */ { kNone, kNone, kNone, kNone, kNone, { DA_FPU_PER_RM, { nullptr, "fucompp" } }, kNone, kNone },
    /* DB */ { kNone, kNone, kNone, kNone, { DA_FPU_PER_RM, { nullptr, nullptr, "fclex", "finit" } }, kNone, kNone, kNone },
    /* DC */ { all("fadd %GF,st"), all("fmul %GF,st"), kNone, kNone,
               all("fsubr %GF,st"), all("fsub %GF,st"), all("fdivr %GF,st"), all("fdiv %GF,st") },
    /* DD */ { all("ffree %GF"), kNone, all("fst %GF"), all("fstp %GF"), all("fucom %GF"), all("fucomp %GF"), kNone, kNone },
    /* DE */ { all("faddp %GF,st"), all("fmulp %GF,st"), kNone, { DA_FPU_PER_RM, { nullptr, "fcompp" } },
               all("fsubrp %GF,st"), all("fsubp %GF,st"), all("fdivrp %GF,st"), all("fdivp %GF,st") },
    /* DF */ { kNone, kNone, kNone, kNone, { DA_FPU_PER_RM, { "fstsw ax" } }, kNone, kNone, kNone },
};
