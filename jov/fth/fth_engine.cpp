/* Engine state, dictionary search, headers, placeholders, the word compiler, number
   conversion, the outer interpreter and the engine's start and reset. */
#include "jov/fth/fth_internal.h"

#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" {
// fth_glob holds the engine state these functions read and write: HERE, the committed HERE, the
// latest header, the compile state, the current vocabulary and the hooks' scratch values; fth_rt
// holds the optional runtime callbacks tested before each use below.
fthGlobTy fth_glob;
fthRtTy fth_rt;
}

/* ---------------------------------------------------------------- character tables */

template <typename F>
static constexpr fthCharTbl makeTbl(F f)
{
    // Each table is filled at compile time by running f over all 256 byte values, so lookups need
    // no range checks for any uint8_t index.
    fthCharTbl r{};
    for (int i = 0; i < 256; i++)
        r.t[i] = f(i);
    return r;
}

extern "C" {
// Maps only ASCII 'a'..'z' to upper case and leaves every other byte as it is; case-insensitive
// name and string comparison go through it.
extern const fthCharTbl fth_upper_tbl = makeTbl([](int c) -> uint8_t { return c >= 'a' && c <= 'z' ? c - 32 : c; });
// Turns bytes 8 through 31 into a space, so tab, newline and carriage return end a token just as a
// space does.
extern const fthCharTbl fth_blank_tbl = makeTbl([](int c) -> uint8_t { return c >= 8 && c <= 31 ? ' ' : c; });
// Gives '0'..'9' and letters of either case their digit value up to 35, 0xFE for '.' and ',', 0xFD
// for '-', and 0xFF for anything else; 0xFF is at least any base, so number conversion rejects it.
extern const fthCharTbl fth_digit_tbl = makeTbl([](int c) -> uint8_t {
    return c >= '0' && c <= '9' ? c - '0'
         : c >= 'A' && c <= 'Z' ? c - 'A' + 10
         : c >= 'a' && c <= 'z' ? c - 'a' + 10
         : c == '.' || c == ',' ? 0xFE
         : c == '-' ? 0xFD : 0xFF;
});
}

/* ---------------------------------------------------------------- emitting code */

static inline uint8_t *here() { return (uint8_t *)fth_glob.here; }
static inline void emit8(uint8_t b) { *here() = b; fth_glob.here++; }
// memcpy lets HERE be unaligned, which happens after single-byte emits.
static inline void emit32(uint32_t w) { memcpy(here(), &w, 4); fth_glob.here += 4; }
// Emits a 5-byte relative call: the displacement counts from the end of the instruction; e.g. HERE
// 0x1000 and target 0x2000 give opcode at 0x1000, end at 0x1005 and displacement 0xFFB.
static inline void emitCall(uint32_t target)
{
    emit8(0xE8);
    // After the opcode byte, HERE+4 is the end of the whole instruction, which is what the
    // displacement is measured from.
    emit32(target - (fth_glob.here + 4));
}
// at is the address of a 4-byte displacement field, so at+4 is the end of the jump or call it
// belongs to.
static inline void setRel32(uint32_t at, uint32_t target) { *(uint32_t *)at = target - (at + 4); }
// A name word keeps the name length in the FTH_N_LEN bits, flag bits elsewhere, and the header
// kind in bits 16 to 23.
static inline uint32_t nameLen(uint32_t w) { return w & FTH_N_LEN; }
static inline uint32_t kindOf(uint32_t w) { return (w >> 16) & 0xFF; }

uint32_t fthHereAlign(void)
{
    while (fth_glob.here & 3)
        emit8(0);
    return fth_glob.here;
}

/* Pads so that the cell after a 5-byte call starting at HERE is 4-aligned. */
static void alignForCall(void)
{
    // Example: HERE 0x1001 pads two NOPs, so the call starts at 0x1003 and its parameter cell
    // lands at 0x1008.
    while ((fth_glob.here + 5) & 3)
        emit8(0x90);
}

// Publishing latest into the current vocabulary is what makes a new header findable; moving the
// committed HERE fixes where the next header start rewinds to, and clearing redef stops later
// repoint calls from re-aiming that placeholder.
static void commit(void)
{
    fth_glob.current->latest = (fthDicEntry *)fth_glob.latest;
    fth_glob.hereCommit = fth_glob.here;
    fth_glob.redef = 0;
}

