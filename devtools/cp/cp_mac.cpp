/* Identifiers and numbers, token pasting, the macro table, macro definition,
   argument collection and expansion. */
#include "devtools/cp/cp_internal.h"
#include "platform/plat_clock.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

/* ---------------------------------------------------------------- identifiers */

/* The current level is a text level whose text is used up: an identifier or a
   number read from it ends there (what follows came from elsewhere). */
static int atTextEnd(void)
{
    // True only for a macro or pushed-string level with nothing left and no pushed-back character;
    // a file level never counts.
    const cpFileTy *f = cp_vars.cur;
    return f && !f->isFile && f->back < 0 && f->pos >= f->end;
}

// Ends the ident buffer at n and copies at most CP_TOKEN_LEN of its characters into tok, the part
// used for lookups. For a 200-character identifier identLen is 200 and tokLen 127, so names that
// differ only after character 127 share one entry.
static void setToken(int n)
{
    cpVarsTy &v = cp_vars;
    v.ident[n] = 0;
    v.identLen = n;
    int t = n < CP_TOKEN_LEN ? n : CP_TOKEN_LEN;
    memcpy(v.tok, v.ident, t);
    v.tok[t] = 0;
    v.tokLen = t;
}

// Reads an identifier whose first character c was already taken and pushes back the character
// after it. A leading CP_NOEXP is not stored and makes the result 1, so callers skip the macro
// lookup. Characters past CP_IDENT_LEN are still consumed but dropped, and the error comes once,
// after the whole identifier.
int cpRdIdent(int c)
{
    cpVarsTy &v = cp_vars;
    int noexp = c == CP_NOEXP;
    int n = 0, over = 0;
    for (;;) {
        if (c != CP_NOEXP) {
            if (n < CP_IDENT_LEN)
                v.ident[n++] = (char)c;
            else
                over = 1;
        }
        // Stopping here keeps an identifier at the end of an expansion from taking in source text
        // that follows the macro call.
        if (atTextEnd()) {
            c = 0;
            break;
        }
        c = cpRd();
        if (!cpIsIdent(c))
            break;
    }
    cpUnRd(c);
    setToken(n);
    if (over)
        cpError(CP_ERROR, "Identifier longer than %d characters", CP_IDENT_LEN);
    return noexp;
}

// Like cpRdIdent, but it also takes '.' and a sign right after an exponent letter. In "1.5e+3" the
// '+' follows a stored 'e' and is kept, while "15+3" ends after "15". prev is the last stored
// character, so a CP_NOEXP does not reset it. Returns the stored length.
int cpRdNumber(int c)
{
    cpVarsTy &v = cp_vars;
    int n = 0, over = 0, prev = 0;
    for (;;) {
        if (c != CP_NOEXP) {
            if (n < CP_IDENT_LEN)
                v.ident[n++] = (char)c;
            else
                over = 1;
            prev = c;
        }
        if (atTextEnd()) {
            c = 0;
            break;
        }
        c = cpRd();
        if (cpIsIdent(c) || c == '.')
            continue;
        if ((c == '+' || c == '-') && (prev == 'e' || prev == 'E' || prev == 'p' || prev == 'P'))
            continue;
        break;
    }
    cpUnRd(c);
    setToken(n);
    if (over)
        cpError(CP_ERROR, "Number longer than %d characters", CP_IDENT_LEN);
    return n;
}

// Consumes the next character only when it is the paste separator; any other character stays
// unread.
int cpNextIsSep(void)
{
    int d = cpRd();
    if (d == CP_SEP)
        return 1;
    cpUnRd(d);
    return 0;
}

/* ---------------------------------------------------------------- pasting */

static void workOver(const char *first)
{
    // Terminates the work buffer at its spare last byte; the message names the left operand that
    // cpPaste saved.
    cp_vars.work[CP_WORK_LEN] = 0;
    cpFatal("Work buf overflow doing %s #", first);
}

