// PSI2, PACKET CELL CHANGE ORDER and PACKET MEASUREMENT ORDER built whole (MAC header, message
// type, address, body; TS 44.060 11.2.19, 11.2.4, 11.2.9b), read by RR into its records and by
// tshark's gsm_rlcmac_dl: every field RR keeps, taken from its records, against tshark's value.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "rr_bit_writer.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_gma.h"
#include "rr_l1_capture.h"
#include "rr_mac.h"
#include "rr_ncell_lists.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_msg.h"
#include "tshark_peer.h"

namespace {

constexpr u16 kPeerBlockOctets = 23;
constexpr u8 kUplinkTfi = 9;

// A downlink control block without optional octets, padded with 0x2B; `blocks` of them for an
// order the MAC reassembled from two.
struct PeerBlock {
    std::vector<u8> octets;
    RrBitWriter w;
    PeerBlock(u8 type, u8 blocks = 1)
        : octets(blocks * kPeerBlockOctets, 0x2B), w(octets.data(), static_cast<u16>(octets.size()))
    {
        w.Put(0x40, 8);                  // control block, no poll, USF 0
        w.Put(type, 6);
        w.Put(0, 2);                     // PAGE_MODE
    }
    // An order's address: a Global TFI (uplink); the body starts after it.
    u8 PutGlobalTfi()
    {
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(kUplinkTfi, 5);
        return static_cast<u8>(w.Pos());
    }
    // The last octet's unwritten bits keep the padding's.
    std::vector<u8> Octets() const { return octets; }
};

std::string Num(unsigned v) { return std::to_string(v); }
std::string Hex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}
std::string Joined(const std::vector<unsigned>& values)
{
    std::string out;
    for (unsigned v : values) { out += (out.empty() ? "" : ",") + Num(v); }
    return out;
}

// ---- PSI2 ----

// Reference frequency list 6 in the variable bit map format (TS 44.018 10.5.2.13.7): ORIG-ARFCN
// 10 and RRFCN 2, 5, 7, that is 10, 12, 15 and 17.
constexpr u8 kRfl6[] = {0x8E, 0x05, 0x25};
constexpr u16 kRfl6Carriers[] = {10, 12, 15, 17};

// Instance 0 of two: the cell's identity, its non-GPRS options, reference list 6 and the cell
// allocation on it; instance 1: GPRS mobile allocation 2 on list 6 and two PCCCH descriptions.
std::vector<u8> PeerPsi2(u8 index)
{
    PeerBlock b(RR_MT_PSI2);
    RrBitWriter& w = b.w;
    w.Put(3, 2);                          // PSI2_CHANGE_MARK
    w.Put(index, 3);                      // PSI2_INDEX
    w.Put(1, 3);                          // PSI2_COUNT
    if (index == 0) {
        w.Put(1, 1);                      // Cell Identification: LAI 262-01 LAC 0x1234, RAC, CI
        for (const u8 o : {0x62, 0xF2, 0x10, 0x12, 0x34}) { w.Put(o, 8); }
        w.Put(0x5A, 8);
        w.Put(0xBEEF, 16);
        w.Put(1, 1);                      // Non-GPRS Cell Options
        w.Put(1, 1);                      // ATT
        w.Put(1, 1);
        w.Put(30, 8);                     // T3212
        w.Put(1, 1);                      // NECI
        w.Put(0, 1);                      // PWRC
        w.Put(2, 2);                      // DTX
        w.Put(9, 4);                      // RADIO_LINK_TIMEOUT
        w.Put(2, 3);                      // BS_AG_BLKS_RES
        w.Put(1, 3);                      // CCCH_CONF
        w.Put(5, 3);                      // BS_PA_MFRMS
        w.Put(3, 2);                      // MAX_RETRANS
        w.Put(14, 4);                     // TX_INTEGER
        w.Put(1, 1);                      // EC
        w.Put(19, 5);                     // MS_TXPWR_MAX_CCCH
        w.Put(0, 1);
        w.Put(1, 1);                      // Reference Frequency Lists: number 6, 0 + 3 octets
        w.Put(6, 4);
        w.Put(0, 4);
        for (const u8 o : kRfl6) { w.Put(o, 8); }
        w.Put(0, 1);
        w.Put(1, 1);                      // Cell Allocation: list 6
        w.Put(6, 4);
        w.Put(0, 1);
        w.Put(0, 1);                      // no GPRS mobile allocations
        w.Put(0, 1);                      // no PCCCH descriptions
    } else {
        w.Put(0, 4);                      // no identity, options, reference lists, cell allocation
        w.Put(1, 1);                      // GPRS Mobile Allocation 2: HSN 17 on list 6, MA_BITMAP 1011
        w.Put(2, 4);
        w.Put(17, 6);
        w.Put(1, 1);
        w.Put(6, 4);
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(3, 6);
        w.Put(0b1011, 4);
        w.Put(0, 1);
        w.Put(1, 1);                      // PCCCH: TSC 4, ARFCN 87 on timeslots 1 and 3
        w.Put(4, 3);
        w.Put(0, 1);
        w.Put(1, 1);
        w.Put(87, 10);
        w.Put(0x50, 8);
        w.Put(0, 1);
        w.Put(1, 1);                      // PCCCH: TSC 2, hopping on MA 2, MAIO 7, timeslots 4 and 5
        w.Put(2, 3);
        w.Put(1, 1);
        w.Put(2, 4);
        w.Put(1, 1);
        w.Put(7, 6);
        w.Put(0x0C, 8);
        w.Put(0, 1);
        w.Put(0, 1);
    }
    w.Put(0, 1);                          // no additions
    EXPECT_FALSE(w.Overflowed());
    return b.Octets();
}

