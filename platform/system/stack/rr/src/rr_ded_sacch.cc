// What the dedicated connection takes beside the network's procedures: SYSTEM INFORMATION TYPE 6
// on the SACCH, the test loops of TS 44.014, and the early classmark and GPRS suspension once
// the SAPI 0 link is up.
#include <cstring>

#include "itf_il.h"
#include "rr_classmark.h"
#include "rr_ded.h"
#include "rr_rrd.h"
#include "rr_evt.h"
#include "rr_si_bits.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

constexpr u8 kPdRr = 6, kPdTest = 15;
constexpr u8 kMtGprsSuspReq = 0x34;
constexpr u8 kMtCloseLoopAck = 0x01, kMtOpenLoopAnswer = 0x06;
constexpr u8 kTestPlmn[3] = {0x00, 0xF1, 0x10};   // MCC 001, MNC 01
constexpr u8 kSi6MinLen = 11;                      // header, cell identity, LAI, cell options, NCC permitted
constexpr u8 kBandsWith1900 = 0xAC, kBandsWith1800 = 0x6C;

// The suspension cause of TS 44.018 by establishment cause row.
constexpr u8 kGprsSuspendCause[] = {0, 0, 0, 5, 5, 5, 5, 0, 0, 3, 1};

void SndTestMsg(const u8* msg, u16 len) { rr_SndRrMsg(msg, len); }

void SetTestLoop(u8 mode)
{
    const l1_SetTestLoopReq_t req{mode};
    rr_SendBody(&rr_l1SetTstLoopEvt, &req, sizeof req, RR_L1_MBX);
}

// The layer-1 loop mode of a CLOSE_TCH_LOOP_CMD's loop octet.
u8 LoopMode(u8 loop)
{
    // The two upper bits are ignored and the rest is sorted by range. For example, 0x4C becomes
    // 0x0C, which is 12 and gives mode 3.
    loop &= 0x3F;
    if (loop < 2) { return 0; }
    if (loop < 4) { return 1; }
    if (loop < 8) { return 2; }
    if (loop < 16) { return 3; }
    if (loop < 24) { return 4; }
    if (loop < 56) { return 5; }
    return 6;
}

// The band indicator of the SI6 rest octets (from octet 11 of the message); FALSE when absent.
bool BandIndicator(std::span<const u8> l3, bool& pcs)
{
    // Reading starts at bit 88, right after the eleven fixed octets. Each optional group must be
    // stepped over in order, because the band indicator's position depends on which of them are
    // present.
    rr_SiBits ro(l3.data(), kSi6MinLen * 8, static_cast<u32>(l3.size() * 8));
    if (ro.High()) {                       // PCH and NCH info
        ro.Skip(3);
        if (ro.Bit()) { ro.Skip(3); }
        ro.Skip(1);
    }
    if (ro.High()) { ro.Skip(2); }         // VBS/VGCS options
    if (ro.High()) { ro.Skip(11); }        // DTM support: RAC and MAX_LAPDm
    pcs = ro.High();
    // pcs is written even if the message was too short, so the caller must look at the result
    // first.
    return !ro.Overrun();
}

}  // namespace

extern "C" u8 rrg_TrsSysInf6(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrg_Ctx_t& g = ctx.Rrd.GsmCtx;
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    rr_Cell_t* cell = ctx.MainCell;
    // The fixed offsets below reach octet 10, and the values are stored in the serving cell, so
    // both must be there.
    if (l3.size() < kSi6MinLen || cell == nullptr || cell->ServP == nullptr) {
        sxs_fprintf(RR_TRC_CONN, "RR: SI6 of %u octets without use, dropped", static_cast<unsigned>(l3.size()));
        return 0;
    }
    const u8* lai = &l3[4];
    if (cell->ReselP != nullptr && std::memcmp(cell->ReselP->Lai, lai, 5) != 0) {
        std::memcpy(cell->ReselP->Lai, lai, 5);
        // MM's view of the cell is marked as changed only if the location area differs, not with
        // each repetition on the SACCH.
        cell->Status |= RR_CELL_MM_INFO_CHANGED;
    }
    rr_ServPar_t& s = *cell->ServP;
    const u8 opts = l3[9];
    s.Pwrc = (opts >> 6) & 1;
    // The DTX value is put together from two places: bit 7 becomes bit 2, and bits 5 and 4 become
    // bits 1 and 0. Options of 0xE5 give Pwrc 1, Dtx 6 and Rlt 5.
    s.Dtx = static_cast<u8>(((opts >> 5) & 0x04) | ((opts >> 4) & 0x03));
    s.Rlt = opts & 0x0F;
    s.NccPerm = l3[10];
    // SI6 keeps repeating, so layer 1 hears only of a change. The return leaves the band indicator
    // to a later SI6 with the same options.
    if (opts != g.SacchCellOpts) {
        g.SacchCellOpts = opts;
        const rrd_L1Con_t* con = ctx.Rrd.L1ConN != nullptr ? ctx.Rrd.L1ConN : ctx.Rrd.L1ConI;
        l1_CellOptUpdtReq_t req{};
        rrg_PutCellOptions(&req, con != nullptr && con->CxType == RRD_CX_CS ? con->Cs.L1Param.ChanType : 0);
        rr_SendBody(&rr_l1CellOptUpdEvt, &req, sizeof req, RR_L1_MBX);
        return 0;
    }
    bool pcs = false;
    // The band indicator is used only in the test network; elsewhere the bands stay as they are.
    if (std::memcmp(lai, kTestPlmn, sizeof kTestPlmn) != 0 || !BandIndicator(l3, pcs)) { return 0; }
    const u8 bands = pcs ? kBandsWith1900 : kBandsWith1800;
    // Stops the repetitions from recalculating the classmarks and reconfiguring layer 1 each time.
    if (ctx.BandList == bands) { return 0; }
    sxs_fprintf(RR_TRC_CONN, "RR: SI6 band indicator: bands 0x%x -> 0x%x", ctx.BandList, bands);
    // Stored first, so that the calculations that follow find the new list.
    ctx.BandList = bands;
    rr_ComputeMsClassMark();
    (void)rr_UpdateMsRACap();
    const l1_HighBandChangeReq_t req{bands};
    rr_SendBody(&l1_HighBandChangeReq, &req, sizeof req, RR_L1_MBX);
    return 0;
}

