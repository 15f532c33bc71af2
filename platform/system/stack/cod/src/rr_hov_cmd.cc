// HANDOVER COMMAND (TS 44.018 9.1.15).
#include "rr_channel_rows.h"

namespace {

using namespace l3;
using M = c_HOV_CMD;

// A hopping channel after time takes exactly one of the four frequency IEs after time.
constexpr bool HoppingAfterTime(const M& m) { return m.ChDescAT.H == 1; }
// With a starting time and a hopping channel before time, exactly one of those before time.
constexpr bool HoppingBeforeTime(const M& m)
{
    // The presence of ChDescBT is tested before its H bit, so an H value in an absent description
    // has no effect.
    return m.ST_Present != 0 && m.ChDescBT_Present != 0 && m.ChDescBT.H == 1;
}
// A pseudo-synchronised handover (SI 3) carries the real time difference.
constexpr bool PseudoSynchronised(const M& m) { return m.SynchInd.SI == 3; }

// The mandatory part is 16 + 24 + 8 + 8 = 56 bits. ChDescAT is decoded here, ahead of all optional
// IEs, and that matters: HoppingAfterTime reads its H bit and the multislot condition its ChType.
constexpr MandatoryField kFields[] = {
    Fixed("CellDesc", Ie<DECODE_c_TCellDesc, &M::CellDesc>, 16),
    Fixed("ChDescAT", Ie<DECODE_c_TChDesc, &M::ChDescAT>, 24),
    Fixed("HovRef", Value<&M::HovRef>, 8),
    Fixed("PowerCmd", Ie<DECODE_c_TPowerCommandAccType, &M::PowerCmd>, 8),
};

// Each frequency row after time lists the presence flags of the other three alternatives, never
// its own. The four rows are spread over this array and the next because the channel mode rows
// come between them in the message. Another alternative would have to be added to the lists of all
// four.
constexpr std::array<OptionalIe, 5> kAfterTime{{
    HalfTv("SynchInd", 0xD0, offsetof(M, SynchInd_Present), Ie<DECODE_c_TSynchInd, &M::SynchInd>),
    Conditional(Tv("FrqShortListAT", 0x02, 9, offsetof(M, FrqShortListAT_Present),
                   Ie<DECODE_c_TFrqList, &M::FrqShortListAT>),
                RequiredAlone<M, HoppingAfterTime, &M::FrqListAT_Present, &M::FrqChnSeqAT_Present,
                              &M::MobAllocAT_Present>),
    Conditional(Tlv("FrqListAT", 0x05, 2, 129, offsetof(M, FrqListAT_Present), Ie<DECODE_c_TFrqList, &M::FrqListAT>),
                RequiredAlone<M, HoppingAfterTime, &M::FrqShortListAT_Present, &M::FrqChnSeqAT_Present,
                              &M::MobAllocAT_Present>),
    Tv("CellChDesc", 0x62, 16, offsetof(M, CellChDesc_Present), Ie<DECODE_c_TFrqList, &M::CellChDesc>),
    MultislotRow<M>(),
}};
// RTD depends on a condition alone and has no alternatives to exclude. SynchInd stands in the
// earlier array, so SI is decoded by the time RTD is reached: a SynchInd octet of 0xD3 has the low
// nibble 0011, hence SI 3, and calls for RTD.
constexpr std::array<OptionalIe, 7> kSequenceTimeAndBefore{{
    Conditional(Tv("FrqChnSeqAT", 0x69, 9, offsetof(M, FrqChnSeqAT_Present), Ie<DECODE_c_TFrqChnSeq, &M::FrqChnSeqAT>),
                RequiredAlone<M, HoppingAfterTime, &M::FrqShortListAT_Present, &M::FrqListAT_Present,
                              &M::MobAllocAT_Present>),
    Conditional(Tlv("MobAllocAT", 0x72, 1, 8, offsetof(M, MobAllocAT_Present), Octets<&M::MobAllocAT>),
                RequiredAlone<M, HoppingAfterTime, &M::FrqShortListAT_Present, &M::FrqListAT_Present,
                              &M::FrqChnSeqAT_Present>),
    Tv("ST", 0x7C, 2, offsetof(M, ST_Present), Ie<DECODE_c_TStartingTime, &M::ST>),
    Conditional(Tlv("RTD", 0x7B, 1, 1, offsetof(M, RTD_Present), Value<&M::RTD>),
                RequiredAlone<M, PseudoSynchronised>),
    Tv("TimAdv", 0x7D, 1, offsetof(M, TimAdv_Present), Value<&M::TimAdv>),
    Conditional(Tv("FrqShortListBT", 0x12, 9, offsetof(M, FrqShortListBT_Present),
                   Ie<DECODE_c_TFrqList, &M::FrqShortListBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqListBT_Present, &M::FrqChnSeqBT_Present,
                              &M::MobAllocBT_Present>),
    Conditional(Tlv("FrqListBT", 0x19, 2, 129, offsetof(M, FrqListBT_Present), Ie<DECODE_c_TFrqList, &M::FrqListBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqShortListBT_Present, &M::FrqChnSeqBT_Present,
                              &M::MobAllocBT_Present>),
}};
// These rows complete the before-time alternatives begun in the previous array. They are kept
// apart because the channel descriptions before time, tags 0x1C and 0x1D, go between the two
// groups.
constexpr std::array<OptionalIe, 2> kSequenceOrAllocationBefore{{
    Conditional(Tv("FrqChnSeqBT", 0x1E, 9, offsetof(M, FrqChnSeqBT_Present), Ie<DECODE_c_TFrqChnSeq, &M::FrqChnSeqBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqShortListBT_Present, &M::FrqListBT_Present,
                              &M::MobAllocBT_Present>),
    Conditional(Tlv("MobAllocBT", 0x21, 1, 8, offsetof(M, MobAllocBT_Present), Octets<&M::MobAllocBT>),
                RequiredAlone<M, HoppingBeforeTime, &M::FrqShortListBT_Present, &M::FrqListBT_Present,
                              &M::FrqChnSeqBT_Present>),
}};

// The order of the arguments is the order of the IEs in the message, 5 + 10 + 7 + 2 + 2 + 3 = 29
// rows. The groups taken from templates are shared with ASSIGNMENT COMMAND, so a change to them
// affects both messages.
constexpr auto kIes = cod::Join(kAfterTime, ChannelModeRows<M>(), kSequenceTimeAndBefore,
                               ChannelBeforeTimeRows<M>(), kSequenceOrAllocationBefore, TrailingRows<M>());
// Derived from the joined array, so rows added to any group are covered without a separate edit.
constexpr auto kStops = StopsFor(kIes, false);
constexpr BodyTable kBody{7000, kFields, kIes, kStops.data()};

}  // namespace

extern "C" long DECODE_BODY_c_HOV_CMD(const UINT8* Buffer, long BitOffset, c_HOV_CMD* Destin, long Length)
{
    return DecodeBody(kBody, Buffer, BitOffset, Destin, Length);
}

// With the 16 header bits and the 56 mandatory bits, the shortest complete message is 72 bits, or
// 9 octets.
extern "C" long DECODE_c_HOV_CMD(const UINT8* Buffer, long BitOffset, c_HOV_CMD* Destin, long Length)
{
    return WithHeader<16, c_HOV_CMD, DECODE_BODY_c_HOV_CMD>(Buffer, BitOffset, Destin, Length);
}
