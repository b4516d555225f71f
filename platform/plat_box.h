/* Message boxes: the caption and text go to standard error; the answer is the
   button a test hook chooses, by default the box's first button. */
#ifndef PLAT_BOX_H
#define PLAT_BOX_H

#ifdef __cplusplus
extern "C" {
#endif

/* Button sets (low 4 bits of the type) and answers, numbered as the original system does. */
#define PLAT_MB_OK                0x0u
#define PLAT_MB_OKCANCEL          0x1u
#define PLAT_MB_ABORTRETRYIGNORE  0x2u
#define PLAT_MB_YESNOCANCEL       0x3u
#define PLAT_MB_YESNO             0x4u
#define PLAT_MB_RETRYCANCEL       0x5u
#define PLAT_MB_CANCELTRYCONTINUE 0x6u
#define PLAT_MB_ICONSTOP          0x10u
#define PLAT_MB_ICONINFO          0x40u
#define PLAT_MB_ICONMASK          0xF0u
#define PLAT_MB_SYSTEMMODAL       0x1000u
#define PLAT_MB_TASKMODAL         0x2000u
#define PLAT_MB_SETFOREGROUND     0x10000u
enum {
    PLAT_ID_OK = 1, PLAT_ID_CANCEL = 2, PLAT_ID_ABORT = 3, PLAT_ID_RETRY = 4,
    PLAT_ID_IGNORE = 5, PLAT_ID_YES = 6, PLAT_ID_NO = 7, PLAT_ID_TRYAGAIN = 10,
    PLAT_ID_CONTINUE = 11
};

/* Chooses the answer of a box; 0 takes the default (the first button). */
typedef int (*platBoxHookTy)(void *owner, const char *text, const char *caption, unsigned type);

/* Shows a box (owner may be NULL) and returns the button pressed. */
int platBox(void *owner, const char *text, const char *caption, unsigned type);

/* Installs the answer hook (NULL: none); returns the previous one. */
platBoxHookTy platBoxSetHook(platBoxHookTy hook);

/* The first button of a box type. */
int platBoxFirstButton(unsigned type);

#ifdef __cplusplus
}
#endif

#endif