// The PCCCH carriers RR keeps one per timeslot, joined back into carriers with timeslot bitmaps.
struct PeerPccchCarrier {
    rri_PCcchDsc_t first;
    u8 slots;
};
std::vector<PeerPccchCarrier> PeerCarriersOf(const rr_ServPar_t& s)
{
    std::vector<PeerPccchCarrier> out;
    for (u8 i = 0; i < s.BsPccChans; ++i) {
        const rri_PCcchDsc_t& d = s.PCcchDsc[i];
        const bool same = !out.empty() && out.back().first.Tsc == d.Tsc && out.back().first.MaNb == d.MaNb &&
                          out.back().first.Maio == d.Maio && out.back().first.Arfcn == d.Arfcn;
        if (!same) { out.push_back({d, 0}); }
        out.back().slots |= static_cast<u8>(0x80 >> d.Tn);
    }
    return out;
}

// What RR kept of each instance, as tshark's fields of that instance.
std::array<Fields, 2> Psi2AsStored(const rr_Cell_t& cell)
{
    const rr_ServPar_t& s = *cell.ServP;
    const rr_ReselPar_t& r = *cell.ReselP;
    const u8* lai = r.Lai;
    Fields f = {
        {"gsm_rlcmac.dl.psi2_change_mark", Num(s.Psi2ChgeMark)},
        {"gsm_rlcmac.dl.psi2_INDEX", "0"},
        {"gsm_rlcmac.dl.plmn_mcc1", Num(lai[0] & 0x0F)},
        {"gsm_rlcmac.dl.plmn_mcc2", Num(lai[0] >> 4)},
        {"gsm_rlcmac.dl.plmn_mcc3", Num(lai[1] & 0x0F)},
        {"gsm_rlcmac.dl.plmn_mnc3", Num(lai[1] >> 4)},
        {"gsm_rlcmac.dl.plmn_mnc1", Num(lai[2] & 0x0F)},
        {"gsm_rlcmac.dl.plmn_mnc2", Num(lai[2] >> 4)},
        {"gsm_rlcmac.dl.lai_lac", Num(lai[3] << 8 | lai[4])},
        {"gsm_rlcmac.dl.rac", Num(s.Rac)},
        {"gsm_rlcmac.dl.cell_id_cell_identity", Num(cell.CellId[0] << 8 | cell.CellId[1])},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_att", Num(s.Att)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_t3212", Num(s.T3212)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_neci", Num(s.Neci)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_pwrc", Num(s.Pwrc)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_dtx", Num(s.Dtx)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_radio_link_timeout", Num(s.Rlt)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_bs_ag_blks_res", Num(s.BsAgBlksRes)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_ccch_conf", Num(s.CcchConf)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_bs_pa_mfrms", Num(s.BsPaMfrms)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_max_retrans", Num(s.MaxRetrans)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_tx_integer", Num(s.TxInteger)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_ec", Num((s.Ac[0] & 0x04) != 0 ? 1 : 0)},
        {"gsm_rlcmac.dl.non_gprs_cell_opt_ms_txpwr_max_ccch", Num(r.MsTxPwrMaxCcch)},
    };
    std::vector<unsigned> rfl, ca;
    for (const rr_Rfl_t& l : s.Rfl) {
        if (l.FreqL != nullptr) { rfl.push_back(l.RflNb); }
    }
    for (u8 i = 0; i < s.NbCaRfl; ++i) { ca.push_back(s.CaRflNbL[i]); }
    f.push_back({"gsm_rlcmac.dl.psi2_ref_freq_number", Joined(rfl)});
    f.push_back({"gsm_rlcmac.dl.cell_allocation_rfl_number", Joined(ca)});
    Fields g = {{"gsm_rlcmac.dl.psi2_change_mark", Num(s.Psi2ChgeMark)}, {"gsm_rlcmac.dl.psi2_INDEX", "1"}};
    // The allocation as the bitmap over its reference list that gives the carriers RR built: the
    // first bit stands for the list's highest carrier (TS 44.060 12.10a).
    const u8 slot = rr_FindGMa(&s, 2);
    if (slot != RR_NO_SLOT && s.GMa[slot].FreqL != nullptr) {
        const rr_GprsMa_t& ma = s.GMa[slot];
        std::vector<unsigned> bits;
        for (int i = static_cast<int>(std::size(kRfl6Carriers)) - 1; i >= 0; --i) {
            bool in = false;
            for (u8 k = 0; k < ma.FreqNb; ++k) { in = in || ma.FreqL[k] == kRfl6Carriers[i]; }
            bits.push_back(in ? 1 : 0);
        }
        g.push_back({"gsm_rlcmac.dl.psi2_ma_number", Num(ma.MaNb)});
        g.push_back({"gsm_rlcmac.dl.hsn", Num(ma.Hsn)});
        g.push_back({"gsm_rlcmac.dl.bitmap", Joined(bits)});
    }
    std::vector<unsigned> tsc, arfcn, maio;
    std::string fixedSlots, hoppingSlots, maNumbers;
    for (const PeerPccchCarrier& c : PeerCarriersOf(s)) {
        tsc.push_back(c.first.Tsc);
        const bool hopping = c.first.MaNb != 255;
        std::string& slots = hopping ? hoppingSlots : fixedSlots;
        slots += (slots.empty() ? "" : ",") + Hex(c.slots);
        if (hopping) {
            maio.push_back(c.first.Maio);
            maNumbers += (maNumbers.empty() ? "" : ",") + Hex(c.first.MaNb);
        } else {
            arfcn.push_back(c.first.Arfcn);
        }
    }
    g.push_back({"gsm_rlcmac.dl.tsc", Joined(tsc)});
    g.push_back({"gsm_rlcmac.dl.arfcn", Joined(arfcn)});
    g.push_back({"gsm_rlcmac.dl.maio", Joined(maio)});
    g.push_back({"gsm_rlcmac.dl.psi2_pccch_desc_non_hopping_timeslot", fixedSlots});
    g.push_back({"gsm_rlcmac.dl.psi2_pccch_desc_hopping_timeslot", hoppingSlots});
    g.push_back({"gsm_rlcmac.dl.psi2_pccch_desc_hopping_ma_num", maNumbers});
    return {f, g};
}

