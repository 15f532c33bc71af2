// PACKET TBF RELEASE and PACKET PDCH RELEASE.
#include "rrd_csn_fields.h"
#include "rrd_csn_shared.h"

namespace {

using namespace rrd;

// < Packet TBF Release message content > ::= ... < GLOBAL_TFI >            (44.060 11.2.26)
//   < UPLINK_RELEASE : bit (1) > < DOWNLINK_RELEASE : bit (1) > < TBF_RELEASE_CAUSE : bit (4) > ... ;
// Nothing after the cause is read.
constexpr auto& kPtbfRelease = Seq<
    Field<RRD_PTBF_UL_RELEASE, Bits<1>>,
    Field<RRD_PTBF_DL_RELEASE, Bits<1>>,
    Field<RRD_PTBF_TBF_RELEASE_CAUSE, Bits<4>>>;

using R = c_PTBF_Release_Msg;
constexpr Binding kPtbfBindings[] = {
    {RRD_PTBF_UL_RELEASE, StoreValue<1, &R::UL_RELEASE>},
    {RRD_PTBF_DL_RELEASE, StoreValue<1, &R::DL_RELEASE>},
    {RRD_PTBF_TBF_RELEASE_CAUSE, StoreValue<4, &R::TBF_RELEASE_CAUSE>},
};
constexpr csn1::Structure kPtbfStructure{&kPtbfRelease, kPtbfBindings, "PTBF_Release_Msg"};

// < Packet PDCH Release message content > ::= < PAGE_MODE : bit (2) >      (44.060 11.2.11)
//   1 < TIMESLOTS_AVAILABLE : bit (8) > bit ** ;
constexpr auto& kPpdchRelease = One<Field<RRD_PPDCH_TS_AVAILABLE, Bits<8>>, kRest>;

constexpr Binding kPpdchBindings[] = {
    {RRD_PPDCH_TS_AVAILABLE, StoreValue<8, &c_PPDCH_Release_Msg::TS_AVAILABLE>},
};
constexpr csn1::Structure kPpdchStructure{&kPpdchRelease, kPpdchBindings, "PPDCH_Release_Msg"};

}  // namespace

extern "C" long DECODE_c_PTBF_Release_Msg(const UINT8* Buffer, long BitOffset, c_PTBF_Release_Msg* Destin,
                                          long Length)
{
    return csn1::DecodeStructure(kPtbfStructure, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_PPDCH_Release_Msg(const UINT8* Buffer, long BitOffset, c_PPDCH_Release_Msg* Destin,
                                           long Length)
{
    return csn1::DecodeStructure(kPpdchStructure, Buffer, BitOffset, Destin, Length);
}
