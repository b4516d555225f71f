/* The word reader and the scanner: tokens cut from the current input into HERE. */
#include "jov/fth/fth_internal.h"

#include <string.h>

extern "C" {
// The character that ended the last token, set by tokEnd: the consumed delimiter, a quote or a
// newline, or 0 when the token stopped at the end of input or before a separating character.
uint32_t fth_scan_end;
}

/* ---------------------------------------------------------------- tokens at HERE */

namespace {

// t points at the token's count cell at HERE, with the characters after it; n counts the
// characters written so far. The count is added to t[0] only when the token ends.
struct Tok {
    uint32_t *t;
    uint32_t n;
};

/* Start of what a token move must carry along (a header under construction). */
uint32_t s_anchor;

char *chars(Tok &k) { return (char *)(k.t + 1); }

/* The token would cross the end of the code area: continue it in a new area. */
void tokMove(Tok &k)
{
    // With an anchor, the move starts at the header under construction, so the header and the
    // token stay together; len runs from there to the last character written.
    uint32_t from = s_anchor ? s_anchor : (uint32_t)k.t;
    uint32_t len = (uint32_t)chars(k) + k.n - from;
    // The moved span must fit in a fresh area past its 8-byte header, with 64 bytes to spare;
    // otherwise the dictionary counts as full.
    if (len + 64 >= fth_glob.codeSize - 8) {
        fthRaiseC(FTH_E_DIC_FULL, 0);
        k.n = 0;                    /* outside an entry: the token is cut */
        return;
    }
    // Growing the area writes the closing jump at HERE, which is now from. The first 8 bytes are
    // therefore saved and written back after the copy to the new place.
    uint8_t first[8];
    memcpy(first, (void *)from, 8);
    fth_glob.here = from;
    if (jovCodeAreaGrow() != 0) {
        fthRaiseC(FTH_E_DIC_FULL, 0);
        k.n = 0;
        return;
    }
    uint32_t to = fth_glob.here;
    memcpy((void *)to, (void *)from, len);
    memcpy((void *)to, first, len < 8 ? len : 8);
    uint32_t delta = to - from;
    // Shifts the token pointer, and when a header moved with it, also latest and the anchor, by
    // the same delta.
    k.t = (uint32_t *)((uint32_t)k.t + delta);
    if (s_anchor) {
        if (fth_glob.latest == s_anchor)
            fth_glob.latest += delta;
        s_anchor += delta;
    }
}

void tokBegin(Tok &k, uint32_t preset)
{
    k.t = (uint32_t *)fth_glob.here;
    k.n = 0;
    // Moves the token before writing the count cell when fewer than 8 bytes remain in the area.
    if ((uint32_t)k.t + 8 >= fth_glob.chunkBase + fth_glob.codeSize)
        tokMove(k);
    k.t[0] = preset;
}

void tokPut(Tok &k, uint8_t c)
{
    // Keeps 2 bytes spare past the next character, room for that character and the closing zero
    // byte.
    if ((uint32_t)chars(k) + k.n + 2 >= fth_glob.chunkBase + fth_glob.codeSize)
        tokMove(k);
    chars(k)[k.n++] = (char)c;
}

uint32_t *tokEnd(Tok &k, uint32_t endCh)
{
    chars(k)[k.n] = 0;
    // The count is added to the preset, so any bits the caller placed above FTH_N_LEN survive.
    // wordEnd points one past the zero byte.
    k.t[0] += k.n;
    fth_glob.wordEnd = (uint32_t)chars(k) + k.n + 1;
    fth_scan_end = endCh;
    return k.t;
}

/* ---------------------------------------------------------------- input */

inline int32_t left() { return fth_glob.inLen - fth_glob.inPos; }
inline const uint8_t *cur() { return (const uint8_t *)fth_glob.inBuf + fth_glob.inPos; }
// The input is a file only while the line buffer is being read; an evaluation reads from a
// different buffer.
inline bool fromFile() { return fth_glob.inBuf && fth_glob.inBuf == fth_glob.inLineBuf; }

/* Keeps the unread characters at the buffer start and asks the run time for more. */
int refill()
{
    // Keeps the unread characters at the start of the buffer. A negative result from the hook
    // raises FTH_E_IO and ends the input, and 0 also ends it; otherwise inLen becomes n, so the
    // hook's count includes the kept characters.
    int32_t keep = left() > 0 ? left() : 0;
    memmove(fth_glob.inBuf, cur(), keep);
    fth_glob.refillLeft = keep;
    fth_glob.inPos = 0;
    fth_glob.inLen = keep;
    int n = fth_rt.refill ? fth_rt.refill() : 0;
    if (n < 0) {
        fthRaiseC(FTH_E_IO, (uint32_t)n);
        fth_glob.flags |= FTH_F_END_IN;
        return 0;
    }
    if (n == 0)
        fth_glob.flags |= FTH_F_END_IN;
    else
        fth_glob.inLen = n;
    return n;
}

// peek sets this after a refill; fthScanTok clears it first and tests it when a newline is reached
// in mode 0x0A.
bool s_refilled;

/* Character k places ahead, refilling a file buffer that ran down to the low-water
   mark; -1 at the end of the input. */
int peek(int k = 0)
{
    // Refills when no more than lowWater + k characters remain, so a lookahead of k does not run
    // off a file buffer that still has input.
    if (left() <= fth_glob.lowWater + k && fromFile() && !(fth_glob.flags & FTH_F_END_IN)) {
        refill();
        s_refilled = true;
    }
    if (left() <= k)
        return -1;
    return cur()[k];
}

inline void advance(int n = 1) { fth_glob.inPos += n; }

} // namespace

