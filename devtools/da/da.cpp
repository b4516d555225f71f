/* The disassembler: interprets the template of an opcode, reading the ModR/M,
   SIB, displacement and immediate bytes it asks for and writing the text into
   da_vars; then the mnemonic, the class, the address and the bytes texts. */
#include "devtools/da/da_internal.h"

#include <setjmp.h>
#include <string.h>

daVarsTy da_vars;

namespace {

/* Decoding state of one call. */
struct daDecTy {
    char *out;              /* write position in da_vars.txt */
    uint32_t addr;          /* address of the next byte */
    int modrm, sib;         /* -1 until read */
    bool op32, ad32;        /* operand and address sizes */
    bool byteFlag;          /* the last opcode byte has its lowest bit clear */
    bool sizeWord;          /* memory operands get a size word */
    bool tabDone;           /* the first tab has been written */
    bool tooLong;           /* a byte past DA_MAX_LEN was asked for */
    char seg;               /* pending segment letter, 0 none */
    uint8_t last;           /* last byte read */
};

daDecTy d;
int lookahead = -1;         /* a byte kept for the next call */
bool emuMark;               /* the kept byte is an emulated coprocessor escape */
int commentCol;             /* column of jump comments; only grows */

char *const txtEnd = da_vars.txt + DA_TXT - 1;

const char kHex[] = "0123456789ABCDEF";
const char *const kReg8[8] = { "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh" };
const char *const kReg16[8] = { "ax", "cx", "dx", "bx", "sp", "bp", "si", "di" };
const char *const kReg32[8] = { "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi" };
const char *const kMem16[8] = { "bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx" };

/* ---- output ---- */

inline void putRaw(char c)
{
    if (d.out < txtEnd)
        *d.out++ = c;
}

inline void putStr(const char *s)
{
    while (*s)
        putRaw(*s++);
}

/* The first tab fills up to the next multiple of 8 (at least one space); the
   later ones are one space each. */
void putTab()
{
    if (d.tabDone) {
        putRaw(' ');
        return;
    }
    d.tabDone = true;
    do
        putRaw(' ');
    while ((d.out - da_vars.txt) % 8 != 0 && d.out < txtEnd);
}

/* A template character. */
inline void put(char c)
{
    if (c == ' ')
        putTab();
    else if (c)
        putRaw(c);
}

void putHex(uint32_t v, int minDigits)
{
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kHex[v & 15];
        v >>= 4;
    } while (v);
    while (n < minDigits && n < 8)
        buf[n++] = '0';
    while (n)
        putRaw(buf[--n]);
}

