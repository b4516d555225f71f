/* The start of each line: blank, skipped and directive lines, the directives,
   the conditional stack, the include search and its directory list. */
#include "devtools/cp/cp_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

namespace {

enum Dir {
    D_OTHER, D_IF, D_IFDEF, D_IFNDEF, D_ELIF, D_ELSE, D_ENDIF, D_DEFINE, D_MACRO, D_UNDEF, D_INCLUDE,
    D_LINE, D_ERROR, D_PRAGMA, D_ASSERT, D_SET, D_SKIP, D_ENDSKIP
};

// Names are matched exactly; any other name gives D_OTHER, whose line is dropped without a
// message.
const struct {
    const char *name;
    Dir dir;
} kDirs[] = {
    { "if", D_IF },         { "ifdef", D_IFDEF },     { "ifndef", D_IFNDEF }, { "elif", D_ELIF },
    { "else", D_ELSE },     { "endif", D_ENDIF },     { "define", D_DEFINE }, { "macro", D_MACRO },
    { "undef", D_UNDEF },   { "include", D_INCLUDE }, { "line", D_LINE },     { "error", D_ERROR },
    { "pragma", D_PRAGMA }, { "assert", D_ASSERT },   { "set", D_SET },       { "skip", D_SKIP },
    { "endskip", D_ENDSKIP },
};

Dir dirOf(const char *name)
{
    for (const auto &d : kDirs)
        if (strcmp(d.name, name) == 0)
            return d.dir;
    return D_OTHER;
}

void dropLine(int c)
{
    // Consumes through the newline, which is not pushed back.
    while (c && c != '\n')
        c = cpRd();
}

void dropRest(void)
{
    dropLine(cpRd());
}

void condPush(uint8_t bits, const char *name)
{
    cpVarsTy &v = cp_vars;
    // Frames start at index 1, since cond[0] holds the current state; the push is fatal once
    // CP_MAX_COND frames are open.
    if (v.nCond == CP_MAX_COND)
        cpFatal("Too many nested #%s statements", name);
    v.cond[++v.nCond] = bits;
}

/* ---------------------------------------------------------------- include search */

/* The end of the directory part of a name (after its last '\', else '/', else
   ':'), or null when it has none. */
const char *dirEnd(const char *name)
{
    // A backslash wins even when a '/' follows it, e.g. "a\b/c.h" gives "b/c.h".
    const char *e = strrchr(name, '\\');
    if (!e)
        e = strrchr(name, '/');
    if (!e)
        e = strrchr(name, ':');
    return e ? e + 1 : nullptr;
}

int tryOpen(const char *cand)
{
    cpVarsTy &v = cp_vars;
    // A handle of 0 or less is a failure; on success the file becomes the current level under the
    // candidate name, and resync asks for a marker naming it.
    int h = v.ops.open(cand);
    if (h <= 0)
        return 0;
    cpPushLevel(CP_LEVEL_BUF, cand, 1, h);
    v.resync = 1;
    return 1;
}

/* Joins dir (dl characters) and name into the file-name buffer. */
const char *joined(const char *dir, size_t dl, const char *name)
{
    // The result lives in v.fname and is overwritten by the next call; the level pushed by tryOpen
    // keeps its own copy of the name.
    cpVarsTy &v = cp_vars;
    size_t nl = strlen(name);
    if (dl + nl >= CP_WORK_LEN - 1)
        cpFatal("Filename buf overflow");
    memcpy(v.fname, dir, dl);
    memcpy(v.fname + dl, name, nl + 1);
    return v.fname;
}

int search(const char *name, int quoted)
{
    cpVarsTy &v = cp_vars;
    // A quoted name without a directory part is looked up next to the current file, e.g. "x.h"
    // from "src/a.c" tries "src/x.h"; otherwise the name is tried as given. Names in angle
    // brackets go straight to the list, which is searched in the order added.
    if (quoted) {
        const char *cand = name;
        const cpFileTy *inc = cpFileLevel();
        const char *e;
        if (!dirEnd(name) && inc && (e = dirEnd(inc->name)) != nullptr)
            cand = joined(inc->name, e - inc->name, name);
        if (tryOpen(cand))
            return 1;
    }
    for (int i = 0; i < v.nIncl; i++)
        if (tryOpen(joined(v.incl[i], strlen(v.incl[i]), name)))
            return 1;
    return 0;
}

void include(void)
{
    cpVarsTy &v = cp_vars;
    // The argument may come from a macro expansion.
    int c = cpMacroCheck(cpSkipWs(), 0);
    int close;
    if (c == '<')
        close = '>';
    else if (c == '"')
        close = '"';
    else {
        cpError(CP_ERROR, "#include syntax error");
        cpUnRd(c);
        dropRest();
        return;
    }
    int n = 0;
    // The name is read in literal mode so comment starts and backslashes in it are kept.
    v.literal = 1;
    for (c = cpRd(); c && c != close; c = cpRd()) {
        if (n >= CP_WORK_LEN) {
            v.literal = 0;
            v.work[CP_WORK_LEN] = 0;
            cpFatal("Work buf overflow:  %s", v.work);
        }
        v.work[n++] = (char)c;
    }
    v.literal = 0;
    v.work[n] = 0;
    // The nesting limit is checked before any open is tried.
    if (v.nFiles >= CP_MAX_FILES)
        cpFatal("Too many nested #include files at \"%s\"", v.work);
    if (!search(v.work, close == '"'))
        cpFatal("Cannot open include file \"%s\"", v.work);
}

/* ---------------------------------------------------------------- other directives */

void line(void)
{
    cpVarsTy &v = cp_vars;
    int n = 0;
    int c;
    // The rest of the line goes into the work buffer; the newline goes back so the caller's
    // dropRest consumes and counts it.
    for (c = cpRd(); c && c != '\n'; c = cpRd()) {
        if (n >= CP_WORK_LEN) {
            v.work[CP_WORK_LEN] = 0;
            cpFatal("Work buf overflow:  %s", v.work);
        }
        v.work[n++] = (char)c;
    }
    cpUnRd(c);
    v.work[n] = 0;
    char *p = v.work;
    while (cpIsSpace((uint8_t)*p))
        p++;
    uint32_t num = 0;
    while (*p >= '0' && *p <= '9')
        num = num * 10 + (uint32_t)(*p++ - '0');
    while (cpIsSpace((uint8_t)*p))
        p++;
    char *end = p + strlen(p);
    while (end > p && cpIsSpace((uint8_t)end[-1]))
        end--;
    *end = 0;
    // Quotes are removed only when a closing one follows the opening one; a name without quotes is
    // taken as it stands.
    if (*p == '"') {
        char *last = strrchr(p, '"');
        if (last > p) {
            *last = 0;
            p++;
        }
    }
    // The name is kept on the current level and used in markers and diagnostics in place of the
    // real one.
    if (*p && v.cur) {
        char *copy = strAlloc(p);
        _memFree(v.cur->lineName);
        v.cur->lineName = copy;
    }
    v.line = (int32_t)num - 1;
    v.resync = 1;
}

void set(void)
{
    cpVarsTy &v = cp_vars;
    // Definition mode keeps backslashes from joining lines while the name and the expression are
    // read.
    v.definition = 1;
    v.tok[0] = 0;
    v.tokLen = 0;
    int c = cpMacroCheck(cpSkipWs(), 0);
    if (c == '\n' || !c) {
        cpUnRd(c);
        v.definition = 0;
        return;
    }
    /* the name is the identifier the check read (itself when it was a macro) */
    if (cp_class[c] == CP_CL_OTHER || !v.tokLen) {
        if (c >= 32 && c < 127)
            cpError(CP_ERROR, "illegal character '%ch' in #set", c);
        else
            cpError(CP_ERROR, "illegal character (0x%02X) in #set", c);
        v.definition = 0;
        return;
    }
    // The name is removed and inserted again before the expression is evaluated, then given the
    // value's decimal text as an object-like macro.
    char name[CP_TOKEN_LEN + 1];
    memcpy(name, v.tok, v.tokLen + 1);
    cpRemove(name);
    cpInsert(name);
    cpValTy r = cpEval();
    char num[16];
    strPr(num, r.uns ? "%u" : "%d", r.v);
    if (cpDefTy *d = cpLookup(name))
        cpSetDef(d, num, CP_OBJECT);
    v.definition = 0;
}

void ifLike(Dir dir, const char *name)
{
    cpVarsTy &v = cp_vars;
    // Reached only while text is kept, so CP_IF_ON records that the enclosing state was on.
    condPush(CP_IF_ON, name);
    int c = cpSkipWs();
    int t;
    // Without an argument the frame stays pushed and cond[0] is left unchanged.
    if (c == '\n' || !c || (dir != D_IF && !cpIsLetter(c))) {
        cpError(CP_ERROR, "#if, #ifdef, or #ifndef without an argument");
        cpUnRd(c);
        return;
    }
    if (dir == D_IF) {
        cpUnRd(c);
        t = cpEval().v != 0;
    } else {
        int noexp = cpRdIdent(c);
        // A name carrying a no-expand mark counts as not defined.
        int defined = !noexp && cpLookup(v.tok) != nullptr;
        t = dir == D_IFDEF ? defined : !defined;
    }
    v.cond[0] = (uint8_t)t;
    if (t)
        v.cond[v.nCond] |= CP_IF_TAKEN;
}

/* #elif, #else: 0 when they are out of place. */
int inIf(const char *name)
{
    cpVarsTy &v = cp_vars;
    if (!v.nCond) {
        cpError(CP_ERROR, "#%s must be in an #if", name);
        return 0;
    }
    if (v.cond[v.nCond] & CP_IF_ELSE) {
        cpError(CP_ERROR, "#%s may not follow #else", name);
        return 0;
    }
    return 1;
}

/* Carries out a directive (compiling or not); the new counter of skipped lines. */
int directive(int counter)
{
    // Returns counter + 1 because a directive line writes nothing; the counter lets cpSync keep
    // line numbers in step.
    cpVarsTy &v = cp_vars;
    int c = cpSkipWs();
    if (c == '\n' || !c)
        return counter + 1;
    char name[CP_TOKEN_LEN + 1];
    // A line like "# 12 ..." is taken as #line.
    if (cpIsDigit(c)) {
        cpUnRd(c);
        strcpy(name, "line");
    } else if (cpIsLetter(c)) {
        cpRdIdent(c);
        memcpy(name, v.tok, v.tokLen + 1);
    } else {
        cpUnRd(c);
        name[0] = 0;
    }
    if (v.cur && !v.cur->isFile)
        cpError(CP_WARNING, "Control line \"%s\" within macro expansion", name);
    Dir dir = dirOf(name);
    // While text is off only conditionals are looked at; a nested #if gets a frame without
    // CP_IF_ON, so "#if 0", "#if 1", "#else" keeps text off.
    if (!v.cond[0]) {
        if (dir == D_IF || dir == D_IFDEF || dir == D_IFNDEF) {
            condPush(0, name);
            dropRest();
            return counter + 1;
        }
        if (dir != D_ELSE && dir != D_ELIF && dir != D_ENDIF) {
            dropRest();
            return counter + 1;
        }
    }
    // One pending skipped line is written as an empty line before the line number changes.
    if (dir == D_LINE && counter > 0) {
        cpPut('\n');
        counter--;
    }
    switch (dir) {
    case D_PRAGMA:
        /* written whole, as a line of its own in step with the lines before it */
        cpSync(counter);
        cpPutStr("#pragma ");
        for (c = cpSkipWs(); c && c != '\n'; c = cpRd())
            if (c != CP_SEP)
                cpPut(c);
        cpPut('\n');
        return 0;
    case D_SKIP:
        // cpExec copies lines verbatim while this depth is above 0.
        v.skip++;
        break;
    case D_ENDSKIP:
        v.skip--;
        break;
    case D_IF:
    case D_IFDEF:
    case D_IFNDEF:
        ifLike(dir, name);
        break;
    case D_ELIF:
        if (inIf(name)) {
            uint8_t e = v.cond[v.nCond];
            // Evaluated only when the enclosing state was on and no branch was taken yet;
            // otherwise text stays off.
            if ((e & CP_IF_ON) && !(e & CP_IF_TAKEN)) {
                int t = cpEval().v != 0;
                v.cond[0] = (uint8_t)t;
                if (t)
                    v.cond[v.nCond] |= CP_IF_TAKEN;
            } else {
                v.cond[0] = 0;
            }
        }
        break;
    case D_ELSE:
        if (inIf(name)) {
            uint8_t e = v.cond[v.nCond];
            // Marks the #else so a later #elif or #else is refused; text turns on only when no
            // branch was taken, e.g. "#if 0" then "#else" gives cond[0] = 1.
            v.cond[v.nCond] |= CP_IF_ELSE;
            if (e & CP_IF_ON)
                v.cond[0] = !v.cond[0] && !(e & CP_IF_TAKEN);
        }
        break;
    case D_ENDIF:
        if (!v.nCond) {
            cpError(CP_ERROR, "#%s must be in an #if", name);
        } else {
            // cond[0] goes back to the state before the #if; text that resumes after being off
            // asks for a marker.
            uint8_t e = v.cond[v.nCond--];
            if (!v.cond[0] && (e & CP_IF_ON))
                v.resync = 1;
            v.cond[0] = e & CP_IF_ON;
        }
        break;
    case D_DEFINE:
    case D_MACRO:
        cpDefine(dir == D_MACRO);
        break;
    case D_UNDEF:
        c = cpSkipWs();
        if (cpIsLetter(c)) {
            if (!cpRdIdent(c))
                cpRemove(v.tok);
        } else {
            cpError(CP_ERROR, "Illegal #undef argument");
            cpUnRd(c);
        }
        break;
    case D_INCLUDE:
        // The new file is now the current level, so the rest of the directive line is read only
        // after that file ends.
        include();
        return counter + 1;
    case D_LINE:
        line();
        break;
    case D_ERROR:
        // The text is read and discarded; the message is empty, but compose's copy of the current
        // source line shows the #error line.
        for (c = cpRd(); c && c != '\n'; c = cpRd()) {
        }
        cpUnRd(c);
        cpFatal("");
    case D_ASSERT:
        if (!cpEval().v)
            cpError(CP_ERROR, "Preprocessor assertion failure");
        break;
    case D_SET:
        set();
        break;
    case D_OTHER:
        break;
    }
    // Every directive that breaks out of the switch loses whatever is left of its line.
    dropRest();
    return counter + 1;
}

}  // namespace

