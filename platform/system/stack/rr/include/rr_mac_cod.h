// Hand coders of the RLC/MAC control messages on the packet-transfer hot path (TS 44.060): the
// downlink control block header and address, the uplink ack/nack, the packet assignments and
// their IEs; the packet downlink ack/nack, resource request and cell change failure written.
// Decoders take (buffer, bit offset, record, bits available) and return the bits read; 0 or a
// negative result marks a message to drop. Bits beyond the given length read as the block's
// padding (0x2B), never from memory past it.
#pragma once

#include "cod_rrd_csn.h"   // IsPUlAss: the form of the allocation structures
#include "cs_types.h"
#include "rr_ctx.h"
#include "rr_gma.h"

#define RR_MAC_BLOCK_OCTETS 23
#define RR_MAC_ERR_NO_BITMAP (-7)

typedef struct {
    u16 RA;   // 11 bits
    u8 T1;
    u8 T3;
    u8 T2;
} c_PReqRef;

typedef struct {
    u32 TLLI;
    u8 TLLI_Present;
    c_PReqRef PReqRef;
    u8 PReqRef_Present;
    u8 UplinkTFI;
    u8 UplinkTFI_Present;
    u8 DownlinkTFI;
    u8 DownlinkTFI_Present;
    u8 WaitIndication;
    u8 WaitIndicationSize;
    u8 Wait_Present;
} c_Reject_struct;

#define RR_MAX_ADD_REJECT 20

typedef struct {
    u8 PayloadType;
    u8 RRBP;
    u8 SP;
    u8 RBSN;
    u8 RTI;
    u8 RTI_Present;
    u8 FS;
    u8 PR;
    u8 TFI;
    u8 D;
    u8 Opt_Present;           // the optional octets' PR, TFI and D
    u8 MessageType;
    u8 MessageType_Present;
    struct {
        c_Reject_struct Reject;
        struct {
            c_Reject_struct data[RR_MAX_ADD_REJECT];
            u8 items;
        } Add_Reject;
    } PAccRej;
    struct {
        u8 data[4];
        u8 items;
    } PersistenceLevel;
    u8 UplinkTFI;
    u8 UplinkTFI_Present;
    u8 DownlinkTFI;
    u8 DownlinkTFI_Present;
    u32 TLLI;
    u8 TLLI_Present;
    c_PReqRef PReqRef;
    u8 PReqRef_Present;
    u16 TQI;
    u8 TQI_Present;
    struct {
        u16 data[2];
        u8 items;
    } TQIInd;
    u8 TypeOfAck;
    u8 TypeOfAck_Present;
} c_MacCtrlHder;

typedef struct {
    u8 TAValue;
    u8 TAValue_Present;
    u8 TAIndex;
    u8 TATn;
    u8 TAIndex_Present;
} c_PTiming_Advance_IE;

typedef struct {
    u8 Alpha;
    u8 Gamma[8];
    u8 Gamma_Present[8];
} c_Pwr_Ctrl_Param_IE;

typedef struct {
    u8 Relative;   // 1: RFN is a relative frame number
    u16 RFN;
    u8 T1;
    u8 T3;
    u8 T2;
} c_SFN_Desc_IE;

typedef struct {
    u8 TSC;
    u8 Encoding;   // 0 ARFCN, 1 indirect, 2 direct 1, 3 direct 2
    u16 ARFCN;
    u8 MAIO;
    u8 MaNb;       // indirect
    u8 ChangeMark1;
    u8 ChangeMark1_Present;
    u8 ChangeMark2;
    u8 ChangeMark2_Present;
    u8 HSN;        // direct 1 and 2
    ed_GprsMa_t GprsMa;   // direct 1
    u8 NbArfcn;           // direct 2: the MA frequency list
    u16 ArfcnL[RR_MAX_FRQ];
} c_Freq_Param_IE;