std::array<Fields, 2> g_psi2Stored;

TEST(PsiPeer, Psi2RecordsAsTsharkReadsThem)
{
    static const std::vector<u8> first = PeerPsi2(0), second = PeerPsi2(1);
    g_psi2Stored = {};
    rr_test::InRrTask(0, [] {
        rr_Cell_t* cell = rr_test::PbcchServing(30);
        for (const std::vector<u8>* block : {&first, &second}) {
            rr_test::Handle(cell, rr_test::ControlMsg(RR_MT_PSI2, *block, 16, static_cast<u16>(block->size())), [] { rri_StorePsi(); });
        }
        ASSERT_NE(cell->RecInfo & RR_PSI2, 0u) << "both instances in: PSI2 complete";
        const rr_ServPar_t& s = *cell->ServP;
        ASSERT_EQ(s.BsPccChans, 4) << "two carriers on two timeslots each";
        const u8 list = rr_FindRfl(&s, 6);
        ASSERT_NE(list, RR_NO_SLOT);
        ASSERT_EQ(s.Rfl[list].FreqNb, std::size(kRfl6Carriers));
        for (u8 i = 0; i < s.Rfl[list].FreqNb; ++i) { EXPECT_EQ(s.Rfl[list].FreqL[i], kRfl6Carriers[i]); }
        g_psi2Stored = Psi2AsStored(*cell);
    });
    ExpectTsharkReadsTheSame({{"PSI2 instance 0", Gsmtap::Pacch, first, g_psi2Stored[0]},
                              {"PSI2 instance 1", Gsmtap::Pacch, second, g_psi2Stored[1]}});
}

