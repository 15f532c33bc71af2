// The measurement reports: MEASUREMENT REPORT and EXTENDED MEASUREMENT REPORT (TS 44.018 9.1.21
// and 9.1.52) and the ENHANCED MEASUREMENT REPORT (9.1.55) on the SACCH through LAPDm, and the
// PACKET MEASUREMENT REPORT of NC measurement (TS 44.060 11.2.9) for the MAC.
#include <algorithm>
#include <array>
#include <cstring>

#include "itf_il.h"
#include "itf_lap.h"
#include "rr_ba.h"
#include "rr_bit_writer.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_meas.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace rr_meas {
// Packs measurement results bit by bit into report messages and sends them. The normal, extended
// and enhanced reports are 18 octets long and go through SendOnSacch to LAPDm, while the packet
// report has 22 octets and is posted to RR_TASK_MBX. Neighbour cells come from ReportCell and
// EnhReportCell, which must be filled beforehand; the extended report reads its levels straight
// from layer 1's indication. g_ind points to the indication from which Serving takes the
// serving-cell values of the enhanced report.
const l1_MonitorInd_t* g_ind = nullptr;
}  // namespace rr_meas

using rr_meas::RxLev;

namespace {

rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u8 kPdRr = 0x06;
constexpr u8 kMtMeasReport = 0x15;
constexpr u8 kMtExtMeasReport = 0x36;
constexpr u8 kEnhHeader = 0x10;       // short PD 0, message type 00100, short L2 header 00
constexpr u8 kSacchL3 = 18;
constexpr u8 kEnhBits = 17 * 8;
constexpr u8 kRecNCell = 0x40;        // RecInfo: the neighbour description was read
constexpr u8 kPmrType = 0x04;
constexpr u8 kPmrOctets = 22;         // a control block less its MAC header
constexpr u8 kPbcchPresent = 0x01;
constexpr u8 kOtherSimIdle = 0x81;
// NC_NON_DRX_PERIOD 1..7: 0.24 s to 1.92 s (TS 44.060 12.24), in kernel ticks.
constexpr u32 kNcNonDrxTicks[8] = {0, 3932, 7864, 11796, 15729, 19661, 23593, 31457};

// The SAPI is written after rr_PrepLapRrIl because that call clears the whole block; without
// memory the report is dropped.
void SendOnSacch(const u8* l3, u16 len)
{
    if (!rr_PrepLapRrIl(&rr_lapUnitDataReqEvt, l3, len)) { return; }
    il_Hdr<lap_SapiBody_t>(pRRCtx->OutMsg)->Sapi = LAP_SAPI0_IDX;
    rr_SendMsg(RR_LAP_MBX);
}

u8 NoNcellM(const rr_Cell_t& main)
{
    const rr_ServPar_t& s = *main.ServP;
    if (!s.BaCmplte) { return 0; }
    // While the cell's neighbour description is unread, cells are reported only if its BA
    // indication matches the current one, since the reported indexes refer to a BA list.
    if ((main.RecInfo & kRecNCell) == 0 && s.BaInd != Rri().BaInd) { return 0; }
    return std::min<u8>(Rri().ReportNb, 6);
}

// The serving-cell data of the enhanced report: what layer 1 measured in the period, or the
// serving record's values when no indication is at hand.
struct ServingData {
    u8 dtx, rxlev, rxqual, meanBep, cvBep, blocks;
};
ServingData Serving(const rr_ServPar_t& s)
{
    if (const l1_MonitorInd_t* ind = rr_meas::g_ind) {
        return {static_cast<u8>(ind->DtxUsed ? 1 : 0), std::min<u8>(ind->RxLevFull, 63), static_cast<u8>(ind->RxQualFull & 7),
                static_cast<u8>(ind->MeanBEP & 31), static_cast<u8>(ind->CvBEP & 7), static_cast<u8>(ind->NbrRcvdBlocks & 31)};
    }
    return {static_cast<u8>(Rri().DtxUsed ? 1 : 0), s.RxLevFull, s.RxQualFull, 0, 0, 0};
}

// A neighbour's reported level, 10 dB lower when the network ordered SCALE +10 dB.
u8 EnhLevel(const rr_Cell_t& c, bool scale)
{
    const u8 v = RxLev(c.Rla);
    // Levels below 10 stop at 0 instead of wrapping: 45 becomes 35, 7 becomes 0.
    return scale ? static_cast<u8>(v > 10 ? v - 10 : 0) : v;
}

}  // namespace

