// The connection requests of the task: L1_CONNECT_REQ creates the SDCCH or TCH job that starts
// the connection in its frames, L1_CIPHER_REQ changes the ciphering at the next frame boundary,
// L1_RELEASE_REQ ends the connection by the state change back to idle.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1_band.h"
#include "l1.h"
#include "l1_dedicated.h"
#include "l1_cnx_internal.h"
#include "l1_job_tools.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_tim.h"
#include "sxs_io.h"

namespace {

constexpr u16 kCipherTimerOffset = 2048;

// The cipher request waiting for its frame boundary.
Msg_t* g_cipherReq;

void applyCipher(void*)
{
    Msg_t* msg = g_cipherReq;
    g_cipherReq = nullptr;
    if (msg == nullptr) { return; }
    const l1_CiphParam_t& p = l1_BodyOf<l1_CiphParam_t>(msg);
    l1_ConnectReq_t* req = l1_Ctx.ConnectReq;
    if (req != nullptr) {
        for (u32 i = 0; i < 8; ++i) { req->CipherParam.Kc[i] = p.Kc[i]; }
        req->CipherParam.Algo = p.Algo;
        req->CipherParam.Start = p.Start;
        if (p.Start) {
            pal_StartCiphering(p.Algo, req->CipherParam.Kc);
        } else {
            pal_StopCiphering();
        }
    }
    sxs_fprintf(L1S_TRC, "L1: ciphering %s, algorithm %u%s", p.Start ? "on" : "off", p.Algo,
                req == nullptr ? ": no connection, ignored" : "");
    l1_FreeMsg(msg);
}

}  // namespace

extern "C" void l1a_ConnectReq(Msg_t* Msg)
{
    const u32 sim = l1_SimOf(Msg);
    const l1_ConnectReq_t& req = l1_BodyOf<l1_ConnectReq_t>(Msg);
    sxs_fprintf(L1A_TRC, "L1: CONNECT_REQ SIM %u arfcn 0x%x type 0x%x sub %u tn %u tsc %u power %u mode 0x%x ta %u ho %u st %u",
                static_cast<unsigned>(sim), req.Arfcn, req.ChanType, req.TdmaOffset, req.TN, req.Tsc, req.PowerLevel,
                req.ChanMode, req.TA, req.HoType, req.ST);
    sxs_Dump(L1A_TRC, "%2x", reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t), sizeof(l1_ConnectReq_t));
    l1_ApplyParkedHighBand(sim);
    if ((req.ChanType & (L1_CHAN_TCH | L1_CHAN_SDCCH)) == 0) {
        sxs_fprintf(L1_ERR_TRC, "L1: CONNECT_REQ SIM %u: channel type 0x%x not served, freed", static_cast<unsigned>(sim),
                    req.ChanType);
        l1_FreeMsg(Msg);
        return;
    }
    u8 job = L1_NO_JOB;
    {
        CriticalSection cs;   // the frame jobs read the slots
        l1_StopSlot(L1_HO_ACCESS_JOB, true);
        l1_StopSlot(L1_HO_JOB, true);
        // The new channel of an assignment or handover starts beside the running one.
        const u8 slot = l1_Ctx.State[sim] == L1_STATE_DEDICATED ? L1_HO_JOB : L1_CONNECT_JOB;
        if (l1_Ctx.Job[slot] != L1_NO_JOB) { hal_DbgAssert("L1: CONNECT_REQ SIM %u: slot %u taken", static_cast<unsigned>(sim), slot); }
        job = sxr_NewJob((req.ChanType & L1_CHAN_TCH) != 0 ? &l1s_TchJbDesc : &l1s_SdcchJbDesc);
        l1_Ctx.Job[slot] = job;
    }
    sxr_StartJob(job, Msg);
}

extern "C" void l1a_CipherReq(Msg_t* Msg)
{
    if (Msg == nullptr) {
        applyCipher(nullptr);
        return;
    }
    const u8 job = l1_Ctx.Job[L1_CONNECT_JOB];
    if (l1_Ctx.ConnectReq == nullptr || job == L1_NO_JOB || g_cipherReq != nullptr) {
        sxs_fprintf(L1_ERR_TRC, "L1: CIPHER_REQ SIM %u without a connection or with one pending, freed",
                    static_cast<unsigned>(l1_SimOf(Msg)));
        l1_FreeMsg(Msg);
        return;
    }
    // The change takes effect at the next frame boundary, as the BCPU starts a frame's bursts.
    g_cipherReq = Msg;
    _sxr_StartFunctionTimer(1, applyCipher, nullptr, static_cast<u16>(job + kCipherTimerOffset), SXR_FRAMED_TIMER);
}

extern "C" void l1a_ReleaseReq(Msg_t* Msg)
{
    const u32 sim = l1_SimOf(Msg);
    sxs_fprintf(L1A_TRC, "L1: RELEASE_REQ SIM %u", static_cast<unsigned>(sim));
    l1_FreeMsg(Msg);
    if (l1_Ctx.State[sim] != L1_STATE_DEDICATED) {
        sxs_fprintf(L1_ERR_TRC, "L1: RELEASE_REQ SIM %u not dedicated, ignored", static_cast<unsigned>(sim));
        return;
    }
    // The idle state has no connection jobs: the state map stops and deletes them.
    l1a_ChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0), sim);
}

// The cipher timer's pending request goes with the connection.
void l1_DropCipherReq()
{
    (void)_sxr_StopFunctionTimer(applyCipher, SXR_FRAMED_TIMER);
    if (g_cipherReq != nullptr) { l1_FreeMsg(g_cipherReq); }
    g_cipherReq = nullptr;
}
