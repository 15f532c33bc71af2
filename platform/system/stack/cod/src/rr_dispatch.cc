// Dispatchers of the RR message sets.
#include "cod_sets.h"

#include "set_dispatch.h"

namespace {

using cod::Entry;
using cod::SetEntry;

// Links the RR message sets to their decoders. Each entry joins a match code, a set ID, a record
// type and its decode function. The decode calls pass a set's table to cod::Dispatch and the
// SETPRESENT calls pass the same table to cod::SetPresent, so one entry serves both. The FREE
// calls need no table, as they only reset the type.
constexpr SetEntry kCcch[] = {
    Entry<c_IMM_ASS, DECODE_c_IMM_ASS>(0x63F, ID_Ccch_IMM_ASS),
    Entry<c_IMM_ASS_EXT, DECODE_c_IMM_ASS_EXT>(0x639, ID_Ccch_IMM_ASS_EXT),
    Entry<c_IMM_ASS_REJ, DECODE_c_IMM_ASS_REJ>(0x63A, ID_Ccch_IMM_ASS_REJ),
};

constexpr SetEntry kDchD[] = {
    Entry<c_ASS_CMD, DECODE_c_ASS_CMD>(0x62E, ID_DchD_ASS_CMD),
    Entry<c_CHN_MOD_MODIFY, DECODE_c_CHN_MOD_MODIFY>(0x610, ID_DchD_CHN_MOD_MODIFY),
    Entry<c_CHN_REL, DECODE_c_CHN_REL>(0x60D, ID_DchD_CHN_REL),
    Entry<c_CIP_MOD_CMD, DECODE_c_CIP_MOD_CMD>(0x635, ID_DchD_CIP_MOD_CMD),
    Entry<c_FRQ_RDF, DECODE_c_FRQ_RDF>(0x614, ID_DchD_FRQ_RDF),
    Entry<c_HOV_CMD, DECODE_c_HOV_CMD>(0x62B, ID_DchD_HOV_CMD),
    Entry<c_PHY_INFO, DECODE_c_PHY_INFO>(0x62D, ID_DchD_PHY_INFO),
};

constexpr UINT32 kSiteHeaderCut = 20;

}  // namespace

// The 1 passed here, against 0 for the dedicated set, agrees with the L2 pseudo length octet that
// precedes the protocol discriminator on the CCCH.
extern "C" long rrd_SetDecode_Ccch(const UINT8* buffer, TCcch_Data* data, long bitLen)
{
    return cod::Dispatch<TCcch_Data, TCcch_Type>(kCcch, 1, kSiteHeaderCut, buffer, data, bitLen);
}

extern "C" long rrd_SetDecode_DchD(const UINT8* buffer, TDchD_Data* data, long bitLen)
{
    return cod::Dispatch<TDchD_Data, TDchD_Type>(kDchD, 0, kSiteHeaderCut, buffer, data, bitLen);
}

extern "C" void SETPRESENT_TCcch_Data(TCcch_Data* sp, TCcch_Type toBeSetPresent)
{
    cod::SetPresent(std::span<const SetEntry>(kCcch), sp, toBeSetPresent);
}

extern "C" void SETPRESENT_TDchD_Data(TDchD_Data* sp, TDchD_Type toBeSetPresent)
{
    cod::SetPresent(std::span<const SetEntry>(kDchD), sp, toBeSetPresent);
}

// Releases no memory: the type goes back to unrecognized and the message contents stay as they
// were. sp must not be null.
extern "C" void FREE_TCcch_Data(TCcch_Data* sp)
{
    sp->Type = ID_Ccch_Unrecognized;
}

extern "C" void FREE_TDchD_Data(TDchD_Data* sp)
{
    sp->Type = ID_DchD_Unrecognized;
}