void fthReveal(void) { commit(); }

/* Aims the jump of a placeholder being redefined at HERE. */
static void repoint(void)
{
    // The placeholder's code starts with a jump whose displacement sits at code+1; aiming it at
    // HERE makes calls through the placeholder land in the new body.
    if (fth_glob.redef)
        setRel32(((fthDicEntry *)fth_glob.redef)->code + 1, fth_glob.here);
}

/* ---------------------------------------------------------------- names and search */

static bool namesEqual(uint32_t w1, const char *s1, uint32_t w2, const char *s2)
{
    uint32_t n = nameLen(w1);
    if (n != nameLen(w2))
        return false;
    // Byte-exact comparison is used only when neither name word carries the no-case flag;
    // otherwise both sides go through the upper-case table.
    if (!((w1 | w2) & FTH_N_NOCASE))
        return memcmp(s1, s2, n) == 0;
    for (uint32_t i = 0; i < n; i++)
        if (fth_upper_tbl.t[(uint8_t)s1[i]] != fth_upper_tbl.t[(uint8_t)s2[i]])
            return false;
    return true;
}

int fthNameEqStr(const uint32_t *name, const char *text)
{
    size_t n = strlen(text);
    if (n != nameLen(name[0]))
        return 0;
    // The flag is forced on, so this comparison ignores case; the result is a Forth flag, -1 for
    // equal and 0 otherwise.
    return namesEqual(name[0] | FTH_N_NOCASE, (const char *)(name + 1), (uint32_t)n, text) ? -1 : 0;
}

int fthStrEq(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (fth_upper_tbl.t[(uint8_t)*a] != fth_upper_tbl.t[(uint8_t)*b])
            return 0;
        // The end check comes after the comparison, so equal strings must also end together; a
        // longer one fails on the NUL mismatch.
        if (!*a)
            return -1;
    }
}

// Searches at most eight vocabularies in search order, stopping at the first null slot; returns
// the first visible match and sets flag to 1 for an immediate word, -1 for another word, 0 with a
// null result when nothing matches.
fthDicEntry *fthFindName(const uint32_t *name, int *flag)
{
    const char *s = (const char *)(name + 1);
    for (int i = 0; i < 8 && fth_order[i]; i++) {
        fthVocTy *voc = fth_order[i];
        for (fthDicEntry *e = voc->latest; e; e = e->link) {
            uint32_t w = e->nameW;
            // Hidden headers are skipped, and private ones are seen only while their own
            // vocabulary is CURRENT.
            if (w & FTH_N_HIDDEN)
                continue;
            if ((w & FTH_N_PRIVATE) && voc != fth_glob.current)
                continue;
            // A zero-length name ends this vocabulary's chain, and the search moves on to the next
            // vocabulary in the order.
            if (nameLen(w) == 0)
                break;
            if (namesEqual(w, e->name, name[0], s)) {
                fth_glob.found = (uint32_t)e;
                *flag = (w & FTH_N_IMMEDIATE) ? 1 : -1;
                return e;
            }
        }
    }
    fth_glob.found = 0;
    *flag = 0;
    return nullptr;
}

// Stack effect ( token -- xt flag ) when found and ( token -- token 0 ) when not, with flag as set
// by fthFindName.
fthDicEntry *fthFind(void)
{
    int flag;
    fthDicEntry *e = fthFindName((const uint32_t *)fthTop(), &flag);
    if (e) {
        fthDrop();
        fthPush(e->code);
    }
    fthPush((uint32_t)flag);
    return e;
}

// Moves voc to slot 0 and shifts the slots before it down by one; a vocabulary absent from the
// order is treated as if it sat in slot 7, so the last entry falls off.
void fthVocFront(fthVocTy *voc)
{
    int k = 0;
    while (k < 8 && fth_order[k] != voc)
        k++;
    if (k == 8)
        k = 7;
    memmove(&fth_order[1], &fth_order[0], k * sizeof fth_order[0]);
    fth_order[0] = voc;
}

extern "C" void fthVocFirst(fthVocTy *voc) __attribute__((alias("fthVocFront")));

/* ---------------------------------------------------------------- headers */

