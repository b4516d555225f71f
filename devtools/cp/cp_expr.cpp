/* The evaluator of #if, #elif, #assert and #set expressions: a lexer over the
   rest of the line (macros expanded) and operator precedence with two stacks.
   Values are 32-bit, unsigned in C's sense where C makes them so. */
#include "devtools/cp/cp_internal.h"

#include <string.h>

namespace {

// Token and operator codes. Each value indexes kText and kPrec, so all three lists must keep the
// same order. OP_NONE is the sentinel at the bottom of cpEval's operator stack, and cpEval rejects
// any code above it.
enum Op {
    OP_END = 0, OP_VAL = 1, OP_ID = 2, OP_PLUS = 3, OP_MINUS = 4, OP_MUL = 5, OP_DIV = 6, OP_MOD = 7,
    OP_SHL = 8, OP_SHR = 9, OP_AND = 10, OP_OR = 11, OP_XOR = 12, OP_EQ = 13, OP_NE = 14, OP_LT = 15,
    OP_LE = 16, OP_GE = 17, OP_GT = 18, OP_ANDAND = 19, OP_OROR = 20, OP_QUEST = 21, OP_COLON = 22,
    OP_COMMA = 23, OP_UPLUS = 24, OP_UMINUS = 25, OP_COMPL = 26, OP_NOT = 27, OP_LPAREN = 28,
    OP_RPAREN = 29, OP_NONE = 30
};

// Operator names used in diagnostics, indexed by Op.
const char *const kText[] = {
    "end of expression", "val", "id", "+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "==", "!=", "<",
    "<=", ">=", ">", "&&", "||", "?", ":", ",", "unary +", "unary -", "~", "!", "(", ")", "(none)"
};

/* Precedence level times 8, plus 1: must follow an operand, plus 2: an operand
   has been seen after it. "^" stands between "&" and "|", as in C. */
const uint8_t kPrec[] = {
    0x01, 0x02, 0x00, 0x69, 0x69, 0x71, 0x71, 0x71, 0x61, 0x61, 0x49, 0x39, 0x41, 0x51, 0x51, 0x59,
    0x59, 0x59, 0x59, 0x31, 0x29, 0x21, 0x21, 0x19, 0x78, 0x78, 0x78, 0x78, 0x80, 0x0b, 0x13
};

/* Stacked "(" and "?" take these instead of their own. */
enum { PREC_OPEN_PAREN = 0x0b, PREC_OPEN_QUEST = 0x1c };

/* Skip flags: a "?" branch not taken, the right side of a decided "&&" or "||". */
enum { SKIP_COND = 1, SKIP_SHORT = 2 };

// Capacities of cpEval's operator and value stacks. Exceeding either ends the expression with an
// overflow error rather than writing past the arrays.
enum { MAX_OPS = 128, MAX_VALS = 125 };

// One lexed token. op is an Op code, and val is filled only when op is OP_VAL.
struct Tok {
    int op;
    cpValTy val;
};

// Returned by cpEval on every error path: the value 1, signed.
const cpValTy kFail = { 1, 0 };

// Decides whether an illegal character is quoted as itself or shown in hex.
int printable(int c)
{
    return c >= 32 && c < 127;
}

/* ---------------------------------------------------------------- the lexer */

int digitValue(int c)
{
    // Maps a digit or letter to 0–35, so one function serves every base. The 99 for anything else
    // fails every base test, which is what ends number()'s digit loop.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

/* The number in the ident buffer; what follows its digits and suffixes is read
   again as further tokens. */
cpValTy number(void)
{
    cpVarsTy &v = cp_vars;
    const char *s = v.ident;
    int i = 0;
    uint32_t base = 10;
    // A leading "0x" or "0X" selects hex from index 2. Any other leading 0 selects octal from
    // index 1, so "0" alone gives 0.
    if (s[0] == '0') {
        if (s[1] == 'x' || s[1] == 'X') {
            base = 16;
            i = 2;
        } else {
            base = 8;
            i = 1;
        }
    }
    uint32_t val = 0;
    // Digits accumulate while each is below the base. "0x1F" gives 1*16+15 = 31. "019" stops at
    // '9', which is not octal, leaving "9" to be pushed back.
    while (s[i] && (uint32_t)digitValue((uint8_t)s[i]) < base)
        val = val * base + (uint32_t)digitValue((uint8_t)s[i++]);
    int uns = 0, lng = 0;
    // u and l are each taken at most once, in either order. An l may be doubled only by the same
    // letter, so "ull" and "LLu" are consumed but "lL" leaves its "L".
    for (;;) {
        char c = s[i];
        if ((c == 'u' || c == 'U') && !uns) {
            uns = 1;
            i++;
        } else if ((c == 'l' || c == 'L') && !lng) {
            lng = 1;
            i++;
            if (s[i] == c)
                i++;
        } else {
            break;
        }
    }
    // Anything after the suffixes goes back into the input through cpPushStr, so lex reads it as
    // the next token.
    if (s[i])
        cpPushStr(s + i, (int)strlen(s + i));
    // The result is unsigned with a u suffix or when the value needs bit 31, as with 0x80000000 or
    // 3000000000; 2147483647 stays signed.
    return cpValTy{ val, uns || val > 0x7FFFFFFFu };
}

// Gives -1 for anything but 0–9, a–f and A–F.
int hexDigit(int c)
{
    int d = digitValue(c);
    return d < 16 ? d : -1;
}

// Reads a character constant after its opening quote and packs its bytes into 32 bits, earliest
// byte highest; the result is always signed. skip only silences the multi-byte warning.
cpValTy charConst(int skip)
{
    cpVarsTy &v = cp_vars;
    uint32_t val = 0;
    int n = 0;
    v.literal = 1;
    for (;;) {
        int c = cpRd();
        if (c == '\'')
            break;
        // An unterminated constant stops at the newline or end of input, which is unread so that
        // lex returns OP_END next.
        if (c == '\n' || !c) {
            cpUnRd(c);
            break;
        }
        int ch = c;
        if (c == '\\') {
            c = cpRd();
            // An octal escape takes at most three octal digits and a hex escape at most three hex
            // digits; the first other character is unread. '\101' and '\x41' both give 65.
            if (c >= '0' && c <= '7') {
                ch = 0;
                for (int k = 0; k < 3 && c >= '0' && c <= '7'; k++) {
                    ch = ch * 8 + c - '0';
                    c = cpRd();
                }
                cpUnRd(c);
            } else if (c == 'x') {
                ch = 0;
                c = cpRd();
                for (int k = 0; k < 3 && hexDigit(c) >= 0; k++) {
                    ch = ch * 16 + hexDigit(c);
                    c = cpRd();
                }
                cpUnRd(c);
            } else {
                switch (c) {
                case 'a': ch = 7; break;
                case 'b': ch = 8; break;
                case 'f': ch = 12; break;
                case 'n': ch = 10; break;
                case 'r': ch = 13; break;
                case 't': ch = 9; break;
                case 'v': ch = 11; break;
                // Any other escaped character stands for itself, so '\\' gives the backslash and
                // '\'' the quote.
                default: ch = c; break;
                }
            }
        }
        // Each character is cut to one byte before packing, so "\x1FF" (511) counts as 0xFF.
        ch &= 0xFF;
        if (n++ && !skip)
            cpError(CP_WARNING, "multi-byte constant '%c' isn't portable", ch);
        // Each character moves the earlier ones up a byte: 'ab' is 97*256+98 = 24930. A fifth byte
        // pushes the first one out of the 32 bits.
        val = val * 256 + (uint32_t)ch;
    }
    v.literal = 0;
    return cpValTy{ val, 0 };
}

/* The next character after blanks, through the macro check: the first character
   of an identifier that is no macro (its text in the token buffer), or another. */
int nextChar(void)
{
    int c = cpSkipWs();
    for (;;) {
        // When cpMacroCheck hands back a non-letter, that character is examined again from the top
        // of the loop, so blanks and further identifiers are handled the same way.
        if (cpIsLetter(c)) {
            c = cpMacroCheck(c, 0);
            if (cpIsLetter(c))
                return c;
            continue;
        }
        if (cpIsSpace(c)) {
            c = cpRd();
            continue;
        }
        return c;
    }
}

// Bits for the words a sizeof type may contain, plus T_PTR for a trailing "*" and T_FPTR for
// "(*)()".
enum { T_CHAR = 1, T_INT = 2, T_FLOAT = 4, T_DOUBLE = 8, T_SHORT = 16, T_LONG = 32, T_SIGNED = 64,
       T_UNSIGNED = 128, T_PTR = 256, T_FPTR = 512 };

const struct {
    const char *name;
    int bit;
} kTypeWords[] = {
    { "char", T_CHAR },   { "int", T_INT },     { "float", T_FLOAT },   { "double", T_DOUBLE },
    { "short", T_SHORT }, { "long", T_LONG },   { "signed", T_SIGNED }, { "unsigned", T_UNSIGNED },
};

// At most one word of each group may appear. "short long" and "long double" fail the first group,
// "char int" the second, "unsigned float" the third and "char short" the fourth.
const int kTypeGroups[] = {
    T_FLOAT | T_DOUBLE | T_SHORT | T_LONG,
    T_CHAR | T_INT | T_FLOAT | T_DOUBLE,
    T_FLOAT | T_DOUBLE | T_SIGNED | T_UNSIGNED,
    T_CHAR | T_SHORT | T_LONG,
};

// Sizes in bytes for the type code left after int and the sign words are dropped. Pointers of
// either kind take 4 and never reach this table.
const struct {
    int code;
    int size;
} kTypeSizes[] = {
    { T_CHAR, 1 }, { T_SHORT, 2 }, { T_INT, 4 }, { T_LONG, 4 }, { T_FLOAT, 4 }, { T_DOUBLE, 8 },
};

/* sizeof ( type words [ (*)() ] [ * ] ): 1 and its value, or 0 after an error. */
int sizeofType(cpValTy *out)
{
    cpVarsTy &v = cp_vars;
    int c = cpSkipWs();
    // The "(" must follow sizeof directly; otherwise the character is put back and the call fails.
    if (c != '(') {
        cpUnRd(c);
        cpError(CP_ERROR, "#if ... sizeof() syntax error");
        return 0;
    }
    int bits = 0;
    // Type words come through nextChar, so they pass the same macro check as other identifiers. A
    // repeated word sets the same bit again, so "long long" counts as "long".
    for (;;) {
        c = nextChar();
        if (!cpIsLetter(c))
            break;
        int bit = 0;
        for (const auto &w : kTypeWords)
            if (strcmp(w.name, v.tok) == 0)
                bit = w.bit;
        if (!bit) {
            cpError(CP_ERROR, "#if sizeof, unknown type \"%s\"", v.tok);
            return 0;
        }
        bits |= bit;
    }
    // "(*)()" is matched one character at a time with cpSkipWs, so blanks between its characters
    // are allowed.
    if (c == '(') {
        static const char kShape[] = "*)()";
        for (const char *p = kShape; *p; p++) {
            if (cpSkipWs() != *p) {
                cpError(CP_ERROR, "#if ... sizeof() syntax error");
                return 0;
            }
        }
        bits |= T_FPTR;
        c = cpSkipWs();
    }
    if (c == '*') {
        bits |= T_PTR;
        c = cpSkipWs();
    }
    if (c != ')') {
        cpUnRd(c);
        cpError(CP_ERROR, "#if ... sizeof() syntax error");
        return 0;
    }
    for (int g : kTypeGroups) {
        int m = bits & g;
        // m & (m-1) is nonzero exactly when more than one bit of the group is set.
        if (m & (m - 1)) {
            cpError(CP_ERROR, "#if ... sizeof: illegal type combination");
            return 0;
        }
    }
    int code = bits;
    // short or long together with int names the short or long type, so "long int" has code T_LONG
    // and size 4. signed and unsigned never change a size.
    if (code & (T_SHORT | T_LONG))
        code &= ~T_INT;
    code &= ~(T_SIGNED | T_UNSIGNED);
    // A type of sign words or pointer marks alone, such as "unsigned *", has no base type and
    // fails here.
    if (!(code & (T_CHAR | T_INT | T_FLOAT | T_DOUBLE | T_SHORT | T_LONG))) {
        cpError(CP_ERROR, "#if sizeof() error, no type specified");
        return 0;
    }
    // Any pointer is 4 bytes, whatever it points to; "char *" and "double (*)()" both give 4.
    if (code & (T_PTR | T_FPTR)) {
        *out = cpValTy{ 4, 0 };
        return 1;
    }
    for (const auto &t : kTypeSizes) {
        if (t.code == code) {
            *out = cpValTy{ (uint32_t)t.size, 0 };
            return 1;
        }
    }
    // Every code that passes the group checks has an entry in kTypeSizes, so this is reached only
    // if the tables fall out of step.
    cpError(CP_IERROR, "#if ... sizeof: bug, unknown type code 0x%x", code);
    return 0;
}

/* One token; 0 when the expression fails (after its error unless skipping). */
int lex(int skip, Tok *t)
{
    cpVarsTy &v = cp_vars;
    for (;;) {
        // The loop repeats only after a backslash-newline or a number handed to cpPaste; every
        // other path returns.
        int c = nextChar();
        if (c == '\n' || !c) {
            cpUnRd(c);
            t->op = OP_END;
            return 1;
        }
        // An identifier that passed the macro check is 0, unless it is "defined" or "sizeof".
        if (cpIsLetter(c)) {
            t->op = OP_VAL;
            t->val = cpValTy{ 0, 0 };
            // The name after defined is read with cpSkipWs and cpRdIdent rather than nextChar, so
            // it never goes through cpMacroCheck. Parentheses are optional but must pair. The
            // value is 1 only when cpRdIdent returns 0 and cpLookup finds the name.
            if (strcmp(v.tok, "defined") == 0) {
                c = cpSkipWs();
                int paren = c == '(';
                if (paren)
                    c = cpSkipWs();
                if (!cpIsLetter(c)) {
                    cpUnRd(c);
                    cpError(CP_ERROR, "Bad #if ... defined() syntax");
                    return 0;
                }
                int noexp = cpRdIdent(c);
                t->val.v = !noexp && cpLookup(v.tok) != nullptr;
                if (paren && (c = cpSkipWs()) != ')') {
                    cpUnRd(c);
                    cpError(CP_ERROR, "Bad #if ... defined() syntax");
                    return 0;
                }
            } else if (strcmp(v.tok, "sizeof") == 0) {
                // A 0 from sizeofType becomes lex's failure, so a bad sizeof ends the expression.
                return sizeofType(&t->val);
            }
            return 1;
        }
        // After cpRdNumber, cpNextIsSep decides between two paths: the text goes to cpPaste and
        // the loop lexes again, or number() converts it.
        if (cpIsDigit(c)) {
            cpRdNumber(c);
            if (cpNextIsSep()) {
                cpPaste();
                continue;
            }
            t->op = OP_VAL;
            t->val = number();
            return 1;
        }
        int d;
        switch (c) {
        case '\'':
            t->op = OP_VAL;
            t->val = charConst(skip);
            return 1;
        case '"':
            cpError(CP_ERROR, "Can't use a string in an #if");
            return 0;
        // A backslash-newline joins lines inside the expression; any other backslash is an error.
        case '\\':
            d = cpRd();
            if (d == '\n')
                continue;
            cpUnRd(d);
            cpError(CP_ERROR, "Unexpected \\ in #if");
            return 0;
        case '=':
            d = cpRd();
            if (d == '=') {
                t->op = OP_EQ;
                return 1;
            }
            cpUnRd(d);
            cpError(CP_ERROR, "= not allowed in #if");
            return 0;
        // '!' followed by '=' is "!="; otherwise the character is unread and the token is logical
        // not.
        case '!':
            d = cpRd();
            if (d == '=') {
                t->op = OP_NE;
                return 1;
            }
            cpUnRd(d);
            t->op = OP_NOT;
            return 1;
        case '&':
        case '|':
            d = cpRd();
            if (d == c) {
                t->op = c == '&' ? OP_ANDAND : OP_OROR;
                return 1;
            }
            cpUnRd(d);
            t->op = c == '&' ? OP_AND : OP_OR;
            return 1;
        case '<':
        case '>':
            // The second character chooses: "<<" gives OP_SHL, "<=" gives OP_LE, and "<x" gives
            // OP_LT with x unread. '>' works the same way.
            d = cpRd();
            if (d == c)
                t->op = c == '<' ? OP_SHL : OP_SHR;
            else if (d == '=')
                t->op = c == '<' ? OP_LE : OP_GE;
            else {
                cpUnRd(d);
                t->op = c == '<' ? OP_LT : OP_GT;
            }
            return 1;
        }
        // For the remaining characters, a cp_class entry other than CP_CL_OTHER is returned as the
        // op code itself, so the class codes of operator characters must equal their Op values.
        // CP_CL_OTHER fails even while skipping; only the message is dropped.
        int cl = cp_class[c & 0xFF];
        if (cl == CP_CL_OTHER) {
            if (!skip) {
                if (printable(c))
                    cpError(CP_ERROR, "illegal character '%c' in #if", c);
                else
                    cpError(CP_ERROR, "illegal character (0x%02X) in #if", c & 0xFF);
            }
            return 0;
        }
        t->op = cl;
        return 1;
    }
}

/* ---------------------------------------------------------------- evaluation */

struct Stacked {
    // One operator-stack entry: the op, the precedence it is compared at (PREC_OPEN_PAREN or
    // PREC_OPEN_QUEST for "(" and "?"), and SKIP_ flags. The flags silence diagnostics for
    // operands lexed and folded under the entry, but values are still computed.
    uint8_t op, prec, skip;
};

// Unary plus returns its operand unchanged. Minus and ~ wrap in 32 bits and keep the operand's
// signedness, and ! gives a signed 0 or 1.
cpValTy unary(int op, cpValTy a)
{
    switch (op) {
    case OP_UMINUS: return cpValTy{ 0u - a.v, a.uns };
    case OP_COMPL: return cpValTy{ ~a.v, a.uns };
    case OP_NOT: return cpValTy{ a.v == 0, 0 };
    }
    return a;
}

cpValTy binary(int op, cpValTy a, cpValTy b, int skip)
{
    // As in C's usual conversions at 32 bits, the result is unsigned if either operand is. Shifts
    // take the type of the left operand alone, and comparisons and logical operators always give a
    // signed 0 or 1.
    int uns = a.uns || b.uns;
    uint32_t x = a.v, y = b.v;
    int32_t sx = (int32_t)x, sy = (int32_t)y;
    switch (op) {
    case OP_PLUS: return cpValTy{ x + y, uns };
    case OP_MINUS: return cpValTy{ x - y, uns };
    case OP_MUL: return cpValTy{ x * y, uns };
    case OP_DIV:
    case OP_MOD:
        // Division or modulo by zero gives 0 of the common type. The warning appears only when not
        // skipping, so "0 && 1/0" stays silent.
        if (y == 0) {
            if (!skip)
                cpError(CP_WARNING, "%s by zero in #if, zero result assumed", op == OP_DIV ? "divide" : "mod");
            return cpValTy{ 0, uns };
        }
        if (uns)
            return cpValTy{ op == OP_DIV ? x / y : x % y, 1 };
        // INT32_MIN / -1 would overflow the host division, so the wrapped quotient INT32_MIN and
        // the remainder 0 are returned directly.
        if (sx == INT32_MIN && sy == -1)
            return cpValTy{ op == OP_DIV ? x : 0u, 0 };
        return cpValTy{ (uint32_t)(op == OP_DIV ? sx / sy : sx % sy), 0 };
    // The shift count is taken modulo 32, so 1 << 33 gives 2. A signed right shift keeps the sign
    // by going through int32_t.
    case OP_SHL: return cpValTy{ x << (y & 31), a.uns };
    case OP_SHR: return cpValTy{ a.uns ? x >> (y & 31) : (uint32_t)(sx >> (y & 31)), a.uns };
    case OP_AND: return cpValTy{ x & y, uns };
    case OP_OR: return cpValTy{ x | y, uns };
    case OP_XOR: return cpValTy{ x ^ y, uns };
    case OP_EQ: return cpValTy{ x == y, 0 };
    case OP_NE: return cpValTy{ x != y, 0 };
    case OP_LT: return cpValTy{ uns ? x < y : sx < sy, 0 };
    case OP_LE: return cpValTy{ uns ? x <= y : sx <= sy, 0 };
    case OP_GE: return cpValTy{ uns ? x >= y : sx >= sy, 0 };
    case OP_GT: return cpValTy{ uns ? x > y : sx > sy, 0 };
    // Both values are already computed here. Short-circuiting only decides which diagnostics are
    // silenced, through the skip flags.
    case OP_ANDAND: return cpValTy{ x && y, 0 };
    case OP_OROR: return cpValTy{ x || y, 0 };
    }
    cpError(CP_IERROR, "#if bug, operand = %d.", op);
    return cpValTy{ 0, 0 };
}

}  // namespace

cpValTy cpEval(void)
{
    Stacked ops[MAX_OPS];
    cpValTy vals[MAX_VALS];
    // top indexes the operator stack and nv counts values. operandSeen is 1 while the last item
    // read was an operand or a closing ")".
    int top = 0, nv = 0;
    int operandSeen = 0;
    // The sentinel at ops[0] has skip 0 and is never popped. Reaching it with OP_END returns the
    // top value.
    ops[0] = Stacked{ OP_NONE, kPrec[OP_NONE], 0 };
    for (;;) {
    next:
        Tok t;
        // Each token is lexed with the skip flags of the operator it follows, so a constant inside
        // a skipped branch raises no warning.
        if (!lex(ops[top].skip, &t))
            return kFail;
        int op = t.op;
        if (op == OP_VAL) {
            // Two operands in a row are rejected. This includes "08", whose "8" comes back from
            // number() as a second constant.
            if (operandSeen) {
                cpError(CP_ERROR, "misplaced constant in #if");
                return kFail;
            }
            if (nv == MAX_VALS) {
                cpError(CP_ERROR, "#if val stack overflow");
                return kFail;
            }
            vals[nv++] = t.val;
            operandSeen = 1;
            continue;
        }
        // A + or - with no operand before it is unary.
        if (!operandSeen && (op == OP_PLUS || op == OP_MINUS))
            op = op == OP_PLUS ? OP_UPLUS : OP_UMINUS;
        if (op > OP_NONE) {
            cpError(CP_ERROR, "Illegal #if line");
            return kFail;
        }
        uint8_t prec = kPrec[op];
        // Bit 0 of the precedence must equal operandSeen. Binary operators, ")" and the end need
        // an operand before them, while unary operators and "(" need none. So "1 + )" fails at ")"
        // and "1 (" fails at "(".
        if ((prec & 1) != operandSeen) {
            cpError(CP_ERROR, "Operator %s in incorrect context", kText[op]);
            return kFail;
        }
        // Bit 1 is set for ")", so in "(1) + 2" the "+" counts as following an operand.
        operandSeen = (prec >> 1) & 1;

        /* an operator after an operand first applies what binds at least as tightly
           before it; one before an operand (unary, "(") applies nothing */
        while (prec & 1) {
            Stacked &s = ops[top];
            // Equal precedence reduces, which makes binary operators left-associative: at the
            // second "-" of "1 - 2 - 3", 1 - 2 is folded first. A "?" arriving with ":" on top is
            // pushed instead, so "a ? b : c ? d : e" groups to the right.
            if (prec > s.prec || (op == OP_QUEST && s.op == OP_COLON))
                break;
            switch (s.op) {
            case OP_QUEST:
                /* a "?" still open at ",", ")" or the end */
                cpError(CP_ERROR, "Misplaced '?' or ':', previous operator is %s", kText[op]);
                return kFail;
            // ":" reduces together with the "?" below it and three values: condition, then-value
            // and else-value. The result takes the common signedness of both branches, whichever
            // one is chosen.
            case OP_COLON:
                if (top < 2 || ops[top - 1].op != OP_QUEST || nv < 3) {
                    cpError(CP_ERROR, "Misplaced '?' or ':', previous operator is %s", kText[ops[top - 1].op]);
                    return kFail;
                }
                nv -= 2;
                {
                    cpValTy a = vals[nv], b = vals[nv + 1];
                    cpValTy r = vals[nv - 1].v ? a : b;
                    r.uns = a.uns || b.uns;
                    vals[nv - 1] = r;
                }
                top -= 2;
                continue;
            // "(" is stacked at the same precedence as ")", so only ")" or a lower token reaches
            // it. A ")" pops it and is itself discarded, leaving operandSeen set. OP_END reaching
            // it means a "(" was never closed.
            case OP_LPAREN:
                if (op != OP_RPAREN) {
                    cpError(CP_ERROR, "unbalanced paren's, op is \"%s\"", kText[op]);
                    return kFail;
                }
                top--;
                goto next;
            case OP_NONE:
                // OP_END at the sentinel returns the last value, or kFail when no value was read.
                if (op == OP_END)
                    return nv ? vals[nv - 1] : kFail;
                if (op == OP_RPAREN)
                    goto next;
                goto push;
            default:
                // OP_UPLUS through OP_NOT take one value and the others take two. Too few values
                // leaves the switch for the internal error below.
                if (s.op >= OP_UPLUS && s.op <= OP_NOT) {
                    if (nv < 1)
                        break;
                    vals[nv - 1] = unary(s.op, vals[nv - 1]);
                } else {
                    if (nv < 2)
                        break;
                    nv--;
                    // The left operand is the lower of the two values, and the result replaces it:
                    // "7 - 2" leaves 5 where 7 stood.
                    vals[nv - 1] = binary(s.op, vals[nv - 1], vals[nv], s.skip);
                }
                top--;
                continue;
            }
            cpError(CP_IERROR, "#if bug, operand = %d.", s.op);
            return kFail;
        }
    push:
        // Checked before ++top, so the push below stays inside ops.
        if (top + 1 >= MAX_OPS) {
            cpError(CP_ERROR, "expression stack overflow at op \"%s\"", kText[op]);
            return kFail;
        }
        {
            // A new entry inherits the skip flags of the one below and adds its own. "&&" with a
            // zero left value, or "||" with a nonzero one, skips its right side, and "?" with a
            // zero condition skips its middle operand.
            uint8_t skip = ops[top].skip;
            // After the reductions above, the top value is the complete left operand or condition
            // of the operator being pushed; in "1 + 1 && x" it is 2.
            uint32_t tv = nv ? vals[nv - 1].v : 0;
            if ((op == OP_ANDAND && !tv) || (op == OP_OROR && tv))
                skip |= SKIP_SHORT;
            if (op == OP_QUEST && !tv)
                skip |= SKIP_COND;
            // Here vals[nv-2] is the condition and vals[nv-1] the middle operand. Starting again
            // from the flags outside the "?" keeps the middle operand's SKIP_COND from carrying
            // over.
            if (op == OP_COLON) {
                /* the third operand is skipped where the "?" stands in skipped text
                   or its condition held */
                if (ops[top].op == OP_QUEST && top >= 1 && nv >= 2)
                    skip = ops[top - 1].skip | (vals[nv - 2].v ? SKIP_COND : 0);
                else
                    skip ^= SKIP_COND;
            }
            // "(" is stacked at PREC_OPEN_PAREN so that incoming binary operators stack above it
            // until ")". "?" is stacked at PREC_OPEN_QUEST, below ":" and every tighter operator
            // but above ",", ")" and the end, so those three reach it and fail.
            uint8_t p = op == OP_LPAREN ? PREC_OPEN_PAREN : op == OP_QUEST ? PREC_OPEN_QUEST : prec;
            ops[++top] = Stacked{ (uint8_t)op, p, skip };
        }
    }
}
