/* The MPEG audio decoder: frame headers and their search, stream set-up, and one
   frame of PCM per call over a state block that the caller owns. No allocation, no
   logging, no exceptions: results are integers and pairs of byte counts. Each state
   block carries all of its stream's working storage, so streams are independent;
   calls on one block must not overlap. */
#ifndef ENGINE_SND_MPA_MPA_H
#define ENGINE_SND_MPA_MPA_H

#include <stddef.h>
#include <stdint.h>

/* Header field values. */
enum {
    MPA_SYNC_NONE = 0,     /* no sync word */
    MPA_SYNC_MPEG = 1,     /* 0xFFF: MPEG-1 or the lower rates of MPEG-2 */
    MPA_SYNC_25 = 2,       /* 0xFFE: the 2.5 extension (layer III only) */

    MPA_LAYER_RESERVED = 0,
    MPA_LAYER_3 = 1,       /* layer codes as the header carries them */
    MPA_LAYER_2 = 2,
    MPA_LAYER_1 = 3,

    MPA_MODE_STEREO = 0,
    MPA_MODE_JOINT = 1,
    MPA_MODE_DUAL = 2,
    MPA_MODE_MONO = 3,

    MPA_BITRATE_FREE = 0,      /* bitrate index of free format */
    MPA_BITRATE_FORBIDDEN = 15,
    MPA_SAMPLING_RESERVED = 3
};

/* mpaInit's out_format: bit 3 selects 8-bit unsigned output, bits 0-1 the channel
   conversion of a two-channel stream. */
enum {
    MPA_OUT_8BIT = 8,
    MPA_OUT_CONV_MASK = 3,
    MPA_CONV_KEEP = 0,     /* both channels, interleaved left then right */
    MPA_CONV_MIX = 1,      /* (left + right) / 2 */
    MPA_CONV_LEFT = 2,
    MPA_CONV_RIGHT = 3
};

/* Sizes of the stream and its frames. */
enum {
    MPA_MAX_SCAN = 10000,          /* header parse and free-format search look this far */
    MPA_FREE_MAX_START = 2000,     /* a free-format frame length is below this */
    MPA_MAX_FRAME_OUT = 4608,      /* PCM bytes of the largest frame: 1152 x 2 x 2 */
    MPA_SAMPLE_VALUES = 2304,
    MPA_HISTORY = 512,
    MPA_MAIN_DATA = 8192
};

/* A parsed four-byte frame header. */
typedef struct MpaHeader {
    int32_t sync;         /* MPA_SYNC_*; 0 when the bytes do not start a header */
    int32_t id;           /* 1 MPEG-1, 0 the lower sampling rates */
    int32_t layer;        /* MPA_LAYER_* code: 3 layer I, 2 layer II, 1 layer III */
    int32_t protection;   /* 0: a 16-bit CRC follows the header */
    int32_t bitrate;      /* bitrate index 0..15 */
    int32_t sampling;     /* sampling index 0..3 */
    int32_t padding;      /* one slot more in this frame */
    int32_t priv;
    int32_t mode;         /* MPA_MODE_* */
    int32_t mode_ext;
    int32_t rights;
    int32_t original;
    int32_t emphasis;
} MpaHeader;
static_assert(sizeof(MpaHeader) == 52, "13 signed 32-bit fields");

/* What one frame of output is, written by mpaInit. */
typedef struct MpaInfo {
    int32_t channels;     /* 1 or 2 */
    int32_t samples;      /* output samples per frame, all channels counted */
    int32_t rate;         /* output rate in Hz */
    int32_t bits;         /* 16, or 8 */
    int32_t frame_bytes;  /* frame length as given to mpaInit */
    int32_t type;         /* always 0 */
} MpaInfo;
static_assert(sizeof(MpaInfo) == 24, "6 signed 32-bit fields");

/* Bytes of the frame taken up (padding slot included) and bytes of output written. */
typedef struct MpaStep {
    uint32_t consumed;
    uint32_t produced;
} MpaStep;
static_assert(sizeof(MpaStep) == 8, "two unsigned 32-bit counts");

struct MpaState;

/* Decodes the frame at input into output (a frame routine). */
typedef MpaStep (*MpaFrameFn)(struct MpaState *s, const uint8_t *input, void *output);
/* Layers I and II: synthesises rows of 64 sub-band entries into PCM. */
typedef void (*MpaRowsFn)(struct MpaState *s, const float *rows, void *output, int rows_n);
/* Layer III: synthesises 18 rows of 32 sub-band values of one channel. */
typedef void (*MpaGranuleFn)(struct MpaState *s, const float *rows, void *output, int channel);
/* Layer III: reconstructs one granule into the output. */
typedef void (*MpaTransformFn)(struct MpaState *s, void *output, int granule);