/* Copies the first blank-delimited word of text as a token at HERE. */
static uint32_t *tokenFromText(const char *text, uint32_t preset)
{
    // Skips leading blanks, then takes at most 0xFFFF bytes up to the next blank or NUL.
    while (*text && fth_blank_tbl.t[(uint8_t)*text] == ' ')
        text++;
    uint32_t n = 0;
    while (text[n] && fth_blank_tbl.t[(uint8_t)text[n]] != ' ' && n < 0xFFFF)
        n++;
    // The token is a count word (preset flags plus length) followed by the text and a NUL; wordEnd
    // is the byte after that NUL, where headerBegin starts the body.
    uint32_t *tok = (uint32_t *)fth_glob.here;
    tok[0] = preset + n;
    memcpy(tok + 1, text, n);
    ((char *)(tok + 1))[n] = 0;
    fth_glob.wordEnd = (uint32_t)(tok + 1) + n + 1;
    return tok;
}

/* Starts a header at committed HERE; name from text, or from the input when NULL. */
static fthDicEntry *headerBegin(const char *text, uint32_t flagsWord)
{
    // Rewinding to the committed HERE throws away any header that was begun and never committed.
    fth_glob.here = fth_glob.hereCommit;
    if (jovCodeRoom(256 + (text ? (uint32_t)strlen(text) : 0)) != 0)
        return nullptr;
    fthHereAlign();
    fthDicEntry *e = (fthDicEntry *)fth_glob.here;
    fth_glob.latest = (uint32_t)e;
    // The link is set now, but the header stays invisible to searches until commit stores it as
    // the vocabulary's latest.
    e->link = fth_glob.current->latest;
    e->code = 0;
    // Skips the link and code cells so the name token follows them.
    fth_glob.here += 8;
    uint32_t *tok = text ? tokenFromText(text, flagsWord) : fthWordRd(' ', flagsWord);
    /* a word reader that had to grow the code area moved the header with it */
    e = (fthDicEntry *)fth_glob.latest;
    // The body starts right after the name's NUL, so it may be unaligned here; each kind aligns as
    // it needs.
    fth_glob.here = fth_glob.wordEnd;
    e->code = fth_glob.here;
    int flag;
    // The new header is not yet published, so this search finds only an older definition of the
    // same name.
    fthDicEntry *old = fthFindName(tok, &flag);
    // A forward placeholder of a kind that may be redirected takes over the new name word, jumps
    // to the new body and is remembered in redef, so repoint re-aims it once the final code
    // address is known.
    if (old && (old->nameW & FTH_N_FORWARD) && kindOf(old->nameW) != FTH_K_NO_REDIR && kindOf(old->nameW) != FTH_K_COLON) {
        old->nameW = e->nameW;
        setRel32(old->code + 1, fth_glob.here);
        fth_glob.redef = (uint32_t)old;
    }
    return e;
}

fthDicEntry *fthHeaderNew(const char *name, uint32_t kindWord) { return headerBegin(name, kindWord); }
fthDicEntry *fthHeaderIn(uint32_t kindWord) { return headerBegin(nullptr, kindWord); }

static const uint32_t kLine = 128;
static const uint8_t kBlockWords[6] = { 4, 6, 7, 14, 0, 6 };  /* type modes 0-5 */

