/* The keyboard's key map: the default rows, sorting and the search of a sequence,
   and the names of keys. */
#include "console/kbd/kbd.h"
#include "console/kbd/kbd_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Second bytes as the console gives them after a prefix byte 0 or 0xE0.
kbdMapRowTy kbd_default_map[] = {
    // Home Ins Del End PgUp PgDn, Up Dn Rt Lft Center, F1-F10
    {"\x1B\x47", 0x101}, {"\x1B\x52", 0x102}, {"\x1B\x53", 0x103}, {"\x1B\x4F", 0x104}, {"\x1B\x49", 0x105}, {"\x1B\x51", 0x106},
    {"\x1B\x48", 0x107}, {"\x1B\x50", 0x108}, {"\x1B\x4D", 0x109}, {"\x1B\x4B", 0x10A}, {"\x1B\x4C", 0x10B},
    {"\x1B\x3B", 0x116}, {"\x1B\x3C", 0x117}, {"\x1B\x3D", 0x118}, {"\x1B\x3E", 0x119}, {"\x1B\x3F", 0x11A},
    {"\x1B\x40", 0x11B}, {"\x1B\x41", 0x11C}, {"\x1B\x42", 0x11D}, {"\x1B\x43", 0x11E}, {"\x1B\x44", 0x11F},
    // Shift+Tab, Shift+F1-F10
    {"\x1B\x0F", 0x809},
    {"\x1B\x54", 0x916}, {"\x1B\x55", 0x917}, {"\x1B\x56", 0x918}, {"\x1B\x57", 0x919}, {"\x1B\x58", 0x91A},
    {"\x1B\x59", 0x91B}, {"\x1B\x5A", 0x91C}, {"\x1B\x5B", 0x91D}, {"\x1B\x5C", 0x91E}, {"\x1B\x5D", 0x91F},
    // Ctrl+Home End PgDn Rt Lft, Ctrl+F1-F10
    {"\x1B\x77", 0x501}, {"\x1B\x75", 0x504}, {"\x1B\x76", 0x506}, {"\x1B\x74", 0x509}, {"\x1B\x73", 0x50A},
    {"\x1B\x5E", 0x516}, {"\x1B\x5F", 0x517}, {"\x1B\x60", 0x518}, {"\x1B\x61", 0x519}, {"\x1B\x62", 0x51A},
    {"\x1B\x63", 0x51B}, {"\x1B\x64", 0x51C}, {"\x1B\x65", 0x51D}, {"\x1B\x66", 0x51E}, {"\x1B\x67", 0x51F},
    // Alt+F1-F10, Alt+BkSp, Alt+Enter
    {"\x1B\x68", 0x316}, {"\x1B\x69", 0x317}, {"\x1B\x6A", 0x318}, {"\x1B\x6B", 0x319}, {"\x1B\x6C", 0x31A},
    {"\x1B\x6D", 0x31B}, {"\x1B\x6E", 0x31C}, {"\x1B\x6F", 0x31D}, {"\x1B\x70", 0x31E}, {"\x1B\x71", 0x31F},
    {"\x1B\x0E", 0x208}, {"\x1B\x1C", 0x20D},
    // Alt with the letters, row by row
    {"\x1B\x10", 0x251}, {"\x1B\x11", 0x257}, {"\x1B\x12", 0x245}, {"\x1B\x13", 0x252}, {"\x1B\x14", 0x254},
    {"\x1B\x15", 0x259}, {"\x1B\x16", 0x255}, {"\x1B\x17", 0x249}, {"\x1B\x18", 0x24F}, {"\x1B\x19", 0x250},
    {"\x1B\x1E", 0x241}, {"\x1B\x1F", 0x253}, {"\x1B\x20", 0x244}, {"\x1B\x21", 0x246}, {"\x1B\x22", 0x247},
    {"\x1B\x23", 0x248}, {"\x1B\x24", 0x24A}, {"\x1B\x25", 0x24B}, {"\x1B\x26", 0x24C},
    {"\x1B\x2C", 0x25A}, {"\x1B\x2D", 0x258}, {"\x1B\x2E", 0x243}, {"\x1B\x2F", 0x256}, {"\x1B\x30", 0x242},
    {"\x1B\x31", 0x24E}, {"\x1B\x32", 0x24D},
    // Alt+ [ ] ; ' ` \ , . /, Alt+1-8
    {"\x1B\x1A", 0x25B}, {"\x1B\x1B", 0x25D}, {"\x1B\x27", 0x23B}, {"\x1B\x28", 0x227}, {"\x1B\x29", 0x260},
    {"\x1B\x2B", 0x25C}, {"\x1B\x33", 0x22C}, {"\x1B\x34", 0x22E}, {"\x1B\x35", 0x22F},
    {"\x1B\x78", 0x231}, {"\x1B\x79", 0x232}, {"\x1B\x7A", 0x233}, {"\x1B\x7B", 0x234}, {"\x1B\x7C", 0x235},
    {"\x1B\x7D", 0x236}, {"\x1B\x7E", 0x237}, {"\x1B\x7F", 0x238},
    // F11 F12 as Shift+F1 F2, with Shift, Ctrl and Alt
    {"\x1B\x85", 0x916}, {"\x1B\x86", 0x917}, {"\x1B\x87", 0x916}, {"\x1B\x88", 0x917},
    {"\x1B\x89", 0xD16}, {"\x1B\x8A", 0xD17}, {"\x1B\x8B", 0xB16}, {"\x1B\x8C", 0xB17},
    // Ctrl+Tab Ins Del PgUp Up Dn Center
    {"\x1B\x94", 0x409}, {"\x1B\x92", 0x502}, {"\x1B\x93", 0x503}, {"\x1B\x84", 0x505}, {"\x1B\x8D", 0x507},
    {"\x1B\x91", 0x508}, {"\x1B\x8F", 0x50B},
    // Alt+Tab, Alt with the navigation keys, Alt+9 0 - =
    {"\x1B\xA5", 0x209}, {"\x1B\x97", 0x301}, {"\x1B\xA2", 0x302}, {"\x1B\xA3", 0x303}, {"\x1B\x9F", 0x304},
    {"\x1B\x99", 0x305}, {"\x1B\xA1", 0x306}, {"\x1B\x98", 0x307}, {"\x1B\xA0", 0x308}, {"\x1B\x9D", 0x309},
    {"\x1B\x9B", 0x30A},
    {"\x1B\x80", 0x239}, {"\x1B\x81", 0x230}, {"\x1B\x82", 0x22D}, {"\x1B\x83", 0x23D},
    {nullptr, 0},
};