// Joins the identifier just read, the left operand of ## whose separator is already consumed, with
// what follows. It pushes the joined text as a new level, so it is read again and may name a
// macro: "foo" and "bar" give "foobar". The left text is copied to work first because reading the
// right operand overwrites ident and tok.
void cpPaste(void)
{
    cpVarsTy &v = cp_vars;
    char first[CP_TOKEN_LEN + 1];
    memcpy(first, v.tok, v.tokLen + 1);
    int n = v.identLen;
    memcpy(v.work, v.ident, n);
    // With rightOperand set, a right identifier naming a macro is expanded first, so the join uses
    // the start of its text. One followed by another separator comes back unexpanded with the
    // separator pushed back, which lets chained pastes continue on the rescan.
    int c = cpMacroCheck(cpRd(), 1);
    if (cpIsLetter(c)) {
        if (n + v.identLen > CP_WORK_LEN - 1)
            workOver(first);
        memcpy(v.work + n, v.ident, v.identLen);
        n += v.identLen;
    } else if (cpIsDigit(c)) {
        // A digit operand runs up to a separator, which is consumed, or up to a character that is
        // neither an identifier character nor '.', which is pushed back.
        for (;;) {
            if (n >= CP_WORK_LEN - 1)
                workOver(first);
            v.work[n++] = (char)c;
            c = cpRd();
            if (c == CP_SEP)
                break;
            if (!cpIsIdent(c) && c != '.') {
                cpUnRd(c);
                break;
            }
        }
    } else {
        // Anything else cannot be joined: the left operand is pushed back alone and the character
        // stays unread.
        if (c >= 32 && c < 127)
            cpError(CP_ERROR, "Strange character '%ch' after #", c);
        else
            cpError(CP_ERROR, "Strange character (0x%2X) after #", c);
        cpUnRd(c);
    }
    v.work[n] = 0;
    cpPushStr(v.work, n);
}

/* ---------------------------------------------------------------- the table */

uint32_t cpHash(const char *name, int len)
{
    // The hash is the length plus the byte sum, so anagrams collide: "AB" gives 2 + 65 + 66 = 133,
    // chain 133 % 128 = 5, and so does "BA".
    uint32_t h = (uint32_t)len;
    for (int i = 0; i < len; i++)
        h += (uint8_t)name[i];
    return h;
}

/* The link that holds name's entry, or where it would be inserted (*found 0). */
static cpDefTy **findLink(const char *name, uint32_t h, int *found)
{
    // Returns the address of a link field, so cpInsert and cpRemove can splice the chain without a
    // previous pointer. Entries with other hashes are stepped over; entries with equal hashes stay
    // in ascending strcmp order, so the walk stops at the first greater name, where a new one
    // belongs.
    cpDefTy **at = &cp_vars.tbl[h % CP_HASH];
    *found = 0;
    for (; *at; at = &(*at)->link) {
        if ((*at)->hash != h)
            continue;
        int r = strcmp((*at)->name, name);
        if (r == 0) {
            *found = 1;
            break;
        }
        if (r > 0)
            break;
    }
    return at;
}

// Null when absent. cpMacroCheck and cpDefine pass the significant part kept in tok.
cpDefTy *cpLookup(const char *name)
{
    int found;
    cpDefTy **at = findLink(name, cpHash(name, (int)strlen(name)), &found);
    return found ? *at : nullptr;
}

// Adds an object-like entry without text in front of any entry of the same name; cpDefine calls it
// only after cpLookup failed. Running out of memory is fatal.
cpDefTy *cpInsert(const char *name)
{
    int len = (int)strlen(name);
    uint32_t h = cpHash(name, len);
    int found;
    cpDefTy **at = findLink(name, h, &found);
    cpDefTy *d = (cpDefTy *)_memAlloc(sizeof(cpDefTy) + len + 16);
    if (!d)
        cpFatal("Out of memory");
    d->repl = nullptr;
    d->hash = h;
    d->nArgs = CP_OBJECT;
    memcpy(d->name, name, len + 1);
    d->link = *at;
    *at = d;
    return d;
}