/* ---------------------------------------------------------------- word reader */

uint32_t *fthWordRd(uint32_t delim, uint32_t preset)
{
    Tok k;
    // When HERE sits 8 bytes past latest, a header is being built there. It becomes the anchor, so
    // a token move carries it along.
    s_anchor = (fth_glob.latest && fth_glob.latest + 8 == fth_glob.here) ? fth_glob.latest : 0;
    tokBegin(k, preset);
    uint8_t d = (uint8_t)delim;
    bool quote = d == '"' || d == '\'';
    for (;;) {
        // Reaching the low-water mark while skipping delimiters ends the word empty and marks the
        // input ended. During an evaluation this happens even if the flag is already set, and
        // refillLeft records what remained.
        if (left() <= fth_glob.lowWater) {
            bool evaluating = fth_glob.inBuf != fth_glob.inLineBuf;
            if (!(fth_glob.flags & FTH_F_END_IN) || evaluating) {
                fth_glob.refillLeft = left();
                fth_glob.flags |= FTH_F_END_IN;
            }
            s_anchor = 0;
            return tokEnd(k, 0);
        }
        uint8_t c = *cur();
        if (c == 0) {
            s_anchor = 0;
            return tokEnd(k, 0);
        }
        // Quote delimiters compare the raw character; other delimiters compare the character's
        // fth_blank_tbl entry.
        if (quote ? c != d : fth_blank_tbl.t[c] != d)
            break;
        advance();
    }
    uint32_t endCh = 0;
    // Copies characters until the delimiter class, a zero byte or the end of the buffer. The
    // delimiter is consumed and returned through endCh; this loop does no refilling.
    while (left() > 0) {
        uint8_t c = *cur();
        if (c == 0)
            break;
        advance();
        if (fth_blank_tbl.t[c] == d) {
            endCh = c;
            break;
        }
        tokPut(k, c);
    }
    s_anchor = 0;
    return tokEnd(k, endCh);
}

/* ---------------------------------------------------------------- scanner */

