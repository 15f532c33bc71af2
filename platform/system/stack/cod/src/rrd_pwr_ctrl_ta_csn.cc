// PACKET POWER CONTROL/TIMING ADVANCE.
#include "rrd_csn_fields.h"
#include "rrd_csn_shared.h"

namespace {

using namespace rrd;
using M = c_PPwrCtrl_TA_Msg;

// These field numbers go both to the grammar, through GlobalPacketTimingAdvance<kGptaIds>, and to
// the table, through GptaBindings<kGptaIds>, so a field is recorded and stored under the same
// number. The members are filled by position, so their order matters.
constexpr GptaIds kGptaIds{RRD_PPC_GPTA_TA_VALUE, RRD_PPC_GPTA_UL_TA_INDEX, RRD_PPC_GPTA_UL_TA_TS_NB,
                        RRD_PPC_GPTA_DL_TA_INDEX, RRD_PPC_GPTA_DL_TA_TS_NB};
constexpr PcpIds kPcpIds{RRD_PPC_PCP_ALPHA, RRD_PPC_PCP_GAMMA, RRD_PPC_PCP_GAMMA_p};

// < Global Power Control Parameters IE > ::=                                 (44.060 12.9a)
//   < ALPHA : bit (4) > < T_AVG_W : bit (5) > < T_AVG_T : bit (5) > < Pb : bit (4) >
//   < PC_MEAS_CHAN : bit (1) > < INT_MEAS_CHANNEL_LIST_AVAIL : bit (1) > < N_AVG_I : bit (4) > ;
constexpr auto& kGlobalPowerControlParameters = Seq<
    Field<RRD_PPC_GPCP_ALPHA, Bits<4>>, Field<RRD_PPC_GPCP_T_AVG_W, Bits<5>>,
    Field<RRD_PPC_GPCP_T_AVG_T, Bits<5>>, Field<RRD_PPC_GPCP_Pb, Bits<4>>,
    Field<RRD_PPC_GPCP_PC_MEAS_CHAN, Bits<1>>, Field<RRD_PPC_GPCP_INT_MEAS_CHANNEL_LIST_AVAIL, Bits<1>>,
    Field<RRD_PPC_GPCP_N_AVG_I, Bits<4>>>;

// The outer Field gives the whole element a number of its own, which kOwnBindings turns into
// GPTiming_Advance_Present. After the global power choice, a 0 is followed by this element and
// then kPcp, 10 by this one alone and 11 by kPcp alone.
constexpr auto& kGpta = Field<RRD_PPC_GPTiming_Advance, GlobalPacketTimingAdvance<kGptaIds>>;
constexpr auto& kPcp = Field<RRD_PPC_Pwr_Ctrl_Param, PowerControlParameters<kPcpIds>>;

// < Packet Power Control/Timing Advance message content > ::= ... < address >  (44.060 11.2.13)
//   0    -- a 1 (message escape) is not decoded
//   { 1 < Global Power Control Parameters > | 0 }
//   { 0 < Global Packet Timing Advance > < Power Control Parameters >
//   | 1 { 0 < Global Packet Timing Advance > | 1 < Power Control Parameters > } }
//   { 1 { 1 < PACKET_EXTENDED_TIMING_ADVANCE : bit (2) > | 0 } bit ** | null | 0 bit ** } ;
constexpr auto& kPpwrCtrlTa = Seq<
    kBit0,
    Either<One<Field<RRD_PPC_GPwr_Ctrl_Param, kGlobalPowerControlParameters>>, kBit0>,
    Either<Zero<kGpta, kPcp>, One<Either<Zero<kGpta>, One<kPcp>>>>,
    Release99Tail<RRD_PPC_Packet_Extended_Timing_Advance>>;

using P = c_PPwrCtrl_TA_Msg_GPwr_Ctrl_Param;
// A field number may have several rows: Packet_Extended_Timing_Advance has one for its value and
// one for its flag. The global power control fields have no flags of their own, as all of them are
// mandatory once GPwr_Ctrl_Param is there. The width in each StoreValue repeats the one in the
// grammar, and both have to change together.
constexpr Binding kOwnBindings[] = {
    {RRD_PPC_GPTiming_Advance, StoreFlag<&M::GPTiming_Advance_Present>},
    {RRD_PPC_Pwr_Ctrl_Param, StoreFlag<&M::Pwr_Ctrl_Param_Present>},
    {RRD_PPC_GPwr_Ctrl_Param, StoreFlag<&M::GPwr_Ctrl_Param_Present>},
    {RRD_PPC_Packet_Extended_Timing_Advance, StoreValue<2, &M::Packet_Extended_Timing_Advance>},
    {RRD_PPC_Packet_Extended_Timing_Advance, StoreFlag<&M::Packet_Extended_Timing_Advance_Present>},
    {RRD_PPC_GPCP_ALPHA, StoreValue<4, &M::GPwr_Ctrl_Param, &P::ALPHA>},
    {RRD_PPC_GPCP_T_AVG_W, StoreValue<5, &M::GPwr_Ctrl_Param, &P::T_AVG_W>},
    {RRD_PPC_GPCP_T_AVG_T, StoreValue<5, &M::GPwr_Ctrl_Param, &P::T_AVG_T>},
    {RRD_PPC_GPCP_Pb, StoreValue<4, &M::GPwr_Ctrl_Param, &P::Pb>},
    {RRD_PPC_GPCP_PC_MEAS_CHAN, StoreValue<1, &M::GPwr_Ctrl_Param, &P::PC_MEAS_CHAN>},
    {RRD_PPC_GPCP_INT_MEAS_CHANNEL_LIST_AVAIL,
     StoreValue<1, &M::GPwr_Ctrl_Param, &P::INT_MEAS_CHANNEL_LIST_AVAIL>},
    {RRD_PPC_GPCP_N_AVG_I, StoreValue<4, &M::GPwr_Ctrl_Param, &P::N_AVG_I>},
};
constexpr auto kBindings = Join(std::to_array(kOwnBindings), GptaBindings<kGptaIds, &M::GPTiming_Advance>(),
                                PcpBindings<kPcpIds, &M::Pwr_Ctrl_Param>());
constexpr csn1::Structure kStructure{&kPpwrCtrlTa, kBindings, "PPwrCtrl_TA_Msg"};

}  // namespace

// The grammar begins at the message escape bit, so BitOffset has to point just past the address. A
// 1 there does not match kBit0, and the message is not decoded.
extern "C" long DECODE_c_PPwrCtrl_TA_Msg(const UINT8* Buffer, long BitOffset, c_PPwrCtrl_TA_Msg* Destin,
                                         long Length)
{
    return csn1::DecodeStructure(kStructure, Buffer, BitOffset, Destin, Length);
}

// Forwards through a reference, so sp must not be null; n is handed on unchecked.
extern "C" void SETITEMS_c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

extern "C" void SETITEMS_c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param_GAMMA_p(c_PerTimeslot8* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}
