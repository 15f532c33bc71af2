// The music equaliser's coefficients: each of the seven bands of an interface's
// music calibration (filter type, gain, frequency, quality) turned into a
// biquad in Q14 for the media decoder's sample rate, written back into the
// band's `num` and `den` words. The den words hold the negated feedback
// coefficients: y[n] = (b0 x[n] + b1 x[n-1] + b2 x[n-2] + d1 y[n-1] + d2
// y[n-2]) / 16384.
#pragma once

#include "calib_records.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SKIP = 0,
    LPF = 1,
    HPF = 2,
    peakingEQ = 3,
    lowShelf = 4,
    highShelf = 5,
} filter_type;
typedef filter_type FILTER_TYPE;

typedef INT16 coeff_t;   // Q14: 16384 is 1.0
typedef struct {
    coeff_t num[3];
    coeff_t den[3];
} sIIRcoefficients;

#define VPP_MUSIC_EQ_ITF_QTY 6
#define VPP_MUSIC_EQ_SLOT_QTY 10

// The last coefficients of each interface and band slot (bands 0-6 used); zero
// at start.
extern sIIRcoefficients coeffs[VPP_MUSIC_EQ_ITF_QTY][VPP_MUSIC_EQ_SLOT_QTY];

// All seven bands of `eq` at `samplerate` Hz into the row of `itf`, each band's
// six words copied into its `num` and `den`. A band whose filter cannot be
// computed (a quality of 0, a shelf whose slope leaves no real root) passes the
// signal through, with a trace; coefficients beyond the Q14 range saturate at
// +-32767.
void calc_coeffs_for_voc(CALIB_AUDIO_IIR_EQ_T* eq, int samplerate, int itf);

void get_coeffs_for_one_band(int itf, signed char gain, double qual, unsigned short freq, int fs, int band,
                             filter_type type);
void get_coeffs_skip(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);
void get_coeffs_LPF(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);
void get_coeffs_HPF(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);
void get_coeffs_peakingEQ(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);
void get_coeffs_lowShelf(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);
void get_coeffs_highShelf(int itf, signed char gain, double qual, unsigned short freq, int fs, int band);

#ifdef __cplusplus
}
#endif