extern "C" void rri_DoNormReport(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    const rr_ServPar_t& s = *main->ServP;
    u8 msg[kSacchL3] = {kPdRr, kMtMeasReport};
    RrBitWriter w(msg + 2, sizeof msg - 2);
    const u8 nb = NoNcellM(*main);
    w.Put(Rri().BaInd & 1, 1);
    w.Put(Rri().DtxUsed ? 1 : 0, 1);
    w.Put(s.RxLevFull & 63, 6);
    w.Put(0, 1);                        // 3G-BA-USED
    w.Put(ctx.NewConn ? 1 : 0, 1);      // MEAS-VALID: the first period of a connection is incomplete
    // Cleared once read, so just the first report after NewConn was set carries the 1.
    ctx.NewConn = FALSE;
    w.Put(s.RxLevSub & 63, 6);
    w.Put(0, 1);
    w.Put(s.RxQualFull & 7, 3);
    w.Put(s.RxQualSub & 7, 3);
    w.Put(nb, 3);
    // Each cell takes 6 + 5 + 6 = 17 bits after a fixed part of 26, so six cells make 26 + 102 =
    // 128 bits, exactly the 16 octets behind the two header octets. The limit of 6 in NoNcellM
    // keeps the loop within them.
    for (u8 i = 0; i < nb; ++i) {
        const rr_Cell_t& c = *Rri().ReportCell[i];
        w.Put(RxLev(c.Rla), 6);
        w.Put(c.IdxBa & 31, 5);
        w.Put(c.Bsic & 63, 6);
    }
    SendOnSacch(msg, sizeof msg);
}

extern "C" void rri_DoExtReport(const l1_MonitorInd_t* Ind)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    // Tag and SeqCod are compared as flags, zero or not zero, so a Tag of 2 matches a SeqCod of 1.
    if ((Ind->Tag != 0) != (main->ServP->SeqCod != 0)) {
        sxs_fprintf(RR_TRC_CONN, "RR: extended measurement of another sequence code not reported");
        return;
    }
    u8 msg[kSacchL3] = {kPdRr, kMtExtMeasReport};
    RrBitWriter w(msg + 2, sizeof msg - 2);
    w.Put(main->ServP->SeqCod & 1, 1);
    w.Put(Ind->DtxUsed ? 1 : 0, 1);
    // Two flag bits and 21 levels of 6 bits make 128 bits, which fills the 16 octets; levels
    // beyond that are cut off.
    const u8 nb = std::min<u8>(Ind->MonNb, 21);
    for (u8 i = 0; i < nb; ++i) { w.Put(RxLev(Ind->RlaL[i]), 6); }
    SendOnSacch(msg, sizeof msg);
}