// Builds a header of the given kind with its runtime call and parameter cell, commits it and
// returns lastErr; setting the committed HERE first makes headerBegin start at the current HERE
// instead of rewinding.
int fthHeaderCreate(const char *name, uint32_t kindWord, uint32_t value, uint32_t w4, uint32_t w5)
{
    fth_glob.lastErr = 0;
    fth_glob.hereCommit = fth_glob.here;
    uint32_t kind = kindOf(kindWord);
    // Vocabulary words are made immediate, so naming one while compiling selects it rather than
    // compiling it.
    if (kind == FTH_K_VOC)
        kindWord |= FTH_N_IMMEDIATE;
    fthDicEntry *e = headerBegin(name, kindWord);
    if (!e)
        return fth_glob.lastErr;
    switch (kind) {
    // A zero cell comes before the call to fthCWordRt; the value cell after the call is the
    // parameter.
    case FTH_K_CODE: case FTH_K_CFUNC:
        emit32(0);
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthCWordRt);
        fth_glob.param = fth_glob.here;
        emit32(value);
        break;
    case FTH_K_VALUE: case FTH_K_CONST: case FTH_K_VAR_AT: case FTH_K_OBJ:
        // Aligning here keeps the value cell after the 5-byte call on a 4-byte boundary.
        alignForCall();
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthConstRt);
        fth_glob.param = fth_glob.here;
        emit32(value);
        break;
    case FTH_K_VAR:
        /* The cell gets a cache line of its own: stores to it must not hit a line
           that holds code, or the processor discards its decoded instructions. */
        if (jovCodeRoom(256) != 0)
            return fth_glob.lastErr;
        // Pads until the call ends on a 128-byte boundary, so the cell starts a line; e.g. HERE
        // 0x107B needs no padding and puts the cell at 0x1080.
        while ((fth_glob.here + 5) & (kLine - 1))
            emit8(0x90);
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthVarRt);
        fth_glob.param = fth_glob.here;
        emit32(value);
        // Zero fill takes HERE to the next line boundary, so the rest of the cell's line holds no
        // code.
        while (fth_glob.here & (kLine - 1))
            emit8(0);
        break;
    case FTH_K_CONST_W2A: case FTH_K_CONST_W2B:
        // The padding aligns the value cell after the call; the two extra cells sit right before
        // the call, w5 first and then w4.
        while ((fth_glob.here + 8 + 5) & 3)
            emit8(0x90);
        emit32(w5);
        emit32(w4);
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthConstRt);
        fth_glob.param = fth_glob.here;
        emit32(value);
        break;
    case FTH_K_VOC: {
        // The vocabulary record lives inline in the code area, is pushed onto the list of all
        // vocabularies, and its address becomes the parameter cell.
        fthHereAlign();
        fthVocTy *voc = (fthVocTy *)fth_glob.here;
        voc->entry = e;
        voc->latest = nullptr;
        voc->next = fth_voc_head;
        fth_voc_head = voc;
        fth_glob.here += sizeof(fthVocTy);
        alignForCall();
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthVocRt);
        fth_glob.param = fth_glob.here;
        emit32((uint32_t)voc);
        break;
    }
    case FTH_K_TYPE(0): case FTH_K_TYPE(1): case FTH_K_TYPE(2): case FTH_K_TYPE(3): case FTH_K_TYPE(5): {
        // The block size comes from the kind, and kind 4 is not handled here; word 0 points at
        // word 1, word 3 holds the name's address, and the call is followed by the address of word
        // 1 while param points at the block itself.
        fthHereAlign();
        uint32_t *blk = (uint32_t *)fth_glob.here;
        uint32_t n = kBlockWords[kind - FTH_K_TYPE(0)];
        memset(blk, 0, n * 4);
        blk[0] = (uint32_t)(blk + 1);
        blk[3] = (uint32_t)e->name;
        fth_glob.here += n * 4;
        alignForCall();
        repoint();
        e->code = fth_glob.here;
        emitCall((uint32_t)fthTypeRt);
        emit32((uint32_t)(blk + 1));
        fth_glob.param = (uint32_t)blk;
        break;
    }
    default:
        // Other kinds get a header with no body here; the caller emits the body.
        repoint();
        break;
    }
    commit();
    return fth_glob.lastErr;
}

// Begins a colon definition: compile state is set and the header is remembered in colonDef but not
// committed, so the new name cannot be found until fthDefEnd.
fthDicEntry *fthDefBeg(const char *name)
{
    fthDicEntry *e = headerBegin(name, 0x20210000);
    if (!e)
        return nullptr;
    repoint();
    fth_glob.state = -1;
    fth_glob.colonDef = (uint32_t)e;
    fth_glob.compileHook = 0;
    return e;
}

void fthDefEnd(void)
{
    if (jovCodeRoom(16) != 0)
        return;
    // The body ends with a jump, not a call, to fthFncExit.
    emit8(0xE9);
    emit32((uint32_t)fthFncExit - (fth_glob.here + 4));
    // Restores latest to the colon header, so commit publishes it even if latest changed while the
    // body was compiled.
    if (fth_glob.colonDef)
        fth_glob.latest = fth_glob.colonDef;
    fth_glob.compileHook = 0;
    fth_glob.state = 0;
    fth_glob.colonDef = 0;
    commit();
}