// The rows _kbdMapFind searches, sorted by _kbdMapStrInit.
kbdMapRowTy *kbd_map = kbd_default_map;      // in use, sorted
// Set by _kbdMapSetTbl and taken into use only by the next _kbdMapStrInit.
kbdMapRowTy *kbd_map_set = kbd_default_map;  // the one the next start sorts and uses
// Row count before the NULL row; 0 until _kbdMapStrInit runs, so until then every search finds
// nothing.
int kbd_map_n;

// Orders rows by their byte sequences, the order the binary search in _kbdMapFind relies on.
int cmpSeq(const void *a, const void *b)
{
    return strcmp(((const kbdMapRowTy *)a)->seq, ((const kbdMapRowTy *)b)->seq);
}

struct KeyName {
    int code;
    const char *name;
};

// Names of codes with the modifier bits removed; kbdScToStr uses them for keys outside its
// Ctrl-letter, Alt-character and plain-byte cases.
const KeyName kKeyNames[] = {
    {8, "BkSp"}, {9, "Tab"}, {13, "Enter"}, {27, "Esc"}, {32, "Space"}, {42, "*"}, {43, "+"},
    {45, "-"}, {0x101, "Home"}, {0x102, "Ins"}, {0x103, "Del"}, {0x104, "End"},
    {0x105, "PgUp"}, {0x106, "PgDn"}, {0x107, "Up"}, {0x108, "Dn"}, {0x109, "Rt"},
    {0x10a, "Lft"}, {0x10b, "Center"}, {0x116, "F1"}, {0x117, "F2"}, {0x118, "F3"},
    {0x119, "F4"}, {0x11a, "F5"}, {0x11b, "F6"}, {0x11c, "F7"}, {0x11d, "F8"},
    {0x11e, "F9"}, {0x11f, "F10"},
};

