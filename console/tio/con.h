/* A small buffered console screen with curses-like attribute switches: cells kept
   in memory and written to the console in one block by conFlush. */
#ifndef CON_H
#define CON_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

void conInit(void);             /* once; again on the next call when the console cannot be queried */
int conX(void);
int conY(void);
int conLX(void);
int conLY(void);
void conGoXY(int x, int y);     /* the cursor, and the console's */
void conClr(void);
void conWrChXY(int x, int y, int ch);
void conWrChXYAttr(int x, int y, int ch, int attr);
void conWrStrXY(int x, int y, const char *s);
void conClrEol(void);
int conPr(const char *fmt, ...);
void conFlush(void);            /* all cells at once, when any changed */
int conAttr(void);
void conSetAttr(int attr);
int conAttrXY(int x, int y);
void conStandoutOn(void);       /* attribute |= 8 (also conAttrBright, conUnderlineOn) */
void conAttrBright(void);
void conUnderlineOn(void);
void conStandoutOff(void);      /* attribute &= ~8 */
void conAttrReverse(void);      /* swaps the attribute's nibbles, toggles the reversed flag */
void conAttrNormal(void);       /* back from reversed, no intensity bits (also conUnderlineOff) */
void conUnderlineOff(void);
void conHideCurs(void);
void conShowCurs(void);

ORVEX_END_DECLS

#endif
