// Layer 1's measurement state: the equaliser's per-burst result history, the serving cell's
// measurement sums (the basis of the measurement report, RXQUAL and the GPRS C value) and the
// neighbour-monitoring state, per SIM in l1_Ctx.
#pragma once

#include "cs_types.h"

#define L1_NB_EQU_RES 5          // result buffers of the BCPU, one history record each
#define L1_SERV_MEAS_RING 16     // levels kept in ServMeasCfg.Meas
#define L1_NB_TS 8
#define L1_NC_MEAS_CARRIERS 33   // carriers of a network-controlled measurement

#ifdef __cplusplus
extern "C" {
#endif

// The last two blocks' burst results of one result buffer. Byte k of a word is burst k of the
// block; WrIdx selects the half being filled and flips after the fourth burst.
typedef struct {
    u8 WrIdx;
    u8 Pad;
    u32 Pwr[2];        // received level, positive attenuation
    u32 Snr[2];
    u32 TOf[2];        // timing offset, quarter bits (signed bytes)
    u32 Agc[2];        // the gain the window was programmed with
    s16 FOf[2][4];
    s16 Arfcn[2][4];
} l1_EquRes_t;

// The serving cell's measurement sums of one SIM; zeroed by L1_INIT_REQ. Levels are positive
// attenuations: the strongest level is the smallest value, so MeasMax holds the minimum.
typedef struct {
    u8 PwrC;               // power control on: bursts on the BCCH carrier are not measured
    u8 NbMeas;
    u8 NbMeasSub;
    u8 MeasMax;
    u8 MeasMin;
    u8 MeasSubMax;
    u8 MeasSubMin;
    u16 MeasCumul;
    u16 MeasCumulSub;
    u16 SNRCumul;          // saturates at 0xFFFF
    u16 TotalBit;
    u16 TotalBitSub;
    u16 WrongBitCumul;
    u16 WrongBitCumulSub;
    u8 NbMeasTgt;
    u8 ReadIdx;            // ring of levels Meas
    u8 WriteIdx;
    u8 Meas[L1_SERV_MEAS_RING];
    u16 BlkMeasCumul;      // level sum of the current block
    u8 NbBstMeas;          // bursts of the current block measured, minus one
    u8 NbBstBcch;          // of which on the BCCH carrier
    u8 BfiBitMap;          // timeslots whose last block was bad
    u8 PcMeasBcch;
    // C-value filter (Q15 C), its sample count and weights.
    u16 n;
    u16 F;
    u16 vF;
    u32 C;
    u8 TxPower[L1_NB_TS];
    u8 TA;
    u8 BstMeas[4];         // level of each burst of the block; bit 7: on the BCCH carrier
    u16 BlVarCumul;
    u8 NbBlVar;
    u16 Int[L1_NB_TS];     // interference sums per timeslot
    u8 Intn[L1_NB_TS];
    u16 IntF;
    u8 IntvF;
    bool ExtIntRequest;
    bool NextExtInt;
    u16 ExtIntArfcn;
    u16 ExtInt[L1_NB_TS];
    u8 ExtIntn[L1_NB_TS];
    u8 IntMeas[L1_NB_TS];
    u16 IntArfcn[2];
} l1_ServMeasCfg_t;

// Neighbour monitoring of one SIM.
typedef struct {
    u16 NbMeasTgt;           // samples per carrier per report (dedicated, packet) or per sweep
    u16 NbMeasMax;           // ring length per carrier
    u16 ReadIdx;
    u16 RunningAverageThres; // measurements needed before a report
    u8 NbCells;
    u8 NbMonPerFr;           // monitoring windows per frame
    u8 PacketMeas;           // 1: network-controlled measurement active
    u8 NbExtraMon;
    u8 ServingIdx;           // the serving carrier in the list, 255 none
    bool Tag;
    bool ExtendedMeas;
    u8 NcMeasState;          // 0 none, 2 idle reporting, 8 transfer reporting
    u8 NcRPIdle;             // reporting periods, 104-frame units
    u8 NcRPTransfer;
    u8 NcCurrentRp;
    u8 LastNcInTransfer;
    u32 FrmSchd;             // per-frame pipeline bits of the monitoring job
    u16* ArfcnL;             // the request's carrier list
    u16* WriteIdx;           // ring position per carrier
    u32* NcMeasCumul;        // level sums per carrier; with NbNcMeas one heap block, NULL none
    u16* NbNcMeas;
    u8* Meas;                // carriers x NbMeasMax levels, 0 = no sample
} l1_MeasCfg_t;

#ifdef __cplusplus
}
#endif