/* The stream's layer I and II set-up, made by mpaInit. */
typedef struct MpaL12Setup {
    MpaRowsFn out;            /* output routine */
    const uint8_t *codes;     /* layer II: 4 groups x 16 class codes by allocation value */
    int32_t group_end[4];     /* entry at which each allocation group ends */
    int32_t group_bits[4];    /* allocation field width of each group */
    int32_t entries;          /* entries with an allocation (sub-bands x channels) */
    int32_t limit;            /* entries below this are decoded, the rest skipped */
    int32_t frame_bytes;      /* frame length without the padding slot */
    int32_t out_bytes;        /* output bytes per frame */
} MpaL12Setup;

/* The decoder's state for one stream; the caller keeps it in place for the stream's
   life. The fields are the decoder's own. */
typedef struct MpaState {
    MpaInfo info;
    float sample[MPA_SAMPLE_VALUES];  /* rows of 64 entries (layers I, II), 4 x 576 (III) */

    /* layer III band tables */
    int32_t l3_long_width[22];
    int32_t l3_short_width[13];
    int32_t l3_long_end[22];
    int32_t l3_short_end3[13];
    /* layer III bit reader */
    uint32_t l3_acc;
    int32_t l3_bits;
    const uint8_t *l3_pos;
    const uint8_t *l3_start;
    const uint8_t *l3_end;

    MpaFrameFn frame;            /* frame routine of the stream's layer */
    MpaFrameFn l3_frame;         /* layer III MPEG-1 or MPEG-2 frame routine */
    MpaGranuleFn l3_synth;       /* layer III output routine */
    MpaTransformFn l3_transform; /* layer III transform routine */

    uint8_t l3_main[MPA_MAIN_DATA];  /* layer III main data (bit reservoir) */
    /* layer III stream parameters */
    int32_t l3_read_off, l3_write_off, l3_bit_pos, l3_mixed_long, l3_frame_len;
    int32_t l3_sb_limit, l3_line_limit, l3_long_limit, l3_short_limit, l3_line_sb;
    int32_t l3_gain_adj, l3_out_samples, l3_out_bytes, l3_half_bytes, l3_is25;
    int32_t l3_version, l3_sampling, l3_frame_bytes, l3_crc_bytes, l3_padding;
    int32_t l3_stereo, l3_channels, l3_ms, l3_is, l3_zero;

    /* synthesis history: positions, then 512 values per channel */
    int32_t synth_pos[2];
    float synth_hist[2][MPA_HISTORY];

    MpaL12Setup l12;
} MpaState;
static_assert(offsetof(MpaState, sample) == 24, "the output description heads the block");

/* The first frame in bytes[0, length): its length (padding slot not included), or
   0 when no header starts there. No sync word at all: 0, header and offset
   unwritten; else *offset is the sync word's position and *header and *bitrate
   those of mpaFrameSize there. */
int mpaFindFrame(MpaState *s, const uint8_t *bytes, int length, MpaHeader *header, int *bitrate,
                 int *offset);

/* mpaParseHeader's frame length; *bitrate in bit/s (0 when the header is invalid). */
int mpaFrameSize(const uint8_t *bytes, int length, MpaHeader *header, int *bitrate);

/* Parses the header at bytes (length limited to MPA_MAX_SCAN) into *header; returns
   the frame length without the padding slot, 0 for an invalid header or one that
   the bytes given do not hold whole. */
int mpaParseHeader(const uint8_t *bytes, int length, MpaHeader *header);

/* The length of a free-format frame measured from the repetition of its header
   within n bytes (n at most MPA_MAX_SCAN), padding slot not included; 0 when there
   is no consistent repetition. */
int mpaFreeFormatSize(const uint8_t *bytes, int n);

/* Sets up the stream from its first header and that header's frame length: 1 when it
   can be decoded, else 0. downshift 0..2 halves the output rate that many times;
   out_format is MPA_OUT_8BIT | MPA_CONV_*; sub-bands above band_hz are not decoded.
   The reserved argument is ignored. Calling it again restarts the stream. */
int mpaInit(MpaState *s, const MpaHeader *header, int frame_bytes, int downshift, int reserved,
            int out_format, int band_hz);
/* The layer I set-up of mpaInit. */
int mpaInitLayer1(MpaState *s, const MpaHeader *header, int frame_bytes, int downshift, int reserved,
                  int out_format, int band_hz);

/* Copies the output description. */
void mpaInfo(MpaState *s, MpaInfo *info);

/* Decodes the frame whose header is at input. The input must hold the whole frame:
   the frame length given to mpaInit plus the padding slot (1 byte, 4 for layer I);
   the decoder reads nothing beyond it. The output must hold info.samples samples.
   {0, 0} when no frame of the stream starts at input. */
MpaStep mpaDecode(MpaState *s, const uint8_t *input, void *output);
MpaStep mpaDecodeLayer1(MpaState *s, const uint8_t *input, void *output);
MpaStep mpaDecodeLayer2(MpaState *s, const uint8_t *input, void *output);

/* Clears both synthesis histories and positions. */
void mpaSynthInit(MpaState *s);

#endif