typedef struct {
    u8 ExtDynAlloc;
    u8 P0;
    u8 BtsPwrCtrlMode;
    u8 PrMode;
    u8 P0_Present;
    u8 UsfGranularity;
    u8 UplinkTFI;
    u8 UplinkTFI_Present;
    u8 RlcDataBlocksGranted;
    u8 RlcDataBlocksGranted_Present;
    c_SFN_Desc_IE StartTime;
    u8 StartTime_Present;
    u8 Alpha;
    u8 Alpha_Present;
    u8 Usf[8];
    u8 Gamma[8];
    u8 Tn_Present[8];
} c_Dynamic_Alloc_struct;

typedef struct {
    u8 UplinkTFI;
    u8 UplinkTFI_Present;
    u8 FinalAlloc;
    u8 DlCtrlTs;
    u8 P0;
    u8 BtsPwrCtrlMode;
    u8 PrMode;
    u8 P0_Present;
    u8 UlTsAlloc;
    u8 UlTsAlloc_Present;
    c_Pwr_Ctrl_Param_IE PwrCtrl;
    u8 PwrCtrl_Present;
    c_SFN_Desc_IE StartTime;
    u8 BlocksOrPeriods;
    u8 BitmapLen;          // bits; 0 when the bitmap fills the rest of the message
    u8 Bitmap[16];
    u8 BitmapBits;         // bits copied into Bitmap
} c_Fixed_Alloc_struct;

typedef struct {
    u8 Tn;
    u8 Alpha;
    u8 Gamma;
    u8 AlphaGamma_Present;
    u8 P0;
    u8 BtsPwrCtrlMode;
    u8 PrMode;
    u8 P0_Present;
    c_SFN_Desc_IE StartTime;
} c_Single_Block_Alloc_struct;

typedef struct {
    u8 ChCodingCmd;
    u8 AckNack_Desc[9];   // FINAL_ACK_INDICATION, STARTING_SEQUENCE_NUMBER, RECEIVED_BLOCK_BITMAP
    u32 ContResTLLI;
    u8 ContResTLLI_Present;
    c_PTiming_Advance_IE PTA;
    u8 PTA_Present;
    c_Pwr_Ctrl_Param_IE PwrCtrl;
    u8 PwrCtrl_Present;
    u8 FixedAlloc_Present;
    u8 FinalAlloc;
    u8 TsOverride;
    u8 TsOverride_Present;
    c_SFN_Desc_IE StartTime;
    u8 StartTime_Present;
    u8 TsAlloc;
    u8 TsAlloc_Present;
    u8 BlocksOrPeriods;
    u8 BitmapLen;
    u8 Bitmap[16];
    u8 BitmapBits;
    u8 ExtTA;
    u8 ExtTA_Present;
    u8 TbfEst;
    u8 TbfEst_Present;
} c_PUplinkAckNack;

typedef struct {
    u8 MacMode;
    u8 RlcMode;
    u8 CtrlAck;
    u8 TsAlloc;
    c_PTiming_Advance_IE PTA;
    u8 P0;
    u8 BtsPwrCtrlMode;
    u8 PrMode;
    u8 P0_Present;
    c_Freq_Param_IE FreqParam;
    u8 FreqParam_Present;
    u8 DlTFI;
    u8 DlTFI_Present;
    c_Pwr_Ctrl_Param_IE PwrCtrl;
    u8 PwrCtrl_Present;
    c_SFN_Desc_IE StartTime;
    u8 StartTime_Present;
    u8 ExtTA;
    u8 ExtTA_Present;
} c_PDownlink_Assignment_Msg;

typedef struct {
    u8 ChCodingCmd;
    u8 TlliBlockCc;
    c_PTiming_Advance_IE PTA;
    u8 PTA_Present;
    c_Freq_Param_IE FreqParam;
    u8 FreqParam_Present;
    u8 AllocType;   // 0 none, 1 dynamic, 2 single block, 3 fixed
    c_Dynamic_Alloc_struct Dyn;
    c_Single_Block_Alloc_struct Single;
    c_Fixed_Alloc_struct Fixed;
    u8 ExtTA;
    u8 ExtTA_Present;
} c_PUplink_Assignment_Msg;

