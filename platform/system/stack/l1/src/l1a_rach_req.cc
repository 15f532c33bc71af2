// The random-access requests: RR starts the RACH job with the channel request to send, updates
// its power and spacing while it runs, and stops it once the network answered or gave up.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_dedicated.h"
#include "l1_job_tools.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxs_io.h"

extern "C" void l1a_RachOnReq(Msg_t* Msg)
{
    const u32 sim = l1_SimOf(Msg);
    const l1_RachOnReq_t& req = l1_BodyOf<l1_RachOnReq_t>(Msg);
    sxs_fprintf(L1A_TRC, "L1: RACHON_REQ SIM %u info 0x%x idle type %u rand %u power %u S %u T %u retrans %u",
                static_cast<unsigned>(sim), req.RachInfo, req.IdleType, req.RandSize, req.TxPower, req.S, req.T,
                req.NbMaxRetrans);
    // One radio: while the other SIM holds a dedicated or packet channel there is no access.
    if (l1a_CheckOtherBusy(sim) != 0) {
        sxs_fprintf(L1_ERR_TRC, "L1: RACHON_REQ SIM %u refused: the other SIM is busy", static_cast<unsigned>(sim));
        l1_FreeMsg(Msg);
        return;
    }
    if (l1_Ctx.Job[L1_RACH_JOB] != L1_NO_JOB) {
        hal_DbgAssert("L1: RACHON_REQ SIM %u while a RACH job runs", static_cast<unsigned>(sim));
    }
    {
        CriticalSection cs;   // the frame jobs read the slots
        l1_Ctx.Job[L1_RACH_JOB] = sxr_NewJob(&l1s_RachJbDesc);
    }
    sxr_StartJob(l1_Ctx.Job[L1_RACH_JOB], Msg);
}

extern "C" void l1a_RachUpdtReq(Msg_t* Msg)
{
    const u32 sim = l1_SimOf(Msg);
    const l1_RachUpdtReq_t& upd = l1_BodyOf<l1_RachUpdtReq_t>(Msg);
    {
        CriticalSection cs;   // the RACH job reads the request every frame
        const u8 job = l1_Ctx.Job[L1_RACH_JOB];
        l1_RachOnReq_t* req = l1_Ctx.RachOnReq;
        const bool own = job != L1_NO_JOB && req != nullptr &&
                         reinterpret_cast<MsgHead_t*>(sxr_GetJobParam(job))->SimId == sim;
        if (own) {
            req->TxPower = upd.TxPower;
            req->S = upd.S;
            req->T = upd.T;
            req->NbMaxRetrans = upd.NbMaxRetrans;
            req->PersistenceLevel = upd.PersistenceLevel;
        } else {
            sxs_fprintf(L1_ERR_TRC, "L1: RACHUPDT_REQ SIM %u without its RACH job", static_cast<unsigned>(sim));
        }
    }
    l1_FreeMsg(Msg);
}

extern "C" void l1a_RachOffReq(Msg_t* Msg)
{
    sxs_fprintf(L1A_TRC, "L1: RACHOFF_REQ SIM %u", static_cast<unsigned>(l1_SimOf(Msg)));
    l1_FreeMsg(Msg);
    CriticalSection cs;
    l1_StopSlot(L1_RACH_JOB, true);
}
