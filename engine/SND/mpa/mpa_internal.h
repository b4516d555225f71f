/* What the decoder's own files share: the constant tables (generated from the data
   files), the output routine families and the PCM conversion. */
#ifndef ENGINE_SND_MPA_MPA_INTERNAL_H
#define ENGINE_SND_MPA_MPA_INTERNAL_H

#include "engine/SND/mpa/mpa.h"

/* A quantisation class of layers I and II: 0 none, then 3, 5, 7, 9, 15, ... 65535 levels. */
typedef struct MpaClassS {
    uint8_t bits;      /* bits of one code */
    uint8_t grouped;   /* one code holds three samples */
    uint8_t triple;    /* bits of three samples */
    int32_t half;      /* (levels - 1) / 2, subtracted from a plain code (0 when grouped) */
    float step;        /* 2 / levels */
} MpaClassS;

enum {
    MPA_CLASSES = 18,
    MPA_L2_TABLES = 5,
    MPA_L2_LOWER_RATES = 4,   /* the allocation table of the lower sampling rates */
    MPA_ROW = 64,             /* entries of a layer I or II sample row */
    MPA_OUT_RATES = 3,        /* full, half and quarter rate */
    MPA_LAYOUT_SINGLE = 0,    /* layers I and II output layouts; 1 + MPA_CONV_* beyond */
    MPA_LAYOUTS = 5
};

extern const int16_t mpa_bitrate_tbl[2][3][16];  /* kbit/s by id, layer I..III, index */
extern const int32_t mpa_rate_tbl[8];            /* Hz by id * 4 + sampling index */
extern const int16_t mpa_f50_tbl[8];             /* the same in units of 50 Hz */
extern const MpaClassS mpa_class_tbl[MPA_CLASSES];
extern const uint8_t mpa_l2_group_tbl[MPA_L2_TABLES][4];     /* sub-bands per group */
extern const uint8_t mpa_l2_code_tbl[MPA_L2_TABLES][4][16];  /* class by allocation value */
extern const float mpa_scale_tbl[64];            /* 65536 x 2^(-i/3) */
extern const float mpa_l1_step_tbl[16];          /* 2 / (2^(a+1) - 1) by allocation a */
extern const int8_t mpa_group3_tbl[32][3];
extern const int8_t mpa_group5_tbl[128][3];
extern const int16_t mpa_group9_tbl[1024][3];
extern const float mpa_dct_tbl[31];              /* 0.5 / cos((2k+1) pi / 4n), n = 16..1 */
extern const float mpa_win_tbl[264];             /* synthesis window by output position */

/* Field widths of the four allocation groups of every layer II table. */
extern const uint8_t mpa_l2_group_bits[4];
/* Layer II table for id 1 by [mode is single channel][sampling index][bitrate index]; -1 refused. */
extern const int8_t mpa_l2_choice_tbl[2][3][16];
/* Joint-stereo bound in entries by mode * 4 + mode extension. */
extern const uint8_t mpa_bound_tbl[16];

/* Output routines of layers I and II by [8-bit * 3 + downshift][layout] and of layer
   III by [8-bit * 3 + downshift][two channels]. */
extern const MpaRowsFn mpa_rows_out[2 * MPA_OUT_RATES][MPA_LAYOUTS];
extern const MpaGranuleFn mpa_granule_out[2 * MPA_OUT_RATES][2];

/* A synthesis sum as a 16-bit sample: truncated toward zero, clipped. */
static inline int32_t mpaPcm16(float v)
{
    if (!(v < 32767.0f))
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (int32_t)v;
}

/* The same as an unsigned 8-bit sample, 128 for silence. */
static inline uint8_t mpaPcm8(float v) { return (uint8_t)((mpaPcm16(v) >> 8) ^ 0x80); }

/* Stream rate in Hz of a header (0 for a reserved sampling index). */
static inline int32_t mpaRate(const MpaHeader *h) { return mpa_rate_tbl[(h->id & 1) * 4 + (h->sampling & 3)]; }

/* The rules every layer's set-up shares: clamped downshift, 8-bit flag, conversion,
   sub-band limit and output channels. */
typedef struct MpaCommonS {
    int downshift;
    int eight;       /* 8-bit output */
    int conv;        /* MPA_CONV_* applied (0 for a single-channel stream) */
    int channels;    /* output channels */
    int limit;       /* sub-bands decoded */
} MpaCommonS;

/* Fills *c from the arguments of mpaInit for a stream of the given rate in Hz. */
void mpaCommon(const MpaHeader *h, int rate, int downshift, int out_format, int band_hz, MpaCommonS *c);

/* The layer II set-up of mpaInit (the header's ranges already checked). */
int mpaInitLayer2(MpaState *s, const MpaHeader *h, int frame_bytes, int downshift, int out_format, int band_hz);

#endif
