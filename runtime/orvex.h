/* Common ground of the runtime library's public headers. */
#ifndef ORVEX_H
#define ORVEX_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

/* Declarations between these two markers have C names and are exported by Orvex. */
#ifdef __cplusplus
#define ORVEX_BEGIN_DECLS extern "C" { _Pragma("GCC visibility push(default)")
#define ORVEX_END_DECLS _Pragma("GCC visibility pop") }
#else
#define ORVEX_BEGIN_DECLS _Pragma("GCC visibility push(default)")
#define ORVEX_END_DECLS _Pragma("GCC visibility pop")
#endif

/* Layout checks next to records; C11 spells the keyword _Static_assert (its
   static_assert needs <assert.h>). */
#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif

/* Calling conventions named by the interfaces (the default is cdecl). */
#define ORVEX_FASTCALL __attribute__((fastcall))
#define ORVEX_STDCALL __attribute__((stdcall))

/* Records laid out word by word. */
#define ORVEX_PACKED __attribute__((packed))

#endif