void fthVocabulary(void)
{
    // The header read here only collects the name; its bytes are copied out before fthHeaderCreate
    // rebuilds the vocabulary over the same area.
    fthDicEntry *e = fthHeaderIn(FTH_KIND(FTH_K_VOC));
    if (!e)
        return;
    /* re-create through the kind table with the name just read */
    fth_glob.here = fth_glob.hereCommit;
    // Names are cut to 255 bytes to fit this buffer with its NUL.
    char name[256];
    uint32_t n = nameLen(e->nameW) < 255 ? nameLen(e->nameW) : 255;
    memcpy(name, e->name, n);
    name[n] = 0;
    fthHeaderCreate(name, FTH_KIND(FTH_K_VOC), 0, 0, 0);
}

// Gives the latest header a variable runtime and returns the address of its cell; no cell value is
// emitted here, so the caller must fill it.
uint32_t fthVarBody(void)
{
    if (jovCodeRoom(16) != 0)
        return 0;
    alignForCall();
    repoint();
    ((fthDicEntry *)fth_glob.latest)->code = fth_glob.here;
    emitCall((uint32_t)fthVarRt);
    fth_glob.param = fth_glob.here;
    commit();
    return fth_glob.param;
}

/* ---------------------------------------------------------------- placeholders */

uint32_t fthForwNew(const uint32_t *name)
{
    // The name is copied out first because the token may lie at HERE, which the code below
    // overwrites.
    static char copy[0x10000 + 8];
    uint32_t n = nameLen(name[0]);
    memcpy(copy, name + 1, n);
    // Outside compilation the placeholder becomes a header of its own at the committed HERE;
    // inside, it is built in the middle of the current body behind a jump, patched later, that
    // skips over it.
    bool compiling = fth_glob.state != 0;
    uint32_t skip = 0;
    if (!compiling)
        fth_glob.here = fth_glob.hereCommit;
    if (jovCodeRoom(n + 64) != 0)
        return 0;
    if (compiling) {
        emit8(0xE9);
        skip = fth_glob.here;
        emit32(0);
    }
    fthHereAlign();
    fthDicEntry *e = (fthDicEntry *)fth_glob.here;
    fthVocTy *sys = &fth_voc_system;
    // While compiling, the placeholder is linked right after the latest header, or into CURRENT
    // when there is none; otherwise it joins the system vocabulary, which is published when the
    // placeholder is done.
    if (compiling && fth_glob.latest) {
        fthDicEntry *latest = (fthDicEntry *)fth_glob.latest;
        e->link = latest->link;
        latest->link = e;
    } else if (compiling) {
        e->link = fth_glob.current->latest;     /* compiling without a header: joins CURRENT */
        fth_glob.current->latest = e;
    } else {
        e->link = sys->latest;
    }
    // Layout: name, at least one NUL padding to a cell boundary, a cell with the definition being
    // compiled, then code: a jump with zero displacement that falls through to a call of
    // fthForwRt, followed by a cell with the name's address.
    e->nameW = n | FTH_N_FORWARD;
    memcpy(e->name, copy, n);
    fth_glob.here = (uint32_t)e->name + n;
    do
        emit8(0);
    while (fth_glob.here & 3);
    emit32(fth_glob.colonDef);
    e->code = fth_glob.here;
    emit8(0xE9);
    emit32(0);
    emitCall((uint32_t)fthForwRt);
    emit32((uint32_t)e->name);
    if (compiling) {
        // Patches the skip jump to land after the placeholder, so the enclosing body continues
        // past it.
        setRel32(skip, fth_glob.here);
    } else {
        sys->latest = e;
        fth_glob.latest = (uint32_t)e;
        fth_glob.hereCommit = fth_glob.here;
    }
    // Lets the runtime record the new placeholder, so later fthUnknown calls can find it.
    if (fth_rt.forwAdd)
        fth_rt.forwAdd(e);
    return e->code;
}

// The forwFind hook may return an existing placeholder's code for the token; a new one is created
// only when it returns 0.
uint32_t fthUnknown(uint32_t *token)
{
    if (fth_rt.forwFind) {
        uint32_t code = fth_rt.forwFind(token);
        if (code)
            return code;
    }
    return fthForwNew(token);
}

uint32_t fthTick(void)
{
    uint32_t *tok = fthWordRd(' ', 0);
    int flag;
    fthDicEntry *e = fthFindName(tok, &flag);
    uint32_t xt = e ? e->code : fthUnknown(tok);
    fthPush(xt);
    return xt;
}

// A body is the cell right after a 5-byte call; an xt that does not start with a call opcode
// raises "not defined".
uint32_t fthBodyOf(uint32_t xt)
{
    if (*(const uint8_t *)xt != 0xE8) {
        fthRaiseC(FTH_E_NOT_DEFINED, xt);
        return 0;
    }
    return xt + 5;
}

