// RLC/MAC control messages and immediate-assignment structures described in CSN.1 (TS 44.060,
// TS 44.018). Records list their members in alphabetical order, value members and flags
// first, then sub-records. Each decoder runs from where the caller's own reading of the
// message's leading part ended (message type, page mode, address) and returns the bits
// consumed, or -1 when the bits do not match the description or do not fit the record.
#pragma once

#include "cod_rr_ies.h"
#include "cs_types.h"

// PACKET TBF RELEASE (44.060 11.2.26), after the global TFI.
struct c_PTBF_Release_Msg {
    UINT8 DL_RELEASE;
    UINT8 TBF_RELEASE_CAUSE;
    UINT8 UL_RELEASE;
};

// PACKET PDCH RELEASE (44.060 11.2.11), after the page mode.
struct c_PPDCH_Release_Msg {
    UINT8 TS_AVAILABLE;
};

// Packet Channel Description (44.018 10.5.2.25a).
struct c_Packet_Channel_Description {
    UINT16 ARFCN;
    UINT8 ARFCN_Present;
    UINT8 CHANGE_MARK_1;
    UINT8 CHANGE_MARK_1_Present;
    UINT8 Channel_Type;
    UINT8 HSN;
    UINT8 HSN_Present;
    UINT8 MAIO;
    UINT8 MAIO_Present;
    UINT8 MA_NB_IND;
    UINT8 MA_NB_IND_Present;
    UINT8 TN;
    UINT8 TSC;
};

// IAX Rest Octets (44.018 10.5.2.18).
struct c_IAX_Rest_Octets {
    UINT8 Extended_RA_1;
    UINT8 Extended_RA_1_Present;
    UINT8 Extended_RA_2;
    UINT8 Extended_RA_2_Present;
};

// A value for each of the eight timeslots that carries one, in timeslot order; the
// matching flags list tells which timeslots those are.
struct c_PerTimeslot8 {
    UINT8 data[8];
    INT32 items;
};

// Global Packet Timing Advance IE (44.060 12.12a).
struct c_PPwrCtrl_TA_Msg_GPTiming_Advance {
    UINT8 DL_TA_INDEX;
    UINT8 DL_TA_INDEX_Present;
    UINT8 DL_TA_TS_NB;
    UINT8 DL_TA_TS_NB_Present;
    UINT8 TA_VALUE;
    UINT8 TA_VALUE_Present;
    UINT8 UL_TA_INDEX;
    UINT8 UL_TA_INDEX_Present;
    UINT8 UL_TA_TS_NB;
    UINT8 UL_TA_TS_NB_Present;
};
using c_PTimeslot_Reconfigure_Msg_GPTiming_Advance = c_PPwrCtrl_TA_Msg_GPTiming_Advance;

// Global Power Control Parameters IE (44.060 12.9a).
struct c_PPwrCtrl_TA_Msg_GPwr_Ctrl_Param {
    UINT8 ALPHA;
    UINT8 INT_MEAS_CHANNEL_LIST_AVAIL;
    UINT8 N_AVG_I;
    UINT8 PC_MEAS_CHAN;
    UINT8 Pb;
    UINT8 T_AVG_T;
    UINT8 T_AVG_W;
};

// Power Control Parameters IE (44.060 12.13): GAMMA_p flags per timeslot, GAMMA values.
using c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA = c_PerTimeslot8;
using c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA_p = c_PerTimeslot8;
struct c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param {
    UINT8 ALPHA;
    c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA GAMMA;
    c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA_p GAMMA_p;
};
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param = c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param;
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA = c_PerTimeslot8;
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA_p = c_PerTimeslot8;

// PACKET POWER CONTROL/TIMING ADVANCE (44.060 11.2.13), after the addressing part.
struct c_PPwrCtrl_TA_Msg {
    UINT8 GPTiming_Advance_Present;
    UINT8 GPwr_Ctrl_Param_Present;
    UINT8 Packet_Extended_Timing_Advance;
    UINT8 Packet_Extended_Timing_Advance_Present;
    UINT8 Pwr_Ctrl_Param_Present;
    c_PPwrCtrl_TA_Msg_GPTiming_Advance GPTiming_Advance;
    c_PPwrCtrl_TA_Msg_GPwr_Ctrl_Param GPwr_Ctrl_Param;
    c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param Pwr_Ctrl_Param;
};

// Starting Frame Number Description IE (44.060 12.21).
struct c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_TBF_ST {
    UINT16 Relative_FN;  // 13 bits
    UINT8 Absolute_FN_Present;
    UINT8 Relative_FN_Present;
    c_TStartingTime Absolute_FN;
};
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_TBF_ST = c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_TBF_ST;

using c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_GAMMA = c_PerTimeslot8;
using c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF = c_PerTimeslot8;
using c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF_p = c_PerTimeslot8;
struct c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc {
    UINT8 ALPHA;
    UINT8 ALPHA_Present;
    UINT8 EXTENDED_DYNAMIC_ALLOC;
    UINT8 P0;
    UINT8 P0_Present;
    UINT8 PR_MODE;
    UINT8 PR_MODE_Present;
    UINT8 RLC_DATA_BLOCKS_GRANTED;
    UINT8 RLC_DATA_BLOCKS_GRANTED_Present;
    UINT8 TBF_ST_Present;
    UINT8 UL_TFI_ASSIGN;
    UINT8 UL_TFI_ASSIGN_Present;
    UINT8 USF_GRANULARITY;
    c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_GAMMA GAMMA;  // with USF, per USF_p timeslot
    c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_TBF_ST TBF_ST;
    c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF USF;
    c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF_p USF_p;
};