// ---- Test loops ----

extern "C" u8 rrgCond_TrsCloseTchLoop(void)
{
    const std::span<const u8> l3 = rr_IlPayload(pRRCtx->RecMsg);
    if (l3.size() < 3) {
        sxs_fprintf(RR_TRC_CONN, "RR: CLOSE_TCH_LOOP_CMD without its loop octet, dropped");
        return 0;
    }
    const u8 mode = LoopMode(l3[2]);
    SetTestLoop(mode);
    // Remembered for rrgCond_TrsOpenTchLoop, which decides from it whether there is a loop to open
    // and whether to answer.
    pRRCtx->Rrd.GsmCtx.TchLoopMode = mode;
    const u8 ack[] = {kPdTest, kMtCloseLoopAck};
    SndTestMsg(ack, sizeof ack);
    return 0;
}

extern "C" u8 rrgCond_TrsOpenTchLoop(void)
{
    rrg_Ctx_t& g = pRRCtx->Rrd.GsmCtx;
    // With no loop closed, layer 1 is not disturbed and nothing is answered.
    if (g.TchLoopMode == RRG_NO_TEST_LOOP) { return 0; }
    SetTestLoop(RRG_NO_TEST_LOOP);
    // Only mode 2, set by loop octets 4 to 7, is answered. The mode is cleared after this test,
    // not before.
    if (g.TchLoopMode == 2) {
        const u8 answer[] = {kPdTest, kMtOpenLoopAnswer, 0x81};
        SndTestMsg(answer, sizeof answer);
    }
    g.TchLoopMode = RRG_NO_TEST_LOOP;
    return 0;
}

extern "C" u8 rrgCond_TrsTestInterface(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    // With a SIM in place and OperMode below 2 the command has no effect. Three octets are needed
    // because the third selects the mode.
    if ((ctx.SimPresent && ctx.OperMode < 2) || l3.size() < 3) {
        sxs_fprintf(RR_TRC_CONN, "RR: TST_INTERFACE ignored");
        return 0;
    }
    u8 mode = RRG_NO_TEST_LOOP;
    // Only the low three bits count; values not listed end a loop instead of starting one.
    switch (l3[2] & 0x07) {
        case 1: mode = 7; break;
        case 2: mode = 8; break;
        case 4: mode = 9; break;
        default: break;
    }
    SetTestLoop(mode);
    return 0;
}

// ---- GPRS suspension ----

extern "C" void rrg_SuspendGprs(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    // Thirteen octets: the header, four of TLLI with the highest first, six of routing area and
    // the cause. Without a known cell the location area stays zero.
    u8 msg[2 + 4 + 6 + 1] = {kPdRr, kMtGprsSuspReq};
    const u32 tlli = ctx.Mac.Tlli;
    msg[2] = static_cast<u8>(tlli >> 24);
    msg[3] = static_cast<u8>(tlli >> 16);
    msg[4] = static_cast<u8>(tlli >> 8);
    msg[5] = static_cast<u8>(tlli);
    if (cell != nullptr && cell->ReselP != nullptr) { std::memcpy(msg + 6, cell->ReselP->Lai, 5); }
    // 0xFF stands in for the routing area code when the cell has no serving parameters.
    msg[11] = cell != nullptr && cell->ServP != nullptr ? static_cast<u8>(cell->ServP->Rac) : 0xFF;
    const u8 row = ctx.Rrd.RrEstCause;
    // Rows beyond the table give cause 0. For example, row 9 gives 3 and row 11 gives 0.
    msg[12] = row < sizeof kGprsSuspendCause ? kGprsSuspendCause[row] : 0;
    rr_SndRrMsg(msg, sizeof msg);
    // This state makes rrgCond_TrsChanRel record at the end whether the network resumed GPRS.
    ctx.GprsNwkStatus = RRG_GPRS_SUSPENDED;
}

extern "C" void rrg_Sapi0Established(void)
{
    const rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    // Early classmark sending: the cell asks for it and the classmark says the mobile does it.
    if (cell != nullptr && cell->ServP != nullptr && cell->ServP->Ecsc && (ctx.MsCm2[0] & 0x10) != 0) { rrg_SndCmChange(); }
    // Comes after the classmark, so the network has the mobile's abilities before the suspension
    // request.
    if (ctx.GprsAttached) { rrg_SuspendGprs(); }
}
