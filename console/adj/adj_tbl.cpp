/* The hyphenation rule tables and the prefix table, written once in UTF-8 and
   turned into code pages 866 and 1251 on first use. */
#include "console/adj/adj_internal.h"

#include <string.h>

namespace {

// A pattern in UTF-8 and its result: 2 allows the break, 1 forbids it.
struct RuleSrc {
    const char *pat;
    int res;
};

/* A vowel just before the break; the last two rules exist only in 1251. */
const RuleSrc kVowBefore[] = {
    {"Vу-", 1}, {"V-ст", 2}, {"V-пр", 2}, {"V-[гк]р", 2}, {"V-CC", 1}, {"у-гол", 1}, {"ре-х", 1},
    {"[.!([{:?'*+=/<>|\\\\\"@]-L", 1}, {"L-[.!)}:?'*+=/<>|\\\\\"@]", 1},
};
// Only the first 7 rules are used in the 866 table; the 1251 table uses all 9.
const int kVowBefore866 = 7;
/* A vowel just after the break. */
const RuleSrc kVowAfter[] = {{"ъ-V", 2}, {"-угол", 2}};
/* A vowel two characters before. */
const RuleSrc kVow2[] = {
    {"ос-тиD", 2}, {"ох-ра", 1}, {"Vс-т", 1}, {"Vк-р", 1}, {"V[пг]-р", 1}, {"Vр-х", 1}, {"Vп-лос", 1}, {"Vн-кц", 1},
};
/* A vowel three characters before. */
const RuleSrc kVow3[] = {{"VXс-кV", 1}, {"Vхг-рV", 1}, {"Vзв-рV", 1}, {"VYZ-XV", 2}};
/* Word breaks. */
const RuleSrc kPunct[] = {{"X.-X.", 1}, {".-L", 1}, {"L- LD", 1}, {"L -LD", 1}, {"D-D", 1}, {"-X\"", 1}};

// Each table has a rule count for each page and a default result used when no rule matches.
struct TblSrc {
    const RuleSrc *rules;
    int n866, n1251, def;
};
// For example, a vowel just before the break allows it by default (2) unless a rule forbids it,
// while a vowel just after forbids it by default (1) unless ъ-V or -угол match.
const TblSrc kTables[ADJ_T_COUNT] = {
    {kVowBefore, kVowBefore866, 9, 2},
    {kVowAfter, 2, 2, 1},
    {kVow2, 8, 8, 2},
    {kVow3, 4, 4, 1},
    {kPunct, 6, 6, 2},
};

// Each prefix has a fallback offset and flags as described in adj_internal.h; the table order
// decides between prefixes of equal length.
const adjPrefix kPrefixSrc[ADJ_N_PREFIX] = {
    {"без", 0, 3}, {"бес", 0, 3}, {"воз", 0, 3}, {"вос", 0, 3}, {"из", 0, 1}, {"ис", 0, 1},
    {"меж", 0, 3}, {"над", 0, 3}, {"наи", 0, 0}, {"низ", 0, 3}, {"нис", 0, 3}, {"об", 0, 1},
    {"от", 0, 1}, {"пан", 0, 3}, {"пере", 2, 0}, {"под", 0, 3}, {"пре", 0, 0}, {"пред", 0, 3},
    {"при", 0, 0}, {"про", 0, 0}, {"раз", 0, 3}, {"рас", 0, 3}, {"роз", 0, 3}, {"рос", 0, 3},
    {"сверх", 0, 0}, {"суб", 0, 3}, {"через", 2, 0}, {"черес", 2, 1}, {"чрез", 0, 0}, {"чрес", 0, 3},
};

/* The character sets; blank and tab are delimiters too. */
const char kVowels[] = "аоеиуяюэыАОЕИУЯЮЭЫ";
// These sets become class bits; a character listed in two sets, such as '-', gets both bits.
const char kNotFirst[] = ".,!:;?-йьъыЙЬЪЫ)]}>\"";
const char kDelims[] = " ,.\t!()[]{}:;?'*+=/<>@|-";
const char kOpening[] = "[(\"";
const char kSigns[] = "ьъЬЪ";

/* The byte of a Cyrillic code point in a page (0: 866, 1: 1251); 0 when none. */
unsigned char pageByte(unsigned cp, int page)
{
    // Arithmetic on the code point: in page 1 the range 0x410-0x44F maps straight onto 0xC0-0xFF,
    // for example 0x412 to 0xC2. Page 0 splits the range at 0x440, so 0x412 gives 0x82 and 0x441
    // gives 0xE1.
    if (cp == 0x401)
        return page ? 0xA8 : 0xF0;
    if (cp == 0x451)
        return page ? 0xB8 : 0xF1;
    if (cp < 0x410 || cp > 0x44F)
        return 0;
    if (page)
        return (unsigned char)(0xC0 + cp - 0x410);
    return (unsigned char)(cp < 0x440 ? 0x80 + cp - 0x410 : 0xE0 + cp - 0x440);
}

// pool holds every converted string of one page; rules has room for up to 9 rules per table.
struct Page {
    char pool[4096];
    int used;
    adjRule rules[ADJ_T_COUNT][9];
    adjTbl tbl[ADJ_T_COUNT];
    adjPrefix prefix[ADJ_N_PREFIX];
    uint8_t cls[256];
    const char *ne;
};
// Built on the first call of any accessor, for both pages at once.
Page g_pages[2];
bool g_done;

// Bytes below 0x80 are copied, and any other byte starts a two-byte UTF-8 sequence that is turned
// into a page byte. The result is appended to the pool and used is advanced past its terminator,
// so the pool must hold all strings of a page.
const char *convert(Page &p, const char *utf8, int page)
{
    char *out = p.pool + p.used;
    const unsigned char *s = (const unsigned char *)utf8;
    int n = 0;
    while (*s) {
        if (*s < 0x80) {
            out[n++] = (char)*s++;
        } else {
            // The two bytes 0xD0 0x90, for example, give (0x10 << 6) | 0x10 = 0x410.
            unsigned cp = (unsigned)(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
            out[n++] = (char)pageByte(cp, page);
            s += 2;
        }
    }
    out[n++] = 0;
    p.used += n;
    return out;
}

void build(void)
{
    for (int page = 0; page < 2; page++) {
        Page &p = g_pages[page];
        p.used = 0;
        for (int t = 0; t < ADJ_T_COUNT; t++) {
            const TblSrc &src = kTables[t];
            // The same source rules serve both pages; only the count differs.
            int n = page ? src.n1251 : src.n866;
            for (int i = 0; i < n; i++)
                p.rules[t][i] = {convert(p, src.rules[i].pat, page), src.rules[i].res};
            p.tbl[t] = {p.rules[t], n, src.def};
        }
        for (int i = 0; i < ADJ_N_PREFIX; i++)
            p.prefix[i] = {convert(p, kPrefixSrc[i].s, page), kPrefixSrc[i].offset, kPrefixSrc[i].flags};
        // The negation prefix is converted into the pool like the rules.
        p.ne = convert(p, "не", page);
        // The class table is cleared first, then each set ORs in its bit, so bits add up for
        // characters found in several sets.
        memset(p.cls, 0, sizeof p.cls);
        const struct {
            const char *set;
            uint8_t bit;
        } sets[] = {{kVowels, ADJ_C_VOW}, {kNotFirst, ADJ_C_NOT_FIRST}, {kDelims, ADJ_C_DEL},
                    {kOpening, ADJ_C_OPEN}, {kSigns, ADJ_C_SIGN}};
        for (const auto &st : sets)
            for (const char *c = convert(p, st.set, page); *c; c++)
                p.cls[(unsigned char)*c] |= st.bit;
        // Every code point in the loop's range that maps to a nonzero byte marks that byte as
        // Cyrillic.
        for (unsigned cp = 0x410; cp <= 0x451; cp++)
            if (pageByte(cp, page))
                p.cls[pageByte(cp, page)] |= ADJ_C_CYR;
    }
    g_done = true;
}

}  // namespace

// Any nonzero page selects the 1251 tables.
const adjTbl *adjTable(int page, adjTblId id)
{
    if (!g_done)
        build();
    return &g_pages[page ? 1 : 0].tbl[id];
}

const char *adjNe(int page)
{
    if (!g_done)
        build();
    return g_pages[page ? 1 : 0].ne;
}

const uint8_t *adjClasses(int page)
{
    if (!g_done)
        build();
    return g_pages[page ? 1 : 0].cls;
}

const adjPrefix *adjPrefixes(int page)
{
    if (!g_done)
        build();
    return g_pages[page ? 1 : 0].prefix;
}