extern "C" void rri_DoEnhReport(const l1_MonitorInd_t* Ind)
{
    const l1_MonitorInd_t* saved = rr_meas::g_ind;
    if (Ind != nullptr) { rr_meas::g_ind = Ind; }
    rri_Data_t& rri = Rri();
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    const rr_ServPar_t& s = *main->ServP;
    const bool scale = s.ScaleOrd == 1;
    // Room: the bitmap first, then invalid-BSIC entries of 18 bits while one still fits.
    constexpr u16 kFixed = 4 + 1 + 23 + 1 + 1;   // flags, serving data, end of invalid list, bitmap present
    std::array<rri_EnhRep_t, RR_MAX_REPORT> bitmap{};
    std::copy_n(rri.EnhReportCell, std::min<u8>(rri.EnhReportNb, RR_MAX_REPORT), bitmap.begin());
    const u8 nbBitmap = std::min<u8>(rri.EnhReportNb, RR_MAX_REPORT);
    // The bitmap codes a cell by its distance from the one before, so the entries must rise by
    // Idx. The sort works on a copy and leaves EnhReportCell in its own order.
    std::sort(bitmap.begin(), bitmap.begin() + nbBitmap, [](const rri_EnhRep_t& a, const rri_EnhRep_t& b) { return a.Idx < b.Idx; });
    u16 used = kFixed;
    u8 fit = 0;
    int prev = -1;
    // An entry costs a 0 bit per index skipped, a 1 bit and 6 bits of level. Cells at Idx 3 and 5
    // need 3 + 7 = 10 and 1 + 7 = 8 bits, raising used from 30 to 48 of 136. The first entry that
    // does not fit ends the bitmap, so the highest indexes are lost first.
    for (; fit < nbBitmap; ++fit) {
        const u16 need = static_cast<u16>(bitmap[fit].Idx - prev - 1 + 7);
        if (used + need > kEnhBits) { break; }
        used = static_cast<u16>(used + need);
        prev = bitmap[fit].Idx;
    }
    u8 invalid = 0;
    // These entries get only what the bitmap leaves: after 48 bits, 88 remain and four entries of
    // 18 fit. They are counted ahead of writing because BSIC_Seen and the entries precede the
    // bitmap in the message.
    if (s.InvBsicRep != 0) {
        while (invalid < rri.ReportNb && used + 18 <= kEnhBits) {
            ++invalid;
            used = static_cast<u16>(used + 18);
        }
    }
    u8 msg[kSacchL3] = {kEnhHeader};
    RrBitWriter w(msg + 1, sizeof msg - 1);
    w.Put(rri.BaInd & 1, 1);
    w.Put(0, 1);                          // 3G_BA_USED
    w.Put(invalid > 0 ? 1 : 0, 1);        // BSIC_Seen: a cell of a BSIC outside the list is reported
    w.Put(scale ? 1 : 0, 1);              // SCALE
    const ServingData d = Serving(s);
    w.Put(1, 1);
    w.Put(d.dtx, 1);
    w.Put(d.rxlev, 6);
    w.Put(d.rxqual, 3);
    w.Put(d.meanBep, 5);
    w.Put(d.cvBep, 3);
    w.Put(d.blocks, 5);
    for (u8 i = 0; i < invalid; ++i) {
        const rr_Cell_t& c = *rri.ReportCell[i];
        w.Put(1, 1);
        w.Put(c.IdxBa & 31, 5);
        w.Put(c.Bsic & 63, 6);
        w.Put(EnhLevel(c, scale), 6);
    }
    w.Put(0, 1);
    w.Put(1, 1);                          // bitmap type reporting
    prev = -1;
    for (u8 i = 0; i < fit; ++i) {
        // Repeats the gap arithmetic of the fitting loop; the two must change together or the
        // space counted no longer matches what is written.
        w.Put(0, static_cast<u8>(bitmap[i].Idx - prev - 1));
        w.Put(1, 1);
        w.Put(EnhLevel(*bitmap[i].Cell, scale), 6);
        prev = bitmap[i].Idx;
    }
    SendOnSacch(msg, sizeof msg);
    rr_meas::g_ind = saved;
}