// Unlinks the entry and frees it together with its text; an absent name is ignored.
void cpRemove(const char *name)
{
    int found;
    cpDefTy **at = findLink(name, cpHash(name, (int)strlen(name)), &found);
    if (!found)
        return;
    cpDefTy *d = *at;
    *at = d->link;
    _memFree(d->repl);
    _memFree(d);
}

static char *copyText(const char *s, int n)
{
    char *p = (char *)_memAlloc(n + 1);
    if (!p)
        cpFatal("Out of memory");
    memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// The new text is copied before the old one is freed, so repl may point into the entry's own text.
// A null repl leaves no text, which expand treats as empty.
void cpSetDef(cpDefTy *d, const char *repl, int nArgs)
{
    char *p = repl ? copyText(repl, (int)strlen(repl)) : nullptr;
    _memFree(d->repl);
    d->repl = p;
    d->nArgs = (int8_t)nArgs;
}

void cpTblInit(void)
{
    cpVarsTy &v = cp_vars;
    // This runs once until cpTblFree clears tblReady.
    if (v.tblReady)
        return;
    v.tblReady = 1;
    static const char *const kOnes[] = { "i80x86", "MSDOS", "_WIN32" };
    for (const char *n : kOnes)
        cpSetDef(cpInsert(n), "1", CP_OBJECT);
    // These two carry no text: their special counts make expand build the line number or the
    // quoted file name at each use.
    cpInsert("__LINE__")->nArgs = CP_LINE_MACRO;
    cpInsert("__FILE__")->nArgs = CP_FILE_MACRO;
    // The opening quote sits at 0 and the clock text starts at 1. The closing quote and its 0 land
    // at 25 and 26, so 24 clock characters lie between them.
    char date[28];
    date[0] = '"';
    platClockWallText(platClockWall(), date + 1);
    strcpy(date + 25, "\"");
    cpSetDef(cpInsert("__DATE__"), date, CP_OBJECT);
    if (v.opts & CP_OPT_JOV)
        cpSetDef(cpInsert("JOV"), "1", CP_OBJECT);
}

// Frees every entry, its text and any text set aside by a definition, then clears tblReady so the
// next cpTblInit defines the predefined names again.
void cpTblFree(void)
{
    cpVarsTy &v = cp_vars;
    for (int i = 0; i < CP_HASH; i++) {
        while (cpDefTy *d = v.tbl[i]) {
            v.tbl[i] = d->link;
            _memFree(d->repl);
            _memFree(d);
        }
    }
    memFreeP(&v.setAside);
    v.tblReady = 0;
}

/* ---------------------------------------------------------------- definition */

static int g_len;           /* characters in the work buffer while defining */

// The work buffer holds at most CP_WORK_LEN characters, so its last byte is always free for the 0
// written before the overflow message prints the body so far.
static void wput(int c)
{
    cpVarsTy &v = cp_vars;
    if (g_len >= CP_WORK_LEN) {
        v.work[CP_WORK_LEN] = 0;
        cpFatal("Work buf overflow:  %s", v.work);
    }
    v.work[g_len++] = (char)c;
}

/* A byte of the source: those that the replacement encoding uses are escaped. */
static void wputText(int c)
{
    // Source byte 180 is stored as 207, 180, and expand turns it back into 180, so it is never
    // read as a parameter code.
    if (c >= CP_PARAM && c <= CP_QPARAM)
        wput(CP_ESC);
    wput(c);
}

static int nextIsDigit(void)
{
    int d = cpRd();
    cpUnRd(d);
    return cpIsDigit(d);
}

/* The parameter whose name is the token buffer, or -1. */
static int paramOf(int nParams)
{
    // Compares tok with each parameter name in order; with a repeated name the first one wins.
    cpVarsTy &v = cp_vars;
    for (int i = 0; i < nParams; i++)
        if (strcmp(v.args + v.argAt[i], v.tok) == 0)
            return i;
    return -1;
}

/* An identifier of a body (read into the ident buffer): a parameter byte, the
   macro's own name behind the no-expand mark, or its text. */
static void bodyIdent(int noexp, const char *name, int nParams)
{
    // A parameter becomes the single byte CP_PARAM + i, and the macro's own name gets CP_NOEXP so
    // it is not expanded again. #define f(x) x+f stores CP_PARAM, '+', CP_NOEXP, 'f'. An
    // identifier already marked CP_NOEXP keeps the mark and is never a parameter.
    cpVarsTy &v = cp_vars;
    int i = noexp ? -1 : paramOf(nParams);
    if (i >= 0) {
        wput(CP_PARAM + i);
        return;
    }
    if (noexp || strcmp(v.tok, name) == 0)
        wput(CP_NOEXP);
    for (int k = 0; k < v.identLen; k++)
        wputText((uint8_t)v.ident[k]);
}

/* The operand after # or ##, starting at c; the character after it. */
static int bodyOperand(int c, const char *name, int nParams, int paste)
{
    cpVarsTy &v = cp_vars;
    if (cpIsLetter(c)) {
        bodyIdent(cpRdIdent(c), name, nParams);
        return cpRd();
    }
    // After ##, a CP_SEP follows the digits and stops cpPaste's digit loop there. x##12abc stores
    // the parameter, CP_SEP, "12", CP_SEP, "abc", so the operand pasted is 12 and not 12abc.
    if (cpIsDigit(c)) {
        do {
            wputText(c);
            c = cpRd();
        } while (cpIsDigit(c));
        if (paste)
            wput(CP_SEP);
        return c;
    }
    (void)v;
    // The character is left unconsumed for the caller's loop.
    cpError(CP_WARNING, "Strange character after # (0x%02X)", c & 0xFF);
    return c;
}

// Reads a definition after #define, or one ended by #endm when multiLine is set. The name is
// copied to a local because the body overwrites tok. The old text of a name already defined goes
// to setAside, where it is compared for the redefinition warning or restored after a syntax error.
void cpDefine(int multiLine)
{
    cpVarsTy &v = cp_vars;
    int c = cpSkipWs();
    if (!cpIsLetter(c)) {
        cpError(CP_ERROR, "#define syntax error");
        cpUnRd(c);
        return;
    }
    cpRdIdent(c);
    char name[CP_TOKEN_LEN + 1];
    memcpy(name, v.tok, v.tokLen + 1);
    cpDefTy *d = cpLookup(name);
    int isNew = !d;
    if (d) {
        _memFree(v.setAside);
        v.setAside = d->repl;
        d->repl = nullptr;
    } else {
        d = cpInsert(name);
    }

    int nArgs = CP_OBJECT;
    v.argLen = 0;
    // Only a '(' right after the name makes the macro function-like; with a blank first, the '('
    // begins an object-like body. #define m(a, b) stores "a\0b\0" with argAt 0 and 2; #define m()
    // gives nArgs 0.
    c = cpRd();
    if (c == '(') {
        nArgs = 0;
        c = cpSkipWs();
        if (c != ')') {
            for (;;) {
                if (!cpIsLetter(c))
                    goto syntax;
                cpRdIdent(c);
                if (nArgs == CP_MAX_PARAMS)
                    cpFatal("Too many arguments for macro");
                if (v.argLen + v.tokLen + 1 > CP_ARG_AREA)
                    cpFatal("Macro work area overflow");
                v.argAt[nArgs++] = v.argLen;
                memcpy(v.args + v.argLen, v.tok, v.tokLen + 1);
                v.argLen += v.tokLen + 1;
                c = cpSkipWs();
                if (c == ')')
                    break;
                if (c != ',')
                    goto syntax;
                c = cpSkipWs();
            }
        }
        c = cpRd();
    }

    {
        v.definition = 1;
        while (cpIsSpace(c))
            c = cpRd();
        g_len = 0;
        // Object-like macros have no parameters, so paramOf matches nothing in their bodies.
        int nParams = nArgs > 0 ? nArgs : 0;
        int lineStart = 1;
        for (;;) {
            if (!c)
                break;
            // A newline ends a single-line body. A multi-line body keeps the newline, sets resync
            // and starts a new body line, where a '#' begins a directive that stays in the text.
            if (c == '\n') {
                if (!multiLine)
                    break;
                v.resync = 1;
                wput('\n');
                lineStart = 1;
                c = cpRd();
                continue;
            }
            // A run of blanks becomes one ' ', but byte 31 is kept as itself. Leading blanks were
            // skipped above, and a trailing one is cut at the end.
            if (cpIsSpace(c)) {
                if (!g_len || v.work[g_len - 1] != ' ')
                    wput(c == 31 ? 31 : ' ');
                c = cpRd();
                continue;
            }
            int atLineStart = lineStart;
            lineStart = 0;
            if (c == '#') {
                int e = cpRd();
                // ## drops the blanks before it and writes CP_SEP, then its operand: for m(a,b), a
                // ## b stores CP_PARAM, CP_SEP, CP_PARAM + 1.
                if (e == '#') {
                    while (g_len && v.work[g_len - 1] == ' ')
                        g_len--;
                    wput(CP_SEP);
                    c = bodyOperand(cpSkipWs(), name, nParams, 1);
                    continue;
                }
                while (cpIsSpace(e))
                    e = cpRd();
                if (cpIsLetter(e)) {
                    int noexp = cpRdIdent(e);
                    // #endm ends the body even in a single-line definition; the character after it
                    // is read so that this character is the one pushed back.
                    if (!noexp && strcmp(v.tok, "endm") == 0) {
                        c = cpRd();
                        break;
                    }
                    if (multiLine && atLineStart) {
                        /* a directive line of a multi-line body */
                        wput('#');
                        bodyIdent(noexp, name, nParams);
                        c = cpRd();
                        continue;
                    }
                    /* stringizing: the operand between double quotes */
                    wput('"');
                    // For the first parameter, #x is stored as '"', CP_PARAM, '"'; expand sees the
                    // quote two bytes back and turns the argument's newlines into blanks.
                    bodyIdent(noexp, name, nParams);
                    wput('"');
                    c = cpRd();
                    continue;
                }
                // At a multi-line line start a '#' before a non-letter is kept, and the loop
                // handles that character next.
                if (multiLine && atLineStart) {
                    wput('#');
                    c = e;
                    continue;
                }
                wput('"');
                c = bodyOperand(e, name, nParams, 0);
                wput('"');
                continue;
            }
            if (cpIsLetter(c)) {
                bodyIdent(cpRdIdent(c), name, nParams);
                c = cpRd();
                continue;
            }
            // A number is read whole, so in #define f(e) 1e5 the 'e' stays text and is not taken
            // as the parameter. A '.' counts only before a digit.
            if (cpIsDigit(c) || (c == '.' && nextIsDigit())) {
                cpRdNumber(c);
                for (int k = 0; k < v.identLen; k++)
                    wputText((uint8_t)v.ident[k]);
                c = cpRd();
                continue;
            }
            if (cp_class[c] == CP_CL_QUOTE) {
                int at = g_len;
                // When the text between the quotes is exactly a parameter name, the literal is
                // rewritten. #define ch(c) 'c' stores ', CP_QPARAM, CP_PARAM, '.
                if (cpCopyLiteral(c, wputText) && nParams) {
                    v.work[g_len] = 0;
                    int len = g_len - at - 2;
                    if (len > 0 && len <= CP_TOKEN_LEN) {
                        memcpy(v.tok, v.work + at + 1, len);
                        v.tok[len] = 0;
                        int i = paramOf(nParams);
                        if (i >= 0) {
                            g_len = at + 1;
                            wput(CP_QPARAM);
                            wput(CP_PARAM + i);
                            wput(c);
                        }
                    }
                }
                c = cpRd();
                continue;
            }
            // A backslash and the next character are written as they stand. A backslash-newline
            // keeps even a single-line body going, with resync set.
            if (c == '\\') {
                wput(c);
                c = cpRd();
                if (c == '\n')
                    v.resync = 1;
                if (c)
                    wputText(c);
                c = cpRd();
                continue;
            }
            wputText(c);
            c = cpRd();
        }
        v.definition = 0;
        // The character that ended the body goes back unread: a newline, a 0 or the one after
        // #endm.
        cpUnRd(c);
        if (g_len && v.work[g_len - 1] == ' ')
            g_len--;
        v.work[g_len] = 0;
        char *repl = copyText(v.work, g_len);
        // Only the texts are compared, so an old entry without text, such as __LINE__, always
        // draws the warning. Text and count are stored only here, so the entry has no text while
        // its body is read.
        if (!isNew && (!v.setAside || strcmp(v.setAside, repl) != 0))
            cpError(CP_WARNING, "Redefining defined variable \"%s\"", name);
        memFreeP(&v.setAside);
        d->repl = repl;
        d->nArgs = (int8_t)nArgs;
        return;
    }

syntax:
    // A new entry is removed; an old one gets its text back, and its count was never changed.
    cpError(CP_ERROR, "#define syntax error");
    cpUnRd(c);
    if (isNew) {
        cpRemove(name);
    } else {
        d->repl = v.setAside;
        v.setAside = nullptr;
    }
}

/* ---------------------------------------------------------------- expansion */

static void aput(int c)
{
    cpVarsTy &v = cp_vars;
    // The argument area also holds cpDefine's parameter names, and each expansion resets it.
    if (v.argLen >= CP_ARG_AREA)
        cpFatal("Macro work area overflow");
    v.args[v.argLen++] = (char)c;
}

/* Ends the argument that starts at start: blanks and newlines at its end go. */
static void endArg(int start)
{
    cpVarsTy &v = cp_vars;
    // "a + b  " followed by a newline ends as "a + b" and its 0.
    while (v.argLen > start && (cpIsSpace((uint8_t)v.args[v.argLen - 1]) || v.args[v.argLen - 1] == '\n'))
        v.argLen--;
    aput(0);
}

/* Collects the arguments of a call after its '(': their number. */
static int collectArgs(void)
{
    // Each argument is stored 0-terminated in args, with its offset in argAt. f() gives 0
    // arguments, f(a,) gives 2 with the second one empty, and f((a,b)) gives 1.
    cpVarsTy &v = cp_vars;
    int n = 0, comma = 0;
    for (;;) {
        int c;
        do {
            c = cpRd();
            if (c == '\n')
                v.resync = 1;
        } while (cpIsSpace(c) || c == '\n');
        if (c == ')') {
            /* a comma before the end opens one more, empty, argument */
            if (comma) {
                if (n == CP_MAX_PARAMS)
                    cpFatal("Too many arguments in macro expansion");
                v.argAt[n++] = v.argLen;
                aput(0);
            }
            return n;
        }
        if (!c) {
            cpError(CP_ERROR, "end of file within macro argument");
            return n;
        }
        if (n == CP_MAX_PARAMS)
            cpFatal("Too many arguments in macro expansion");
        int start = v.argLen;
        v.argAt[n] = start;
        int depth = 0;
        for (;;) {
            if (!c) {
                endArg(start);
                cpError(CP_ERROR, "end of file within macro argument");
                return n + 1;
            }
            // The ')' is pushed back, so the outer loop meets it after skipping blanks and
            // returns; comma is clear then, so no empty argument is added.
            if (depth == 0 && (c == ',' || c == ')')) {
                comma = c == ',';
                if (c == ')')
                    cpUnRd(c);
                break;
            }
            if (c == '(')
                depth++;
            else if (c == ')')
                depth--;
            // An escaped comma or parenthesis neither splits nor ends the argument.
            if (c == '\\') {
                aput(c);
                c = cpRd();
                if (c) {
                    aput(c);
                    c = cpRd();
                }
                continue;
            }
            // Commas and parentheses inside literals do not count.
            if (cp_class[c] == CP_CL_QUOTE) {
                cpCopyLiteral(c, aput);
                c = cpRd();
                continue;
            }
            aput(c);
            c = cpRd();
        }
        endArg(start);
        n++;
    }
}

// Pushes a level holding the replacement with its arguments put in, or the built text of __FILE__
// or __LINE__; the caller reads on from it, so the result is scanned again. Arguments are copied
// into the level before the function returns, which frees the shared argument area.
static void expand(cpDefTy *d)
{
    cpVarsTy &v = cp_vars;
    // Reached, for example, when two macros expand each other; the note names the outermost macro
    // of the run.
    if (v.depth == CP_MAX_DEPTH) {
        cpError(CP_ERROR, "Recursive macro definition of \"%s\"", d->name);
        if (cp_diag_hook) {
            char note[CP_TOKEN_LEN + 32];
            int n = strNPr(note, sizeof note - 1, "(Defined by \"%s\")", v.outermost);
            if (n > (int)sizeof note - 2)
                n = (int)sizeof note - 2;
            strcpy(note + n, "\n");
            cp_diag_hook(CP_NOTE, note);
        }
        // All text above the file level is read away, the last character is pushed back and depth
        // restarts.
        int c = 0;
        while (v.cur && !v.cur->isFile)
            c = cpRdRaw();
        cpUnRd(c);
        v.depth = 0;
        return;
    }
    if (v.depth == 0)
        strcpy(v.outermost, d->name);
    v.depth++;
    v.argLen = 0;

    // The name comes from the innermost file level or from #line, inside double quotes; with no
    // file level nothing is pushed.
    if (d->nArgs == CP_FILE_MACRO) {
        const cpFileTy *f = cpFileLevel();
        if (!f)
            return;
        const char *name = f->lineName ? f->lineName : f->name;
        int n = (int)strlen(name);
        if (n + 2 > CP_WORK_LEN) {
            v.work[0] = 0;
            cpFatal("Work buf overflow:  %s", name);
        }
        v.work[0] = '"';
        memcpy(v.work + 1, name, n);
        v.work[n + 1] = '"';
        cpPushStr(v.work, n + 2);
        return;
    }
    if (d->nArgs == CP_LINE_MACRO) {
        char num[16];
        strPr(num, "%d", v.line);
        cpPushStr(num, (int)strlen(num));
        return;
    }
    if (d->nArgs < CP_OBJECT)
        cpFatal("Error: Illegal macro \"%s\"", d->name);

    int nGot = 0;
    if (d->nArgs >= 0) {
        int c, newline = 0;
        for (;;) {
            c = cpRd();
            if (c == '\n') {
                newline = 1;
                v.resync = 1;
            } else if (!cpIsSpace(c)) {
                break;
            }
        }
        if (c != '(') {
            /* the name passes as text; a newline skipped on the way comes back so
               that a directive on the next line is still one */
            cpUnRd(c);
            // Pushes happen in reverse of reading order: the character c, then the skipped
            // newline, then the name, whose CP_NOEXP keeps cpMacroCheck from expanding it again.
            if (newline)
                cpPushStr("\n", 1);
            int n = (int)strlen(d->name);
            v.work[0] = CP_NOEXP;
            memcpy(v.work + 1, d->name, n);
            cpPushStr(v.work, n + 1);
            cpError(CP_WARNING, "Macro \"%s\" needs arguments", d->name);
            return;
        }
        nGot = collectArgs();
        if (!nGot && d->nArgs == 1) {
            /* "()" is one empty argument to a macro of one parameter */
            v.argAt[0] = v.argLen;
            aput(0);
            nGot = 1;
        }
        // A wrong count only warns: missing parameters expand to nothing and extra arguments are
        // ignored.
        if (nGot != d->nArgs)
            cpError(CP_WARNING, "Wrong number of macro arguments for \"%s\"", d->name);
    }

    cpFileTy *f = cpPushLevel(CP_LEVEL_BUF, d->name, 0, 0);
    uint8_t *o = f->buf, *lim = f->buf + CP_MAX_EXPANSION;
#define PUT(ch)                                                                    \
    do {                                                                           \
        if (o >= lim)                                                              \
            cpFatal("Out of space in macro \"%s\" arg expansion", d->name);        \
        *o++ = (uint8_t)(ch);                                                      \
    } while (0)
    const uint8_t *r = (const uint8_t *)(d->repl ? d->repl : "");
    while (*r) {
        int b = *r++;
        if (b == CP_ESC && *r) {
            PUT(*r++);
            continue;
        }
        // If the argument begins with the quote just written, that quote and the argument's last
        // character are dropped, so with ch above, ch(a) and ch('a') both give 'a'.
        if (b == CP_QPARAM && *r >= CP_PARAM && *r < (int)CP_PARAM + (int)CP_MAX_PARAMS) {
            int i = *r++ - CP_PARAM;
            if (i >= nGot)
                continue;
            const uint8_t *a = (const uint8_t *)v.args + v.argAt[i];
            int trim = 0;
            if (*a && o > f->buf && o[-1] == *a) {
                o--;
                trim = 1;
            }
            while (*a)
                PUT(*a++);
            if (trim)
                o--;
            continue;
        }
        // For cat(x,y) stored as CP_PARAM, CP_SEP, CP_PARAM + 1, cat(foo,) removes the separator
        // after foo and cat(,bar) skips the one before bar.
        if (b >= CP_PARAM && b < (int)CP_PARAM + (int)CP_MAX_PARAMS) {
            int i = b - CP_PARAM;
            const uint8_t *a = i < nGot ? (const uint8_t *)v.args + v.argAt[i] : (const uint8_t *)"";
            if (!*a) {
                /* an empty operand of ## leaves the other one alone */
                if (o > f->buf && o[-1] == CP_SEP)
                    o--;
                else if (*r == CP_SEP)
                    r++;
                continue;
            }
            /* the operand of # keeps to one line: its newlines become blanks */
            int str = r - 2 >= (const uint8_t *)d->repl && r[-2] == '"';
            for (; *a; a++)
                PUT(str && *a == '\n' ? ' ' : *a);
            continue;
        }
        PUT(b);
    }
#undef PUT
    // end marks how much of the level buffer the expansion filled.
    f->end = o;
}

// Reads any identifier that c starts and expands macros until it reaches text that is not
// expanded. It returns a non-letter, or the first character of an identifier left in ident and
// tok. An identifier followed by CP_SEP is pasted and rescanned; with rightOperand set it returns
// instead, leaving the separator for cpPaste.
int cpMacroCheck(int c, int rightOperand)
{
    cpVarsTy &v = cp_vars;
    // When a file level is current, depth restarts, so it counts nesting within one run of
    // expansions.
    if (v.cur && v.cur->isFile)
        v.depth = 0;
    while (cpIsLetter(c)) {
        int noexp = cpRdIdent(c);
        if (cpNextIsSep()) {
            if (rightOperand) {
                cpUnRd(CP_SEP);
                return c;
            }
            cpPaste();
            c = cpRd();
            continue;
        }
        if (noexp)
            return c;
        cpDefTy *d = cpLookup(v.tok);
        if (!d)
            return c;
        // The next character comes from the new level, so the replacement is scanned from its
        // start.
        expand(d);
        c = cpRd();
    }
    return c;
}
