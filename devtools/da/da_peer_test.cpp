/* The disassembler beside GNU objdump: lengths and texts over every opcode with
   every ModR/M form in both modes, the code of a real i386 library, and random
   byte streams. */
#include "devtools/da/da_test_env.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace datest;

namespace {

/* The sanitizers under the emulator are slow: there every 11th case is read
   (11 walks through the ModR/M forms of successive opcodes). */
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSample = 11;
#else
// Without the sanitizer every case is read. The opcode test keeps every kSample-th generated case,
// and the library test keeps only addresses divisible by kSample, so with 1 nothing is skipped.
constexpr size_t kSample = 1;
#endif

/* ---------------------------------------------------------------- objdump */

struct PeerIns {
    // Offset of the instruction from the start of the blob, as objdump prints it in its address
    // column; the cases' own offsets are matched against it.
    uint32_t at;
    // Bytes objdump gives the instruction, including those on continuation lines that carry bytes
    // but no text.
    int len;
    std::string text;   /* blanks collapsed */
};

/* objdump's reading of blob, one entry per instruction. */
std::vector<PeerIns> objdump(const Bytes &blob, bool code16, const std::string &file)
{
    // The blob goes to a file that objdump reads as raw code from offset 0: i8086 for 16-bit code,
    // i386 for 32-bit code, Intel syntax, with its error output thrown away.
    otest::writeFile(file, std::string(blob.begin(), blob.end()));
    std::string cmd = std::string("objdump -D -b binary -m ") + (code16 ? "i8086" : "i386") + " -M intel " + file +
                      " 2>/dev/null";
    std::vector<PeerIns> out;
    FILE *p = popen(cmd.c_str(), "r");
    // If objdump cannot be started, the failure is recorded and no instructions are returned, so
    // each case then fails with "objdump has no instruction here".
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        const char *s = line;
        while (*s == ' ')
            s++;
        char *end;
        unsigned long at = strtoul(s, &end, 16);
        // Only lines of the form "hex address, colon, tab" describe instructions; headers and
        // blank lines fail this test and are skipped.
        if (end == s || end[0] != ':' || end[1] != '\t')
            continue;
        s = end + 2;
        int n = 0;
        // Counts the byte pairs. A pair must be followed by a blank or a newline, so a mnemonic
        // that starts with hex letters is not taken as a byte: in "add" the third character is
        // 'd', which stops the loop.
        while (isxdigit((unsigned char)s[0]) && isxdigit((unsigned char)s[1]) && (s[2] == ' ' || s[2] == '\t' || s[2] == '\n')) {
            n++;
            s += 2;
            while (*s == ' ')
                s++;
        }
        // A tab after the bytes starts the instruction text. A line with bytes but no text
        // continues the previous instruction, so its count is added to that entry's length.
        if (*s == '\t') {
            std::string text;
            // Runs of blanks become one space and leading blanks are dropped, so texts compare
            // word by word whatever objdump's column layout.
            for (s++; *s && *s != '\n'; s++) {
                if (*s == ' ' || *s == '\t') {
                    if (!text.empty() && text.back() != ' ')
                        text += ' ';
                } else {
                    text += *s;
                }
            }
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out.push_back(PeerIns{ (uint32_t)at, n, text });
        } else if (!out.empty()) {
            out.back().len += n;
        }
    }
    pclose(p);
    return out;
}

/* ---------------------------------------------------------------- canonical texts */

struct Canon {
    // Prefix words in their canonical names; canonPeer maps rep and repz to "repe" and repnz to
    // "repne".
    std::vector<std::string> pre;       /* lock, repe, repne */
    std::string mnem;
    std::vector<std::string> ops;
    // Kept the same length as ops, because operand() pushes one entry to each.
    std::vector<std::string> sizes;     /* size word of each operand, "" none */
    std::string str() const
    {
        // Builds the compared string, for example "lock add dword:[eax],#1": prefixes, the
        // mnemonic, then each operand with its size word and a colon in front.
        std::string s;
        for (auto &p : pre)
            s += p + " ";
        s += mnem;
        for (size_t i = 0; i < ops.size(); i++) {
            s += i ? "," : " ";
            if (!sizes[i].empty())
                s += sizes[i] + ":";
            s += ops[i];
        }
        return s;
    }
};

// Splits at spaces and tabs and drops empty words, so doubled blanks never produce empty entries.
std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty())
                w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        w.push_back(cur);
    return w;
}

// A comma splits operands only outside brackets. An empty string gives no operands, but "a," gives
// two, "a" and an empty one, because the last piece is kept once any split has happened.
std::vector<std::string> splitOps(const std::string &s)
{
    std::vector<std::string> v;
    std::string cur;
    int depth = 0;
    for (char c : s) {
        if (c == '[')
            depth++;
        if (c == ']')
            depth--;
        if (c == ',' && depth == 0) {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || !v.empty())
        v.push_back(cur);
    return v;
}

// Both tools' numbers end up as "#" and lowercase hex, so 255 written as "0FFh" or "0xff" becomes
// "#ff" either way and the texts compare equal.
std::string hexs(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "#%x", v);
    return b;
}

// An empty range is not a match, so an empty string never counts as a number.
bool allOf(const std::string &s, const char *set, size_t from = 0, size_t to = std::string::npos)
{
    if (to == std::string::npos)
        to = s.size();
    if (from >= to)
        return false;
    for (size_t i = from; i < to; i++)
        if (!strchr(set, s[i]))
            return false;
    return true;
}

/* A number in either tool's notation: ours "0...h" / "...h" (upper case) / 0-9,
   objdump's "0x..." / decimal. */
bool number(const std::string &t, uint32_t &v)
{
    // Tried in order: objdump's "0x" form, then our "h" form, then decimal. Our hex digits must be
    // uppercase, so register names such as "bh" or "ah" are not read as numbers; "0FFh" parses to
    // 255 because strtoul stops at the 'h'.
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x' && allOf(t, "0123456789abcdef", 2)) {
        v = (uint32_t)strtoul(t.c_str() + 2, nullptr, 16);
        return true;
    }
    if (t.size() > 1 && t.back() == 'h' && allOf(t, "0123456789ABCDEF", 0, t.size() - 1)) {
        v = (uint32_t)strtoul(t.c_str(), nullptr, 16);
        return true;
    }
    if (allOf(t, "0123456789")) {
        v = (uint32_t)strtoul(t.c_str(), nullptr, 10);
        return true;
    }
    return false;
}

/* A memory expression's terms in order, "*1" and eiz left out, the displacement
   summed into one term at the end. */
