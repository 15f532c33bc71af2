/*
 * Runs PCM through a new AMR-NB encoder and decoder on each call, so no codec state carries over;
 * samples after the last whole frame are dropped: 400 in give 320 out.
 */
#include "dtmf_amr.h"

#include <opencore-amrnb/interf_dec.h>

std::vector<INT16> dtmf_test::ThroughAmr(const std::vector<INT16>& pcm, Mode mode)
{
    void* enc = Encoder_Interface_init(0);
    void* dec = Decoder_Interface_init();
    std::vector<INT16> out;
    for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        unsigned char frame[64];
        short decoded[160];
        (void)Encoder_Interface_Encode(enc, mode, pcm.data() + at, frame, 0);
        Decoder_Interface_Decode(dec, frame, decoded, 0);
        out.insert(out.end(), decoded, decoded + 160);
    }
    Encoder_Interface_exit(enc);
    Decoder_Interface_exit(dec);
    return out;
}
