// Values of the mailbox shared by the main processor and the BCPU that the BCPU's signal
// processing reads: channel types of the transmit and receive buffers, coding schemes, the
// TCH mode byte and the ciphering mode.
#pragma once

#include "cs_types.h"

// Mailbox channel types (`type` of the transmit and receive buffers).
enum : UINT8 {
    MBOX_CCH_CHN        = 0,
    MBOX_PDCH_CHN       = 1,
    MBOX_TCHF_CHN       = 2,
    MBOX_TCHH_CHN       = 3,
    MBOX_FACCH_CHN      = 4,
    MBOX_CDATA_CHN      = 5,
    MBOX_CHAN_TYPE_RACH = 6,
};

// Coding schemes of packet blocks (control blocks use CS-1).
enum : UINT8 {
    GSM_CS1 = 0, GSM_CS2 = 1, GSM_CS3 = 2, GSM_CS4 = 3,
    EGPRS_MCS1 = 4, EGPRS_MCS2, EGPRS_MCS3, EGPRS_MCS4, EGPRS_MCS5, EGPRS_MCS6, EGPRS_MCS7, EGPRS_MCS8, EGPRS_MCS9,
};

// TCH mode byte (`dedicated.mode`): bit 0 half rate, bit 1 sub-channel, bits 2-3 traffic kind
// (bit 2 speech, bit 3 data), bits 4-5 speech codec, bits 6-7 circuit-data rate index.
constexpr UINT8 MBOX_TCH_HALF_RATE    = 1u << 0;
constexpr UINT8 MBOX_TCH_SUBCHANNEL   = 1u << 1;
constexpr UINT8 MBOX_TCH_KIND_SHIFT   = 2;
constexpr UINT8 MBOX_TCH_KIND_MASK    = 0x3u;
constexpr UINT8 MBOX_TCH_CODEC_SHIFT  = 4;
constexpr UINT8 MBOX_TCH_CODEC_MASK   = 0x3u;
constexpr UINT8 MBOX_TCH_RATE_SHIFT   = 6;
enum : UINT8 { PAL_TCH_FR_HR = 0, PAL_TCH_EFR_UNDEF = 1, PAL_TCH_FR_HR_AMR = 2 };

// Ciphering mode (`ciphMode`).
enum : UINT8 { MBOX_CIPH_A51 = 0, MBOX_CIPH_A52 = 1, MBOX_CIPH_A53 = 2, MBOX_CIPH_OFF = 255 };