struct c_Bits64 {
    UINT8 value[8];
    INT32 usedBits;
};
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_AllocBitmap = c_Bits64;
using c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Message_escape = c_Bits64;
struct c_PTimeslot_Reconfigure_Msg_Fixed_Alloc {
    UINT32 Meas_Mapping;  // the 30 bits from the start of the measurement mapping
    UINT8 AllocBitmap_Present;
    UINT8 AllocBitmapLen;
    UINT8 AllocBitmapLen_Present;
    UINT8 BTS_PWR_CTRL_MODE;
    UINT8 BTS_PWR_CTRL_MODE_Present;
    UINT8 BlocksOrBlockPeriods;
    UINT8 BlocksOrBlockPeriods_Present;
    UINT8 DL_CTRL_TS;
    UINT8 FINAL_ALLOC;
    UINT8 Meas_Mapping_Present;
    UINT8 Message_escape_Present;
    UINT8 P0;
    UINT8 P0_Present;
    UINT8 PR_MODE;
    UINT8 PR_MODE_Present;
    UINT8 Pwr_Ctrl_Param_Present;
    UINT8 UL_TFI_ASSIGN;
    UINT8 UL_TFI_ASSIGN_Present;
    UINT8 UL_TS_ALLOC;
    UINT8 UL_TS_ALLOC_Present;
    c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_AllocBitmap AllocBitmap;
    c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Message_escape Message_escape;
    c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param Pwr_Ctrl_Param;
    c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_TBF_ST TBF_ST;
};

// Frequency Parameters IE (44.060 12.8).
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx {
    UINT8 data[20];
    INT32 items;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList {
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx ArfcnIdx;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb {
    UINT8 data[20];
    INT32 items;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList {
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb RflNb;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA {
    UINT8 ArfcnIdxList_Present;
    UINT8 Hsn;
    UINT8 MaBitMap_Present;
    UINT8 MaLen;
    UINT8 MaLen_Present;
    UINT8 RflNbList_Present;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList ArfcnIdxList;
    c_Bits64 MaBitMap;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList RflNbList;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1 {
    UINT8 MAIO;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA GPRS_MA;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_2 {
    UINT8 HSN;
    UINT8 Len_MA_Freq_List;
    UINT8 MAIO;
    c_TFrqList MA_Freq_List;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param_Indir_enc {
    UINT8 CHANGE_MARK_1;
    UINT8 CHANGE_MARK_1_Present;
    UINT8 CHANGE_MARK_2;
    UINT8 CHANGE_MARK_2_Present;
    UINT8 MAIO;
    UINT8 MA_NB;
};
struct c_PTimeslot_Reconfigure_Msg_Freq_Param {
    UINT16 ARFCN;
    UINT8 ARFCN_Present;
    UINT8 Dir_enc_1_Present;
    UINT8 Dir_enc_2_Present;
    UINT8 Indir_enc_Present;
    UINT8 TSC;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1 Dir_enc_1;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_2 Dir_enc_2;
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Indir_enc Indir_enc;
};

// PACKET TIMESLOT RECONFIGURE (44.060 11.2.31), after the global TFI.
struct c_PTimeslot_Reconfigure_Msg {
    UINT8 CHANNEL_CODING_COMMAND;
    UINT8 CHANNEL_CODING_COMMAND_Present;
    UINT8 CONTROL_ACK;
    UINT8 CONTROL_ACK_Present;
    UINT8 DL_RLC_MODE;
    UINT8 DL_RLC_MODE_Present;
    UINT8 DL_TFI_ASSIGN;
    UINT8 DL_TFI_ASSIGN_Present;
    UINT8 DL_TS_ALLOC;
    UINT8 DL_TS_ALLOC_Present;
    UINT8 Dynamic_Alloc_Present;
    UINT8 Fixed_Alloc_Present;
    UINT8 Freq_Param_Present;
    UINT8 GPTiming_Advance_Present;
    UINT8 PExtended_Timing_Advance;
    UINT8 PExtended_Timing_Advance_Present;
    UINT8 UL_TFI_ASSIGN;
    UINT8 UL_TFI_ASSIGN_Present;
    c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc Dynamic_Alloc;
    c_PTimeslot_Reconfigure_Msg_Fixed_Alloc Fixed_Alloc;
    c_PTimeslot_Reconfigure_Msg_Freq_Param Freq_Param;
    c_PTimeslot_Reconfigure_Msg_GPTiming_Advance GPTiming_Advance;
};

// 1 while a PACKET UPLINK ASSIGNMENT is decoded, 0 for a PACKET TIMESLOT RECONFIGURE: picks
// the form of the allocation structures. Set by the caller before decoding.
extern UINT8 IsPUlAss;

extern "C" {
long DECODE_c_PTBF_Release_Msg(const UINT8* Buffer, long BitOffset, c_PTBF_Release_Msg* Destin, long Length);
long DECODE_c_PPDCH_Release_Msg(const UINT8* Buffer, long BitOffset, c_PPDCH_Release_Msg* Destin, long Length);
long DECODE_c_Packet_Channel_Description(const UINT8* Buffer, long BitOffset,
                                         c_Packet_Channel_Description* Destin, long Length);
long DECODE_c_IAX_Rest_Octets(const UINT8* Buffer, long BitOffset, c_IAX_Rest_Octets* Destin, long Length);
long DECODE_c_PTimeslot_Reconfigure_Msg(const UINT8* Buffer, long BitOffset,
                                        c_PTimeslot_Reconfigure_Msg* Destin, long Length);
long DECODE_c_PPwrCtrl_TA_Msg(const UINT8* Buffer, long BitOffset, c_PPwrCtrl_TA_Msg* Destin, long Length);

void SETITEMS_c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA_p(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_GAMMA(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF_p(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA_p(c_PerTimeslot8* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx(
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx* sp, INT32 n);
void SETITEMS_c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb(
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb* sp, INT32 n);
}