// ---- PACKET CELL CHANGE ORDER and PACKET MEASUREMENT ORDER ----

// A Cell Selection struct with every optional part but HCS and the PBCCH location.
void PutPeerCellSelection(RrBitWriter& w)
{
    w.Put(0b101, 3);                      // CELL_BAR_ACCESS_2, EXC_ACC, SAME_RA_AS_SERVING_CELL
    w.Put(1, 1);
    w.Put(22, 6);                         // GPRS_RXLEV_ACCESS_MIN
    w.Put(17, 5);                         // GPRS_MS_TXPWR_MAX_CCH
    w.Put(1, 1);
    w.Put(3, 3);                          // GPRS_TEMPORARY_OFFSET
    w.Put(9, 5);                          // GPRS_PENALTY_TIME
    w.Put(1, 1);
    w.Put(12, 5);                         // GPRS_RESELECT_OFFSET
    w.Put(0, 2);
}

// NC Measurement Parameters with periods and an NC frequency list: removed indexes 4 and 9
// (PCCO only), one added struct of two cells, the first with a Cell Selection struct.
void PutPeerNcMeas(RrBitWriter& w, u8 order, u32 periods, bool removed, u16 start)
{
    w.Put(order, 2);
    w.Put(1, 1);
    w.Put(periods, 9);
    w.Put(1, 1);
    w.Put(removed ? 1 : 0, 1);
    if (removed) {
        w.Put(1, 5);
        w.Put(4, 6);
        w.Put(9, 6);
    }
    w.Put(1, 1);
    w.Put(start, 10);
    w.Put(0x0A, 6);
    w.Put(1, 1);
    PutPeerCellSelection(w);
    w.Put(1, 5);                          // one more cell, 4-bit difference 5
    w.Put(3, 3);
    w.Put(5, 4);
    w.Put(0x0B, 6);
    w.Put(0, 1);
    w.Put(0, 1);
}

// The ENH Measurement parameters: PSI3_CHANGE_MARK 2, PMO_IND 1, REPORT_TYPE 0, REPORTING_RATE 1,
// INVALID_BSIC_REPORTING 1, three report priorities, then MULTIBAND_REPORTING 2, SCALE_ORD 1 and
// offsets/thresholds for 900 (2, 3) and 1900 (4, 5).
void PutPeerEnh(RrBitWriter& w)
{
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(0b1011, 4);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(3, 7);
    w.Put(0b101, 3);
    w.Put(1, 1);
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(0, 1);
    w.Put(1, 2);
    w.Put(1, 1);
    w.Put(2, 3);
    w.Put(3, 3);
    w.Put(0b00, 2);
    w.Put(1, 1);
    w.Put(4, 3);
    w.Put(5, 3);
    w.Put(0, 1);
    w.Put(0, 1);                          // no 3G measurement parameters
}

// In a PACKET CELL CHANGE ORDER the Release 99 additions hold the ENH parameters without a
// presence bit; in a PACKET MEASUREMENT ORDER they are optional.
std::vector<u8> PeerPcco(u8& bodyAt)
{
    PeerBlock b(MAC_MT_PCCO, 2);
    bodyAt = b.PutGlobalTfi();
    RrBitWriter& w = b.w;
    w.Put(0, 1);                          // GSM target cell
    w.Put(1, 1);                          // IMMEDIATE_REL
    w.Put(87, 10);
    w.Put(0x15, 6);
    PutPeerNcMeas(w, 1, 0b001010011, true, 100);
    w.Put(1, 1);                          // Release 98: no LSA
    w.Put(0, 1);
    w.Put(1, 1);                          // Release 99
    PutPeerEnh(w);
    w.Put(0, 1);
    EXPECT_FALSE(w.Overflowed());
    return b.Octets();
}

