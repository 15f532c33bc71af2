// CSN.1 structures that more than one RLC/MAC message carries, with their field numbers
// and stores given by the carrying record.
#pragma once

#include "cod_rrd_csn.h"
#include "csn1_dsl.h"
#include "csn1_extract.h"

#include <array>

namespace rrd {

using namespace csn1::dsl;
using csn1::Binding;
using csn1::StoreElement;
using csn1::StoreFlag;
using csn1::StoreValue;

using cod::Join;

// < Global Packet Timing Advance IE > ::=                                      (44.060 12.12a)
//   { 0 | 1 < TIMING_ADVANCE_VALUE : bit (6) > }
//   { 0 | 1 < UPLINK_TIMING_ADVANCE_INDEX : bit (4) > < UPLINK_TIMING_ADVANCE_TIMESLOT_NUMBER : bit (3) > }
//   { 0 | 1 < DOWNLINK_TIMING_ADVANCE_INDEX : bit (4) > < DOWNLINK_TIMING_ADVANCE_TIMESLOT_NUMBER : bit (3) > } ;
struct GptaIds {
    INT32 TA_VALUE, UL_TA_INDEX, UL_TA_TS_NB, DL_TA_INDEX, DL_TA_TS_NB;
};
template <GptaIds Id>
inline constexpr auto& GlobalPacketTimingAdvance = Seq<
    Optional<Field<Id.TA_VALUE, Bits<6>>>,
    Optional<Seq<Field<Id.UL_TA_INDEX, Bits<4>>, Field<Id.UL_TA_TS_NB, Bits<3>>>>,
    Optional<Seq<Field<Id.DL_TA_INDEX, Bits<4>>, Field<Id.DL_TA_TS_NB, Bits<3>>>>>;

template <GptaIds Id, auto... At>
constexpr std::array<Binding, 10> GptaBindings()
{
    using G = c_PPwrCtrl_TA_Msg_GPTiming_Advance;
    return {{
        {Id.TA_VALUE, StoreValue<6, At..., &G::TA_VALUE>},
        {Id.TA_VALUE, StoreFlag<At..., &G::TA_VALUE_Present>},
        {Id.UL_TA_INDEX, StoreValue<4, At..., &G::UL_TA_INDEX>},
        {Id.UL_TA_INDEX, StoreFlag<At..., &G::UL_TA_INDEX_Present>},
        {Id.UL_TA_TS_NB, StoreValue<3, At..., &G::UL_TA_TS_NB>},
        {Id.UL_TA_TS_NB, StoreFlag<At..., &G::UL_TA_TS_NB_Present>},
        {Id.DL_TA_INDEX, StoreValue<4, At..., &G::DL_TA_INDEX>},
        {Id.DL_TA_INDEX, StoreFlag<At..., &G::DL_TA_INDEX_Present>},
        {Id.DL_TA_TS_NB, StoreValue<3, At..., &G::DL_TA_TS_NB>},
        {Id.DL_TA_TS_NB, StoreFlag<At..., &G::DL_TA_TS_NB_Present>},
    }};
}

// < Power Control Parameters IE > ::= < ALPHA : bit (4) >                        (44.060 12.13)
//   { 0 | 1 < GAMMA_TN0 : bit (5) > } ... { 0 | 1 < GAMMA_TN7 : bit (5) > } ;
// Each timeslot's flag is recorded (GAMMA_p, one per timeslot), each value present (GAMMA).
struct PcpIds {
    INT32 ALPHA, GAMMA, GAMMA_p;
};
template <PcpIds Id>
inline constexpr auto& GammaOfTimeslot =
    Either<Seq<Field<Id.GAMMA_p, kBit1>, Field<Id.GAMMA, Bits<5>>>, Field<Id.GAMMA_p, kBit0>>;
template <PcpIds Id>
inline constexpr auto& PowerControlParameters =
    Seq<Field<Id.ALPHA, Bits<4>>, Times<GammaOfTimeslot<Id>, 8>>;

template <PcpIds Id, auto... At>
constexpr std::array<Binding, 3> PcpBindings()
{
    using P = c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param;
    return {{
        {Id.ALPHA, StoreValue<4, At..., &P::ALPHA>},
        {Id.GAMMA, StoreElement<5, At..., &P::GAMMA>},
        {Id.GAMMA_p, StoreElement<1, At..., &P::GAMMA_p>},
    }};
}

// The release-99 tail of PACKET POWER CONTROL/TIMING ADVANCE and PACKET TIMESLOT RECONFIGURE:
//   { 1 { 0 | 1 < PACKET_EXTENDED_TIMING_ADVANCE : bit (2) > } bit ** | null | 0 bit ** } ;
template <INT32 PetaId>
inline constexpr auto& Release99Tail =
    Either<One<Optional<Field<PetaId, Bits<2>>>, kRest>, Either<kNothing, Zero<kRest>>>;

}  // namespace rrd