/* ---------------------------------------------------------------- word compiler */

static void emitLiteral(uint32_t value)
{
    // Loads the value with a move-immediate, then appends the fixed 5-byte push sequence: 10 bytes
    // per literal.
    static const uint8_t kPush[5] = { 0x83, 0xEB, 0x04, 0x89, 0x03 };
    emit8(0xB8);
    emit32(value);
    memcpy(here(), kPush, 5);
    fth_glob.here += 5;
}

void fthCompile(uint32_t xt)
{
    if (jovCodeRoom(16) != 0)
        return;
    // Template words are copied inline, len bytes from their code, instead of being called.
    for (uint32_t i = 0; i < fth_tpl_count; i++) {
        if (fth_tpl_tbl[i].code == xt) {
            memcpy(here(), (const void *)xt, fth_tpl_tbl[i].len);
            fth_glob.here += fth_tpl_tbl[i].len;
            return;
        }
    }
    /* A variable word only pushes its cell's address, which never moves: push it
       directly (a call to it returns past its caller and upsets return prediction). */
    const uint8_t *p = (const uint8_t *)xt;
    // The call target is xt+5 plus the displacement, compared with the variable runtime.
    if (p[0] == 0xE8 && xt + 5 + *(const uint32_t *)(p + 1) == (uint32_t)fthVarRt) {
        emitLiteral(xt + 5);
        return;
    }
    emitCall(xt);
}

void fthLiteral(uint32_t value)
{
    // While interpreting, the literal is pushed at once instead of being compiled.
    if (!fth_glob.state) {
        fthPush(value);
        return;
    }
    if (jovCodeRoom(16) != 0)
        return;
    emitLiteral(value);
}

// Returns -1 and stores the value on success, or 0 for an empty token or a bad digit; base 0
// counts as 10. Example in base 10: "-1,000" sets the sign while v is 0, skips the comma and gives
// -1000; "1-2" fails, since a '-' after a digit is rejected.
int fthToNumber(const uint32_t *token, int32_t *value)
{
    uint32_t n = nameLen(token[0]);
    const uint8_t *s = (const uint8_t *)(token + 1);
    uint32_t base = fth_glob.base ? fth_glob.base : 10;
    uint32_t v = 0;
    int32_t sign = 1;
    if (n == 0)
        return 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t d = fth_digit_tbl.t[s[i]];
        if (d == 0xFE)
            continue;
        if (d == 0xFD) {
            if (v != 0)
                return 0;
            sign = -1;
            continue;
        }
        if (d >= base)
            return 0;
        // The accumulation is unsigned, so values too large for 32 bits wrap modulo 2^32.
        v = v * base + d;
    }
    *value = (int32_t)(v * (uint32_t)sign);
    return -1;
}

// Stack effect ( token -- n -1 ) on success and ( token -- token 0 ) on failure.
int fthNumber(void)
{
    int32_t v;
    if (!fthToNumber((const uint32_t *)fthTop(), &v)) {
        fthPush(0);
        return 0;
    }
    fthDrop();
    fthPush((uint32_t)v);
    fthPush((uint32_t)-1);
    return -1;
}

/* ---------------------------------------------------------------- outer interpreter */

void fthOuter(void)
{
    for (;;) {
        uint32_t *tok = fthWordRd(' ', 0);
        // An empty token means the input is used up and ends the loop.
        if (nameLen(tok[0]) == 0)
            return;
        int flag;
        int32_t v;
        if (fth_glob.state) {
            // When compileHook is set and the runtime hook returns nonzero, the token is taken and
            // normal lookup is skipped.
            if (fth_glob.compileHook && fth_rt.compileHook && fth_rt.compileHook(tok))
                continue;
            fthDicEntry *e = fthFindName(tok, &flag);
            // Compiling: immediate words run, other found words are compiled, numbers become
            // literals, and unknown names compile a call to a placeholder.
            if (flag == 1)
                fthExecCode(e->code);
            else if (flag)
                fthCompile(e->code);
            else if (fthToNumber(tok, &v))
                fthLiteral((uint32_t)v);
            else
                fthCompile(fthUnknown(tok));
        } else {
            // Interpreting: found words run, numbers are pushed, and an unknown name runs its
            // placeholder.
            fthDicEntry *e = fthFindName(tok, &flag);
            if (flag)
                fthExecCode(e->code);
            else if (fthToNumber(tok, &v))
                fthPush((uint32_t)v);
            else
                fthExecCode(fthUnknown(tok));
        }
    }
}