namespace {

/* Operators by first character, longest first. */
const char *const kOps[] = {
    "::=", "::", ":-", ":=", ":",
    "&&", "&=", "&",
    "||", "|=", "|",
    "++", "+=", "+",
    "--", "-=", "-",
    "...", "..", ".",
    "==", "=,", "=",
    "<<=", "<<", "<-", "<=", "<",
    ">>=", ">>", ">-", ">=", "><", ">",
    "@@", "@",
    "*=", "**", "*",
    "/=", "/*", "//", "/",
    "!=", "!",
};

bool isIn(uint8_t c, const char *set) { return c && strchr(set, c); }

/* After a backslash: the escaped character, or -1 for a joined line. */
int escape()
{
    int c = peek();
    if (c < 0 || c == 0)
        return '\\';
    advance();
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '\r':
        if (peek() == '\n')
            advance();
        fth_glob.inLine++;
        return -1;
    case '\n':
        fth_glob.inLine++;
        return -1;
    default:
        return c;
    }
}

/* A backslash at the read position in mode '/': one '/' for one or two backslashes. */
void slashes()
{
    if (peek() == '\\')
        advance();
}

} // namespace

uint32_t *fthScanTok(uint32_t delimCell, uint32_t preset)
{
    Tok k;
    s_anchor = 0;
    tokBegin(k, preset);
    uint8_t d = (uint8_t)delimCell;
    // The low byte is the delimiter and the next byte the mode. '\\' turns escapes off, '/' turns
    // backslashes into '/', and 0x0A lets a newline after a refill become a token of its own.
    uint8_t mode = (uint8_t)(delimCell >> 8);
    bool escOn = mode != '\\';
    bool slashMode = mode == '/';
    bool quote = d == '"' || d == '\'';
    bool strBody = d == '"' || d == '`';
    // Bit 2 of inFlags records that the previous token crossed a line. It is read and cleared
    // here, and set again below if this token crosses one.
    bool crossed = fth_glob.inFlags & 2;

    fth_glob.inFlags &= ~2u;
    fth_glob.flags &= ~FTH_F_LINE_SKIP;
    s_refilled = false;
    int c;
    for (;;) {
        c = peek();
        if (c <= 0)
            return tokEnd(k, 0);
        if (c == '\r') {
            advance();
            continue;
        }
        if (c == '\n') {
            fth_glob.flags |= FTH_F_LINE_SKIP;
            fth_glob.inLine++;
            advance();
            // In mode 0x0A, a newline reached after a refill, following a token that crossed
            // lines, is returned as the one-character token '\n'.
            if (mode == 0x0A && s_refilled && crossed) {
                tokPut(k, '\n');
                return tokEnd(k, '\n');
            }
            continue;
        }
        if (quote)
            break;              /* a string body keeps its leading blanks */
        if (fth_blank_tbl.t[c] != d)
            break;
        advance();
    }

    /* first character */
    if (quote && c == d) {
        // The delimiter quote coming at once gives an empty string, with fth_scan_end set to the
        // quote.
        advance();
        return tokEnd(k, d);
    }
    bool literal = false;
    // Leading backslashes: in '/' mode one or two of them give a literal '/'. Otherwise an escape
    // gives a literal character, or joins the next line, after which the next character is
    // examined again.
    while (c == '\\' && (escOn || slashMode)) {
        advance();
        if (slashMode) {
            slashes();
            c = '/';
            literal = true;
            break;
        }
        c = escape();
        if (c >= 0) {
            literal = true;
            break;
        }
        c = peek();             /* joined lines: go on with the next character */
        if (c <= 0)
            return tokEnd(k, 0);
    }
    if (!literal && !strBody) {
        // Each of these punctuation characters is a complete one-character token.
        if (isIn((uint8_t)c, ";,()[]{}~#")) {
            advance();
            tokPut(k, (uint8_t)c);
            return tokEnd(k, 0);
        }
        // A byte 1 starts a marked token: the 1, the next character, and a 2 if one follows.
        if (c == 1) {
            advance();
            tokPut(k, 1);
            int c2 = peek();
            if (c2 >= 0) {
                advance();
                tokPut(k, (uint8_t)c2);
                if (peek() == 2) {
                    advance();
                    tokPut(k, 2);
                }
            }
            return tokEnd(k, 0);
        }
        if (isIn((uint8_t)c, ":&|+-.=<>@*/!")) {
            for (const char *op : kOps) {
                if ((uint8_t)op[0] != c)
                    continue;
                size_t n = strlen(op), i = 1;
                // Operators are tried longest first for each first character. For the input "<<x",
                // "<<=" matches two characters and fails at x, then "<<" matches, so the token is
                // "<<".
                while (i < n && peek((int)i) == (uint8_t)op[i])
                    i++;
                if (i == n) {
                    for (i = 0; i < n; i++)
                        tokPut(k, (uint8_t)op[i]);
                    advance((int)n);
                    return tokEnd(k, 0);
                }
            }
        }
        // A quote or backquote that does not open a string body is a token by itself.
        if (c == '\'' || c == '"' || c == '`') {
            advance();
            tokPut(k, (uint8_t)c);
            return tokEnd(k, 0);
        }
    }
    // A literal first character produced by an escape is stored here; otherwise the loop below
    // reads it again from the input.
    if (literal)
        tokPut(k, (uint8_t)c);

    /* word or string body */
    for (;;) {
        c = peek();
        if (c <= 0)
            return tokEnd(k, 0);
        if (c == '\r') {
            advance();
            continue;
        }
        if (c == '\n') {
            // Inside a quoted string a newline is kept in the token and the line-crossing bit is
            // set.
            if (quote) {
                fth_glob.inFlags |= 2;
                fth_glob.inLine++;
                advance();
                tokPut(k, '\n');
                continue;
            }
            if (d == ' ')
                return tokEnd(k, 0);    /* the skip counts it */
            // With any other delimiter the token goes on across the newline, and is marked as
            // crossing a line.
            fth_glob.inFlags |= 2;
            fth_glob.inLine++;
            advance();
            continue;
        }
        // From here on c is the character's fth_blank_tbl entry; both the checks and the stored
        // character use that entry.
        c = fth_blank_tbl.t[c];
        if (c == ' ' && d == ' ')
            return tokEnd(k, 0);
        if (c == d) {
            advance();
            return tokEnd(k, d);
        }
        if (c == '\\' && (escOn || slashMode)) {
            advance();
            if (slashMode) {
                slashes();
                tokPut(k, '/');
                continue;
            }
            c = escape();
            if (c >= 0)
                tokPut(k, (uint8_t)c);
            continue;
        }
        // Outside string bodies, punctuation and operator characters end a word without being
        // read, so the next call returns them. A quote is consumed and reported through
        // fth_scan_end.
        if (!strBody) {
            if (isIn((uint8_t)c, ",;()[]{}:<>.+-&|!=@*/"))
                return tokEnd(k, 0);
            if (c == '\'' || c == '"' || c == '`') {
                advance();
                return tokEnd(k, (uint32_t)c);
            }
        }
        advance();
        tokPut(k, (uint8_t)c);
    }
}

// Pops the delimiter cell and scans until the token is non-empty. An empty token is retried only
// for a file input whose buffer is used up and not ended, with bit 1 of inFlags clear, and only
// while refill returns more.
uint32_t fthWord(void)
{
    uint32_t delim = fthPop();
    uint32_t *tok;
    for (;;) {
        tok = fthScanTok(delim, 0);
        if ((tok[0] & FTH_N_LEN) != 0)
            break;
        if (fth_scan_end == '"' || fth_scan_end == '\'')
            break;                      /* an empty quoted string */
        if ((fth_glob.inFlags & 1) || (fth_glob.flags & FTH_F_END_IN) || !fromFile() || left() > 0)
            break;
        if (refill() <= 0)
            break;
    }
    // Pushes the token address as well as returning it; the token's first cell holds the length
    // under FTH_N_LEN.
    fthPush((uint32_t)tok);
    return (uint32_t)tok;
}
