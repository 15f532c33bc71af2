// ASSIGNMENT COMMAND (TS 44.018 9.1.2).
#include "rr_channel_rows.h"

namespace {

using namespace l3;
using M = c_ASS_CMD;

// Hopping after time needs a frequency list unless a mobile allocation is given.
constexpr bool HoppingAfterTime(const M& m) { return m.ChDescAT.H == 1; }
// Frequencies before time are needed with a starting time when either channel hops.
constexpr bool HoppingBeforeTime(const M& m)
{
    // ChDescBT.H counts only if that description was present. A starting time with no ChDescBT
    // still gives true when ChDescAT.H is 1, while without a starting time the result is false
    // whatever the channels do.
    return m.ST_Present != 0 && ((m.ChDescBT_Present != 0 && m.ChDescBT.H == 1) || m.ChDescAT.H == 1);
}

constexpr MandatoryField kFields[] = {
    Fixed("ChDescAT", Ie<DECODE_c_TChDesc, &M::ChDescAT>, 24),
    Fixed("PowerCmd", Ie<DECODE_c_TPowerCommand, &M::PowerCmd>, 8),
};

// CellChDesc uses the same decoder as the frequency lists, but as a Tv row its size is fixed at 16
// octets.
constexpr std::array<OptionalIe, 3> kAfterTime{{
    Conditional(Tlv("FrqListAT", 0x05, 2, 130, offsetof(M, FrqListAT_Present), Ie<DECODE_c_TFrqList, &M::FrqListAT>),
                RequiredAlone<M, HoppingAfterTime, &M::MobAllocAT_Present>),
    Tv("CellChDesc", 0x62, 16, offsetof(M, CellChDesc_Present), Ie<DECODE_c_TFrqList, &M::CellChDesc>),
    MultislotRow<M>(),
}};
constexpr std::array<OptionalIe, 3> kTimeAndFrequenciesBefore{{
    Tlv("MobAllocAT", 0x72, 0, 8, offsetof(M, MobAllocAT_Present), Octets<&M::MobAllocAT>),
    Tv("ST", 0x7C, 2, offsetof(M, ST_Present), Ie<DECODE_c_TStartingTime, &M::ST>),
    Conditional(Tlv("FrqListBT", 0x19, 2, 130, offsetof(M, FrqListBT_Present), Ie<DECODE_c_TFrqList, &M::FrqListBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqChnSeqBT_Present, &M::MobAllocBT_Present>),
}};
// List, sequence and allocation are alternatives: each of the three rows names the presence flags
// of the other two, so one of them is enough when HoppingBeforeTime holds. A change to this set
// must be made in all three rows.
constexpr std::array<OptionalIe, 2> kSequenceOrAllocationBefore{{
    Conditional(Tv("FrqChnSeqBT", 0x1E, 9, offsetof(M, FrqChnSeqBT_Present), Ie<DECODE_c_TFrqChnSeq, &M::FrqChnSeqBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqListBT_Present, &M::MobAllocBT_Present>),
    Conditional(Tlv("MobAllocBT", 0x21, 1, 8, offsetof(M, MobAllocBT_Present), Octets<&M::MobAllocBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqListBT_Present, &M::FrqChnSeqBT_Present>),
}};

// The rows are split into several arrays because the shared channel rows belong between them. The
// joined order is the table order, and the stops are computed from it.
constexpr auto kIes = cod::Join(kAfterTime, ChannelModeRows<M>(), kTimeAndFrequenciesBefore,
                               ChannelBeforeTimeRows<M>(), kSequenceOrAllocationBefore, TrailingRows<M>());
constexpr auto kStops = StopsFor(kIes, false);
constexpr BodyTable kBody{6000, kFields, kIes, kStops.data()};

}  // namespace

// Expects BitOffset at the channel description, after the header.
extern "C" long DECODE_BODY_c_ASS_CMD(const UINT8* Buffer, long BitOffset, c_ASS_CMD* Destin, long Length)
{
    return DecodeBody(kBody, Buffer, BitOffset, Destin, Length);
}

// The 16 is the header width in bits: two octets come before the body.
extern "C" long DECODE_c_ASS_CMD(const UINT8* Buffer, long BitOffset, c_ASS_CMD* Destin, long Length)
{
    return WithHeader<16, c_ASS_CMD, DECODE_BODY_c_ASS_CMD>(Buffer, BitOffset, Destin, Length);
}
