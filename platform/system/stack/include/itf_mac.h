// What the RLC tasks exchange with the GPRS MAC inside RR: the data blocks both ways, the
// acknowledgement descriptions, and the opening and closing of the temporary block flows.
// The identifiers are RR's (rr_evt.h holds the same values for RR's own use).
#pragma once

#include "cs_types.h"

#define RR_MBX 3

#define MAC_DLDATA_IND        0x00030400u
#define MAC_ULACK_IND         0x00030401u
#define MAC_ULDATA_REQ        0x00030402u
#define MAC_TLLI_IND          0x00030403u
#define MAC_CONTRES_IND       0x00030404u
#define MAC_DLACK_REQ         0x00030405u
#define RRP_CONNECT_REQ       0x00030408u
#define RRP_DLCONNECT_IND     0x00030409u
#define RRP_ULCONNECT_CNF     0x0003040Au
#define RRP_DLREL_IND         0x0003040Bu
#define RRP_ULRELSTART_REQ    0x0003040Cu
#define RRP_ULREL_REQ         0x0003040Eu
#define RRP_CELLOPT_IND       0x0003040Fu
#define MAC_PURGE_DATAQ_REQ   0x00030410u
#define RRP_ULREL_IND         0x00030004u
#define RR_TESTMODE_REQ       0x00030429u

// A received downlink block (IlBody_t header): the radio block from Data[0], BSN in Data[2].
typedef struct {
    u16 ST;         // reduced frame number of the block
    u8 TN;
    u8 CS;          // coding scheme 0-3 = CS-1 to CS-4
    u8 BitField;    // bit 0 final block, bit 1 polled
} mac_DlDataInd_t;
#define MAC_DL_FBI    0x01u
#define MAC_DL_POLLED 0x02u

// Acknowledgement description both ways: Desc[0] bit 7 final acknowledgement, bits 0-6 the
// starting sequence number; Desc[1..8] the 64 bits of BSNs SSN-64 .. SSN-1, oldest first.
typedef struct {
    u16 ST;
    u8 TN;
    u8 CS;
    u8 Desc[9];
} mac_AckNackInd_t;

typedef struct {
    u8 RlcMode;     // 0 acknowledged, 1 unacknowledged
    u32 TLLI;
} rrp_DlConnectInd_t;

// An uplink block (IlBody_t header of MAC_ULDATA_REQ), the data from Data[0] with DataOffset 2.
typedef struct {
    u8 CS;
    u8 CV;
    u8 Indicators;  // bit 0 TLLI present, bit 1 stall, bit 6 PFI present
    u8 TxIndReq;
    u8 TN;
    u8 Pad[3];
    u32 Id;         // the block's running BSN
} mac_UlDataReq_t;

#ifdef __cplusplus
static_assert(sizeof(mac_AckNackInd_t) == 14, "14 octets on the interface");
static_assert(sizeof(rrp_DlConnectInd_t) == 8);
static_assert(sizeof(mac_UlDataReq_t) <= 16, "fits the 16-octet header");
#endif

// RLU's request for an uplink TBF, or its extension.
typedef struct {
    u8 ChanReqDesc[3];  // peak throughput class, radio priority, RLC mode, LLC PDU type; octet count
    u8 RadioPrio;
    u8 NbBlocks;        // 255: more than 8, or user data
    u8 Cause;           // 0 uplink data, 1 page response, 2 cell update, 3 mobility management
    u8 RlcMode;
    u8 PFI;             // 255: none
} rrp_ConnectReq_t;

// The MAC's answer: the TBF's parameters.
typedef struct {
    u8 PanDec, PanInc, PanMax;
    u8 CS;              // commanded coding scheme 0-3
    u8 TlliBlockCS;     // 0: blocks with the TLLI at CS-1
    u8 BsCvMax;
    u8 CloseEnded;
    u8 NTS;
    u8 UsfGranularity;  // 0: one block, 1: four
    u8 ContResOn;
    u8 PfcNwkSupp;
    u8 Pad;
    u16 BlockGranted;
    u8 ExtendedTBF;
    u8 Pad2;
} rrp_UlConnectCnf_t;

typedef struct { u8 Type; } rrp_UlReleaseReq_t;   // 0 normal, 1 T3182 expired, 2 N3102 exhausted
typedef struct { u8 IsNewCell, PanDec, PanInc, PanMax; } rrp_CellOptInd_t;
typedef struct { u8 TestMode; } rrp_TestModeReq_t;   // 0 test mode A, 1 test mode B

#ifdef __cplusplus
static_assert(sizeof(rrp_ConnectReq_t) == 8);
static_assert(sizeof(rrp_UlConnectCnf_t) == 16);
#endif