std::string memory(const std::string &seg, const std::string &inner, bool ad16)
{
    // Splits at '+' and '-'. Numeric terms are added with their sign modulo 2^32, and register
    // terms keep their order. For example "ebx-4+0x10" gives regs {ebx} and disp 12, so the result
    // is "[ebx+#c]".
    std::vector<std::string> regs;
    uint32_t disp = 0;
    size_t i = 0;
    while (i < inner.size()) {
        char sign = '+';
        if (inner[i] == '+' || inner[i] == '-')
            sign = inner[i++];
        size_t j = i;
        while (j < inner.size() && inner[j] != '+' && inner[j] != '-')
            j++;
        std::string term = inner.substr(i, j - i);
        i = j;
        uint32_t v;
        if (number(term, v)) {
            // A negative displacement wraps: "ebp-8" leaves disp FFFFFFF8h, which both tools reach
            // whether they write it as a subtraction or as a large number.
            disp += sign == '-' ? 0u - v : v;
            continue;
        }
        size_t star = term.find('*');
        std::string reg = term.substr(0, star);
        std::string scale = star == std::string::npos ? "1" : term.substr(star + 1);
        if (reg == "eiz" || reg == "riz")
            continue;
        regs.push_back(scale == "1" ? reg : reg + "*" + scale);
    }
    // With 16-bit addressing only the low 16 bits matter, so "bp-2" gives "#fffe" on both sides.
    if (ad16)
        disp &= 0xFFFF;
    std::string s = seg.empty() ? "[" : seg + ":[";
    for (size_t k = 0; k < regs.size(); k++)
        s += (k ? "+" : "") + regs[k];
    // The displacement is written when it is nonzero or when there is no register, so a plain
    // offset of 0 still reads "[#0]".
    if (disp || regs.empty())
        s += (regs.empty() ? "" : "+") + hexs(disp);
    return s + "]";
}

/* What the canonical forms need of the instruction's bytes. */
struct InsCtx {
    // Mode of the code; the operand and address sizes below already take 66h and 67h into account.
    bool code16;
    Bytes bytes;
    // True when the effective size is 16 bits.
    bool op16, ad16;
    bool dsPrefix;
    // The first byte after the prefixes. For 0Fh the key is 100h plus the next byte, e.g. 0F 01h
    // gives 101h.
    int key;        /* opcode, 0x100 + second byte after 0Fh */
    // The byte after the opcode, whether or not the opcode actually takes a ModR/M byte.
    int modrm;      /* -1 when the bytes end first */
};

InsCtx context(const Bytes &b, bool code16)
{
    // Starts from the mode's own sizes, with no key and no ModR/M byte until the bytes show them.
    InsCtx c{ code16, b, code16, code16, false, -1, -1 };
    size_t i = 0;
    bool opx = false, adx = false;
    // Skips every prefix byte. 66h and 67h count once however often they are repeated, and 3Eh is
    // noted because an explicit ds: must then be kept in operands.
    for (; i < b.size(); i++) {
        uint8_t x = b[i];
        if (x == 0x66)
            opx = true;
        else if (x == 0x67)
            adx = true;
        else if (x == 0x3E)
            c.dsPrefix = true;
        else if (!(x == 0x26 || x == 0x2E || x == 0x36 || x == 0x64 || x == 0x65 || x == 0xF0 || x == 0xF2 || x == 0xF3))
            break;
    }
    // The prefix flips the mode's size: 32-bit code with 66h gives a 16-bit operand size.
    c.op16 = code16 != opx;
    c.ad16 = code16 != adx;
    if (i < b.size()) {
        // A lone 0Fh with nothing after it keys as 0Fh itself.
        if (b[i] == 0x0F && i + 1 < b.size()) {
            c.key = 0x100 + b[i + 1];
            i += 2;
        } else {
            c.key = b[i];
            i++;
        }
    }
    if (i < b.size())
        c.modrm = b[i];
    return c;
}

/* An operand: size word apart, then register, number or memory. */
void operand(Canon &c, std::string op, const InsCtx &x, bool peer)
{
    std::string size;
    static const char *const kOurSize[][2] = { { "BY ", "byte" }, { "WO ", "word" }, { "DWO ", "dword" } };
    static const char *const kPeerSize[][2] = { { "BYTE PTR ", "byte" },   { "WORD PTR ", "word" },
                                                { "DWORD PTR ", "dword" }, { "QWORD PTR ", "qword" },
                                                { "FWORD PTR ", "fword" }, { "TBYTE PTR ", "tbyte" },
                                                { "XMMWORD PTR ", "xmmword" } };
    // On our side the branch words and our size words (BY, WO, DWO) are taken off; on objdump's
    // side its "... PTR" words are. Each prefix is compared at position 0, so "DWORD PTR " never
    // also matches "WORD PTR ".
    if (!peer) {
        for (const char *w : { "short ", "near ", "far " })
            if (op.compare(0, strlen(w), w) == 0)
                op = op.substr(strlen(w));
        for (auto &k : kOurSize)
            if (op.compare(0, strlen(k[0]), k[0]) == 0) {
                size = k[1];
                op = op.substr(strlen(k[0]));
            }
    } else {
        for (auto &k : kPeerSize)
            if (op.compare(0, strlen(k[0]), k[0]) == 0) {
                size = k[1];
                op = op.substr(strlen(k[0]));
            }
    }
    std::string seg;
    // A leading "xs:" with a valid segment letter is split off, but only when something follows
    // it.
    if (op.size() > 3 && op[2] == ':' && op[1] == 's' && strchr("ecsdfg", op[0])) {
        seg = op.substr(0, 2);
        op = op.substr(3);
    }
    // ds: is dropped unless the bytes carry a 3Eh prefix. The fact that a segment was written is
    // remembered first, because a bare number after it is a memory offset.
    bool hadSeg = !seg.empty();
    if (seg == "ds" && !x.dsPrefix)
        seg.clear();
    uint32_t v;
    std::string canon;
    // A bracketed operand goes through memory(), so both tools' ways of writing displacements meet
    // in one form.
    if (!op.empty() && op[0] == '[' && op.back() == ']') {
        canon = memory(seg, op.substr(1, op.size() - 2), x.ad16);
    } else if (number(op, v)) {
        // A number that followed a segment is an offset written without brackets, so it is made a
        // memory operand as well; otherwise it is an immediate.
        canon = hadSeg ? memory(seg, op, x.ad16) : hexs(v);
    } else if (op.find(':') != std::string::npos) {
        /* a far address: ours "SSSS:offset", objdump's "0x..:0x.." */
        std::string s = op.substr(0, op.find(':')), o = op.substr(op.find(':') + 1);
        uint32_t sv, ov;
        // Our far address puts the segment as four hex digits with no suffix, so "0010:01234h"
        // becomes "#10:#1234". objdump's "0x10:0x1234" reaches the same string.
        if (!peer && allOf(s, "0123456789ABCDEF") && number(o, ov))
            canon = hexs((uint32_t)strtoul(s.c_str(), nullptr, 16)) + ":" + hexs(ov);
        else if (peer && number(s, sv) && number(o, ov))
            canon = hexs(sv) + ":" + hexs(ov);
        else
            canon = op;
    } else {
        // Register names and any other text pass through unchanged.
        canon = op;
    }
    c.ops.push_back(canon);
    c.sizes.push_back(size);
}

