// PACKET TIMESLOT RECONFIGURE with its allocation and frequency parameter structures.
#include "rrd_csn_fields.h"
#include "rrd_csn_shared.h"

// Selects the layout that the When guards below accept: 0 for a packet timeslot reconfigure, 1 for
// a packet uplink assignment. It is a plain global outside the unnamed namespace, so code
// elsewhere can set it, and it must hold the right value before decoding starts. The decoder below
// neither sets nor resets it: if it is left at 1, the next reconfigure is read with the assignment
// layout, which has a different field order.
UINT8 IsPUlAss = 0;

namespace {

using namespace rrd;
using csn1::StoreBitString;
using M = c_PTimeslot_Reconfigure_Msg;
using DA = c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc;
using FA = c_PTimeslot_Reconfigure_Msg_Fixed_Alloc;
using ST = c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_TBF_ST;
using FP = c_PTimeslot_Reconfigure_Msg_Freq_Param;
using D1 = c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1;
using MA = c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA;
using D2 = c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_2;
using IE = c_PTimeslot_Reconfigure_Msg_Freq_Param_Indir_enc;

// Shared by the grammar in kContent and by GptaBindings in kBindings. Filled by position: the
// timing advance value, then index and timeslot number for uplink, then the same pair for
// downlink.
constexpr GptaIds kGptaIds{RRD_PTR_GPTA_TA_VALUE, RRD_PTR_GPTA_UL_TA_INDEX, RRD_PTR_GPTA_UL_TA_TS_NB,
                           RRD_PTR_GPTA_DL_TA_INDEX, RRD_PTR_GPTA_DL_TA_TS_NB};
// Needed for the fixed allocation only. The dynamic allocation does not use
// PowerControlParameters: it has its own ALPHA, and a GAMMA beside each USF.
constexpr PcpIds kFixedPcpIds{RRD_PTR_FA_PCP_ALPHA, RRD_PTR_FA_PCP_GAMMA, RRD_PTR_FA_PCP_GAMMA_p};

// < Starting Frame Number Description IE > ::=                                 (44.060 12.21)
//   { 0 < Absolute Frame Number Encoding : bit (16) > | 1 < Relative Frame Number Encoding : bit (13) > } ;
// Recorded under the dynamic or the fixed allocation's TBF_ST, with that one's field numbers.
constexpr auto& kTbfStartingTime = Either<
    Zero<FieldUnder<RRD_PTR_DA_TBF_ST, RRD_PTR_DA_TBF_ST_Absolute_FN, RRD_PTR_FA_TBF_ST,
                    RRD_PTR_FA_TBF_ST_Absolute_FN, Bits<16>>>,
    One<FieldUnder<RRD_PTR_DA_TBF_ST, RRD_PTR_DA_TBF_ST_Relative_FN, RRD_PTR_FA_TBF_ST,
                   RRD_PTR_FA_TBF_ST_Relative_FN, Bits<13>>>>;
// Same shape as kTbfStartingTime but without field numbers, so the bits are consumed and not
// recorded one by one. It takes 1 + 16 = 17 bits for an absolute frame number and 1 + 13 = 14 for
// a relative one. Only the measurement mapping uses it, where the enclosing field is stored as one
// value.
constexpr auto& kStartingFrameNumberUnrecorded = Either<Zero<Bits<16>>, One<Bits<13>>>;

// < Dynamic Allocation struct > ::=                                             (44.060 12.7 ff.)
//   < EXTENDED_DYNAMIC_ALLOCATION : bit (1) >
//   { 0 | 1 < P0 : bit (4) > < PR_MODE : bit (1) > }
//   < USF_GRANULARITY : bit (1) >
//   { 0 | 1 < UPLINK_TFI_ASSIGNMENT : bit (5) > }      -- in a packet uplink assignment only
//   { 0 | 1 < RLC_DATA_BLOCKS_GRANTED : bit (8) > }
//   { 0 | 1 < TBF Starting Time : < Starting Frame Number Description IE > > }
//   { 1 < ALPHA : bit (4) > { 1 < USF_TN : bit (3) > < GAMMA_TN : bit (5) > | 0 } * 8
//   | 0 { 1 < USF_TN : bit (3) > | 0 } * 8 } ;
constexpr auto& kUsfOfTimeslot = Either<
    Seq<Field<RRD_PTR_DA_USF_p, kBit1>, Field<RRD_PTR_DA_USF, Bits<3>>>, Field<RRD_PTR_DA_USF_p, kBit0>>;
// USF_p is recorded in both alternatives, so each of the eight timeslots yields one, while USF and
// GAMMA are recorded only where it is 1. A timeslot takes 1 + 3 + 5 = 9 bits when present and 1
// bit when absent.
constexpr auto& kUsfAndGammaOfTimeslot = Either<
    Seq<Field<RRD_PTR_DA_USF_p, kBit1>, Field<RRD_PTR_DA_USF, Bits<3>>, Field<RRD_PTR_DA_GAMMA, Bits<5>>>,
    Field<RRD_PTR_DA_USF_p, kBit0>>;
// The uplink TFI and its presence bit exist only in an uplink assignment. In a reconfigure the
// When<IsPUlAss, 0> alternative matches without a field, so the next bit read is the presence bit
// of RLC_DATA_BLOCKS_GRANTED; without the guards that bit would be taken for the TFI's. The last
// choice ties ALPHA to the timeslot form: with ALPHA every present timeslot also carries a GAMMA,
// and without it none does.
constexpr auto& kDynamicAllocation = Seq<
    Field<RRD_PTR_DA_EXTENDED_DYNAMIC_ALLOC, Bits<1>>,
    Optional<Seq<Field<RRD_PTR_DA_P0, Bits<4>>, Field<RRD_PTR_DA_PR_MODE, Bits<1>>>>,
    Field<RRD_PTR_DA_USF_GRANULARITY, Bits<1>>,
    Either<Seq<When<IsPUlAss, 1>, Optional<Field<RRD_PTR_DA_UL_TFI_ASSIGN, Bits<5>>>>, When<IsPUlAss, 0>>,
    Optional<Field<RRD_PTR_DA_RLC_DATA_BLOCKS_GRANTED, Bits<8>>>,
    Optional<Field<RRD_PTR_DA_TBF_ST, kTbfStartingTime>>,
    Either<One<Field<RRD_PTR_DA_ALPHA, Bits<4>>, Times<kUsfAndGammaOfTimeslot, 8>>,
           Zero<Times<kUsfOfTimeslot, 8>>>>;

// < Fixed Allocation struct > ::=
//   -- in a packet timeslot reconfigure:
//   { 1 < Power Control Parameters > | 0 < UPLINK_TIMESLOT_ALLOCATION : bit (8) > }
//   < FINAL_ALLOCATION : bit (1) > < DOWNLINK_CONTROL_TIMESLOT : bit (3) >
//   { 0 | 1 < P0 : bit (4) > < BTS_PWR_CTRL_MODE : bit (1) > < PR_MODE : bit (1) > }
//   { 0 | 1 < Measurement Mapping : < Starting Frame Number Description IE > bit (5) bit (8) > }
//   -- in a packet uplink assignment:
//   | { 0 | 1 < UPLINK_TFI_ASSIGNMENT : bit (5) > } < FINAL_ALLOCATION : bit (1) >
//     < DOWNLINK_CONTROL_TIMESLOT : bit (3) > { 0 | 1 < P0 > < BTS_PWR_CTRL_MODE > < PR_MODE > }
//     { 1 < Power Control Parameters > | 0 < UPLINK_TIMESLOT_ALLOCATION : bit (8) > } bit (1)
//   < TBF Starting Time : < Starting Frame Number Description IE > >
//   { 0 { 0 < BLOCKS_OR_BLOCK_PERIODS : bit (1) > < ALLOCATION_BITMAP_LENGTH : bit (7) >
//           < ALLOCATION_BITMAP : bit (val(ALLOCATION_BITMAP_LENGTH)) >
//       | 1 < ALLOCATION_BITMAP : bit ** > }
//   | 1 bit ** } ;                                      -- message escape
constexpr auto& kPowerOrTimeslots = Either<
    One<Field<RRD_PTR_FA_Pwr_Ctrl_Param, PowerControlParameters<kFixedPcpIds>>>,
    Zero<Field<RRD_PTR_FA_UL_TS_ALLOC, Bits<8>>>>;
// One presence bit governs all three fields, so their Present flags are set together or not at
// all. The element takes 1 bit when absent and 1 + 4 + 1 + 1 = 7 when present.
constexpr auto& kFixedP0 = Optional<Seq<
    Field<RRD_PTR_FA_P0, Bits<4>>, Field<RRD_PTR_FA_BTS_PWR_CTRL_MODE, Bits<1>>, Field<RRD_PTR_FA_PR_MODE, Bits<1>>>>;
// Both fields are mandatory in either layout, which is why their rows in kOwnBindings store a
// value and no flag.
constexpr auto& kFinalAndControlSlot =
    Seq<Field<RRD_PTR_FA_FINAL_ALLOC, Bits<1>>, Field<RRD_PTR_FA_DL_CTRL_TS, Bits<3>>>;
// The guard stands first, so this layout is ruled out before any of its fields is tried. The power
// or timeslot choice comes before the final allocation bit here, but after P0 in
// kFixedInAssignment. The measurement mapping is one field over all its parts: with an absolute
// frame number that is 17 + 5 + 8 = 30 bits, the width given in its StoreValue row.
constexpr auto& kFixedInReconfigure = Seq<
    When<IsPUlAss, 0>, kPowerOrTimeslots, kFinalAndControlSlot, kFixedP0,
    Optional<Field<RRD_PTR_FA_Meas_Mapping, Seq<kStartingFrameNumberUnrecorded, Bits<5>, Bits<8>>>>>;
// Only this layout has an uplink TFI inside the fixed allocation; a reconfigure carries its own at
// message level, in kContent. The single bit at the end is consumed without being recorded, and it
// must stay, as the starting time would otherwise be read one bit early.
constexpr auto& kFixedInAssignment = Seq<
    When<IsPUlAss, 1>, Optional<Field<RRD_PTR_FA_UL_TFI_ASSIGN, Bits<5>>>, kFinalAndControlSlot, kFixedP0,
    kPowerOrTimeslots, Bits<1>>;
// CapturedField records the length and also keeps it under RRD_TAG_ALLOC_BITMAP_LEN, where
// CountedBits picks it up, so the length has to come before the bitmap. The 0 means nothing is
// added: a length of 0001100 is followed by exactly 12 bits, and a length of 0 by none. The other
// form has no length and takes every remaining bit, leaving none for the release 99 tail. It has
// its own field number, though both forms are stored in FA::AllocBitmap.
constexpr auto& kAllocationBitmap = Either<
    Zero<Field<RRD_PTR_FA_BlocksOrBlockPeriods, Bits<1>>,
         CapturedField<RRD_PTR_FA_AllocBitmapLen, 7, RRD_TAG_ALLOC_BITMAP_LEN>,
         Field<RRD_PTR_FA_AllocBitmap, CountedBits<RRD_TAG_ALLOC_BITMAP_LEN, 0>>>,
    One<Field<RRD_PTR_FA_AllocBitmapToEnd, kRest>>>;
// IsPUlAss lets at most one of the two layouts match. The starting time is mandatory here, unlike
// in the dynamic allocation, so RRD_PTR_FA_TBF_ST has no flag row; it still has to enclose
// kTbfStartingTime, because FieldUnder chooses the fixed allocation's field numbers by it. The
// message escape field encloses its selector, so it covers the leading 1 as well as the rest of
// the message.
constexpr auto& kFixedAllocation = Seq<
    Either<kFixedInReconfigure, kFixedInAssignment>,
    Field<RRD_PTR_FA_TBF_ST, kTbfStartingTime>,
    Either<Zero<kAllocationBitmap>, Field<RRD_PTR_FA_Message_escape, One<kRest>>>>;

// < Frequency Parameters IE > ::= < TSC : bit (3) >                              (44.060 12.8)
//   { 10 < MAIO : bit (6) > < GPRS Mobile Allocation IE >
//   | 01 < MAIO : bit (6) > < MA_NUMBER : bit (4) >
//        { 0 | 1 < CHANGE_MARK_1 : bit (2) > { 0 | 1 < CHANGE_MARK_2 : bit (2) > } }
//   | 11 < MAIO : bit (6) > < HSN : bit (6) > < Length of MA Frequency List contents : bit (4) >
//        < MA Frequency List contents : octet (val(Length of MA Frequency List contents) + 3) >
//   | 00 < ARFCN : bit (10) > } ;
// < GPRS Mobile Allocation IE > ::= < HSN : bit (6) >                           (44.060 12.10a)
//   { 1 < RFL_NUMBER : bit (4) > { 1 < RFL_NUMBER : bit (4) > } ** 0 | 0 }
//   { 1 { 1 < ARFCN_INDEX : bit (6) > { 1 < ARFCN_INDEX : bit (6) > } ** 0 | 0 }
//   | 0 < MA_LENGTH : bit (6) > < MA_BITMAP : bit (val(MA_LENGTH) + 1) > } ;
constexpr auto& kRflNumber = Field<RRD_PTR_FP_D1_GPRS_MA_RflNb, Bits<4>>;
// Recorded once for each index in the list, which is why its row uses StoreElement, not
// StoreValue.
constexpr auto& kArfcnIndex = Field<RRD_PTR_FP_D1_GPRS_MA_ArfcnIdx, Bits<6>>;
// In both lists a 1 stands before each entry and a 0 ends the list. The first 1 is also the one
// that says the list is there: 1 0011 1 0101 0 gives the RFL numbers 3 and 5. The second choice
// reads 11 as an ARFCN index list, 10 as neither list nor bitmap, and 0 as a length with a bitmap.
// The bitmap is one bit longer than the length says, so 0 means 1 bit and 63 means 64 bits; MaLen
// keeps the value as sent.
constexpr auto& kGprsMobileAllocation = Seq<
    Field<RRD_PTR_FP_D1_GPRS_MA_Hsn, Bits<6>>,
    Either<One<Field<RRD_PTR_FP_D1_GPRS_MA_RflNbList, Seq<kRflNumber, Many<One<kRflNumber>>, kBit0>>>, kBit0>,
    Either<One<Either<One<Field<RRD_PTR_FP_D1_GPRS_MA_ArfcnIdxList, Seq<kArfcnIndex, Many<One<kArfcnIndex>>, kBit0>>>,
                      kBit0>>,
           Zero<CapturedField<RRD_PTR_FP_D1_GPRS_MA_MaLen, 6, RRD_TAG_MA_LEN>,
                Field<RRD_PTR_FP_D1_GPRS_MA_MaBitMap, CountedBits<RRD_TAG_MA_LEN, 1>>>>>;
// The shortest form is 15 bits: MAIO and HSN with 6 each, a 0 for no RFL list, and 10 for neither
// indices nor bitmap.
constexpr auto& kDirect1 = Seq<Field<RRD_PTR_FP_D1_MAIO, Bits<6>>, kGprsMobileAllocation>;
// The second change mark is nested in the first, so it can never appear alone. The element is 10 +
// 1 = 11 bits without marks, 14 with the first and 16 with both.
constexpr auto& kIndirect = Seq<
    Field<RRD_PTR_FP_IE_MAIO, Bits<6>>, Field<RRD_PTR_FP_IE_MA_NB, Bits<4>>,
    Optional<Seq<Field<RRD_PTR_FP_IE_CHANGE_MARK_1, Bits<2>>, Optional<Field<RRD_PTR_FP_IE_CHANGE_MARK_2, Bits<2>>>>>>;
// The captured length counts octets beyond the first three: 0 means 3 octets and 15 means 18, or
// 144 bits. Len_MA_Freq_List receives the value as sent, so code that walks the list has to add
// the 3 itself. The octets have no field numbers of their own; the list is recorded as one field
// and stored by StoreFrequencyList.
constexpr auto& kDirect2 = Seq<
    Field<RRD_PTR_FP_D2_MAIO, Bits<6>>, Field<RRD_PTR_FP_D2_HSN, Bits<6>>,
    CapturedField<RRD_PTR_FP_D2_Len_MA_Freq_List, 4, RRD_TAG_LEN_MA_FREQ_LIST>,
    Field<RRD_PTR_FP_D2_MA_Freq_List, CountedTimes<Bits<8>, RRD_TAG_LEN_MA_FREQ_LIST, 3>>>;
// The selector is two bits, the first tested by One or Zero and the second by kBit0 or kBit1
// inside. Both 10 and 11 start with 1, so an alternative may fail only at its second bit, and the
// next one must start again from the first. Each pair of bits fits exactly one alternative. For
// example, 101 00 0000111110 gives TSC 5 and ARFCN 62.
constexpr auto& kFrequencyParameters = Seq<
    Field<RRD_PTR_FP_TSC, Bits<3>>,
    Either<One<kBit0, Field<RRD_PTR_FP_Dir_enc_1, kDirect1>>,
    Either<Zero<kBit1, Field<RRD_PTR_FP_Indir_enc, kIndirect>>,
    Either<One<kBit1, Field<RRD_PTR_FP_Dir_enc_2, kDirect2>>,
           Zero<kBit0, Field<RRD_PTR_FP_ARFCN, Bits<10>>>>>>>;

// < Packet Timeslot Reconfigure message content > ::= ... < GLOBAL_TFI >       (44.060 11.2.31)
//   { 0 < CHANNEL_CODING_COMMAND : bit (2) >
//       < Global Packet Timing Advance : < Global Packet Timing Advance IE > >
//       < DOWNLINK_RLC_MODE : bit (1) > < CONTROL_ACK : bit (1) >
//       { 0 | 1 < DOWNLINK_TFI_ASSIGNMENT : bit (5) > } { 0 | 1 < UPLINK_TFI_ASSIGNMENT : bit (5) > }
//       < DOWNLINK_TIMESLOT_ALLOCATION : bit (8) >
//       { 0 | 1 < Frequency Parameters : < Frequency Parameters IE > > }
//       { 0 < Dynamic Allocation struct > | 1 < Fixed Allocation struct > }
//       { 1 { 0 | 1 < PACKET_EXTENDED_TIMING_ADVANCE : bit (2) > } bit ** | null | 0 bit ** }
//   | 1 bit ** } ;                                      -- message escape: nothing recorded
constexpr auto& kContent = Seq<
    Field<RRD_PTR_CHANNEL_CODING_COMMAND, Bits<2>>,
    Field<RRD_PTR_GPTiming_Advance, GlobalPacketTimingAdvance<kGptaIds>>,
    Field<RRD_PTR_DL_RLC_MODE, Bits<1>>,
    Field<RRD_PTR_CONTROL_ACK, Bits<1>>,
    Optional<Field<RRD_PTR_DL_TFI_ASSIGN, Bits<5>>>,
    Optional<Field<RRD_PTR_UL_TFI_ASSIGN, Bits<5>>>,
    Field<RRD_PTR_DL_TS_ALLOC, Bits<8>>,
    Optional<Field<RRD_PTR_Freq_Param, kFrequencyParameters>>,
    Either<One<Field<RRD_PTR_Fixed_Alloc, kFixedAllocation>>, Zero<Field<RRD_PTR_Dynamic_Alloc, kDynamicAllocation>>>,
    Release99Tail<RRD_PTR_PExtended_Timing_Advance>>;
// The message escape still matches the grammar: kRest consumes what follows without a field
// number, so no row of kBindings applies and no Present flag is set by such a message.
constexpr auto& kTimeslotReconfigure = Either<Zero<kContent>, One<kRest>>;

// ---- Where each field goes ------------------------------------------------------------

constexpr Binding kOwnBindings[] = {
    {RRD_PTR_CHANNEL_CODING_COMMAND, StoreValue<2, &M::CHANNEL_CODING_COMMAND>},
    {RRD_PTR_CHANNEL_CODING_COMMAND, StoreFlag<&M::CHANNEL_CODING_COMMAND_Present>},
    {RRD_PTR_DL_RLC_MODE, StoreValue<1, &M::DL_RLC_MODE>},
    {RRD_PTR_DL_RLC_MODE, StoreFlag<&M::DL_RLC_MODE_Present>},
    {RRD_PTR_CONTROL_ACK, StoreValue<1, &M::CONTROL_ACK>},
    {RRD_PTR_CONTROL_ACK, StoreFlag<&M::CONTROL_ACK_Present>},
    {RRD_PTR_DL_TFI_ASSIGN, StoreValue<5, &M::DL_TFI_ASSIGN>},
    {RRD_PTR_DL_TFI_ASSIGN, StoreFlag<&M::DL_TFI_ASSIGN_Present>},
    {RRD_PTR_UL_TFI_ASSIGN, StoreValue<5, &M::UL_TFI_ASSIGN>},
    {RRD_PTR_UL_TFI_ASSIGN, StoreFlag<&M::UL_TFI_ASSIGN_Present>},
    {RRD_PTR_DL_TS_ALLOC, StoreValue<8, &M::DL_TS_ALLOC>},
    {RRD_PTR_DL_TS_ALLOC, StoreFlag<&M::DL_TS_ALLOC_Present>},
    {RRD_PTR_PExtended_Timing_Advance, StoreValue<2, &M::PExtended_Timing_Advance>},
    {RRD_PTR_PExtended_Timing_Advance, StoreFlag<&M::PExtended_Timing_Advance_Present>},
    {RRD_PTR_GPTiming_Advance, StoreFlag<&M::GPTiming_Advance_Present>},
    {RRD_PTR_Freq_Param, StoreFlag<&M::Freq_Param_Present>},
    {RRD_PTR_Fixed_Alloc, StoreFlag<&M::Fixed_Alloc_Present>},
    {RRD_PTR_Dynamic_Alloc, StoreFlag<&M::Dynamic_Alloc_Present>},
    // TBF starting times, under either allocation.
    {RRD_PTR_DA_TBF_ST, StoreFlag<&M::Dynamic_Alloc, &DA::TBF_ST_Present>},
    {RRD_PTR_DA_TBF_ST_Absolute_FN, csn1::StoreStartingTime<&M::Dynamic_Alloc, &DA::TBF_ST, &ST::Absolute_FN>},
    {RRD_PTR_DA_TBF_ST_Absolute_FN, StoreFlag<&M::Dynamic_Alloc, &DA::TBF_ST, &ST::Absolute_FN_Present>},
    {RRD_PTR_DA_TBF_ST_Relative_FN, StoreValue<13, &M::Dynamic_Alloc, &DA::TBF_ST, &ST::Relative_FN>},
    {RRD_PTR_DA_TBF_ST_Relative_FN, StoreFlag<&M::Dynamic_Alloc, &DA::TBF_ST, &ST::Relative_FN_Present>},
    {RRD_PTR_FA_TBF_ST_Absolute_FN, csn1::StoreStartingTime<&M::Fixed_Alloc, &FA::TBF_ST, &ST::Absolute_FN>},
    {RRD_PTR_FA_TBF_ST_Absolute_FN, StoreFlag<&M::Fixed_Alloc, &FA::TBF_ST, &ST::Absolute_FN_Present>},
    {RRD_PTR_FA_TBF_ST_Relative_FN, StoreValue<13, &M::Fixed_Alloc, &FA::TBF_ST, &ST::Relative_FN>},
    {RRD_PTR_FA_TBF_ST_Relative_FN, StoreFlag<&M::Fixed_Alloc, &FA::TBF_ST, &ST::Relative_FN_Present>},
    {RRD_PTR_DA_EXTENDED_DYNAMIC_ALLOC, StoreValue<1, &M::Dynamic_Alloc, &DA::EXTENDED_DYNAMIC_ALLOC>},
    {RRD_PTR_DA_P0, StoreValue<4, &M::Dynamic_Alloc, &DA::P0>},
    {RRD_PTR_DA_P0, StoreFlag<&M::Dynamic_Alloc, &DA::P0_Present>},
    {RRD_PTR_DA_PR_MODE, StoreValue<1, &M::Dynamic_Alloc, &DA::PR_MODE>},
    {RRD_PTR_DA_PR_MODE, StoreFlag<&M::Dynamic_Alloc, &DA::PR_MODE_Present>},
    {RRD_PTR_DA_USF_GRANULARITY, StoreValue<1, &M::Dynamic_Alloc, &DA::USF_GRANULARITY>},
    {RRD_PTR_DA_UL_TFI_ASSIGN, StoreValue<5, &M::Dynamic_Alloc, &DA::UL_TFI_ASSIGN>},
    {RRD_PTR_DA_UL_TFI_ASSIGN, StoreFlag<&M::Dynamic_Alloc, &DA::UL_TFI_ASSIGN_Present>},
    {RRD_PTR_DA_RLC_DATA_BLOCKS_GRANTED, StoreValue<8, &M::Dynamic_Alloc, &DA::RLC_DATA_BLOCKS_GRANTED>},
    {RRD_PTR_DA_RLC_DATA_BLOCKS_GRANTED, StoreFlag<&M::Dynamic_Alloc, &DA::RLC_DATA_BLOCKS_GRANTED_Present>},
    {RRD_PTR_DA_ALPHA, StoreValue<4, &M::Dynamic_Alloc, &DA::ALPHA>},
    {RRD_PTR_DA_ALPHA, StoreFlag<&M::Dynamic_Alloc, &DA::ALPHA_Present>},
    {RRD_PTR_DA_USF_p, StoreElement<1, &M::Dynamic_Alloc, &DA::USF_p>},
    {RRD_PTR_DA_USF, StoreElement<3, &M::Dynamic_Alloc, &DA::USF>},
    {RRD_PTR_DA_GAMMA, StoreElement<5, &M::Dynamic_Alloc, &DA::GAMMA>},
    {RRD_PTR_FA_Meas_Mapping, StoreValue<30, &M::Fixed_Alloc, &FA::Meas_Mapping>},
    {RRD_PTR_FA_Meas_Mapping, StoreFlag<&M::Fixed_Alloc, &FA::Meas_Mapping_Present>},
    {RRD_PTR_FA_UL_TFI_ASSIGN, StoreValue<5, &M::Fixed_Alloc, &FA::UL_TFI_ASSIGN>},
    {RRD_PTR_FA_UL_TFI_ASSIGN, StoreFlag<&M::Fixed_Alloc, &FA::UL_TFI_ASSIGN_Present>},
    {RRD_PTR_FA_UL_TS_ALLOC, StoreValue<8, &M::Fixed_Alloc, &FA::UL_TS_ALLOC>},
    {RRD_PTR_FA_UL_TS_ALLOC, StoreFlag<&M::Fixed_Alloc, &FA::UL_TS_ALLOC_Present>},
    {RRD_PTR_FA_Pwr_Ctrl_Param, StoreFlag<&M::Fixed_Alloc, &FA::Pwr_Ctrl_Param_Present>},
    {RRD_PTR_FA_FINAL_ALLOC, StoreValue<1, &M::Fixed_Alloc, &FA::FINAL_ALLOC>},
    {RRD_PTR_FA_DL_CTRL_TS, StoreValue<3, &M::Fixed_Alloc, &FA::DL_CTRL_TS>},
    {RRD_PTR_FA_P0, StoreValue<4, &M::Fixed_Alloc, &FA::P0>},
    {RRD_PTR_FA_P0, StoreFlag<&M::Fixed_Alloc, &FA::P0_Present>},
    {RRD_PTR_FA_BTS_PWR_CTRL_MODE, StoreValue<1, &M::Fixed_Alloc, &FA::BTS_PWR_CTRL_MODE>},
    {RRD_PTR_FA_BTS_PWR_CTRL_MODE, StoreFlag<&M::Fixed_Alloc, &FA::BTS_PWR_CTRL_MODE_Present>},
    {RRD_PTR_FA_PR_MODE, StoreValue<1, &M::Fixed_Alloc, &FA::PR_MODE>},
    {RRD_PTR_FA_PR_MODE, StoreFlag<&M::Fixed_Alloc, &FA::PR_MODE_Present>},
    {RRD_PTR_FA_BlocksOrBlockPeriods, StoreValue<1, &M::Fixed_Alloc, &FA::BlocksOrBlockPeriods>},
    {RRD_PTR_FA_BlocksOrBlockPeriods, StoreFlag<&M::Fixed_Alloc, &FA::BlocksOrBlockPeriods_Present>},
    {RRD_PTR_FA_AllocBitmapLen, StoreValue<7, &M::Fixed_Alloc, &FA::AllocBitmapLen>},
    {RRD_PTR_FA_AllocBitmapLen, StoreFlag<&M::Fixed_Alloc, &FA::AllocBitmapLen_Present>},
    {RRD_PTR_FA_AllocBitmap, StoreBitString<false, &M::Fixed_Alloc, &FA::AllocBitmap>},
    {RRD_PTR_FA_AllocBitmap, StoreFlag<&M::Fixed_Alloc, &FA::AllocBitmap_Present>},
    {RRD_PTR_FA_AllocBitmapToEnd, StoreBitString<true, &M::Fixed_Alloc, &FA::AllocBitmap>},
    {RRD_PTR_FA_AllocBitmapToEnd, StoreFlag<&M::Fixed_Alloc, &FA::AllocBitmap_Present>},
    {RRD_PTR_FA_Message_escape, StoreBitString<true, &M::Fixed_Alloc, &FA::Message_escape>},
    {RRD_PTR_FA_Message_escape, StoreFlag<&M::Fixed_Alloc, &FA::Message_escape_Present>},
    {RRD_PTR_FP_TSC, StoreValue<3, &M::Freq_Param, &FP::TSC>},
    {RRD_PTR_FP_ARFCN, StoreValue<10, &M::Freq_Param, &FP::ARFCN>},
    {RRD_PTR_FP_ARFCN, StoreFlag<&M::Freq_Param, &FP::ARFCN_Present>},
    {RRD_PTR_FP_Dir_enc_1, StoreFlag<&M::Freq_Param, &FP::Dir_enc_1_Present>},
    {RRD_PTR_FP_Dir_enc_2, StoreFlag<&M::Freq_Param, &FP::Dir_enc_2_Present>},
    {RRD_PTR_FP_Indir_enc, StoreFlag<&M::Freq_Param, &FP::Indir_enc_Present>},
    {RRD_PTR_FP_D1_MAIO, StoreValue<6, &M::Freq_Param, &FP::Dir_enc_1, &D1::MAIO>},
    {RRD_PTR_FP_D1_GPRS_MA_Hsn, StoreValue<6, &M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::Hsn>},
    {RRD_PTR_FP_D1_GPRS_MA_RflNbList, StoreFlag<&M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::RflNbList_Present>},
    {RRD_PTR_FP_D1_GPRS_MA_RflNb,
     StoreElement<4, &M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::RflNbList,
                  &c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList::RflNb>},
    {RRD_PTR_FP_D1_GPRS_MA_ArfcnIdxList,
     StoreFlag<&M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::ArfcnIdxList_Present>},
    {RRD_PTR_FP_D1_GPRS_MA_ArfcnIdx,
     StoreElement<6, &M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::ArfcnIdxList,
                  &c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList::ArfcnIdx>},
    {RRD_PTR_FP_D1_GPRS_MA_MaLen, StoreValue<6, &M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::MaLen>},
    {RRD_PTR_FP_D1_GPRS_MA_MaLen, StoreFlag<&M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::MaLen_Present>},
    {RRD_PTR_FP_D1_GPRS_MA_MaBitMap,
     StoreBitString<false, &M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::MaBitMap>},
    {RRD_PTR_FP_D1_GPRS_MA_MaBitMap, StoreFlag<&M::Freq_Param, &FP::Dir_enc_1, &D1::GPRS_MA, &MA::MaBitMap_Present>},
    {RRD_PTR_FP_D2_MAIO, StoreValue<6, &M::Freq_Param, &FP::Dir_enc_2, &D2::MAIO>},
    {RRD_PTR_FP_D2_HSN, StoreValue<6, &M::Freq_Param, &FP::Dir_enc_2, &D2::HSN>},
    {RRD_PTR_FP_D2_Len_MA_Freq_List, StoreValue<4, &M::Freq_Param, &FP::Dir_enc_2, &D2::Len_MA_Freq_List>},
    {RRD_PTR_FP_D2_MA_Freq_List, csn1::StoreFrequencyList<&M::Freq_Param, &FP::Dir_enc_2, &D2::MA_Freq_List>},
    {RRD_PTR_FP_IE_MAIO, StoreValue<6, &M::Freq_Param, &FP::Indir_enc, &IE::MAIO>},
    {RRD_PTR_FP_IE_MA_NB, StoreValue<4, &M::Freq_Param, &FP::Indir_enc, &IE::MA_NB>},
    {RRD_PTR_FP_IE_CHANGE_MARK_1, StoreValue<2, &M::Freq_Param, &FP::Indir_enc, &IE::CHANGE_MARK_1>},
    {RRD_PTR_FP_IE_CHANGE_MARK_1, StoreFlag<&M::Freq_Param, &FP::Indir_enc, &IE::CHANGE_MARK_1_Present>},
    {RRD_PTR_FP_IE_CHANGE_MARK_2, StoreValue<2, &M::Freq_Param, &FP::Indir_enc, &IE::CHANGE_MARK_2>},
    {RRD_PTR_FP_IE_CHANGE_MARK_2, StoreFlag<&M::Freq_Param, &FP::Indir_enc, &IE::CHANGE_MARK_2_Present>},
};

// The rows for timing advance and fixed allocation power control come from shared helpers, given
// the same id sets as the grammar, and are joined to the ones above. A field recorded by the
// grammar but without a row in this table reaches no member. Optional fields need a flag row
// beside the value row, since a stored 0 looks the same as an absent field.
constexpr auto kBindings = Join(std::to_array(kOwnBindings), GptaBindings<kGptaIds, &M::GPTiming_Advance>(),
                                PcpBindings<kFixedPcpIds, &M::Fixed_Alloc, &FA::Pwr_Ctrl_Param>());
// Ties the grammar to its table. kTimeslotReconfigure is a reference, so taking its address gives
// the grammar object itself.
constexpr csn1::Structure kStructure{&kTimeslotReconfigure, kBindings, "PTimeslot_Reconfigure_Msg"};

}  // namespace

// The grammar starts at the message escape bit, so BitOffset has to lie just past GLOBAL_TFI.
// IsPUlAss is an input too, although it is not a parameter: it must be 0 when a timeslot
// reconfigure is decoded.
extern "C" long DECODE_c_PTimeslot_Reconfigure_Msg(const UINT8* Buffer, long BitOffset,
                                                   c_PTimeslot_Reconfigure_Msg* Destin, long Length)
{
    return csn1::DecodeStructure(kStructure, Buffer, BitOffset, Destin, Length);
}

// The three dynamic allocation arrays share the type c_PerTimeslot8 but keep one exported function
// each. sp is dereferenced at once, so it must not be null.
extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_GAMMA(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_USF_p(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

// The fixed allocation's arrays are filled through PcpBindings, not through rows of kOwnBindings,
// yet they have the same type as the dynamic ones.
extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Fixed_Alloc_Pwr_Ctrl_Param_GAMMA_p(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

// The list arrays have types of their own, since their number of entries is set by the message and
// not by the eight timeslots.
extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx(
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_ArfcnIdxList_ArfcnIdx* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb(
    c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA_RflNbList_RflNb* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}
