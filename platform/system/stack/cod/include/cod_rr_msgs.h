// Records and decoders of the RR messages the RR task receives on the CCCH (the immediate-
// assignment family, TS 44.018 9.1.18 to 9.1.20) and in dedicated mode. Each DECODE_c_
// decoder reads the whole message from BitOffset (CCCH messages from their L2 pseudo length
// octet) and returns the bits consumed, or a negative coder result (cod_results.h).
#pragma once

#include "cod_ia_rest.h"
#include "cod_octet_string.h"
#include "cod_rr_ies.h"
#include "cod_rrd_csn.h"
#include "cs_types.h"


using c_IMM_ASS_MobAlloc = c_OctetString<8>;
// ChDesc and PChDesc are alternatives chosen by DediOrTbf: a dedicated channel uses the first, a
// TBF the second. Test the matching flag before reading either one.
struct c_IMM_ASS {
    UINT8 ChDesc_Present;
    UINT8 PChDesc_Present;
    UINT8 TimAdv;
    UINT8 ST_Present;
    c_TDedicatedModeOrTbf DediOrTbf;
    c_TChDesc ChDesc;
    c_Packet_Channel_Description PChDesc;
    c_TReqRef ReqRef;
    // There is no presence flag because the element is mandatory but may have length 0, which is
    // how a channel without hopping arrives. Eight octets give 64 bits, one for each frequency of
    // a full cell allocation.
    c_IMM_ASS_MobAlloc MobAlloc;
    c_TStartingTime ST;
    c_IA_Rest_Octets IARestOctets;
};

using c_IMM_ASS_EXT_MobAlloc = c_OctetString<4>;
// One message serves two mobiles. The members numbered 1 belong together, as do those numbered 2,
// so a match on ReqRef2 must take ChDesc2 and TimAdv2. MobAlloc and ST occur once for both.
struct c_IMM_ASS_EXT {
    UINT8 TimAdv1;
    UINT8 TimAdv2;
    UINT8 ST_Present;
    c_TChDesc ChDesc1;
    c_TReqRef ReqRef1;
    c_TChDesc ChDesc2;
    c_TReqRef ReqRef2;
    c_IMM_ASS_EXT_MobAlloc MobAlloc;
    c_TStartingTime ST;
    c_IAX_Rest_Octets IAXRestOctets;
};

// WaitIndN belongs to ReqRefN, so a mobile that finds its request in ReqRef3 waits for WaitInd3.
// The network may repeat a reference to fill the message, so equal entries are normal.
struct c_IMM_ASS_REJ {
    UINT8 WaitInd1;
    UINT8 WaitInd2;
    UINT8 WaitInd3;
    UINT8 WaitInd4;
    c_TReqRef ReqRef1;
    c_TReqRef ReqRef2;
    c_TReqRef ReqRef3;
    c_TReqRef ReqRef4;
};

struct c_PHY_INFO {
    UINT8 TimAdv;
};

struct c_CIP_MOD_CMD {
    // The raw half octet is not kept: 1 and 9 both give 1.
    UINT8 CipRsp;  // 1 when the cipher response half octet is not 0
    c_TCipherModeSetting CipModSetting;
};

using c_CHN_MOD_MODIFY_MultiRateCfg = c_OctetString<6>;
struct c_CHN_MOD_MODIFY {
    UINT8 ChMode;
    // Only the presence is recorded; the record has no member for the element's value.
    UINT8 VgcsTargetModeInd_Present;
    UINT8 MultiRateCfg_Present;
    c_TChDesc ChDesc;
    c_CHN_MOD_MODIFY_MultiRateCfg MultiRateCfg;
};

using c_FRQ_RDF_MobAlloc = c_OctetString<8>;
// Unlike in c_IMM_ASS, ST has no flag because a redefinition always carries its starting time.
// Only the cell channel description is optional.
struct c_FRQ_RDF {
    UINT8 CellChDesc_Present;
    c_TChDesc ChDesc;
    c_FRQ_RDF_MobAlloc MobAlloc;
    c_TStartingTime ST;
    c_TFrqList CellChDesc;
};

using c_CHN_REL_BARange = c_OctetString<598>;
// The GCDesc, GCKN, BAListPref and UTRANFreqList flags have no value member, so a reader learns
// that the element came but not what it held.
struct c_CHN_REL {
    UINT8 RRCause;
    UINT8 BARange_Present;
    UINT8 GCDesc_Present;
    UINT8 GCKN_Present;
    // 0 is a real value here, so GPRSResumption_Present is needed to tell it from an absent
    // element.
    UINT8 GPRSResumption;  // the half-octet value
    UINT8 GPRSResumption_Present;
    UINT8 BAListPref_Present;
    UINT8 UTRANFreqList_Present;
    c_CHN_REL_BARange BARange;
};