// `earlierExt`: the bit after the NC parameters is 1, as EXT Measurement Parameters were
// announced in an earlier version of the message.
std::vector<u8> PeerPmo(u8& bodyAt, bool earlierExt = false)
{
    PeerBlock b(MAC_MT_PMO, 2);
    bodyAt = b.PutGlobalTfi();
    RrBitWriter& w = b.w;
    w.Put(0, 3);                          // PMO_INDEX
    w.Put(0, 3);                          // PMO_COUNT
    w.Put(1, 1);
    PutPeerNcMeas(w, 2, 0b111000001, false, 200);
    w.Put(earlierExt ? 1 : 0, 1);         // EXT Measurement Parameters
    w.Put(1, 1);                          // Release 98: no LSA
    w.Put(0, 1);
    w.Put(1, 1);                          // Release 99: ENH parameters
    w.Put(1, 1);
    PutPeerEnh(w);
    w.Put(0, 1);
    EXPECT_FALSE(w.Overflowed());
    return b.Octets();
}

// An order's records as tshark's fields; `pcco` names the fields the two messages spell apart.
Fields OrderAsStored(const rri_DynMeasPar_t& par, const rri_NCellParList_t& added, bool pcco)
{
    const std::string enh = pcco ? "gsm_rlcmac.dl.enh_measurement_parameters_pcco_" : "gsm_rlcmac.dl.enh_measurement_parameters_pmo_";
    Fields f = {
        {"gsm_rlcmac.dl.nc_measurement_parameters_network_control_order", Num(par.NcOrder)},
        {"gsm_rlcmac.dl.nc_measurement_parameters_nc_non_drx_period", Num(par.NcNonDrxPer)},
        {"gsm_rlcmac.dl.nc_measurement_parameters_nc_reporting_period_i", Num(par.NcRepPerI)},
        {"gsm_rlcmac.dl.nc_measurement_parameters_nc_reporting_period_t", Num(par.NcRepPerT)},
        {"gsm_rlcmac.dl.psi3_change_mark", Num(par.ChgeMark)},
        {enh + "pmo_ind", Num(par.PmoInd)},
        {enh + "report_type", Num(par.RepType)},
        {enh + "reporting_rate", Num(par.RepRate)},
        {enh + "invalid_bsic_reporting", Num(par.InvBsicRep)},
        {"gsm_rlcmac.dl.gprsmeasurementparams_pmo_pcco_multi_band_reporting", Num(par.MBReport)},
        {"gsm_rlcmac.dl.gprsmeasurementparams_pmo_pcco_scale_ord", Num(par.ScaleOrd)},
        // The bands the order set, 900 and 1900 (entries 0 and 2): offsets kept as 6 dB steps,
        // thresholds as 110 - 6 x code.
        {"gsm_rlcmac.dl.offsetthreshold_reporting_offset", Joined({par.RepOffThr[0].Offset / 6u, par.RepOffThr[2].Offset / 6u})},
        {"gsm_rlcmac.dl.offsetthreshold_reporting_threshold",
         Joined({(110u - par.RepOffThr[0].Threshold) / 6u, (110u - par.RepOffThr[2].Threshold) / 6u})},
    };
    if (added.Nb != 2 || added.Elem == nullptr) { return f; }
    const rri_NCellParam_t& a = added.Elem[0];
    const rr_ReselPar_t& sel = *a.ReselP;
    std::vector<unsigned> diff;
    const unsigned d = (added.Elem[1].Arfcn + 1024u - a.Arfcn) % 1024u;
    for (int bit = 3; bit >= 0; --bit) { diff.push_back((d >> bit) & 1u); }
    f.insert(f.end(), {
        {"gsm_rlcmac.dl.add_frequency_list_start_frequency", Num(a.Arfcn)},
        {"gsm_rlcmac.dl.add_frequency_list_bsic", Num(a.Bsic)},
        {"gsm_rlcmac.dl.cell_selection_cell_bar_access_2", Num(sel.Cba)},
        {"gsm_rlcmac.dl.exc_acc", Num(sel.ExcAcc)},
        {"gsm_rlcmac.dl.cell_selection2_same_ra_as_serving_cell", Num(sel.SameArea)},
        {"gsm_rlcmac.dl.cell_selection2_gprs_rxlev_access_min", Num(sel.RxLevAccMin)},
        {"gsm_rlcmac.dl.cell_selection2_gprs_ms_txpwr_max_cch", Num(sel.MsTxPwrMaxCcch)},
        {"gsm_rlcmac.dl.cell_selection2_gprs_temporary_offset", Num(sel.TmpOffset)},
        {"gsm_rlcmac.dl.cell_selection2_gprs_penalty_time", Num(sel.PenaltyTime)},
        {"gsm_rlcmac.dl.cell_selection2_gprs_reselect_offset", Num(sel.GprsCro)},
        {"gsm_rlcmac.dl.cell_selection_param_with_freqdiff", Joined(diff)},
        {"gsm_rlcmac.dl.pcco_bsic", Num(added.Elem[1].Bsic)},
    });
    return f;
}