extern "C" void rri_DoPckReport(const l1_NcMonitorInd_t* Ind)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    const rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr || main->ReselP == nullptr) { return; }
    const u32 otherSim = (ctx.SimIndex + 1) % RR_SIM_COUNT;
    // The report is not kept for later, and this return also skips the non-DRX timer.
    if (rrd_Fsm[otherSim].CurState != kOtherSimIdle) {
        sxs_fprintf(RR_TRC_IDLE, "RR: packet measurement report held back while the other SIM holds the radio");
        return;
    }
    const rr_ServPar_t& s = *main->ServP;
    u8 msg[kPmrOctets] = {};
    RrBitWriter w(msg, sizeof msg);
    w.Put(kPmrType, 6);
    w.Put(ctx.Mac.Tlli, 32);
    // The PSI5 change mark is sent only while no order is in force; under an order the flag is 0
    // and no mark follows.
    if (!s.PMeasOrdRec) {
        w.Put(1, 1);
        w.Put(s.Psi5ChgeMark & 3, 2);
    } else {
        w.Put(0, 1);
    }
    w.Put(0, 1);                          // NC measurement report
    w.Put((s.NcOrder - 1) & 1, 1);        // NC_MODE
    const u8 serving = rri.MainMonIdx < std::min<u8>(Ind->MonNb, L1_MONITOR_LIST_SIZE) ? Ind->RxLev[rri.MainMonIdx] : RxLev(main->Rla);
    w.Put(std::min<u8>(serving, 63), 6);
    if (Ind->IntLevel != 255) {
        w.Put(1, 1);
        w.Put(Ind->IntLevel & 63, 6);
    } else {
        w.Put(0, 1);
    }
    std::array<const rr_Cell_t*, 6> cells{};
    u8 nb = 0;
    // Cells of the enhanced list come first and the plain list fills what is left of the six
    // places. The main cell is skipped because its level has been written above.
    for (u8 i = 0; i < rri.EnhReportNb && nb < cells.size(); ++i) {
        if (rri.EnhReportCell[i].Cell != main) { cells[nb++] = rri.EnhReportCell[i].Cell; }
    }
    for (u8 i = 0; i < rri.ReportNb && nb < cells.size(); ++i) {
        if (rri.ReportCell[i] != main) { cells[nb++] = rri.ReportCell[i]; }
    }
    w.Put(nb, 3);
    for (u8 i = 0; i < nb; ++i) {
        const rr_Cell_t& c = *cells[i];
        const u8 n = rri_GiveIdxNCell(&c, rri.BaL, rri.GsmNCellL, rri.GsmNCellNb);
        // A cell found in the GSM neighbour list is named by its index alone, 13 bits with flag
        // and level. 255 means not found, and then IdxBa goes out together with the BSIC, 19 bits.
        if (n != 255) {
            w.Put(n & 63, 6);
            w.Put(0, 1);
        } else {
            w.Put(c.IdxBa & 63, 6);
            w.Put(1, 1);
            w.Put(c.Bsic & 63, 6);
        }
        w.Put(std::min<u8>(c.RxLev, 63), 6);
    }
    w.Put(1, 1);                          // Release 99 additions
    w.Put(1, 1);
    if ((main->ReselP->PbcchStatus & kPbcchPresent) != 0) {
        w.Put(1, 1);
        w.Put(s.Psi3ChgeMark & 3, 2);
    } else {
        w.Put(0, 1);
        w.Put(rri.BaInd & 1, 1);
        w.Put(0, 1);                      // 3G_BA_USED
    }
    w.Put(s.PmoInd & 1, 1);               // PMO_USED
    w.Put(0, 1);                          // no 3G measurement report
    w.Put(0, 1);                          // no later additions
    if (!rr_PrepMsg(&mac_rrODataReq, sizeof msg)) { return; }
    IlBody_t* body = il_Body(ctx.OutMsg);
    body->DataOffset = 0;
    body->DataLen = sizeof msg;
    std::memcpy(body->Data, msg, sizeof msg);
    rr_SendMsg(RR_TASK_MBX);
    // The mask keeps the index inside the eight-entry table, and 0 means no period. The entries
    // correspond to 16384 ticks a second: 0.24 s gives 3932.
    const u8 per = s.NcNonDrxPer & 7;
    if (per != 0) {
        rr_StartTimer(kNcNonDrxTicks[per], RR_NONDRX_EXP, nullptr, TRUE, RR_TASK_MBX);
        (void)rri_UpdNonDrxMode(RRI_NONDRX_NC, TRUE);
    }
}
