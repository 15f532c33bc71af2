// Our decoders against Debian's tshark on the same octets: captured messages (rows named
// for the project corpus) and the messages built from the 3GPP layouts in the other tests.
#include "cod_mm_csn.h"
#include "cod_sets.h"
#include "test_octets.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

std::string Join(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

struct PeerCase {
    const char* what;
    Gsmtap encap;
    const char* hex;  // what tshark reads
    std::function<Fields(const std::vector<UINT8>&)> ours;
};

const c_IMM_ASS& ImmAss(const std::vector<UINT8>& block, TCcch_Data& set)
{
    EXPECT_EQ(rrd_SetDecode_Ccch(block.data(), &set, BitsOf(block)), BitsOf(block));
    return set.Data.fld_c_IMM_ASS;
}

template <typename Member>
const Member& Dedicated(const std::vector<UINT8>& message, TDchD_Data& set, Member TDchD_Data::* = nullptr)
{
    EXPECT_GT(rrd_SetDecode_DchD(message.data(), &set, BitsOf(message)), 0);
    return *reinterpret_cast<const Member*>(&set.Data);
}

std::unique_ptr<TCcch_Data> g_ccch = std::make_unique<TCcch_Data>();
std::unique_ptr<TDchD_Data> g_dch = std::make_unique<TDchD_Data>();

const PeerCase kCases[] = {
    {"RRC-002 packet uplink immediate assignment", Gsmtap::Agch, "2d063f100fe36778096b0000c800300b2b2b2b2b2b2b2b",
     [](const auto& b) {
         const c_IMM_ASS& ia = ImmAss(b, *g_ccch);
         const auto& ul = ia.IARestOctets.Packet_Uplink_Ass;
         return Fields{{"gsm_a.rr.dedicated_mode_or_tbf", Join({ia.DediOrTbf.TBF})},
                       {"gsm_a.rr.timeslot", Join({ia.PChDesc.TN})},
                       {"gsm_a.rr.training_sequence", Join({ia.PChDesc.TSC})},
                       {"gsm_a.rr.single_channel_arfcn", Join({ia.PChDesc.ARFCN})},
                       {"gsm_a.rr.ra", Join({ia.ReqRef.RA})},
                       {"gsm_a.rr.T1prim", Join({ia.ReqRef.Time.T1})},
                       {"gsm_a.rr.T3", Join({ia.ReqRef.Time.T3})},
                       {"gsm_a.rr.timing_adv", Join({ia.TimAdv})},
                       {"gsm_a.rr.tfi_assignment", Join({ul.TFI_ASSIGNMENT})},
                       {"gsm_a.rr.usf", Join({ul.USF})},
                       {"gsm_a.rr.gprs_cs", Join({ul.CHANNEL_CODING_COMMAND})},
                       {"gsm_a.rr.tlli_block_cs", Join({ul.TLLI_BLOCK_CHANNEL_CODING})},
                       {"gsm_a.rr.gamma", Join({ul.GAMMA})}};
     }},
    {"RRC-004 packet downlink immediate assignment (DTAP row; we read it behind a pseudo length)", Gsmtap::Dtap,
     "063f300d236d7f03182300dffffffff81747080b5b2b2b",
     [](const auto& b) {
         std::vector<UINT8> block = {0x2D};
         block.insert(block.end(), b.begin(), b.end());
         const c_IMM_ASS& ia = ImmAss(block, *g_ccch);
         const auto& dl = ia.IARestOctets.Packet_Downlink_Ass;
         return Fields{{"gsm_a.rr.timeslot", Join({ia.PChDesc.TN})},
                       {"gsm_a.rr.single_channel_arfcn", Join({ia.PChDesc.ARFCN})},
                       {"gsm_a.rr.ra", Join({ia.ReqRef.RA})},
                       {"gsm_a.rr.timing_adv", Join({ia.TimAdv})},
                       {"gsm_a.rr.tlli", dl.TLLI == 0xFFFFFFFFu ? "0xffffffff" : "?"},
                       {"gsm_a.rr.alpha", Join({dl.ALPHA})},
                       {"gsm_a.rr.gamma", Join({dl.GAMMA})},
                       {"gsm_a.rr.polling", Join({dl.POLLING})},
                       {"gsm_a.rr.ta_valid", Join({dl.TA_VALID})},
                       {"gsm_a.rr.tbf.T3", Join({dl.TBF_STARTING_TIME.T3})},
                       {"gsm_a.rr.tbf.T2", Join({dl.TBF_STARTING_TIME.T2})}};
     }},
    {"built dedicated immediate assignment", Gsmtap::Agch, "41063f004ab0c9231a89050201237c10a72b2b2b2b2b2b",
     [](const auto& b) {
         const c_IMM_ASS& ia = ImmAss(b, *g_ccch);
         return Fields{{"gsm_a.rr.timeslot", Join({ia.ChDesc.TN})},
                       {"gsm_a.rr.training_sequence", Join({ia.ChDesc.TSC})},
                       {"gsm_a.rr.hopping_channel_maio", Join({ia.ChDesc.MAIO})},
                       {"gsm_a.rr.hsn", Join({ia.ChDesc.HSN})},
                       {"gsm_a.rr.T3", Join({ia.ReqRef.Time.T3, ia.ST.T3})},
                       {"gsm_a.rr.T2", Join({ia.ReqRef.Time.T2, ia.ST.T2})},
                       {"gsm_a.rr.timing_adv", Join({ia.TimAdv})}};
     }},
    {"built immediate assignment extended", Gsmtap::Agch, "2d06390020e03e111a890228e03f2210a70300d52b2b2b",
     [](const auto& b) {
         EXPECT_GT(rrd_SetDecode_Ccch(b.data(), g_ccch.get(), BitsOf(b)), 0);
         const c_IMM_ASS_EXT& x = g_ccch->Data.fld_c_IMM_ASS_EXT;
         return Fields{{"gsm_a.rr.single_channel_arfcn", Join({x.ChDesc1.ARFCN, x.ChDesc2.ARFCN})},
                       {"gsm_a.rr.ra", Join({x.ReqRef1.RA, x.ReqRef2.RA})},
                       {"gsm_a.rr.timing_adv", Join({x.TimAdv1, x.TimAdv2})}};
     }},
    {"built immediate assignment reject", Gsmtap::Agch, "2d063a00111a890a2210a714331a891e4410a7282b2b2b2b",
     [](const auto& b) {
         EXPECT_GT(rrd_SetDecode_Ccch(b.data(), g_ccch.get(), BitsOf(b)), 0);
         const c_IMM_ASS_REJ& r = g_ccch->Data.fld_c_IMM_ASS_REJ;
         return Fields{{"gsm_a.rr.ra", Join({r.ReqRef1.RA, r.ReqRef2.RA, r.ReqRef3.RA, r.ReqRef4.RA})},
                       {"gsm_a.rr.wait_indication", Join({r.WaitInd1, r.WaitInd2, r.WaitInd3, r.WaitInd4})}};
     }},
    {"RRC-010 paging request type 1 rest octets", Gsmtap::Pch, "31062100082926240000004032272b2b2b2b2b2b2b2b2b",
     [](const auto& b) {
         c_P1_Rest_Octets p1{};
         EXPECT_EQ(DECODE_c_P1_Rest_Octets(b.data(), 104, &p1, BitsOf(b) - 104), BitsOf(b) - 104);
         return Fields{{"gsm_a.rr.packet_page_indication_1", Join({p1.Pkt_Page_Ind_1_Present})},
                       {"gsm_a.rr.packet_page_indication_2", Join({p1.Pkt_Page_Ind_2_Present})}};
     }},
    {"RRD-001 channel release", Gsmtap::Dtap, "060d00",
     [](const auto& b) { return Fields{{"gsm_a.rr.RRcause", Join({Dedicated<c_CHN_REL>(b, *g_dch).RRCause})}}; }},
    {"built channel release with GPRS resumption", Gsmtap::Dtap, "060d00c1",
     [](const auto& b) {
         return Fields{{"gsm_a.rr.gprs_resumption_ack", Join({Dedicated<c_CHN_REL>(b, *g_dch).GPRSResumption & 1})}};
     }},
    {"RRD-003 ciphering mode command", Gsmtap::Dtap, "063501",
     [](const auto& b) {
         const auto& c = Dedicated<c_CIP_MOD_CMD>(b, *g_dch);
         return Fields{{"gsm_a.rr.SC", Join({c.CipModSetting.SC})},
                       {"gsm_a.rr.algorithm_identifier", Join({c.CipModSetting.AlgorithmId})},
                       {"gsm_a.rr.CR", Join({c.CipRsp})}};
     }},
    {"built ciphering mode command", Gsmtap::Dtap, "063513",
     [](const auto& b) {
         const auto& c = Dedicated<c_CIP_MOD_CMD>(b, *g_dch);
         return Fields{{"gsm_a.rr.algorithm_identifier", Join({c.CipModSetting.AlgorithmId})},
                       {"gsm_a.rr.CR", Join({c.CipRsp})}};
     }},
    {"built assignment command", Gsmtap::Dtap, "062e0b504505630172010f91",
     [](const auto& b) {
         const auto& a = Dedicated<c_ASS_CMD>(b, *g_dch);
         return Fields{{"gsm_a.rr.timeslot", Join({a.ChDescAT.TN})},
                       {"gsm_a.rr.training_sequence", Join({a.ChDescAT.TSC})},
                       {"gsm_a.rr.hopping_channel_maio", Join({a.ChDescAT.MAIO})},
                       {"gsm_a.rr.hsn", Join({a.ChDescAT.HSN})},
                       {"gsm_a.rr.pow_cmd_pow", Join({a.PowerCmd.PowerLevel})},
                       {"gsm_a.rr.channel_mode", Join({a.ChMode})},
                       {"gsm_a.rr.SC", Join({a.CipModeSetting.SC})}};
     }},
    {"built handover command", Gsmtap::Dtap, "062b9da30982a34227d37b01207d0a",
     [](const auto& b) {
         const auto& h = Dedicated<c_HOV_CMD>(b, *g_dch);
         return Fields{{"gsm_a.rr.ncc", Join({h.CellDesc.Bsic >> 3})},
                       {"gsm_a.rr.bcc", Join({h.CellDesc.Bsic & 7})},
                       {"gsm_a.rr.bcch_arfcn", Join({h.CellDesc.ArfcnH * 256 + h.CellDesc.ArfcnL})},
                       {"gsm_a.rr.single_channel_arfcn", Join({h.ChDescAT.ARFCN})},
                       {"gsm_a.rr.ho_ref_val", Join({h.HovRef})},
                       {"gsm_a.rr.pow_cmd_fpcepc", Join({h.PowerCmd.FPC})},
                       {"gsm_a.rr.pow_cmd_pow", Join({h.PowerCmd.PowerLevel})},
                       {"gsm_a.rr.sync_ind_si", Join({h.SynchInd.SI})}};
     }},
    {"built channel mode modify", Gsmtap::Dtap, "06100b504501030220a8",
     [](const auto& b) {
         const auto& m = Dedicated<c_CHN_MOD_MODIFY>(b, *g_dch);
         return Fields{{"gsm_a.rr.channel_mode", Join({m.ChMode})}, {"gsm_a.rr.hsn", Join({m.ChDesc.HSN})}};
     }},
    {"built physical information", Gsmtap::Dtap, "062d3f",
     [](const auto& b) { return Fields{{"gsm_a.rr.timing_adv", Join({Dedicated<c_PHY_INFO>(b, *g_dch).TimAdv})}}; }},
    {"built packet power control/timing advance", Gsmtap::Pacch, "401406d0c8b32aa75d11f8eb2b2b2b2b2b2b2b2b2b2b2b",
     [](const auto& b) {
         c_PPwrCtrl_TA_Msg m{};
         EXPECT_GT(DECODE_c_PPwrCtrl_TA_Msg(b.data(), 23, &m, BitsOf(b) - 23), 0);
         return Fields{{"gsm_rlcmac.dl.alpha", Join({m.GPwr_Ctrl_Param.ALPHA, m.Pwr_Ctrl_Param.ALPHA})},
                       {"gsm_rlcmac.dl.t_avg_w", Join({m.GPwr_Ctrl_Param.T_AVG_W})},
                       {"gsm_rlcmac.dl.t_avg_t", Join({m.GPwr_Ctrl_Param.T_AVG_T})},
                       {"gsm_rlcmac.dl.pb", Join({m.GPwr_Ctrl_Param.Pb})},
                       {"gsm_rlcmac.dl.n_avg_i", Join({m.GPwr_Ctrl_Param.N_AVG_I})},
                       {"gsm_rlcmac.dl.timing_advance_value", Join({m.GPTiming_Advance.TA_VALUE})},
                       {"gsm_rlcmac.dl.timing_advance_index", Join({m.GPTiming_Advance.DL_TA_INDEX})},
                       {"gsm_rlcmac.dl.timing_advance_timeslot_number", Join({m.GPTiming_Advance.DL_TA_TS_NB})},
                       {"gsm_rlcmac.dl.gamma", Join({m.Pwr_Ctrl_Param.GAMMA.data[0], m.Pwr_Ctrl_Param.GAMMA.data[1]})}};
     }},
    {"built packet timeslot reconfigure", Gsmtap::Pacch, "401c48638ca24d832983082c0142ce372b2b2b2b2b2b2b",
     [](const auto& b) {
         c_PTimeslot_Reconfigure_Msg m{};
         IsPUlAss = 0;
         EXPECT_GT(DECODE_c_PTimeslot_Reconfigure_Msg(b.data(), 23, &m, BitsOf(b) - 23), 0);
         const auto& da = m.Dynamic_Alloc;
         const auto& ma = m.Freq_Param.Dir_enc_1.GPRS_MA;
         return Fields{{"gsm_rlcmac.dl.gprs_channel_coding_command", Join({m.CHANNEL_CODING_COMMAND})},
                       {"gsm_rlcmac.dl.timing_advance_value", Join({m.GPTiming_Advance.TA_VALUE})},
                       {"gsm_rlcmac.dl.control_ack", Join({m.CONTROL_ACK})},
                       {"gsm_rlcmac.dl.timeslot_allocation", Join({m.DL_TS_ALLOC})},
                       {"gsm_rlcmac.dl.tsc", Join({m.Freq_Param.TSC})},
                       {"gsm_rlcmac.dl.maio", Join({m.Freq_Param.Dir_enc_1.MAIO})},
                       {"gsm_rlcmac.dl.hsn", Join({ma.Hsn})},
                       {"gsm_rlcmac.dl.arfcn_index", Join({ma.ArfcnIdxList.ArfcnIdx.data[0], ma.ArfcnIdxList.ArfcnIdx.data[1]})},
                       {"gsm_rlcmac.dl.usf_granularity", Join({da.USF_GRANULARITY})},
                       {"gsm_rlcmac.dl.k", Join({da.TBF_ST.Relative_FN})},
                       {"gsm_rlcmac.timeslot_allocation.exist",
                        Join({da.USF_p.data[0], da.USF_p.data[1], da.USF_p.data[2], da.USF_p.data[3], da.USF_p.data[4],
                              da.USF_p.data[5], da.USF_p.data[6], da.USF_p.data[7]})},
                       {"gsm_rlcmac.usf", Join({0, da.USF.data[0], da.USF.data[1]})},  // MAC header USF first
                       {"gsm_rlcmac.ul.packet_extended_timing_advance", Join({m.PExtended_Timing_Advance})}};
     }},
    {"built packet TBF release", Gsmtap::Pacch, "40200b132b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b",
     [](const auto& b) {
         c_PTBF_Release_Msg m{};
         EXPECT_EQ(DECODE_c_PTBF_Release_Msg(b.data(), 23, &m, BitsOf(b) - 23), 6);
         return Fields{{"gsm_rlcmac.dl.packetbf_release_uplink_release", Join({m.UL_RELEASE})},
                       {"gsm_rlcmac.dl.packetbf_release_downlink_release", Join({m.DL_RELEASE})},
                       {"gsm_rlcmac.dl.packetbf_release_tbf_release_cause", Join({m.TBF_RELEASE_CAUSE})}};
     }},
    {"built packet PDCH release", Gsmtap::Pacch, "408cd52b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b",
     [](const auto& b) {
         c_PPDCH_Release_Msg m{};
         EXPECT_GT(DECODE_c_PPDCH_Release_Msg(b.data(), 16, &m, BitsOf(b) - 16), 0);
         return Fields{{"gsm_rlcmac.dl.ppr_timeslots_available", Join({m.TS_AVAILABLE})}};
     }},
    {"built packet paging request", Gsmtap::Pacch, "4888260000000cc0000002e8122042870b2b2b2b2b2b2b",
     [](const auto& b) {
         c_Packet_Paging_Request m{};
         EXPECT_GT(DECODE_c_Packet_Paging_Request(b.data(), 17, &m, BitsOf(b) - 17), 0);
         const auto& p = m.Page_info.data;
         return Fields{{"gsm_rlcmac.dl.page_request_ptmsi",
                        Join({p[0].TMSI.data[0], p[0].TMSI.data[1], p[0].TMSI.data[2], p[0].TMSI.data[3],
                              p[1].TMSI.data[0], p[1].TMSI.data[1], p[1].TMSI.data[2], p[1].TMSI.data[3]})},
                       {"gsm_rlcmac.dl.ppr_length_of_mobile_identity_contents", Join({p[2].Length})},
                       {"gsm_rlcmac.dl.ppr_channel_needed", Join({p[2].CN})}};
     }},
};

TEST(CodTshark, ReadsTheSameFieldsAsOurDecoders)
{
    // tshark's RLC/MAC reader keeps state from one block to the next: each of those blocks is
    // read alone, the stateless CCCH and DTAP messages all in one run.
    std::vector<PeerCheck> stateless;
    for (const PeerCase& c : kCases) {
        const auto octets = Octets(c.hex);
        PeerCheck check{c.what, c.encap, octets, c.ours(octets)};
        if (c.encap == Gsmtap::Pacch) {
            ExpectTsharkReadsTheSame({check});
        } else {
            stateless.push_back(check);
        }
    }
    ExpectTsharkReadsTheSame(stateless);
}

}  // namespace
