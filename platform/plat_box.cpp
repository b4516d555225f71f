/*
 * Writes a message box to standard error as the caption in brackets followed by the text, then
 * answers with the installed hook's choice. When no hook is installed or the hook returns 0, the
 * answer is the first button of the box's button set.
 */
#include "platform/plat_box.h"
#include "platform/plat_file.h"

#include <string.h>

static platBoxHookTy box_hook;

int platBoxFirstButton(unsigned type)
{
    static const int first[] = {
        PLAT_ID_OK, PLAT_ID_OK, PLAT_ID_ABORT, PLAT_ID_YES, PLAT_ID_YES, PLAT_ID_RETRY, PLAT_ID_CANCEL
    };
    unsigned set = type & 0xF;
    // Set values past the table, such as 0xE, answer OK.
    return set < sizeof first / sizeof first[0] ? first[set] : PLAT_ID_OK;
}

static void put(const char *s)
{
    platWriteAll(2, s, s ? strlen(s) : 0);
}

int platBox(void *owner, const char *text, const char *caption, unsigned type)
{
    put("[");
    put(caption);
    put("]\n");
    put(text);
    if (!text || !*text || text[strlen(text) - 1] != '\n')
        put("\n");
    int b = box_hook ? box_hook(owner, text, caption, type) : 0;
    return b ? b : platBoxFirstButton(type);
}

platBoxHookTy platBoxSetHook(platBoxHookTy hook)
{
    platBoxHookTy old = box_hook;
    box_hook = hook;
    return old;
}