using c_ASS_CMD_MobAllocAT = c_OctetString<8>;
using c_ASS_CMD_MobAllocBT = c_OctetString<8>;
using c_ASS_CMD_MultiRateCfg = c_OctetString<6>;
// AT members describe the channel from the starting time on, BT members the one used before it.
// ChDescAT and PowerCmd are mandatory and so have no flag.
struct c_ASS_CMD {
    UINT8 FrqListAT_Present;
    UINT8 CellChDesc_Present;
    UINT8 MultiSlotCfgDesc_Present;
    // Mode 0 means signalling only, so a zero does not show that the element was absent; test
    // ChMode_Present.
    UINT8 ChMode;
    UINT8 ChMode_Present;
    // The modes of channel sets 2 to 8 are kept as flags alone, without their values. The same
    // holds for the multislot configuration and the second channel's descriptions and mode.
    UINT8 ChSet2Mode_Present;
    UINT8 ChSet3Mode_Present;
    UINT8 ChSet4Mode_Present;
    UINT8 ChSet5Mode_Present;
    UINT8 ChSet6Mode_Present;
    UINT8 ChSet7Mode_Present;
    UINT8 ChSet8Mode_Present;
    UINT8 SecondChDescAT_Present;
    UINT8 SecondChMode_Present;
    UINT8 MobAllocAT_Present;
    UINT8 ST_Present;
    UINT8 FrqListBT_Present;
    UINT8 ChDescBT_Present;
    UINT8 SecondChDescBT_Present;
    UINT8 FrqChnSeqBT_Present;
    UINT8 MobAllocBT_Present;
    UINT8 CipModeSetting_Present;
    UINT8 VgcsTargetModeInd_Present;
    UINT8 MultiRateCfg_Present;
    c_TChDesc ChDescAT;
    c_TPowerCommand PowerCmd;
    c_TFrqList FrqListAT;
    c_TFrqList CellChDesc;
    c_ASS_CMD_MobAllocAT MobAllocAT;
    c_TStartingTime ST;
    c_TFrqList FrqListBT;
    c_TChDesc ChDescBT;
    c_TFrqChnSeq FrqChnSeqBT;
    c_ASS_CMD_MobAllocBT MobAllocBT;
    c_TCipherModeSetting CipModeSetting;
    c_ASS_CMD_MultiRateCfg MultiRateCfg;
};

using c_HOV_CMD_MobAllocAT = c_OctetString<8>;
using c_HOV_CMD_MobAllocBT = c_OctetString<8>;
using c_HOV_CMD_MultiRateCfg = c_OctetString<6>;
// This extends the c_ASS_CMD layout with the target cell, the handover reference and the
// synchronisation data. The AT and BT suffixes and the flags without a value member work as they
// do there.
struct c_HOV_CMD {
    UINT8 HovRef;
    UINT8 SynchInd_Present;
    UINT8 FrqShortListAT_Present;
    UINT8 FrqListAT_Present;
    UINT8 CellChDesc_Present;
    UINT8 MultiSlotCfgDesc_Present;
    UINT8 ChMode;
    UINT8 ChMode_Present;
    UINT8 ChSet2Mode_Present;
    UINT8 ChSet3Mode_Present;
    UINT8 ChSet4Mode_Present;
    UINT8 ChSet5Mode_Present;
    UINT8 ChSet6Mode_Present;
    UINT8 ChSet7Mode_Present;
    UINT8 ChSet8Mode_Present;
    UINT8 SecondChDescAT_Present;
    UINT8 SecondChMode_Present;
    UINT8 FrqChnSeqAT_Present;
    UINT8 MobAllocAT_Present;
    UINT8 ST_Present;
    // Zero is a valid time difference, as it is a valid timing advance below, so each needs its
    // flag.
    UINT8 RTD;
    UINT8 RTD_Present;
    UINT8 TimAdv;
    UINT8 TimAdv_Present;
    UINT8 FrqShortListBT_Present;
    UINT8 FrqListBT_Present;
    UINT8 ChDescBT_Present;
    UINT8 SecondChDescBT_Present;
    UINT8 FrqChnSeqBT_Present;
    UINT8 MobAllocBT_Present;
    UINT8 CipModeSetting_Present;
    UINT8 VgcsTargetModeInd_Present;
    UINT8 MultiRateCfg_Present;
    c_TCellDesc CellDesc;
    c_TChDesc ChDescAT;
    // This is not the type used in c_ASS_CMD: the handover element also carries the access type.
    c_TPowerCommandAccType PowerCmd;
    c_TSynchInd SynchInd;
    // Short and full frequency lists share one record type, but each has its own member and flag,
    // so check both when looking for the frequencies.
    c_TFrqList FrqShortListAT;
    c_TFrqList FrqListAT;
    c_TFrqList CellChDesc;
    c_TFrqChnSeq FrqChnSeqAT;
    c_HOV_CMD_MobAllocAT MobAllocAT;
    c_TStartingTime ST;
    c_TFrqList FrqShortListBT;
    c_TFrqList FrqListBT;
    c_TChDesc ChDescBT;
    c_TFrqChnSeq FrqChnSeqBT;
    c_HOV_CMD_MobAllocBT MobAllocBT;
    c_TCipherModeSetting CipModeSetting;
    c_HOV_CMD_MultiRateCfg MultiRateCfg;
};