int cpLineStart(void)
{
    // Tab stops are every 8 columns, e.g. a tab and two blanks give column 10, which outLine
    // writes as 10 blanks. Returns 0 at the end of input, else the first character of a text line,
    // pushed back.
    cpVarsTy &v = cp_vars;
    int counter = 0;
    for (;;) {
        int col = 0;
        int c = cpRd();
        while (cpIsSpace(c)) {
            col = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
            c = cpRd();
        }
        v.spaces = col;
        if (c == '\n') {
            counter++;
            continue;
        }
        if (c == '#') {
            counter = directive(counter);
            continue;
        }
        if (!c)
            return 0;
        // A line under a false condition is read and dropped but still counted.
        if (!v.cond[0]) {
            dropLine(c);
            counter++;
            continue;
        }
        cpSync(counter);
        cpUnRd(c);
        return c;
    }
}

int cpAddInclude(const char *dir)
{
    cpVarsTy &v = cp_vars;
    // A directory already in the list, compared as an exact string, is ignored; the list is fatal
    // once CP_MAX_INCLUDES entries are held.
    for (int i = 0; i < v.nIncl; i++)
        if (strcmp(v.incl[i], dir) == 0)
            return 0;
    if (v.nIncl == CP_MAX_INCLUDES)
        cpFatal("Too many include directories");
    v.incl[v.nIncl++] = strAlloc(dir);
    return 0;
}

void cpInclFree(void)
{
    cpVarsTy &v = cp_vars;
    // The count is reset so the list can be filled again on the next run.
    for (int i = 0; i < v.nIncl; i++)
        memFreeP(&v.incl[i]);
    v.nIncl = 0;
}