/* Our mnemonics where objdump writes another name for the same instruction. */
const std::map<std::string, std::string> kOurAlias = {
    { "jc", "jb" },         { "jnc", "jae" },       { "jnb", "jae" },       { "jz", "je" },
    { "jnz", "jne" },       { "jpe", "jp" },        { "jpo", "jnp" },       { "setc", "setb" },
    { "setnc", "setae" },   { "setz", "sete" },     { "setnz", "setne" },   { "setnbe", "seta" },
    { "fstsw", "fnstsw" },  { "fstenv", "fnstenv" }, { "fstcw", "fnstcw" }, { "fsave", "fnsave" },
    { "fclex", "fnclex" },  { "finit", "fninit" },
};

/* Our coprocessor mnemonics with a size suffix: the plain name and the size. */
const std::map<std::string, std::pair<std::string, std::string>> kOurFpuSized = {
    { "faddq", { "fadd", "qword" } },    { "fmulq", { "fmul", "qword" } },     { "fcomq", { "fcom", "qword" } },
    { "fcompq", { "fcomp", "qword" } },  { "fsubq", { "fsub", "qword" } },     { "fsubrq", { "fsubr", "qword" } },
    { "fdivq", { "fdiv", "qword" } },    { "fdivrq", { "fdivr", "qword" } },   { "fldq", { "fld", "qword" } },
    { "fstq", { "fst", "qword" } },      { "fstpq", { "fstp", "qword" } },     { "fiaddw", { "fiadd", "word" } },
    { "fimulw", { "fimul", "word" } },   { "ficomw", { "ficom", "word" } },    { "ficompw", { "ficomp", "word" } },
    { "fisubw", { "fisub", "word" } },   { "fisubrw", { "fisubr", "word" } },  { "fidivw", { "fidiv", "word" } },
    { "fidivrw", { "fidivr", "word" } }, { "fildw", { "fild", "word" } },      { "fistw", { "fist", "word" } },
    { "fistpw", { "fistp", "word" } },   { "fbldt", { "fbld", "tbyte" } },     { "fildq", { "fild", "qword" } },
    { "fbstpt", { "fbstp", "tbyte" } },  { "fistpq", { "fistp", "qword" } },   { "fldt", { "fld", "tbyte" } },
    { "fstpt", { "fstp", "tbyte" } },
};

/* Unsuffixed coprocessor memory forms of 32-bit operands. */
const std::set<std::string> kOurFpuDword = { "fadd",  "fmul",   "fcom",  "fcomp", "fsub", "fsubr", "fdiv",
                                             "fdivr", "fld",    "fst",   "fstp",  "fiadd", "fimul", "ficom",
                                             "ficomp", "fisub", "fisubr", "fidiv", "fidivr", "fild", "fist",
                                             "fistp" };

/* Mnemonics whose operand size objdump writes as a suffix and we by the mode. */
const std::set<std::string> kSizedByMode = { "pusha", "popa", "pushf", "popf" };

/* Mnemonics to which objdump adds w or d for the operand size. */
const std::set<std::string> kSuffixed = { "push", "pop", "ret", "retf", "enter", "leave", "call", "jmp", "iret",
                                          "frstor", "fnsave", "fnstenv", "fldenv", "sgdt", "sidt", "lgdt", "lidt" };

// objdump's bare names of the string instructions. Our texts carry a b, w or d suffix instead, and
// both sides are brought to the suffixed name without operands.
const std::set<std::string> kStringOps = { "movs", "cmps", "stos", "lods", "scas", "ins", "outs" };

std::string lower(std::string s)
{
    for (auto &ch : s)
        ch = (char)tolower((unsigned char)ch);
    return s;
}

Canon canonOurs(const std::string &text, const InsCtx &x)
{
    Canon c;
    // Our text is split into words; everything before the mnemonic is either a prefix or skipped.
    std::vector<std::string> w = words(beforeComment(text));
    size_t i = 0;
    for (; i < w.size(); i++) {
        // lock and the rep prefixes are kept in order. A "xs:" word before a string instruction is
        // skipped, because the string mnemonic alone is compared.
        if (w[i] == "lock" || w[i] == "repe" || w[i] == "repne")
            c.pre.push_back(w[i]);
        else if (w[i].size() == 3 && w[i][1] == 's' && w[i][2] == ':')
            continue; /* the segment written before a string instruction */
        else
            break;
    }
    if (i < w.size())
        c.mnem = w[i++];
    std::string rest;
    for (; i < w.size(); i++)
        rest += (rest.empty() ? "" : " ") + w[i];
    for (auto &op : splitOps(rest))
        operand(c, op, x, false);
    // Our alias names are replaced by the names objdump uses for the same encoding.
    if (kOurAlias.count(c.mnem))
        c.mnem = kOurAlias.at(c.mnem);
    /* size tags for the forms objdump names by suffix */
    std::string base = c.mnem;
    // pusha, popa, pushf and popf get an explicit size: the 'd' forms become "/32" and the plain
    // ones "/16", whatever the mode. canonPeer derives the same tag from objdump's suffix or from
    // the mode, e.g. "pushad" becomes "pusha/32".
    if (base.size() > 1 && base.back() == 'd' && kSizedByMode.count(base.substr(0, base.size() - 1)))
        c.mnem = base.substr(0, base.size() - 1) + "/32";
    else if (kSizedByMode.count(base))
        c.mnem = base + "/16";
    // "movsb", "movsw", "movsd" and the other suffixed string forms lose their operands; the
    // suffix already carries the size.
    for (const auto &s : kStringOps)
        if (c.mnem.size() == s.size() + 1 && c.mnem.compare(0, s.size(), s) == 0 && strchr("bwd", c.mnem.back()))
            c.ops.clear(), c.sizes.clear();
    if (c.mnem == "xlat")
        c.ops.clear(), c.sizes.clear();
    // A suffixed coprocessor name is reduced to its plain name, and its size goes onto the memory
    // operand. For example "faddq" with "[ebx]" becomes "fadd qword:[ebx]".
    auto fs = kOurFpuSized.find(c.mnem);
    // Only a bracketed last operand takes a coprocessor size; register forms stay without one.
    bool mem = !c.ops.empty() && c.ops.back().find('[') != std::string::npos;
    if (fs != kOurFpuSized.end()) {
        c.mnem = fs->second.first;
        if (mem)
            c.sizes.back() = fs->second.second;
    } else if (mem && x.key >= 0xD8 && x.key <= 0xDF && kOurFpuDword.count(c.mnem)) {
        c.sizes.back() = "dword";
    }
    return c;
}

