// The requests that change a running connection: new cell options, a new frequency set from a
// starting time on, and the timing advance a handover learns from the network's PHYSICAL
// INFORMATION.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_dedicated.h"
#include "l1_job_tools.h"
#include "l1_near.h"
#include "l1_trace.h"
#include "pal_mailbox.h"
#include "sxs_io.h"

namespace {

constexpr u8 kDtxNotAllowed = 2;   // the cell options' DTX value that forbids uplink DTX
constexpr u16 kMaxCarriers = 64;
constexpr u8 kMaxTa = 63;

// The frequency sets that came with L1_FREQ_REDEF_REQ live in their messages: [0] the one in
// use, [1] the one waiting for its starting time. The connection's own sets are RR's.
Msg_t* g_redef[2];

const l1_FreqParam_t* SetOf(Msg_t* msg) { return msg == nullptr ? nullptr : &l1_BodyOf<l1_FreqRedefReq_t>(msg).FreqParam; }

void Free(Msg_t*& msg)
{
    if (msg != nullptr) { l1_FreeMsg(msg); }
    msg = nullptr;
}

// The running connection of the request's SIM, or NULL (the request is traced and freed).
l1_ConnectReq_t* ConnectionOf(Msg_t* msg, const char* what)
{
    const u32 sim = l1_SimOf(msg);
    l1_ConnectReq_t* req = l1_Ctx.ConnectReq;
    if (req != nullptr && l1_Ctx.State[sim] == L1_STATE_DEDICATED) { return req; }
    sxs_fprintf(L1_ERR_TRC, "L1: %s SIM %u without a connection, freed", what, static_cast<unsigned>(sim));
    l1_FreeMsg(msg);
    return nullptr;
}

}  // namespace

extern "C" void l1a_CellOptUpdtReq(Msg_t* Msg)
{
    l1_ConnectReq_t* req = ConnectionOf(Msg, "CELLOPTUPDT_REQ");
    if (req == nullptr) { return; }
    const u32 sim = l1_SimOf(Msg);
    const l1_CellOpt_t opt = l1_BodyOf<l1_CellOptUpdtReq_t>(Msg);
    l1_FreeMsg(Msg);
    sxs_fprintf(L1A_TRC, "L1: CELLOPTUPDT_REQ SIM %u pwrc %u rlt %u dtx %u", static_cast<unsigned>(sim), opt.Pwrc, opt.Rlt,
                opt.Dtx);
    CriticalSection cs;   // the connection job reads the options and the radio-link counter
    req->CellOptions = opt;
    pal_SetDtx(opt.Dtx != kDtxNotAllowed);
    if (l1_Cell_t* cell = l1s_FindCell(req->Arfcn, FALSE, sim)) {
        cell->RLInit = opt.Rlt;
        if (cell->RLCnt > opt.Rlt) { cell->RLCnt = opt.Rlt; }
    }
    l1_UpdatePwrC(sim, *req);
}

extern "C" void l1a_FreqRedefReq(Msg_t* Msg)
{
    l1_ConnectReq_t* req = ConnectionOf(Msg, "FREQ_REDEF_REQ");
    if (req == nullptr) { return; }
    const u32 sim = l1_SimOf(Msg);
    const l1_FreqRedefReq_t& redef = l1_BodyOf<l1_FreqRedefReq_t>(Msg);
    const l1_Cell_t* cell = l1s_FindCell(req->Arfcn, FALSE, sim);
    if (redef.FreqParam.NbArfcn == 0 || redef.FreqParam.NbArfcn > kMaxCarriers || cell == nullptr) {
        sxs_fprintf(L1_ERR_TRC, "L1: FREQ_REDEF_REQ SIM %u with %u carriers, freed", static_cast<unsigned>(sim),
                    redef.FreqParam.NbArfcn);
        l1_FreeMsg(Msg);
        return;
    }
    const u16 frames = l1s_StartingTime(redef.ST, l1_ChannelFnOf(*cell, req->TN));
    CriticalSection cs;   // the switch runs in the frame context
    // A set still waiting for its starting time gives way to the new one.
    if (req->FreqParam[1] == SetOf(g_redef[1])) { req->FreqParam[1] = nullptr; }
    Free(g_redef[1]);
    g_redef[1] = Msg;
    req->FreqParam[1] = &l1_BodyOf<l1_FreqRedefReq_t>(Msg).FreqParam;
    l1_SwitchFrequencySetIn(req, frames);
}

extern "C" void l1a_PhyInfoReq(Msg_t* Msg)
{
    const u32 sim = l1_SimOf(Msg);
    const u8 ta = l1_BodyOf<l1_PhyInfoReq_t>(Msg).TA;
    l1_FreeMsg(Msg);
    sxs_fprintf(L1A_TRC, "L1: PHY_INFO_REQ SIM %u ta %u", static_cast<unsigned>(sim), ta);
    if (ta > kMaxTa) {
        sxs_fprintf(L1_ERR_TRC, "L1: PHY_INFO_REQ timing advance %u out of range, ignored", ta);
        return;
    }
    CriticalSection cs;
    // The network answered the handover access: the bursts stop, the advance it measured holds.
    l1_StopSlot(L1_HO_ACCESS_JOB, true);
    if (l1_Ctx.TACtx != nullptr) {
        l1_Ctx.TACtx->TACtx = {ta, ta, ta};
        l1_Ctx.TACtx->TxWin.TA = static_cast<u8>(ta * 4);
        l1_Ctx.ServMeasCfg[sim].TA = ta;
    }
}

void l1_FreqSetsMoved(const l1_ConnectReq_t& Req)
{
    if (g_redef[1] != nullptr && Req.FreqParam[0] == SetOf(g_redef[1])) {
        Free(g_redef[0]);
        g_redef[0] = g_redef[1];
        g_redef[1] = nullptr;
    }
}

void l1_DropFreqRedef()
{
    Free(g_redef[0]);
    Free(g_redef[1]);
}
