/*
 * Keeps a chain of jump contexts in ctx_vars, newest first. ctxOpen pushes a record that the
 * caller owns and copies ctxInit's state bytes right after it. ctxFind returns the newest context
 * whose mask shares a bit with the one asked for. ctxJmp cuts the chain back to a listed context,
 * restores its saved state, then calls its callback or longjmps.
 */
#include "runtime/exc/exc.h"

#include <string.h>

ctxVarsTy ctx_vars = {nullptr, nullptr, 0, ctxFind, ctxJmp};
ctxVarsTy *_ctx_vars_ptr;

void ctxInit(void *state, uint32_t len)
{
    ctx_vars.state = state;
    ctx_vars.stateLen = state ? len : 0;
}

ctxTy *ctxOpen(ctxTy *ctx, uint32_t mask, void *data)
{
    if (!ctx)
        return nullptr;
    ctx->next = ctx_vars.head;
    ctx_vars.head = ctx;
    if (ctx_vars.stateLen)
        memcpy(ctx + 1, ctx_vars.state, ctx_vars.stateLen);
    ctx->mask = mask;
    ctx->data = data;
    ctx->code = 0;
    ctx->callback = nullptr;
    _ctx_vars_ptr = &ctx_vars;
    return ctx;
}

ctxTy *ctxFind(uint32_t mask)
{
    for (ctxTy *c = ctx_vars.head; c; c = c->next)
        if (c->mask & mask)
            return c;
    return nullptr;
}

int ctxJmp(ctxTy *ctx, int code, void *data)
{
    if (!ctx || !ctx_vars.head)
        return ERR_NOT_FOUND;
    // Only a context on the chain still has a live jump buffer.
    ctxTy *c = ctx_vars.head;
    while (c && c != ctx)
        c = c->next;
    if (!c)
        return ERR_NOT_FOUND;
    ctx_vars.head = ctx;
    if (data)
        ctx->data = data;
    if (code)
        ctx->code = code;
    if (ctx_vars.stateLen)
        memcpy(ctx_vars.state, ctx + 1, ctx_vars.stateLen);
    if (ctx->callback)
        return ctx->callback(ctx, ctx->code);
    // If neither ctxOpen nor any jump set a code, longjmp gets 0, and setjmp then returns 1
    // instead.
    longjmp(ctx->jb, ctx->code);
}