Canon canonPeer(const std::string &text, const InsCtx &x)
{
    Canon c;
    std::vector<std::string> w = words(text);
    // Standalone segment words and the data and address size words that objdump writes for
    // prefixes are dropped, because operands and mnemonics already show their effect.
    static const std::set<std::string> kDrop = { "es", "cs", "ss", "ds", "fs", "gs", "data16", "data32", "addr16", "addr32" };
    size_t i = 0;
    for (; i < w.size(); i++) {
        if (kDrop.count(w[i]))
            continue;
        if (w[i] == "lock")
            c.pre.push_back("lock");
        else if (w[i] == "rep" || w[i] == "repz" || w[i] == "repe")
            c.pre.push_back("repe");
        else if (w[i] == "repnz" || w[i] == "repne")
            c.pre.push_back("repne");
        else
            break;
    }
    if (i < w.size())
        c.mnem = w[i++];
    std::string rest;
    for (; i < w.size(); i++)
        rest += (rest.empty() ? "" : " ") + w[i];
    for (auto &op : splitOps(rest))
        operand(c, op, x, true);
    /* objdump's operand-size suffixes */
    if (c.mnem.size() > 1 && (c.mnem.back() == 'w' || c.mnem.back() == 'd') &&
        kSuffixed.count(c.mnem.substr(0, c.mnem.size() - 1)))
        c.mnem.pop_back();
    // Our "int 3" reads as "#3" because putNum writes 0-9 as a single digit, so objdump's int3 is
    // given the same operand.
    if (c.mnem == "int3") {
        c.mnem = "int";
        c.ops = { hexs(3) };
        c.sizes = { "" };
    }
    // The bare name takes its size from the mode. A suffixed name such as "popfd" or "pushaw"
    // takes it from the suffix, giving "popf/32" or "pusha/16".
    if (kSizedByMode.count(c.mnem))
        c.mnem += x.code16 ? "/16" : "/32";
    else if (c.mnem.size() > 1 && kSizedByMode.count(c.mnem.substr(0, c.mnem.size() - 1)))
        c.mnem = c.mnem.substr(0, c.mnem.size() - 1) + (c.mnem.back() == 'w' ? "/16" : "/32");
    // The size of the last operand that has one picks the suffix: byte gives b, word gives w, any
    // other gives d. "movs BYTE PTR es:[edi],BYTE PTR ds:[esi]" becomes "movsb", matching our
    // form.
    if (kStringOps.count(c.mnem)) {
        std::string size;
        for (auto &s : c.sizes)
            if (!s.empty())
                size = s;
        c.mnem += size == "byte" ? "b" : size == "word" ? "w" : "d";
        c.ops.clear(), c.sizes.clear();
    }
    if (c.mnem == "xlat")
        c.ops.clear(), c.sizes.clear();
    return c;
}

/* ---------------------------------------------------------------- cases */

struct Case {
    // Exactly the bytes our disassembler takes for the instruction.
    Bytes b;
    bool code16;
    // Set by runPeer when the case is laid out in the blob; it also serves as the address for our
    // disassembly in verdict, so jump targets match objdump's.
    uint32_t at = 0;            /* offset in the blob */
    // Our mnemonic for the case is "db".
    bool undefinedByUs = false;
    bool peerFound = false;
    PeerIns peer;
};

struct Rng {
    // A xorshift32 state. A zero state would stay zero, so the seed must be nonzero.
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    /* a tail byte: often small or at a sign boundary, else anything */
    uint8_t tail()
    {
        uint32_t r = next();
        // The low three bits pick the case: 1/8 a value 0-9 (our single-digit form), 1/8 7Eh-81h
        // around the signed byte boundary, 1/8 FFh, and 5/8 any byte.
        switch (r & 7) {
        case 0:
            return (uint8_t)((r >> 8) % 10);
        case 1:
            return (uint8_t)(0x7E + (r >> 8) % 4);
        case 2:
            return 0xFF;
        default:
            return (uint8_t)(r >> 8);
        }
    }
};

int lengthOf(const Bytes &b, bool code16)
{
    // Options hold only the mode bit, so no address, bytes or classification texts are involved.
    reset(code16 ? DA_OPT_16 : 0);
    return disasm(b).len;
}

/* Whether the byte after the opcode is a ModR/M byte. */
bool takesModrm(const Bytes &opcode)
{
    // Two probes: C0h is a register form with nothing after it, and 05h under 32-bit addressing
    // asks for a four-byte displacement. Twelve filler bytes let either form read all it needs.
    Bytes reg = opcode, mem = opcode;
    reg.push_back(0xC0);
    mem.push_back(0x05);
    for (int i = 0; i < 12; i++)
        reg.push_back(0x11), mem.push_back(0x11);
    // For 01h the register probe gives 2 bytes and the memory probe 6, so 01h takes a ModR/M byte.
    // 0F 20h-26h are counted by opcode range whatever the probes give.
    return lengthOf(reg, false) != lengthOf(mem, false) ||
           (opcode.size() == 2 && opcode[0] == 0x0F && opcode[1] >= 0x20 && opcode[1] <= 0x26);
}

// The segment overrides, 66h, 67h, lock and the two rep prefixes.
bool isPrefix(uint8_t b)
{
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
           b == 0xF0 || b == 0xF2 || b == 0xF3;
}

/* Every one-byte and two-byte opcode, each ModR/M form (SIB bytes in turn), in
   one mode, after the given prefixes. */