typedef struct {
    u8 DlTFI;
    u8 AckNack_Desc[9];
    u8 ChanReq_Desc[3];
    u8 ChanReq_Desc_Present;
    u8 C_Value;
    u8 RxQual;
    u8 Sign_Var;
    u8 ILevelTN[8];
    u8 ILevelTN_Present[8];
    u8 PFI;
    u8 PFI_Present;
} c_PDownlinkAckNack;

typedef struct {
    u8 AccessType;
    u8 AccessType_Present;
    u32 TLLI;
    u8 TLLI_Present;     // else the global TFI
    u8 GlobalTfiIsDl;
    u8 GlobalTfi;
    u8 RACap[API_MS_RA_CAP_SIZE];   // octet 0 the count of octets, then BitLen bits
    u16 BitLen;                      // 0: no radio access capability
    u8 ChanReq_Desc[3];
    u8 ChangeMark;
    u8 ChangeMark_Present;
    u8 C_Value;
    u8 Sign_Var;
    u8 Sign_Var_Present;
    u8 ILevelTN[8];
    u8 ILevelTN_Present[8];
    u8 PFI;
    u8 PFI_Present;
} rrp_PResReq_t;

typedef struct {
    u8 Cause;
    u8 Bsic;
    u16 Arfcn;
    u32 TLLI;
} rrp_PCCFail_t;

#ifdef __cplusplus
extern "C" {
#endif

long DECODE_c_MacCtrlHder(const u8* Buffer, long BitOffset, c_MacCtrlHder* Destin, long Length);
long DECODE_c_PReqRef(const u8* Buffer, long BitOffset, c_PReqRef* Destin, long Length);
long DECODE_c_Reject_struct(const u8* Buffer, long BitOffset, c_Reject_struct* Destin, long Length);
long DECODE_c_PUplinkAckNack(const u8* Buffer, long BitOffset, c_PUplinkAckNack* Destin, long Length);
long DECODE_c_PDownlink_Assignment_Msg(const u8* Buffer, long BitOffset, c_PDownlink_Assignment_Msg* Destin,
                                       long Length);
long DECODE_c_PUplink_Assignment_Msg(const u8* Buffer, long BitOffset, c_PUplink_Assignment_Msg* Destin,
                                     long Length);
long DECODE_c_Dynamic_Alloc_struct(const u8* Buffer, long BitOffset, c_Dynamic_Alloc_struct* Destin, long Length);
long DECODE_c_Fixed_Alloc_struct(const u8* Buffer, long BitOffset, c_Fixed_Alloc_struct* Destin, long Length);
long DECODE_c_Single_Block_Alloc_struct(const u8* Buffer, long BitOffset, c_Single_Block_Alloc_struct* Destin,
                                        long Length);
long DECODE_c_Freq_Param_IE(const u8* Buffer, long BitOffset, c_Freq_Param_IE* Destin, long Length);
long DECODE_c_PTiming_Advance_IE(const u8* Buffer, long BitOffset, c_PTiming_Advance_IE* Destin, long Length);
long DECODE_c_Pwr_Ctrl_Param_IE(const u8* Buffer, long BitOffset, c_Pwr_Ctrl_Param_IE* Destin, long Length);
long DECODE_c_SFN_Desc_IE(const u8* Buffer, long BitOffset, c_SFN_Desc_IE* Destin, long Length);

// Writers: the bit count written from BitOffset (at most Capacity bits are touched).
long ENCODE_c_PDownlinkAckNack(u8* Buffer, long BitOffset, const c_PDownlinkAckNack* Source, long Capacity);
u16 rrp_EncodePResReq(u8* Buffer, const rrp_PResReq_t* Req, u16 Capacity);
u16 rrp_EncodePCCFail(u8* Buffer, const rrp_PCCFail_t* Fail, u16 Capacity);

#ifdef __cplusplus
}
#endif