const char *keyName(int code)
{
    // A linear search; a code without a name gives "", so 0x0130 prints as "<>".
    for (const KeyName &k : kKeyNames)
        if (k.code == code)
            return k.name;
    return "";
}

// Shared by every kbdScToStr call, so each result is overwritten by the next.
char kbd_name_buf[32];

} // namespace

// NULL brings back the default map; either way the map in use changes only at the next
// _kbdMapStrInit.
void _kbdMapSetTbl(kbdMapRowTy *rows) { kbd_map_set = rows ? rows : kbd_default_map; }

int _kbdMapStrInit(void)
{
    kbd_map = kbd_map_set;
    int n = 0;
    while (kbd_map[n].seq)
        n++;
    // strcmp compares as unsigned bytes.
    qsort(kbd_map, (size_t)n, sizeof *kbd_map, cmpSeq);
    kbd_map_n = n;
    return 0;
}

// Binary search comparing only the first n bytes of each row, so a row whose sequence starts with
// those bytes matches; when several rows match, any one may be returned. 0 means no row.
int _kbdMapFind(const char *seq, int n)
{
    int lo = 0, hi = kbd_map_n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strncmp(kbd_map[mid].seq, seq, (size_t)n);
        if (c == 0)
            return kbd_map[mid].code;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

int kbdScToCh(int code)
{
    // Any bit in the high byte, or a code of 0-26, gives 0; otherwise the low byte: 'a' gives 'a',
    // 27 gives 27, 0x8E gives 0x8E, while 0x0251 and 26 give 0.
    code &= 0xFFFF;
    return (code & 0xFF00) || code <= 26 ? 0 : code & 0xFF;
}

int kbdAltToCh(int code)
{
    // Keeps the whole code only for Alt with Space, an upper-case letter or a digit; any other
    // code keeps just its high byte: 0x0251 stays, 0x025B gives 0x0200, and 0x0651, whose high
    // byte is not KC_ALT alone, gives 0x0600.
    int lo = code & 0xFF;
    if ((code & 0xFF00) == KC_ALT &&
        (lo == ' ' || (lo >= 'A' && lo <= 'Z') || (lo >= '0' && lo <= '9')))
        return code;
    return code & ~0xFF;
}

const char *kbdScToStr(int code)
{
    int hi = (code >> 8) & 0xFF, lo = code & 0xFF;
    char *b = kbd_name_buf;
    // High byte 4 with a low byte up to 31: the low byte plus 64 as a letter, 1 giving "<Ctrl A>"
    // and 8 "<Ctrl H>"; 31 is shown as '-'.
    if (hi == 4 && lo <= 31) {
        b[0] = '<';
        strcpy(b + 1, "Ctrl ");
        size_t k = strlen(b);
        b[k] = lo == 31 ? '-' : (char)(lo + 64);
        b[k + 1] = '>';
        b[k + 2] = 0;
    } else if (hi == 2 && lo >= 32 && lo <= 125) {
        strcpy(b, "<Alt ");
        if (lo == 32)
            strcat(b, "Space");
        else if (lo == 61)
            strcat(b, "+");
        else {
            size_t k = strlen(b);
            b[k] = (char)lo;
            b[k + 1] = 0;
        }
        strcat(b, ">");
    } else if (hi == 0) {
        b[0] = (char)lo;
        b[1] = 0;
    } else {
        strcpy(b, "<");
        // Only one modifier is named, checked in the order Ctrl, Alt, Shift: 0x0D16 prints as
        // "<Ctrl F1>" and 0x0B1F as "<Alt F10>".
        strcat(b, code & KC_CTRL ? "Ctrl " : code & KC_ALT ? "Alt " : code & KC_SHIFT ? "Shft " : "");
        // The name is looked up with the modifier bits and anything above 16 bits removed: 0x0908
        // becomes 0x0108, "Dn".
        strcat(b, keyName(code & ~(KC_CTRL | KC_ALT | KC_SHIFT) & 0xFFFF));
        strcat(b, ">");
    }
    return b;
}