void addOpcodeCases(std::vector<Case> &cases, bool code16, const Bytes &prefixes, Rng &rng)
{
    // Walks through SIB values across cases. The step of 37 is odd, so 256 successive uses cover
    // every byte value.
    uint32_t sibTurn = 0;
    for (int k = 0; k < 512; k++) {
        Bytes op;
        if (k < 256) {
            // Prefix bytes and 0Fh are left out as one-byte opcodes; the 0Fh opcodes come from k
            // of 256 and above.
            if (isPrefix((uint8_t)k) || k == 0x0F)
                continue;
            op = { (uint8_t)k };
        } else {
            op = { 0x0F, (uint8_t)(k - 256) };
        }
        bool modrm = takesModrm(op);
        // Every ModR/M value for opcodes that take one; the others get 16 cases with random
        // following bytes.
        int variants = modrm ? 256 : 16;
        for (int m = 0; m < variants; m++) {
            Bytes b = prefixes;
            b.insert(b.end(), op.begin(), op.end());
            size_t at = b.size();
            b.push_back(modrm ? (uint8_t)m : rng.tail());
            bool ad16 = code16 != (std::find(prefixes.begin(), prefixes.end(), 0x67) != prefixes.end());
            // A SIB byte follows only under 32-bit addressing with rm 4 and a memory mod. For
            // example 8Bh with 44h gets a SIB byte and then a byte displacement.
            if (modrm && !ad16 && (m & 7) == 4 && (m >> 6) != 3)
                b.push_back((uint8_t)(sibTurn++ * 37 + 11));
            // Pads to 14 bytes after the opcode so that no read runs out. The case is then trimmed
            // to the length we decoded, so it holds just our instruction.
            while (b.size() < at + 14)
                b.push_back(rng.tail());
            int len = lengthOf(b, code16);
            b.resize(len);
            cases.push_back(Case{ b, code16 });
        }
    }
}

/* Every SIB byte under each memory mod of one ModR/M opcode. */
void addSibCases(std::vector<Case> &cases, Rng &rng)
{
    // The SIB cases use 8Bh with reg 1 and rm 4 under mods 0-2, e.g. ModR/M 8Ch for mod 2. The
    // four tail bytes cover the largest displacement, giving 7 bytes for base 5 under mod 0.
    for (int mod = 0; mod < 3; mod++)
        for (int sib = 0; sib < 256; sib++) {
            Bytes b = { 0x8B, (uint8_t)(mod << 6 | 1 << 3 | 4), (uint8_t)sib };
            for (int i = 0; i < 4; i++)
                b.push_back(rng.tail());
            b.resize(lengthOf(b, false));
            cases.push_back(Case{ b, false });
        }
}

/* Lays the cases of one mode out in a blob, runs objdump, and records its
   instruction at each case's start. A case is followed by 8 zero bytes, which
   objdump skips when it read the case as we did; a case it read differently may
   leave the next one unaligned, and those are read again one by one, 16 nops
   apart. */
void runPeer(std::vector<Case *> &cs, bool code16, const std::string &file)
{
    // Pass 0 lays out every case with 8 zero bytes after it. Pass 1 takes only the cases objdump
    // did not start an instruction at, with 16 nops after each.
    for (int pass = 0; pass < 2; pass++) {
        Bytes blob;
        std::vector<Case *> todo;
        for (Case *c : cs)
            if (!c->peerFound)
                todo.push_back(c);
        // When every case already has objdump's instruction, the second pass is not run.
        if (todo.empty())
            return;
        for (Case *c : todo) {
            // In pass 0 a case that opens with 00h is preceded by one 90h byte, apart from the
            // very first case.
            if (pass == 0 && !blob.empty() && c->b[0] == 0)
                blob.push_back(0x90);
            c->at = (uint32_t)blob.size();
            blob.insert(blob.end(), c->b.begin(), c->b.end());
            blob.insert(blob.end(), pass == 0 ? 8 : 16, pass == 0 ? 0 : 0x90);
        }
        // Indexed by objdump's offset, so a case finds its instruction only if objdump started one
        // exactly at the case's first byte.
        std::vector<PeerIns> peer = objdump(blob, code16, file);
        std::map<uint32_t, const PeerIns *> byAt;
        for (auto &p : peer)
            byAt[p.at] = &p;
        for (Case *c : todo) {
            auto f = byAt.find(c->at);
            if (f != byAt.end()) {
                c->peerFound = true;
                c->peer = *f->second;
            }
        }
    }
}

/* ---------------------------------------------------------------- differences */

/* objdump finds no valid instruction. */
bool peerInvalid(const std::string &text)
{
    // Either marker in objdump's text means it decoded no instruction there.
    return text.find("(bad)") != std::string::npos || text.find(".byte") != std::string::npos;
}

/* Bytes that later processors read as a VEX, EVEX or XOP prefix (objdump does,
   in both modes): the 486 has none, so objdump's length says nothing of ours. */
bool laterPrefix(const InsCtx &x)
{
    // C4h, C5h and 62h count only with a mod of 3 in the next byte, and 8Fh only with a nonzero
    // reg field. For example C5 F8h counts, while C5 05h stays our lds with a memory operand.
    return ((x.key == 0xC4 || x.key == 0xC5 || x.key == 0x62) && x.modrm >= 0xC0) ||
           (x.key == 0x8F && x.modrm >= 0 && (x.modrm & 0x38) != 0);
}

/* objdump reads a valid instruction of a later processor, of the same length. */
bool peerLater(const Canon &p)
{
    static const std::set<std::string> kLater = { "syscall", "sysret", "movups", "movupd", "movss", "movsd",
                                                  "movlps", "movlpd", "movhlps", "movsldup", "movddup",
                                                  "unpcklps", "monitor", "mwait", "clac", "stac", "encls",
                                                  "xgetbv", "xsetbv", "vmcall", "vmlaunch", "vmresume",
                                                  "vmxoff", "swapgs", "rdtscp", "vmrun", "vmmcall", "vmload",
                                                  "vmsave", "stgi", "clgi", "skinit", "invlpga", "xend",
                                                  "xtest", "enclu", "vmfunc", "rdpkru", "wrpkru", "clzero",
                                                  "monitorx", "mwaitx", "serialize", "invlpg", "rdpru",
                                                  "xabort", "xbegin", "enclv", "pconfig", "wrmsrns" };
    // Also catches mnemonics that begin with "xbegin", whatever follows.
    return kLater.count(p.mnem) != 0 || p.mnem.compare(0, 6, "xbegin") == 0;
}

bool inRange(int k, int lo, int hi) { return k >= lo && k <= hi; }

std::string reg16(const std::string &r)
{
    // Three-letter names starting with 'e' lose it: "eax" becomes "ax" and "esp" becomes "sp";
    // other names pass unchanged.
    return r.size() == 3 && r[0] == 'e' ? r.substr(1) : r;
}

/* Where our text and objdump's differ on purpose: what the rule says, and the
   adjustment of both canonical forms that it explains. */
struct Deliberate {
    // The reason, printed by nothing here but kept beside its rule.
    const char *what;
    bool (*applies)(const InsCtx &x);
    void (*adjust)(const InsCtx &x, Canon &ours, Canon &peer);
};