void putDec(uint32_t v)
{
    char buf[10];
    int n = 0;
    do {
        buf[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        putRaw(buf[--n]);
}

/* "%d" for 0-9, else "0%0.*Xh". */
void putNum(uint32_t v, int minDigits)
{
    if (v <= 9) {
        putRaw((char)('0' + v));
        return;
    }
    putRaw('0');
    putHex(v, minDigits);
    putRaw('h');
}

/* A signed offset: '+' or '-', then the magnitude as putNum. */
void putSigned(int32_t v, int minDigits)
{
    uint32_t m = (uint32_t)v;
    if (v < 0) {
        putRaw('-');
        m = 0u - m;
    } else {
        putRaw('+');
    }
    putNum(m, minDigits);
}

/* A four-byte value: a name from the symbol lookup, else "0%lXh". */
void putValue32(uint32_t v, int kind)
{
    if (da_vars.symLookup) {
        const char *name = nullptr;
        uint32_t ofs = 0;
        da_vars.symLookup(v, kind, &name, &ofs);
        if (name) {
            putStr(name);
            if (ofs) {
                putRaw('+');
                putDec(ofs);
            }
            return;
        }
    }
    putRaw('0');
    putHex(v, 1);
    putRaw('h');
}

void putSeg()
{
    if (d.seg) {
        putRaw(d.seg);
        putRaw('s');
        putRaw(':');
    }
}

/* ---- input ---- */

/* The next byte of the instruction; false when it would pass DA_MAX_LEN. */
bool rd(uint8_t &b)
{
    if (da_vars.len >= DA_MAX_LEN) {
        d.tooLong = true;
        return false;
    }
    int v;
    if (lookahead >= 0) {
        v = lookahead;
        lookahead = -1;
    } else {
        v = da_vars.rdByte ? da_vars.rdByte() : DA_RD_FAIL;
    }
    d.addr++;
    if (v < 0) {
        if (da_vars.rdErrJmp)
            longjmp(*da_vars.rdErrJmp, DA_RD_FAIL);
        b = d.last = 0x90;
        return true;
    }
    da_vars.bytes[da_vars.len++] = (uint8_t)v;
    if (emuMark) {
        emuMark = false;
        v -= 0x5C;
    }
    b = d.last = (uint8_t)v;
    return true;
}

/* n little-endian bytes. */
bool rdN(int n, uint32_t &v)
{
    v = 0;
    for (int i = 0; i < n; i++) {
        uint8_t b;
        if (!rd(b))
            return false;
        v |= (uint32_t)b << (8 * i);
    }
    return true;
}

bool modrm()
{
    if (d.modrm < 0) {
        uint8_t b;
        if (!rd(b))
            return false;
        d.modrm = b;
    }
    return true;
}

inline int modOf() { return d.modrm >> 6; }
inline int regOf() { return (d.modrm >> 3) & 7; }
inline int rmOf() { return d.modrm & 7; }

/* ---- operands ---- */

/* An undefined entry: "db", a tab and the last byte read; decoding stops. */
bool undefined()
{
    putStr("db");
    putTab();
    putRaw('0');
    putHex(d.last, 2);
    putRaw('h');
    return false;
}

void putReg(int n, char c)
{
    if (c == 'F') {
        putStr("st(");
        putRaw((char)('0' + n));
        putRaw(')');
    } else if (c == 'b' || ((c == 'c' || c == 'q') && d.byteFlag)) {
        putStr(kReg8[n]);
    } else if (c == 'd' || ((c == 'v' || c == 'c' || c == 'q') && d.op32)) {
        putStr(kReg32[n]);
    } else {
        putStr(kReg16[n]);
    }
}

/* The ModR/M operand: a register, or a memory reference with its size word. */
bool putModrmOperand(char c)
{
    if (!modrm())
        return false;
    int mod = modOf(), rm = rmOf();
    if (mod == 3) {
        putReg(rm, c);
        return true;
    }
    if (d.sizeWord) {
        putStr(d.byteFlag ? "BY" : d.op32 ? "DWO" : "WO");
        putTab();
    }
    putSeg();
    putRaw('[');
    uint32_t v;
    if (d.ad32) {
        if (mod == 0 && rm == 5) {
            if (!rdN(4, v))
                return false;
            putValue32(v, DA_SYM_VALUE);
        } else if (rm == 4) {
            uint8_t s;
            if (d.sib < 0) {
                if (!rd(s))
                    return false;
                d.sib = s;
            }
            int base = d.sib & 7, index = (d.sib >> 3) & 7, scale = d.sib >> 6;
            if (base == 5 && mod == 0) {
                if (!rdN(4, v))
                    return false;
                putValue32(v, DA_SYM_VALUE);
            } else {
                putStr(kReg32[base]);
            }
            if (index != 4) {
                putRaw('+');
                putStr(kReg32[index]);
                if (scale) {
                    putRaw('*');
                    putRaw("1248"[scale]);
                }
            }
        } else {
            putStr(kReg32[rm]);
        }
    } else if (mod == 0 && rm == 6) {
        if (!rdN(2, v))
            return false;
        putNum(v, 1);
    } else {
        putStr(kMem16[rm]);
    }
    if (mod == 1) {
        if (!rdN(1, v))
            return false;
        if (v)
            putSigned((int8_t)v, d.ad32 ? 4 : 2);
    } else if (mod == 2) {
        if (!rdN(d.ad32 ? 4 : 2, v))
            return false;
        putSigned(d.ad32 ? (int32_t)v : (int16_t)v, 1);
    }
    putRaw(']');
    return true;
}

bool putImmediate(char c)
{
    uint32_t v;
    if (c == 'x') {
        if (!rdN(1, v))
            return false;
        int32_t s = (int8_t)v;
        if (s >= 0 && s <= 9) {
            putRaw((char)('0' + s));
        } else {
            putRaw('0');
            putHex((uint32_t)s, d.op32 ? 8 : 4);
            putRaw('h');
        }
        return true;
    }
    int n = c == 'b' ? 1 : c == 'w' ? 2 : c == 'd' ? 4 : ((c == 'c' || c == 'q') && d.byteFlag) ? 1 : d.op32 ? 4 : 2;
    if (!rdN(n, v))
        return false;
    if (n == 4)
        putValue32(v, DA_SYM_VALUE);
    else
        putNum(v, 1);
    return true;
}

/* A relative target with its comment. A 16-bit operand size keeps the target in
   the 64 KB of the instruction pointer: within the segment of 16-bit code, in the
   first 64 KB in 32-bit code. */
bool putJump(char c)
{
    int n = c == 'b' ? 1 : c == 'w' ? 2 : c == 'd' ? 4 : d.op32 ? 4 : 2;
    uint32_t v;
    if (!rdN(n, v))
        return false;
    int32_t disp = n == 1 ? (int8_t)v : n == 2 ? (int16_t)v : (int32_t)v;
    uint32_t next = d.addr, target = next + (uint32_t)disp;
    if (!d.op32)
        target = (target & 0xFFFF) | ((da_vars.opt & DA_OPT_16) ? (next & 0xFFFF0000u) : 0);
    const char *name = nullptr;
    uint32_t ofs = 0;
    if (da_vars.symLookup)
        da_vars.symLookup(target, DA_SYM_TARGET, &name, &ofs);
    if (name) {
        putStr(name);
        if (ofs) {
            putRaw('+');
            putDec(ofs);
        }
    } else {
        putHex(target, 1);
        putRaw('h');
    }
    while (d.out - da_vars.txt < commentCol && d.out < txtEnd)
        putRaw(' ');
    commentCol = (int)(d.out - da_vars.txt);
    putTab();
    putRaw(';');
    putRaw(' ');
    putRaw(target >= next ? '\x1F' : '\x1E');
    if (name) {
        putRaw(' ');
        putRaw('(');
        putHex(target, 1);
        putRaw(')');
    }
    return true;
}

/* A direct far address: the offset by the operand size, then the segment. */
bool putFarAddress()
{
    uint32_t ofs, seg;
    int n = d.op32 ? 4 : 2;
    if (!rdN(n, ofs) || !rdN(2, seg))
        return false;
    putHex(seg, 4);
    putRaw(':');
    if (n == 4)
        putValue32(ofs, DA_SYM_TARGET);
    else
        putNum(ofs, 1);
    return true;
}

bool putOffset()
{
    uint32_t v;
    int n = d.ad32 ? 4 : 2;
    if (!rdN(n, v))
        return false;
    putSeg();
    putRaw('[');
    if (n == 4)
        putValue32(v, DA_SYM_VALUE);
    else
        putNum(v, 1);
    putRaw(']');
    return true;
}

bool interp(const daTpl &t);

/* Reads an opcode byte and interprets its one-byte template. */
bool nextOpcode()
{
    uint8_t b;
    if (!rd(b))
        return false;
    d.byteFlag = !(b & 1);
    const daTpl &t = daOneTbl[b];
    return t.s ? interp(t) : undefined();
}

bool coprocessor(int n)
{
    if (!modrm())
        return false;
    if (modOf() == 3) {
        const daFpuRegTy &r = daFpuRegTbl[n][regOf()];
        switch (r.kind) {
        case DA_FPU_NONE:
            return undefined();
        case DA_FPU_ALL:
            return interp(r.t[0]);
        case DA_FPU_PER_RM:
            return r.t[rmOf()].s ? interp(r.t[rmOf()]) : undefined();
        default:
            break;
        }
    }
    const char *m = daFpuMemTbl[n][regOf()];
    if (!m)
        return undefined();
    putStr(m);
    return interp(daFpuMemOperand);
}

bool interp(const daTpl &t)
{
    if (t.noSize)
        d.sizeWord = false;
    for (const char *p = t.s32 && d.op32 ? t.s32 : t.s; *p;) {
        char c = *p++;
        if (c != '%') {
            put(c);
            continue;
        }
        /* a code and its argument; %P has none */
        char code = *p++;
        if (!code)
            break;
        char arg = 0;
        if (code != 'P' && *p)
            arg = *p++;
        switch (code) {
        case '2': {
            uint8_t b;
            if (!rd(b))
                return false;
            d.byteFlag = !(b & 1);
            if (!daTwoTbl[b].s)
                return undefined();
            if (!interp(daTwoTbl[b]))
                return false;
            break;
        }
        case 'A':
            if (!putFarAddress())
                return false;
            break;
        case 'C':
        case 'D':
        case 'T':
            if (!modrm())
                return false;
            putRaw(code == 'C' ? 'c' : code == 'D' ? 'd' : 't');
            putRaw('r');
            putRaw((char)('0' + regOf()));
            d.sizeWord = false;
            break;
        case 'E':
        case 'M':
            if (!putModrmOperand(arg))
                return false;
            break;
        case 'G':
            if (!modrm())
                return false;
            putReg(arg == 'F' ? rmOf() : regOf(), arg);
            d.sizeWord = false;
            break;
        case 'I':
            if (!putImmediate(arg))
                return false;
            break;
        case 'J':
            if (!putJump(arg))
                return false;
            break;
        case 'K':
            putStr(arg == 'f' ? "far" : arg == 'n' ? "near" : "short");
            putTab();
            da_vars.brKind = arg == 'f' ? DA_BR_FAR : arg == 'n' ? DA_BR_NEAR : DA_BR_SHORT;
            break;
        case 'O':
            if (!putOffset())
                return false;
            break;
        case 'P':
            putSeg();
            break;
        case 'R':
            if (!modrm())
                return false;
            putReg(rmOf(), arg);
            d.sizeWord = false;
            break;
        case 'S':
            if (!modrm())
                return false;
            if (regOf() < 6) {
                putRaw("ecsdfg"[regOf()]);
                putRaw('s');
            } else {
                putRaw('?');
            }
            d.sizeWord = false;
            break;
        case 'd':
            if (d.op32)
                putRaw('d');
            put(arg);
            break;
        case 'e':
            if (d.op32) {
                if (arg == 'w') {
                    putRaw('d');
                    break;
                }
                putRaw('e');
            }
            put(arg);
            break;
        case 'f':
            if (!coprocessor(arg - '0'))
                return false;
            break;
        case 'g': {
            if (!modrm())
                return false;
            const daTpl &g = daGrpTbl[arg - '0'][regOf()];
            if (!g.s)
                return undefined();
            if (!interp(g))
                return false;
            break;
        }
        case 'j':
            if (d.ad32)
                putRaw('e');
            put(arg);
            break;
        case 'p':
            if (arg == ':') {
                putSeg();
                break;
            }
            if (arg != ' ')
                d.seg = arg;
            if (!nextOpcode())
                return false;
            break;
        case 's':
            /* a repeated prefix keeps the size it gave */
            if (arg == 'a')
                d.ad32 = (da_vars.opt & DA_OPT_16) != 0;
            else
                d.op32 = (da_vars.opt & DA_OPT_16) != 0;
            if (!nextOpcode())
                return false;
            break;
        case 'w':
            putRaw(d.op32 ? 'd' : 'w');
            put(arg);
            break;
        default:
            break;
        }
    }
    return true;
}

/* ---- the call ---- */

/* Fixed-width uppercase hexadecimal into a buffer; returns the end. */
char *hexTo(char *p, uint32_t v, int digits)
{
    for (int i = digits - 1; i >= 0; i--)
        p[i] = kHex[v & 15], v >>= 4;
    return p + digits;
}

void finish(uint32_t address)
{
    const char *t = da_vars.txt;
    int m = 0;
    while (t[m] && t[m] != ' ' && t[m] != '\t' && m < DA_MNEM - 1) {
        da_vars.mnem[m] = t[m];
        m++;
    }
    da_vars.mnem[m] = 0;
    if (da_vars.opt & DA_OPT_RAW)
        return;

    uint8_t cls = 0;
    if (t[0] == 'j')
        cls = DA_CLS_JMP;
    else if (t[0] == 'c' && t[1] == 'a')
        cls = DA_CLS_CALL;
    else if (!strncmp(t, "ret", 3))
        cls = DA_CLS_RET;
    else if (!strncmp(t, "int", 3))
        cls = DA_CLS_INT;
    da_vars.cls = cls;

    char *a = da_vars.adrTxt;
    if (da_vars.opt & DA_OPT_ADR) {
        if (!(da_vars.opt & DA_OPT_16)) {
            a = hexTo(a, address, 8);
        } else {
            if (da_vars.opt & DA_OPT_SEG) {
                a = hexTo(a, address >> 16, 4);
                *a++ = ':';
            }
            a = hexTo(a, address & 0xFFFF, 4);
        }
    }
    *a = 0;

    /* Up to 14 bytes fit the text; a longer instruction shows 13 and "..". */
    char *b = da_vars.bytTxt;
    if (da_vars.opt & DA_OPT_BYTES) {
        int n = da_vars.len;
        int shown = n <= (DA_BYT_TXT - 2) / 2 ? n : (DA_BYT_TXT - 4) / 2;
        for (int i = 0; i < shown; i++)
            b = hexTo(b, da_vars.bytes[i], 2);
        if (shown < n)
            *b++ = '.', *b++ = '.';
        while (b - da_vars.bytTxt < 17)
            *b++ = ' ';
    }
    *b = 0;
}

} // namespace

int daDisasm(uint32_t address)
{
    d.out = da_vars.txt;
    d.addr = address;
    d.modrm = d.sib = -1;
    d.op32 = d.ad32 = !(da_vars.opt & DA_OPT_16);
    d.sizeWord = true;
    d.tabDone = false;
    d.tooLong = false;
    d.seg = 0;
    d.last = 0;
    da_vars.len = 0;
    da_vars.cls = da_vars.brKind = 0;
    da_vars.done = 1;

    uint8_t b;
    if (rd(b)) {
        d.byteFlag = !(b & 1);
        if (b == 0xCD && (da_vars.opt & DA_OPT_EMU_INT)) {
            /* the interrupt number is not part of this instruction (the opcode
               took any kept byte, so it comes from the callback) */
            int n = da_vars.rdByte ? da_vars.rdByte() : DA_RD_FAIL;
            if (n < 0) {
                if (da_vars.rdErrJmp)
                    longjmp(*da_vars.rdErrJmp, DA_RD_FAIL);
                n = 0x90;
            }
            n &= 0xFF;
            if (da_vars.intHook) {
                da_vars.intHook(n);
            } else {
                lookahead = n;
                emuMark = n >= 0x34 && n <= 0x3E;
            }
            interp(daOneTbl[0x9B]);
        } else if (daOneTbl[b].s) {
            interp(daOneTbl[b]);
        } else {
            undefined();
        }
    }
    if (d.tooLong) {
        /* more than DA_MAX_LEN bytes: the bytes read make one undefined item */
        d.out = da_vars.txt;
        d.tabDone = false;
        undefined();
    }
    *d.out = 0;

    finish(address);
    return da_vars.len;
}
