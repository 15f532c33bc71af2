// The engineering reports of the stack interface task (mailbox 10): the serving cell's level and
// quality, the serving cell and the connection on it, the synchronised neighbours; which of them
// follow each measurement is what the interface last asked for.
#include <cstring>

#include "rr_api_reports.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_idle.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

// Stores which engineering reports the stack interface wants and builds them from the cell
// records. The rri_Save handlers turn a request's octet into a bit of InfoReport, and
// rri_SendInfoReports reads those bits after a measurement to pick the reports to send. Each
// report copies what the records hold at that moment, so the levels must have been stored first.
// The quality report also shares SignalChange with the measurement intake: the intake sets it to 1
// on a change, and sending sets it to 2.
constexpr u32 kAdjReportTicks = 3u * 16384u;
constexpr u8 kUnknown = 255;
constexpr u32 kNoChanMode = 0xFFFFFFFFu;

rri_Data_t& Rri() { return pRRCtx->Rri; }

// CCCH_CONF as the report gives it: the number of basic CCCHs, 0 when combined with SDCCHs.
u8 CcchConf(u8 code)
{
    // The codes are not consecutive: 4 stands for three CCCHs and 6 for four, so 3, 5 and 7 come
    // out as 255.
    switch (code) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return kUnknown;
    }
}

u8 Band(u16 arfcn)
{
    switch (rr_GiveBand(arfcn)) {
    case RR_BAND_GROUP_900: return 9;
    case RR_BAND_GROUP_1800: return 18;
    case RR_BAND_GROUP_1900: return 19;
    default: return kUnknown;
    }
}

// The circuit-switched channel layer 1 holds: its type and mode as the report names them.
void CurrentChannel(api_CurCellInfoInd_t& ind)
{
    // Set first, so that a missing connection, a packet one, or a type or mode without a case
    // below is reported as unknown.
    ind.CurrChanType = kUnknown;
    ind.CurrChanMode = kNoChanMode;
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    if (con == nullptr || con->CxType != RRD_CX_CS) { return; }
    const l1_ConnectReq_t& p = con->Cs.L1Param;
    switch (p.ChanType) {
    case RRG_CHAN_TCHF: ind.CurrChanType = 3; break;
    case RRG_CHAN_TCHH: ind.CurrChanType = p.TdmaOffset != 0 ? 2 : 1; break;
    case RRG_CHAN_SDCCH4:
    case RRG_CHAN_SDCCH8: ind.CurrChanType = 0; break;
    default: break;
    }
    switch (p.ChanMode) {
    case 0x00: ind.CurrChanMode = 1; break;
    case 0x01: ind.CurrChanMode = 2; break;
    case 0x21: ind.CurrChanMode = 4; break;
    case 0x41: ind.CurrChanMode = 8; break;
    default: break;
    }
}

// The request's octet: 1 start, 0 stop; FALSE for a request without one (traced).
bool RequestStart(bool& start)
{
    const std::span<const u8> body = pRRCtx->RecMsg != nullptr ? rr_MsgBody(pRRCtx->RecMsg) : std::span<const u8>{};
    if (body.empty()) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s without its octet, dropped", pRRCtx->IEvtDsc->Name);
        return false;
    }
    // Any nonzero octet counts as start. The caller's variable is written only on success.
    start = body[0] != 0;
    return true;
}

void SetInfoBit(u8 bit, bool on)
{
    // The reference makes the change land in InfoReport itself; the other bits keep their value,
    // so one request leaves the other reports running.
    u8& info = Rri().InfoReport;
    info = static_cast<u8>(on ? info | bit : info & ~bit);
}

}  // namespace

extern "C" void rri_SendQualReport(void)
{
    struct Qual {
        u8 Rssi;
        u8 RxQual;
    } q{255, 0};
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main != nullptr) {
        // At 2 the report is skipped until rri_GetMonResults sets 1 again. Without a serving cell
        // the test is not reached and 255 and 0 are sent.
        if (main->SignalChange == 2) { return; }   // nothing changed since the last report
        if (main->SignalChange == 1 || main->SignalChange == 255) { main->SignalChange = 2; }
        q = Qual{main->Rla, main->ServP != nullptr ? main->ServP->RxQualFull : static_cast<u8>(0)};
    }
    rr_SendBody(&rr_apiQualReportCnfEvt, &q, sizeof q, RR_API_MBX);
}