bool isJump(const InsCtx &x)
{
    return inRange(x.key, 0x70, 0x7F) || inRange(x.key, 0xE0, 0xE3) || x.key == 0xE8 || x.key == 0xE9 ||
           x.key == 0xEB || inRange(x.key, 0x180, 0x18F);
}

uint32_t numOf(const std::string &op)
{
    return (uint32_t)strtoul(op.c_str() + 1, nullptr, 16);
}

// Each rule whose applies() holds for a case edits our canonical form, objdump's, or both, before
// the strings are compared.
const Deliberate kDeliberate[] = {
    { "the size word follows the byte flag and the operand size, not the operand (sldt, smsw, setcc on odd "
      "opcodes, bt group, far indirect)",
      [](const InsCtx &x) {
          // The reg field of the byte after the opcode, or -1 when the bytes end at the opcode.
          int reg = x.modrm >= 0 ? (x.modrm >> 3) & 7 : -1;
          // 0F 00h, 0F 01h, 0F 90h-9Fh, 0F BAh, and FFh with reg 3 or 5: for these the size words
          // of both sides are cleared.
          return x.key == 0x100 || x.key == 0x101 || inRange(x.key, 0x190, 0x19F) || x.key == 0x1BA ||
                 (x.key == 0xFF && (reg == 3 || reg == 5));
      },
      [](const InsCtx &, Canon &a, Canon &b) {
          for (auto &s : a.sizes)
              s.clear();
          for (auto &s : b.sizes)
              s.clear();
      } },
    { "D8h register forms name st(i) alone (the memory form's mnemonic with the operand st(rm))",
      [](const InsCtx &x) { return x.key == 0xD8 && x.modrm >= 0xC0; },
      [](const InsCtx &, Canon &, Canon &b) {
          // objdump writes the D8h register forms with st as the first operand; dropping it leaves
          // st(i) as in our text.
          if (b.ops.size() == 2 && b.ops[0] == "st")
              b.ops.erase(b.ops.begin()), b.sizes.erase(b.sizes.begin());
      } },
    { "fxch names st and st(i)",
      [](const InsCtx &x) { return x.key == 0xD9 && (x.modrm & 0xF8) == 0xC8; },
      [](const InsCtx &, Canon &a, Canon &) {
          // Here the leading st is dropped from our side instead.
          if (a.ops.size() == 2 && a.ops[0] == "st")
              a.ops.erase(a.ops.begin()), a.sizes.erase(a.sizes.begin());
      } },
    { "a sign-extended byte immediate (%Ix) is written as a 32-bit value whatever the operand size",
      [](const InsCtx &x) { return x.op16 && (x.key == 0x6A || x.key == 0x83); },
      [](const InsCtx &, Canon &a, Canon &) {
          // Our %Ix writes a negative byte as a full 32-bit value even with a 16-bit operand size,
          // e.g. FFh as "0FFFFFFFFh"; masking gives "#ffff".
          if (!a.ops.empty() && a.ops.back()[0] == '#')
              a.ops.back() = hexs(numOf(a.ops.back()) & 0xFFFF);
      } },
    { "the byte immediate of imul 6Bh (%Ib) is written unsigned",
      [](const InsCtx &x) { return x.key == 0x6B; },
      [](const InsCtx &x, Canon &a, Canon &) {
          // Our %Ib writes FFh as "#ff". Sign-extending and masking to the operand size gives
          // "#ffff" for 16-bit operands or "#ffffffff" for 32-bit ones.
          if (!a.ops.empty() && a.ops.back()[0] == '#')
              a.ops.back() = hexs((uint32_t)(int8_t)numOf(a.ops.back()) & (x.op16 ? 0xFFFF : 0xFFFFFFFF));
      } },
    { "a jump with a 16-bit operand size stays in 64 KB; objdump keeps 32 bits for some",
      [](const InsCtx &x) { return x.op16 && isJump(x); },
      [](const InsCtx &, Canon &a, Canon &b) {
          // Both targets are cut to 16 bits, so a target our 64 KB rule keeps and one objdump
          // carries past it compare equal.
          if (!a.ops.empty() && !b.ops.empty())
              a.ops.back() = hexs(numOf(a.ops.back()) & 0xFFFF), b.ops.back() = hexs(numOf(b.ops.back()) & 0xFFFF);
      } },
    { "%Ew names a 16-bit register (mov with a segment register, lar, lsl, sldt, str)",
      [](const InsCtx &x) {
          return (x.key == 0x8C || x.key == 0x8E || x.key == 0x102 || x.key == 0x103 || x.key == 0x100 ||
                  x.key == 0x101) &&
                 x.modrm >= 0xC0;
      },
      [](const InsCtx &x, Canon &, Canon &b) {
          // For 8Ch, 0F 00h and 0F 01h the register is the first operand; for the others it is the
          // last.
          int i = x.key == 0x8C || x.key == 0x100 || x.key == 0x101 ? 0 : (int)b.ops.size() - 1;
          if (i >= 0 && i < (int)b.ops.size())
              b.ops[i] = reg16(b.ops[i]);
      } },
    { "90h is nop",
      [](const InsCtx &x) { return x.key == 0x90; },
      [](const InsCtx &, Canon &, Canon &b) {
          // objdump may write 90h as an exchange; here it is given the nop form with no operands,
          // as ours.
          if (b.mnem == "xchg")
              b.mnem = "nop", b.ops.clear(), b.sizes.clear();
      } },
    { "bswap names the 32-bit register (its 16-bit form is undefined)",
      [](const InsCtx &x) { return x.op16 && inRange(x.key, 0x1C8, 0x1CF); },
      [](const InsCtx &, Canon &a, Canon &) {
          // With a 16-bit operand size our register names are cut to their 16-bit forms.
          for (auto &op : a.ops)
              op = reg16(op);
      } },
};

std::string hexBytes(const Bytes &b)
{
    // Each byte as two uppercase hex digits and a space, e.g. "8B 44 24 08 ".
    std::string s;
    char h[4];
    for (uint8_t x : b) {
        snprintf(h, sizeof h, "%02X ", x);
        s += h;
    }
    return s;
}

} // namespace

class DaPeer : public otest::ScratchTest {
protected:
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        // Each test needs objdump on the host and fails at once without it.
        ASSERT_TRUE(otest::hostTool("objdump"));
    }
};

