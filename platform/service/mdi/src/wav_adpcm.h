// The compressed WAV formats, decoded one block at a time by FFmpeg's libavcodec behind two calls
// of our own. The decoder state lives in libavcodec's context; the record below is the player's
// handle on it.
#pragma once

#include "cs_types.h"

// libavcodec's codec ids of the WAV format tags (0 when the tag is not known).
typedef INT32 AdpcmCodecID;

struct ADPCMContext {
    void* codec;    // AVCodecContext
    void* frame;    // AVFrame
    void* packet;   // AVPacket
};

// The codec of a WAV format tag, as FFmpeg's RIFF tag table has it (first match); PCM by its
// bits per sample. 0 for a tag the table does not hold.
AdpcmCodecID adpcm_codec_of_tag(UINT16 tag, UINT16 bitsPerSample);

// Opens the decoder for one stream: 0, or negative when libavcodec refuses the parameters
// (nothing is left open then).
INT32 adpcm_decode_init(ADPCMContext* ctx, AdpcmCodecID id, UINT32 sampleRate, UINT16 channels, UINT16 blockAlign,
                        UINT16 bitsPerSample, const UINT8* extradata, INT32 extradataSize);

// Decodes one block into interleaved 16-bit samples, at most `capacity` of them: the number of
// samples written (all channels), or negative when the block does not decode.
INT32 adpcm_decode_frame(ADPCMContext* ctx, const UINT8* block, INT32 size, INT16* out, INT32 capacity);

// Frees what adpcm_decode_init opened; harmless on a context never opened.
void adpcm_decode_close(ADPCMContext* ctx);