extern "C" void rri_SendCurCReport(void)
{
    api_CurCellInfoInd_t ind{};
    // 0xFFFF stays when there is no serving cell or one of its two parameter records is absent;
    // the report still goes out, with the channel fields filled.
    ind.Arfcn = 0xFFFF;
    CurrentChannel(ind);
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main != nullptr && main->ReselP != nullptr && main->ServP != nullptr) {
        const rr_ReselPar_t& r = *main->ReselP;
        const rr_ServPar_t& s = *main->ServP;
        ind.Arfcn = main->Arfcn;
        ind.Rla = main->Rla;
        std::memcpy(ind.Lai, r.Lai, sizeof ind.Lai);
        ind.Rac = static_cast<u8>(s.Rac);
        std::memcpy(ind.CellId, main->CellId, sizeof ind.CellId);
        ind.Bsic = main->Bsic;
        ind.BcchDec = 1;
        ind.Nmo = s.NwkMode;
        ind.MTxPower = r.MsTxPwrMaxCcch;
        ind.C1 = r.C1;
        ind.Ber = s.RxQualFull;
        ind.Ta = s.Ta;
        ind.CCCHconf = CcchConf(s.CcchConf);
        // The stored code starts at 0 for two multiframes, so a stored 3 is reported as 5.
        ind.BsPaMfrms = static_cast<u8>(s.BsPaMfrms + 2);
        ind.RxQualFull = s.RxQualFull;
        ind.RxQualSub = s.RxQualSub;
        ind.C2 = r.C232;
        ind.CurrBand = Band(main->Arfcn);
        ind.MaxRetrans = s.MaxRetrans;
        ind.BsAgBlkRes = s.BsAgBlksRes;
        std::memcpy(ind.AC, s.Ac, sizeof ind.AC);
        ind.RxLevAccMin = r.RxLevAccMin;
        // In the RACH control parameters this bit, in the place of access class 10, is the
        // emergency call bit.
        ind.EC = static_cast<u8>((s.Ac[0] >> 2) & 1);
        ind.SI7_8 = r.Si7_8 ? 1 : 0;
        ind.ATT = s.Att;
    }
    rr_SendBody(&rr_apiCurCReportIndEvt, &ind, sizeof ind, RR_API_MBX);
}

extern "C" void rri_SendAdjCReport(void)
{
    api_AdjCellInfoInd_t ind{};
    const rr_synch::Queued q = rr_synch::TakeQueued();
    // The count is checked before each record, so the array cannot overrun; further neighbours are
    // left out. With none fit to report, a list of length 0 is sent.
    for (u16 i = 0; i < q.nb && ind.AdjCellNb < API_ADJ_CELL_MAX; ++i) {
        const rr_Cell_t* c = q.cell[i];
        if (c == pRRCtx->MainCell || (c->Status & RR_CELL_SYNCHRONISED) == 0 || c->ReselP == nullptr
            || (c->RecInfo & RR_REC_CELL_SEL) == 0) {
            continue;
        }
        const rr_ReselPar_t& r = *c->ReselP;
        // The place is taken after the checks above, so skipped records leave no gaps.
        api_AdjCellElem_t& e = ind.AdjCellElem[ind.AdjCellNb++];
        e.Arfcn = c->Arfcn;
        std::memcpy(e.CellId, c->CellId, sizeof e.CellId);
        e.Rla = c->Rla;
        e.Bsic = c->Bsic;
        e.BcchDec = 1;
        e.MTxPower = r.MsTxPwrMaxCcch;
        e.Ram = r.RxLevAccMin;
        e.C1 = r.C1;
        std::memcpy(e.Lai, r.Lai, sizeof e.Lai);
    }
    rr_SendBody(&rr_apiAdjCReportIndEvt, &ind, sizeof ind, RR_API_MBX);
}

extern "C" void rri_SendInfoReports(void)
{
    const u8 info = Rri().InfoReport;
    if ((info & RRI_INFO_QUAL) != 0) { rri_SendQualReport(); }
    if ((info & RRI_INFO_CURC) != 0) { rri_SendCurCReport(); }
    if ((info & RRI_INFO_ADJC) != 0) { rri_SendAdjCReport(); }
}

extern "C" void rri_SaveQualMod(void)
{
    bool start = false;
    if (!RequestStart(start)) { return; }
    SetInfoBit(RRI_INFO_QUAL, start);
    // A stop asks for one last report, which SignalChange may still hold back; after a start the
    // first one comes with a later measurement.
    if (!start) { rri_SendQualReport(); }
}

extern "C" void rri_SaveCurCMod(void)
{
    bool start = false;
    if (!RequestStart(start)) { return; }
    SetInfoBit(RRI_INFO_CURC, start);
    // Sent for a start and a stop alike, so the interface gets the present state at once.
    rri_SendCurCReport();
}

extern "C" void rri_SaveAdjCMod(void)
{
    bool start = false;
    if (!RequestStart(start)) { return; }
    SetInfoBit(RRI_INFO_ADJC, start);
    // Taken for a start and a stop alike. Ticks run at 16384 a second, so the timer lasts 3 s.
    if (Rri().bCellList) {
        // Layer 1 reports the neighbours of the cell list for a while.
        rr_StartTimer(kAdjReportTicks, RR_SEND_ADJ_CREPORT_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
        rri_SendL1AdjCReport(1);
    }
    rri_SendAdjCReport();
}

extern "C" void rri_SaveSyncMode(void)
{
    bool start = false;
    if (RequestStart(start)) { SetInfoBit(RRI_INFO_SYNC, start); }
}

extern "C" void rri_SendL1AdjCReport(u8 On)
{
    const l1_AdjCellReportReq_t req{On};
    (void)rr_SendL1Req(L1_ADJ_CELL_REPORT_REQ, &req, sizeof req);   // traced there when it fails
}

extern "C" u8 rri_TrsnSendAdjCReportTimExp(void)
{
    // Ends the neighbour reporting that rri_SaveAdjCMod asked of layer 1.
    rri_SendL1AdjCReport(0);
    return 0;
}
