/*
 * Turns the mailbox's mode word into the number of a block's coding scheme. The kind field picks
 * the branch, then the codec, rate or scheme field completes the choice; only AMR speech also
 * looks at the frame kind and codec mode, through AmrType. Nothing is stored, so the result
 * depends on the arguments alone.
 */
#include "spc_mailbox.h"
#include "spp_coding.h"

namespace {

// AMR frame kinds of the full-rate channel: 0 SID_UPDATE, 1 SID_FIRST, 2 ONSET, 3 speech,
// 4 RATSCCH; of the half-rate channel: 0 SID_UPDATE, 1-5 without data, 6 speech, 7 RATSCCH
// marker, 8 RATSCCH data.
UINT8 AmrType(bool halfRate, UINT8 kind, UINT8 codecMode)
{
    if (!halfRate) {
        switch (kind) {
        case 0: return SPP_CS_AFS_SID_UPDATE;
        case 1: return SPP_CS_AFS_SID_FIRST;
        case 2: return SPP_CS_AFS_ONSET;
        // Scheme numbers fall as the codec mode rises: mode 0 gives 35 and mode 7 gives 28, and
        // the half-rate modes 0 to 5 below take 41 down to 36.
        case 3: return codecMode <= 7 ? static_cast<UINT8>(35 - codecMode) : UINT8{SPP_CS_NONE};
        case 4: return SPP_CS_AFS_RATSCCH;
        default: return SPP_CS_NONE;
        }
    }
    switch (kind) {
    case 0: return SPP_CS_AHS_SID_UPDATE;
    case 1: case 2: case 3: case 4: case 5: return static_cast<UINT8>(SPP_CS_AHS_KIND_1 + kind - 1);
    case 6: return codecMode <= 5 ? static_cast<UINT8>(41 - codecMode) : UINT8{SPP_CS_NONE};
    case 7: return SPP_CS_AHS_RATSCCH_MARKER;
    case 8: return SPP_CS_AHS_RATSCCH_DATA;
    default: return SPP_CS_NONE;
    }
}

}  // namespace

extern "C" UINT8 spp_GetChannelType(UINT16 mode, UINT8 kind, UINT8 codecMode)
{
    const bool halfRate = (mode & MBOX_TCH_HALF_RATE) != 0;
    const UINT8 codec = (mode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK;
    const UINT8 rate = static_cast<UINT8>((mode >> MBOX_TCH_RATE_SHIFT) & 3u);
    switch ((mode >> MBOX_TCH_KIND_SHIFT) & MBOX_TCH_KIND_MASK) {
    case 0:   // control and packet blocks
        return static_cast<UINT8>(SPP_CS_CS1 + ((mode >> SPP_MODE_CS_SHIFT) & 3u));
    case 1:   // speech
        if (codec == PAL_TCH_FR_HR) { return halfRate ? SPP_CS_TCH_HS : SPP_CS_TCH_FS; }
        if (codec == PAL_TCH_EFR_UNDEF) { return SPP_CS_TCH_EFS; }
        if (codec == PAL_TCH_FR_HR_AMR) { return AmrType(halfRate, kind, codecMode); }
        return SPP_CS_NONE;
    case 2:   // circuit data by rate 2.4, 4.8, 9.6, 14.4 kbit/s
        if (!halfRate) { return static_cast<UINT8>(SPP_CS_TCH_F24 + rate); }
        // Half rate has two data rates here; rates 2 and 3 end in the same SPP_CS_RACH8 as an
        // unknown kind.
        return rate == 0 ? UINT8{SPP_CS_TCH_H24} : rate == 1 ? UINT8{SPP_CS_TCH_H48} : UINT8{SPP_CS_RACH8};
    default:
        return SPP_CS_RACH8;
    }
}