// The data stack grows down from dsTop: sp above dsTop is underflow, sp at or below dsTop minus
// dsSize is overflow; otherwise code room is ensured.
void fthStackCheck(void)
{
    tskCTy *t = fth_glob.currTask;
    if (fth_glob.sp > t->dsTop)
        fthRaiseC(FTH_E_STK_EMPTY, 0);
    else if (fth_glob.sp <= t->dsTop - fth_glob.dsSize)
        fthRaiseC(FTH_E_STK_FULL, 0);
    else
        jovCodeRoom(512);
}

/* ---------------------------------------------------------------- start and reset */

void fthResetState(void)
{
    fth_glob.lastErr = 0;
    fth_glob.state = 0;
    fth_glob.colonDef = 0;
    if (tskCTy *t = fth_glob.currTask) {
        t->imgLen = 0;
        t->flags &= ~TSK_F_C_SUSPENDED;
        fth_glob.sp = t->dsTop;
    }
    // Rewinding HERE drops anything emitted since the last commit.
    fth_glob.here = fth_glob.hereCommit;
    // Bringing system to the front first and root second leaves root first and system second in
    // the order.
    fthVocFront(&fth_voc_system);
    fthVocFront(&fth_voc_root);
}

/* A raise or throw drops C frames without returning through them; the address
   checker must forget their guard zones as it does for a long jump. */
void fthUnwound(void)
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
}

extern "C" void fthReset(void) __attribute__((alias("fthResetState")));
extern "C" void fthStkChk(void) __attribute__((alias("fthStackCheck")));

// A nonzero off clears the no-swap flag and 0 sets it; returns 1 when the flag was clear before
// the call, else 0.
int fthModeSet(int off)
{
    int wasOff = !(fth_glob.flags & FTH_F_NO_SWAP);
    if (off)
        fth_glob.flags &= ~FTH_F_NO_SWAP;
    else
        fth_glob.flags |= FTH_F_NO_SWAP;
    return wasOff;
}

int fthExecute(uint32_t xt)
{
    // Outside a run the code is executed directly and its result returned; inside one the xt goes
    // through the execute word and lastErr is returned.
    if (!(fth_glob.flags & FTH_F_RUNNING))
        return (int)fthExecCode(xt);
    fthPush(xt);
    fthExecCode((uint32_t)fth_w_Execute);
    return fth_glob.lastErr;
}

// The first start saves the built-in vocabularies, their list and the search order; each later
// start restores them, so a restart begins with the vocabularies as they were at the first start.
static struct {
    bool taken;
    fthVocTy root, system;
    fthVocTy *head;
    fthVocTy *order[8];
} s_snap;

int fthStart(const jovCfg *cfg)
{
    memset(&fth_glob, 0, sizeof fth_glob);
    // The configuration is copied over the start of fth_glob, so its layout must match the leading
    // fields.
    memcpy(&fth_glob, cfg, sizeof *cfg);
    if (fth_glob.codeSize < 0x800)
        fth_glob.codeSize = 0x800;
    if (fth_glob.dsSize < 0x80)
        fth_glob.dsSize = 0x80;
    if (fth_glob.rsSize < 0x80)
        fth_glob.rsSize = 0x80;
    fth_glob.base = 10;
    fth_glob.flags = cfg->options & FTH_F_OPTIONS;
    if (!s_snap.taken) {
        s_snap.taken = true;
        s_snap.root = fth_voc_root;
        s_snap.system = fth_voc_system;
        s_snap.head = fth_voc_head;
        memcpy(s_snap.order, fth_order, sizeof fth_order);
    } else {
        fth_voc_root = s_snap.root;
        fth_voc_system = s_snap.system;
        fth_voc_head = s_snap.head;
        memcpy(fth_order, s_snap.order, sizeof fth_order);
    }
    // CURRENT starts as the first vocabulary in the search order.
    fth_glob.current = fth_order[0];
    /* 53-bit x87 precision, all exceptions masked */
    uint16_t cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    fthFaultInit();
    return jovCodeAreaInit();
}
