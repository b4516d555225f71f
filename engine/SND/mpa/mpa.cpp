/* The stream level of the MPEG audio decoder: header parse and search, frame length
   and bitrate, free-format measurement, the set-up rules every layer shares, and the
   per-frame entry. */
#include "engine/SND/mpa/mpa.h"
#include "engine/SND/mpa/mpa_internal.h"

#include <string.h>

/* Layer code 3, 2, 1 -> column of the bitrate table. */
static int layerColumn(int layer) { return 3 - layer; }

int mpaParseHeader(const uint8_t *b, int length, MpaHeader *h)
{
    if (length > MPA_MAX_SCAN)
        length = MPA_MAX_SCAN;
    memset(h, 0, sizeof *h);
    /* A header the bytes do not hold whole is no header. */
    if (length < 4 || b[0] != 0xFF || (b[1] >> 4) < 0xE)
        return 0;
    h->sync = (b[1] >> 4) == 0xF ? MPA_SYNC_MPEG : MPA_SYNC_25;
    h->id = (b[1] >> 3) & 1;
    h->layer = (b[1] >> 1) & 3;
    h->protection = b[1] & 1;
    h->bitrate = b[2] >> 4;
    h->sampling = (b[2] >> 2) & 3;
    h->padding = (b[2] >> 1) & 1;
    h->priv = b[2] & 1;
    h->mode = b[3] >> 6;
    h->mode_ext = (b[3] >> 4) & 3;
    h->rights = (b[3] >> 3) & 1;
    h->original = (b[3] >> 2) & 1;
    h->emphasis = b[3] & 3;
    if (h->layer == MPA_LAYER_RESERVED || h->sampling == MPA_SAMPLING_RESERVED)
        return 0;
    if (h->bitrate == MPA_BITRATE_FREE)
        return mpaFreeFormatSize(b, length);
    int kbps = mpa_bitrate_tbl[h->id][layerColumn(h->layer)][h->bitrate];
    int f50 = mpa_f50_tbl[h->id * 4 + h->sampling];
    switch (h->layer) {
    case MPA_LAYER_1:
        return kbps * 240 / f50 * 4;
    case MPA_LAYER_2:
        return kbps * 2880 / f50;
    default:
        /* f50 of a 2.5 stream is that of the id 0 row, twice its true rate */
        return kbps * (h->id || h->sync == MPA_SYNC_25 ? 2880 : 1440) / f50;
    }
}

int mpaFrameSize(const uint8_t *bytes, int length, MpaHeader *h, int *bitrate)
{
    int len = mpaParseHeader(bytes, length, h);
    if (len == 0) {
        *bitrate = 0;
        return 0;
    }
    if (h->bitrate != MPA_BITRATE_FREE) {
        *bitrate = mpa_bitrate_tbl[h->id][layerColumn(h->layer)][h->bitrate] * 1000;
        return len;
    }
    int64_t f50 = mpa_f50_tbl[h->id * 4 + h->sampling];
    int64_t per = 1000, div;
    switch (h->layer) {
    case MPA_LAYER_1:
        div = 960;
        break;
    case MPA_LAYER_2:
        div = 2880;
        break;
    default:
        div = h->id ? 2880 : 1440;
        if (!h->id && h->sync == MPA_SYNC_25)
            per = 500;
    }
    *bitrate = (int)(len * f50 * per / div);
    return len;
}

int mpaFreeFormatSize(const uint8_t *b, int n)
{
    if (n > MPA_MAX_SCAN)
        n = MPA_MAX_SCAN;
    if (n < 4)
        return 0;
    int slot = (b[1] & 6) == 6 ? 4 : 1;
    int pad = ((b[2] >> 1) & 1) * slot;
    for (int k = 24;;) {
        int i = k;
        while (i < n - 3 && !(b[i] == b[0] && b[i + 1] == b[1]))
            i++;
        if (i >= n - 3)
            return 0;
        int len = i - pad;
        if (len <= 0)
            return 0;
        /* every later header one length plus its own padding slot further on */
        int pos = i;
        while (pos <= n - 3 && b[pos] == b[0] && b[pos + 1] == b[1])
            pos += len + ((b[pos + 2] >> 1) & 1) * slot;
        if (pos > n - 3)
            return len;
        k = i + 1;
        if (k >= MPA_FREE_MAX_START)
            return 0;
    }
}

int mpaFindFrame(MpaState *s, const uint8_t *bytes, int length, MpaHeader *h, int *bitrate, int *offset)
{
    (void)s;
    for (int i = 0; i + 1 < length; i++)
        if (bytes[i] == 0xFF && (bytes[i + 1] >> 4) >= 0xE) {
            *offset = i;
            return mpaFrameSize(bytes + i, length - i, h, bitrate);
        }
    return 0;
}

void mpaCommon(const MpaHeader *h, int rate, int downshift, int out_format, int band_hz, MpaCommonS *c)
{
    c->downshift = downshift < 0 ? 0 : downshift > 2 ? 2 : downshift;
    c->eight = (out_format & MPA_OUT_8BIT) != 0;
    c->conv = h->mode == MPA_MODE_MONO ? MPA_CONV_KEEP : out_format & MPA_OUT_CONV_MASK;
    c->channels = h->mode == MPA_MODE_MONO || c->conv != MPA_CONV_KEEP ? 1 : 2;
    int64_t hz = band_hz < 1000 ? 1000 : band_hz;
    int64_t limit = (hz * 64 + rate / 2) / rate;
    int cap = 32 >> c->downshift;
    if (cap > 8)
        cap--;  /* 31 or 15: the top sub-band is never decoded */
    c->limit = limit < cap ? (int)limit : cap;
}

/* The fields a header may hold; anything else did not come from a parse. */
static bool headerInRange(const MpaHeader *h)
{
    return (h->sync == MPA_SYNC_MPEG || h->sync == MPA_SYNC_25) && (h->id & ~1) == 0 &&
           (h->layer & ~3) == 0 && (h->bitrate & ~15) == 0 && (h->sampling & ~3) == 0 &&
           (h->padding & ~1) == 0 && (h->protection & ~1) == 0 && (h->mode & ~3) == 0 &&
           (h->mode_ext & ~3) == 0;
}

int mpaInit(MpaState *s, const MpaHeader *h, int frame_bytes, int downshift, int reserved, int out_format,
            int band_hz)
{
    (void)reserved;
    s->frame = 0;
    if (!headerInRange(h) || h->sampling == MPA_SAMPLING_RESERVED || frame_bytes < 4 ||
        frame_bytes > MPA_MAX_SCAN)
        return 0;
    switch (h->layer) {
    case MPA_LAYER_1:
        return mpaInitLayer1(s, h, frame_bytes, downshift, reserved, out_format, band_hz);
    case MPA_LAYER_2:
        return mpaInitLayer2(s, h, frame_bytes, downshift, out_format, band_hz);
    default:
        return 0;  /* layer III is not decoded yet; the reserved code never is */
    }
}

void mpaInfo(MpaState *s, MpaInfo *info) { *info = s->info; }

MpaStep mpaDecode(MpaState *s, const uint8_t *input, void *output)
{
    if (!s->frame)
        return MpaStep{0, 0};
    return s->frame(s, input, output);
}