/* The instruction set of the 486 in objdump's names. */
const std::set<std::string> kI486 = {
    "aaa", "aad", "aam", "aas", "adc", "add", "and", "arpl", "bound", "bsf", "bsr", "bswap", "bt", "btc", "btr",
    "bts", "call", "cbw", "cwde", "cwd", "cdq", "clc", "cld", "cli", "clts", "cmc", "cmp", "cmps", "cmpxchg",
    "daa", "das", "dec", "div", "enter", "hlt", "idiv", "imul", "in", "inc", "ins", "int", "int3", "into",
    "invd", "invlpg", "iret", "ja", "jae", "jb", "jbe", "jcxz", "jecxz", "je", "jg", "jge", "jl", "jle", "jmp",
    "jne", "jno", "jnp", "jns", "jo", "jp", "js", "lahf", "lar", "lds", "lea", "leave", "les", "lfs", "lgdt",
    "lgs", "lidt", "lldt", "lmsw", "lods", "loop", "loope", "loopne", "lsl", "lss", "ltr", "mov", "movs",
    "movsx", "movzx", "mul", "neg", "nop", "not", "or", "out", "outs", "pop", "popa", "popf", "push", "pusha",
    "pushf", "rcl", "rcr", "ret", "retf", "rol", "ror", "sahf", "sal", "sar", "sbb", "scas", "seta", "setae",
    "setb", "setbe", "sete", "setg", "setge", "setl", "setle", "setne", "setno", "setnp", "setns", "seto",
    "setp", "sets", "sgdt", "shl", "shld", "shr", "shrd", "sidt", "sldt", "smsw", "stc", "std", "sti", "stos",
    "str", "sub", "test", "verr", "verw", "fwait", "wbinvd", "xadd", "xchg", "xlat", "xor",
    "f2xm1", "fabs", "fadd", "faddp", "fbld", "fbstp", "fchs", "fnclex", "fcom", "fcomp", "fcompp", "fcos",
    "fdecstp", "fdiv", "fdivp", "fdivr", "fdivrp", "ffree", "fiadd", "ficom", "ficomp", "fidiv", "fidivr",
    "fild", "fimul", "fincstp", "fninit", "fist", "fistp", "fisub", "fisubr", "fld", "fld1", "fldcw", "fldenv",
    "fldl2e", "fldl2t", "fldlg2", "fldln2", "fldpi", "fldz", "fmul", "fmulp", "fnop", "fpatan", "fprem",
    "fprem1", "fptan", "frndint", "frstor", "fnsave", "fscale", "fsin", "fsincos", "fsqrt", "fst", "fnstcw",
    "fnstenv", "fstp", "fnstsw", "fsub", "fsubp", "fsubr", "fsubrp", "ftst", "fucom", "fucomp", "fucompp",
    "fxam", "fxch", "fxtract", "fyl2x", "fyl2xp1",
};

/* objdump's mnemonic without prefixes and size suffixes. */
std::string peerMnemonic(const std::string &text)
{
    // The words objdump writes for prefixes, which come before its mnemonic.
    static const std::set<std::string> kPrefix = { "es", "cs", "ss", "ds", "fs", "gs", "data16", "data32",
                                                   "addr16", "addr32", "lock", "rep", "repz", "repe",
                                                   "repnz", "repne" };
    // The first word that is not a prefix is the mnemonic, with a w or d size suffix taken off. An
    // empty text gives "".
    for (const std::string &w : words(text)) {
        if (kPrefix.count(w))
            continue;
        std::string m = w;
        if (m.size() > 1 && strchr("wd", m.back()) && kSuffixed.count(m.substr(0, m.size() - 1)))
            m.pop_back();
        return m;
    }
    return "";
}

/* Whether objdump reads a 486 instruction that the tables leave undefined on
   purpose: invlpg (0F 01h /7). The hint nops (0F 18h-1Fh) are later ones. */
bool peer486(const InsCtx &x, const std::string &peerMnem)
{
    // invlpg at 0F 01h and any nop not at 90h count as not a 486 instruction.
    if (peerMnem == "invlpg" && x.key == 0x101)
        return false;
    if (peerMnem == "nop" && x.key != 0x90)
        return false;
    return kI486.count(peerMnem) != 0;
}

/* Why our reading of a case is wrong, or "". */
std::string verdict(const Case &c)
{
    // Our disassembly is rerun at the case's blob offset, so relative targets come out as the same
    // numbers objdump prints.
    reset(c.code16 ? DA_OPT_16 : 0);
    Result r = disasm(c.b, c.at);
    InsCtx x = context(c.b, c.code16);
    if (c.undefinedByUs) {
        char want[32];
        // The undefined form: "db", spaces to column 8, then the last byte read, e.g. "db
        // 0FFh" when that byte is FFh.
        snprintf(want, sizeof want, "db      0%02Xh", c.b[r.len - 1]);
        if (r.txt != want)
            return std::string("undefined form, want \"") + want + "\"";
        // An undefined case passes unless objdump reads a 486 instruction at the same bytes.
        std::string pm = c.peerFound ? peerMnemonic(c.peer.text) : "";
        if (peer486(x, pm))
            return "undefined here, a 486 instruction for objdump";
        return "";
    }
    // A defined case without an instruction of objdump's at its offset cannot be compared and
    // fails.
    if (!c.peerFound)
        return "objdump has no instruction here";
    /* invalid for objdump (memory-only operands in register form, undocumented
       aliases), or a prefix of later processors: nothing to compare */
    if (laterPrefix(x) || peerInvalid(c.peer.text))
        return "";
    // Lengths are compared before texts; a length mismatch is reported without a text.
    if (r.len != c.peer.len)
        return "length";
    Canon b = canonPeer(c.peer.text, x);
    /* a later processor's instruction on the same bytes (0F 05h, 0F 10h, the
       register forms of 0F 01h /0-/3, ...): lengths only */
    if (peerLater(b) || (x.key == 0x101 && x.modrm >= 0xC0 && (x.modrm & 0x38) < 0x20))
        return "";
    Canon a = canonOurs(r.txt, x);
    for (const Deliberate &d : kDeliberate)
        if (d.applies(x))
            d.adjust(x, a, b);
    /* a size word objdump writes where we write none is left out */
    for (size_t i = 0; i < a.sizes.size() && i < b.sizes.size(); i++)
        if (a.sizes[i].empty())
            b.sizes[i].clear();
    if (a.str() != b.str())
        return "text " + a.str() + " | " + b.str();
    return "";
}