extern "C" {
// C linkage leaves the parameter types out of the symbol, so a definition whose signature drifts
// from these declarations can still link. Change both together.
long DECODE_c_IMM_ASS(const UINT8* Buffer, long BitOffset, c_IMM_ASS* Destin, long Length);
long DECODE_c_IMM_ASS_EXT(const UINT8* Buffer, long BitOffset, c_IMM_ASS_EXT* Destin, long Length);
long DECODE_c_IMM_ASS_REJ(const UINT8* Buffer, long BitOffset, c_IMM_ASS_REJ* Destin, long Length);
// From here on the messages are those of the TDchD_Data set. They have no L2 pseudo length octet,
// so BitOffset points at the protocol discriminator octet.
long DECODE_c_PHY_INFO(const UINT8* Buffer, long BitOffset, c_PHY_INFO* Destin, long Length);
long DECODE_c_CIP_MOD_CMD(const UINT8* Buffer, long BitOffset, c_CIP_MOD_CMD* Destin, long Length);
long DECODE_c_CHN_MOD_MODIFY(const UINT8* Buffer, long BitOffset, c_CHN_MOD_MODIFY* Destin, long Length);
long DECODE_c_FRQ_RDF(const UINT8* Buffer, long BitOffset, c_FRQ_RDF* Destin, long Length);
long DECODE_c_CHN_REL(const UINT8* Buffer, long BitOffset, c_CHN_REL* Destin, long Length);
long DECODE_c_ASS_CMD(const UINT8* Buffer, long BitOffset, c_ASS_CMD* Destin, long Length);
long DECODE_c_HOV_CMD(const UINT8* Buffer, long BitOffset, c_HOV_CMD* Destin, long Length);

// These take the same arguments as their DECODE_c_ namesakes, so the compiler does not notice when
// one is called in place of the other.
long DECODE_BODY_c_IMM_ASS(const UINT8* Buffer, long BitOffset, c_IMM_ASS* Destin, long Length);
long DECODE_BODY_c_IMM_ASS_EXT(const UINT8* Buffer, long BitOffset, c_IMM_ASS_EXT* Destin, long Length);
long DECODE_BODY_c_IMM_ASS_REJ(const UINT8* Buffer, long BitOffset, c_IMM_ASS_REJ* Destin, long Length);
long DECODE_BODY_c_PHY_INFO(const UINT8* Buffer, long BitOffset, c_PHY_INFO* Destin, long Length);
long DECODE_BODY_c_CIP_MOD_CMD(const UINT8* Buffer, long BitOffset, c_CIP_MOD_CMD* Destin, long Length);
long DECODE_BODY_c_CHN_MOD_MODIFY(const UINT8* Buffer, long BitOffset, c_CHN_MOD_MODIFY* Destin, long Length);
long DECODE_BODY_c_FRQ_RDF(const UINT8* Buffer, long BitOffset, c_FRQ_RDF* Destin, long Length);
long DECODE_BODY_c_CHN_REL(const UINT8* Buffer, long BitOffset, c_CHN_REL* Destin, long Length);
long DECODE_BODY_c_ASS_CMD(const UINT8* Buffer, long BitOffset, c_ASS_CMD* Destin, long Length);
long DECODE_BODY_c_HOV_CMD(const UINT8* Buffer, long BitOffset, c_HOV_CMD* Destin, long Length);
}