Fields g_pccoStored, g_pmoStored;
u8 g_pccoAt, g_pmoAt;

TEST(PsiPeer, OrderRecordsAsTsharkReadsThem)
{
    static const std::vector<u8> pcco = PeerPcco(g_pccoAt);
    static const std::vector<u8> pmo = PeerPmo(g_pmoAt);
    g_pccoStored.clear();
    g_pmoStored.clear();
    rr_test::InRrTask(0, [] {
        rr_Cell_t* cell = rr_test::PbcchServing(30);
        static const InEvtDsc_t pccoEvt{RR_PCCO_IND, 0, nullptr, "RR_PCCO_IND"};
        pRRCtx->IEvtDsc = &pccoEvt;
        ASSERT_TRUE(rr_test::Handle(cell, rr_test::ControlMsg(0, pcco, g_pccoAt, static_cast<u16>(pcco.size())),
                                    [] { return rri_StorePcco(); }));
        pRRCtx->IEvtDsc = nullptr;
        const rri_Data_t& rri = pRRCtx->Rri;
        ASSERT_NE(rri.PccoMeasPar, nullptr);
        ASSERT_EQ(rri.PccoRmvFrqL.Nb, 2);
        g_pccoStored = OrderAsStored(*rri.PccoMeasPar, rri.PccoAddFrqL, true);
        g_pccoStored.insert(g_pccoStored.end(), {
            {"gsm_rlcmac.dl.arfcn", Num(rri.OrderArfcn)},
            {"gsm_rlcmac.dl.taget_cell_gsm_bsic", Num(rri.OrderBsic)},
            {"gsm_rlcmac.dl.removed_freq_index", Joined({rri.PccoRmvFrqL.IdxL[0], rri.PccoRmvFrqL.IdxL[1]})},
        });

        ASSERT_TRUE(rr_test::Handle(cell, rr_test::ControlMsg(0, pmo, g_pmoAt, static_cast<u16>(pmo.size())),
                                    [] { return rri_StorePmo(); }))
            << "PMO_INDEX = PMO_COUNT: the last instance";
        ASSERT_NE(rri.PmoMeasPar, nullptr);
        g_pmoStored = OrderAsStored(*rri.PmoMeasPar, rri.PmoAddFrqL[0], false);
    });
    ASSERT_GT(g_pccoStored.size(), 20u) << "both added cells kept";
    ASSERT_GT(g_pmoStored.size(), 20u);
    ExpectTsharkReadsTheSame({{"PACKET CELL CHANGE ORDER", Gsmtap::Pacch, pcco, g_pccoStored},
                              {"PACKET MEASUREMENT ORDER", Gsmtap::Pacch, pmo, g_pmoStored}});
}

// A 1 in the bit after the NC parameters belongs to a description the message no longer has:
// as tshark, RR reads nothing after it, rather than the ENH parameters from a wrong place.
TEST(PsiPeer, TheBitOfEarlierExtParametersEndsWhatAMeasurementOrderReads)
{
    static const std::vector<u8> pmo = PeerPmo(g_pmoAt, true);
    static rri_DynMeasPar_t s_stored;
    s_stored = {};
    rr_test::InRrTask(0, [] {
        rr_Cell_t* cell = rr_test::PbcchServing(30);
        ASSERT_TRUE(rr_test::Handle(cell, rr_test::ControlMsg(0, pmo, g_pmoAt, static_cast<u16>(pmo.size())),
                                    [] { return rri_StorePmo(); }));
        ASSERT_NE(pRRCtx->Rri.PmoMeasPar, nullptr);
        s_stored = *pRRCtx->Rri.PmoMeasPar;
    });
    EXPECT_EQ(s_stored.NcOrder, 2);
    EXPECT_EQ(s_stored.ChgeMark, 255) << "no ENH parameters read";
    EXPECT_EQ(s_stored.PmoInd, 0);
    rr_test::ExpectTsharkReadsUpTo(pmo, "gsm_rlcmac.dl.nc_measurement_parameters_network_control_order",
                                   "gsm_rlcmac.dl.enh_measurement_parameters_pmo_pmo_ind");
}

}  // namespace