TEST_F(DaPeer, EveryOpcodeAndModrmFormMatchesObjdump)
{
    /* one batch per mode and prefix, and one of SIB bytes */
    struct Batch {
        bool code16;
        Bytes prefixes;
        bool sib;
    } kBatches[] = {
        { false, {}, false }, { false, { 0x66 }, false }, { false, { 0x67 }, false }, { true, {}, false },
        { true, { 0x66 }, false }, { true, { 0x67 }, false }, { false, {}, true },
    };
    // A fixed seed makes every run build the same cases.
    Rng rng{ 0x2468ACE1u };
    int bad = 0;
    size_t total = 0;
    std::map<std::string, int> shown;
    for (const Batch &batch : kBatches) {
        std::vector<Case> all, cases;
        if (batch.sib)
            addSibCases(all, rng);
        else
            addOpcodeCases(all, batch.code16, batch.prefixes, rng);
        // Sampling by index keeps every kSample-th case of the batch in its generated order.
        for (size_t i = 0; i < all.size(); i += kSample)
            cases.push_back(std::move(all[i]));
        all.clear();
        std::vector<Case *> cs;
        for (auto &c : cases) {
            reset(c.code16 ? DA_OPT_16 : 0);
            // Disassembled once here to mark the undefined cases before objdump runs.
            c.undefinedByUs = disasm(c.b).mnem == "db";
            cs.push_back(&c);
        }
        runPeer(cs, batch.code16, "blob.bin");
        total += cases.size();
        for (auto &c : cases) {
            std::string why = verdict(c);
            if (why.empty())
                continue;
            bad++;
            InsCtx x = context(c.b, c.code16);
            char key[16];
            // The key is the mode and the opcode key, e.g. "0:18B" for 0F 8Bh in 32-bit code. Only
            // the first three failures per key are printed, but all are counted in bad.
            snprintf(key, sizeof key, "%d:%03X", c.code16, x.key);
            if (shown[key]++ < 3)
                ADD_FAILURE() << (c.code16 ? "16-bit " : "32-bit ") << hexBytes(c.b) << "| ours \"" << da_vars.txt
                              << "\" | objdump " << c.peer.len << " \"" << c.peer.text << "\" | " << why;
        }
    }
    EXPECT_EQ(bad, 0) << "of " << total << " cases";
}

namespace {

/* The bytes, address and size of an ELF32 file's .text section. */
bool elfText(const std::string &file, Bytes &text, uint32_t &addr)
{
    std::string f = otest::readFile(file);
    // Little-endian readers that give 0 past the end of the file, so a truncated header yields
    // zero fields and not an out-of-range read.
    auto u16 = [&](size_t at) { return at + 2 <= f.size() ? (uint32_t)(uint8_t)f[at] | (uint32_t)(uint8_t)f[at + 1] << 8 : 0u; };
    auto u32 = [&](size_t at) { return at + 4 <= f.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
    // Requires the ELF magic and class 1 (32-bit). The header fields are read at offsets 32, 46,
    // 48 and 50: section table offset, entry size, count and string-table index.
    if (f.size() < 52 || f.compare(0, 4, "\x7F" "ELF") != 0 || f[4] != 1)
        return false;
    uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    if (shstrndx >= shnum)
        return false;
    // The section name strings start at the offset field (16) of the string table's section
    // header.
    uint32_t strOff = u32(shoff + shstrndx * shentsize + 16);
    for (uint32_t i = 0; i < shnum; i++) {
        size_t sh = shoff + i * shentsize;
        uint32_t name = u32(sh);
        // Compares six bytes including the terminating NUL, so ".text" matches but a longer name
        // such as ".text.x" does not.
        if (strOff + name + 6 > f.size() || f.compare(strOff + name, 6, std::string(".text", 6)) != 0)
            continue;
        // Each header gives address at 12, offset at 16 and size at 20; a section that runs past
        // the file is refused.
        addr = u32(sh + 12);
        uint32_t off = u32(sh + 16), size = u32(sh + 20);
        if (off + size > f.size())
            return false;
        text.assign(f.begin() + off, f.begin() + off + size);
        return true;
    }
    return false;
}

} // namespace

TEST_F(DaPeer, LibraryCodeSplitsAsObjdumpSplitsIt)
{
    const char *lib = "/usr/lib/i386-linux-gnu/libz.so.1";
    char real[4096];
    // realpath resolves the library's link to the file itself.
    ASSERT_NE(realpath(lib, real), nullptr) << lib << " is missing (zlib1g:i386)";
    Bytes text;
    uint32_t vma = 0;
    ASSERT_TRUE(elfText(real, text, vma)) << real;
    ASSERT_GT(text.size(), 10000u);

    // objdump reads the section as raw 32-bit code starting at offset 0, so its addresses are
    // offsets into the section.
    std::vector<PeerIns> peer = objdump(text, false, "text.bin");
    ASSERT_FALSE(peer.empty());

    /* our walk through the same bytes */
    struct Ours {
        int len;
        bool defined;
    };
    std::map<uint32_t, Ours> ours;
    // 32-bit mode, reading from the section's bytes in order. Each call starts at the offset where
    // the previous instruction ended and uses that offset as the address.
    reset(0);
    feedFrom(text.data(), text.size());
    for (uint32_t at = 0; at < text.size();) {
        int len = daDisasm(at);
        ASSERT_GE(len, 1);
        ours[at] = Ours{ len, strcmp(da_vars.mnem, "db") != 0 };
        at += len;
    }

    /* Where both read a 486 instruction at the same place, they read the same
       one; the two walks part only behind an instruction of a later processor
       (cmov, the long nops, ...) or an fwait that objdump joins to the next
       coprocessor instruction, and meet again after a few bytes. */
    size_t compared = 0;
    int bad = 0;
    for (const PeerIns &p : peer) {
        // Up to 15 bytes from objdump's start, fewer near the end of the section.
        Bytes b(text.begin() + p.at, text.begin() + std::min<size_t>(p.at + 15, text.size()));
        InsCtx x = context(b, false);
        auto o = ours.find(p.at);
        // Compared only where objdump reads a valid 486 instruction and our walk also starts a
        // defined instruction at the same offset.
        if (!peer486(x, peerMnemonic(p.text)) || peerInvalid(p.text) || o == ours.end() || !o->second.defined)
            continue;
        if (p.at % kSample)
            continue;
        compared++;
        // Cut to our length, so verdict sees our instruction's bytes and compares our length with
        // objdump's.
        b.resize(std::min<size_t>(b.size(), (size_t)o->second.len));
        // Built as found by objdump, with its instruction already attached.
        Case c{ b, false, p.at, false, true, p };
        std::string why = verdict(c);
        if (!why.empty() && bad++ < 10)
            ADD_FAILURE() << std::hex << p.at << ": " << hexBytes(b) << "| ours \"" << da_vars.txt << "\" | objdump "
                          << p.len << " \"" << p.text << "\" | " << why;
    }
    EXPECT_EQ(bad, 0);
    // Most of objdump's instructions must have been compared, scaled back by the sampling: of
    // 20000 instructions with kSample 1, more than 18000.
    EXPECT_GT(compared * kSample, peer.size() * 9 / 10) << "of " << peer.size() << " instructions of objdump";
}
