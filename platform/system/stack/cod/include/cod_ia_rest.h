// IA Rest Octets of IMMEDIATE ASSIGNMENT (TS 44.018 10.5.2.16), GPRS forms only: frequency
// parameters before time, a packet uplink or downlink assignment, or the second part of a
// two-message assignment. Members in alphabetical order, values and flags first.
#pragma once

#include "cod_rr_ies.h"
#include "cs_types.h"

struct c_IA_Rest_Octets_Freq_Param_MobAlloc {
    UINT8 value[8];
    INT32 usedBits;
};
// Frequency parameters, before time.
struct c_IA_Rest_Octets_Freq_Param {
    UINT8 Length;  // octets of MAIO and mobile allocation; 0: none
    UINT8 MAIO;
    UINT8 MAIO_Present;
    c_IA_Rest_Octets_Freq_Param_MobAlloc MobAlloc;
};

struct c_IA_Rest_Octets_Packet_Downlink_Ass {
    UINT32 TLLI;
    UINT8 ALPHA;
    UINT8 ALPHA_Present;
    UINT8 BTS_PWR_CTRL_MODE;
    UINT8 GAMMA;
    UINT8 P0;
    UINT8 P0_Present;  // with BTS_PWR_CTRL_MODE and PR_MODE
    UINT8 POLLING;
    UINT8 PR_MODE;
    UINT8 RLC_MODE;
    UINT8 TA_VALID;
    UINT8 TBF_STARTING_TIME_Present;
    UINT8 TFI_ASSIGNMENT;
    UINT8 TFI_ASSIGNMENT_Present;  // with RLC_MODE, GAMMA, POLLING and TA_VALID
    UINT8 TIMING_ADVANCE_INDEX;
    UINT8 TIMING_ADVANCE_INDEX_Present;
    c_TStartingTime TBF_STARTING_TIME;
};

struct c_IA_Rest_Octets_Packet_Uplink_Ass_ALLOCATION_BITMAP {
    UINT8 value[4];
    INT32 usedBits;
};
// A dynamic or fixed allocation (Single_Block 0) or a single block (Single_Block 1).
struct c_IA_Rest_Octets_Packet_Uplink_Ass {
    UINT8 ALLOCATION_BITMAP_LENGTH;
    UINT8 ALLOCATION_BITMAP_Present;  // fixed allocation
    UINT8 ALPHA;
    UINT8 ALPHA_Present;
    UINT8 BTS_PWR_CTRL_MODE;
    UINT8 CHANNEL_CODING_COMMAND;
    UINT8 GAMMA;
    UINT8 P0;
    UINT8 P0_Present;
    UINT8 POLLING;
    UINT8 PR_MODE;
    UINT8 Single_Block;
    UINT8 TBF_STARTING_TIME_Present;
    UINT8 TFI_ASSIGNMENT;
    UINT8 TIMING_ADVANCE_INDEX;
    UINT8 TIMING_ADVANCE_INDEX_Present;
    UINT8 TLLI_BLOCK_CHANNEL_CODING;
    UINT8 USF;
    UINT8 USF_GRANULARITY;
    UINT8 USF_Present;  // dynamic allocation
    c_IA_Rest_Octets_Packet_Uplink_Ass_ALLOCATION_BITMAP ALLOCATION_BITMAP;
    c_TStartingTime TBF_STARTING_TIME;
};

struct c_IA_Rest_Octets {
    UINT8 Extended_RA;
    UINT8 Extended_RA_Present;
    UINT8 Freq_Param_Present;
    UINT8 Packet_Downlink_Ass_Present;
    UINT8 Packet_Uplink_Ass_Present;
    UINT8 Second_Part_Present;
    c_IA_Rest_Octets_Freq_Param Freq_Param;
    c_IA_Rest_Octets_Packet_Downlink_Ass Packet_Downlink_Ass;
    c_IA_Rest_Octets_Packet_Uplink_Ass Packet_Uplink_Ass;
};

extern "C" {
// Length when the rest octets were read (what follows the known parts is padding or
// later-release additions), 0 for an EGPRS form (not supported: the message is dropped),
// -7 for a malformed single-block assignment or a mobile allocation beyond 8 octets.
long DECODE_c_IA_Rest_Octets(const UINT8* Buffer, long BitOffset, c_IA_Rest_Octets* Destin, long Length);
}
