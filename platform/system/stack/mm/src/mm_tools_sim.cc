// Synchronous and asynchronous access to the SIM's files through the "Sim" task. A synchronous
// exchange waits for its answer in a mailbox of MM's own; another answer, or none within the
// bound, ends it as a failure: MM goes on without the card rather than stopping.
#include <cstring>

#include "mm_msg.h"
#include "mm_sim_access.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

extern "C" {
const OutEvtDsc_t mm_OSimReadBinaryReq{SIM_READ_BINARY_REQ, 0, sizeof(sim_ReadBinaryReq_t), "SIM_READ_BINARY_REQ"};
const OutEvtDsc_t mm_OSimUpdateBinaryReq{SIM_UPDATE_BINARY_REQ, 0, sizeof(sim_UpdateBinaryReq_t), "SIM_UPDATE_BINARY_REQ"};
const OutEvtDsc_t mm_OSimElemFileStatusReq{SIM_ELEM_FILE_STATUS_REQ, 0, sizeof(sim_FileReq_t), "SIM_ELEM_FILE_STATUS_REQ"};
const OutEvtDsc_t mm_OSimRunGsmAlgoReq{SIM_RUN_GSM_ALGO_REQ, 0, sizeof(sim_RunGsmAlgoReq_t), "SIM_RUN_GSM_ALGO_REQ"};
const OutEvtDsc_t mm_OSimRunUmtsAlgoReq{SIM_RUN_UMTS_ALGO_REQ, 0, sizeof(usim_RunUmtsAlgoReq_t), "SIM_RUN_UMTS_ALGO_REQ"};
}

namespace {

// The bound's timer, posted to the answer mailbox only.
#define MM_SIM_GUARD 0x40058010u

// Created at the task's start; the "Sim" task answers every synchronous request here.
u8 s_answerMbx;

// Answers to file commands name the file before their data.
const sim_CnfWithFile_t* Cnf(void* answer)
{
    return reinterpret_cast<const sim_CnfWithFile_t*>(static_cast<MsgHead_t*>(answer) + 1);
}

}  // namespace

extern "C" void mm_SimAccessInit(void) { s_answerMbx = sxr_NewMailBox(); }

void* mm_SimExchange(const u32* awaited, unsigned awaitedCount)
{
    if (pMMCtx->OMsg == nullptr) { return nullptr; }   // no block for the request: traced by its builder
    // Answers of exchanges given up earlier are no answer to this one.
    u32 evt[4];
    while (sxr_SbxHot(s_answerMbx)) {
        void* stale = sxr_Wait(evt, s_answerMbx);
        if (stale != nullptr) { _sxr_HFree(&stale); }
    }
    const u32 guard = mm_TimerIdForSim(MM_SIM_GUARD, pMMCtx->SimId);
    mm_OutBody()[0] = s_answerMbx;
    const u32 requestId = pMMCtx->OEvtDsc->Id;
    mm_SendMsg(SIM_MBX);
    sxs_StartTimer(MM_SIM_ANSWER_BOUND, guard, nullptr, FALSE, s_answerMbx);
    void* answer = sxr_Wait(evt, s_answerMbx);
    (void)sxs_StopTimer(guard, nullptr, s_answerMbx);
    if (answer == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no answer of the SIM to 0x%08x", static_cast<unsigned>(requestId));
        return nullptr;
    }
    const u32 id = static_cast<MsgHead_t*>(answer)->Id;
    for (unsigned i = 0; i < awaitedCount; ++i) {
        if (id == awaited[i]) { return answer; }
    }
    sxs_fprintf(MM_TRC_ERR, "MM: 0x%08x answered by 0x%08x", static_cast<unsigned>(requestId), static_cast<unsigned>(id));
    _sxr_HFree(&answer);
    return nullptr;
}

extern "C" u8 _mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    if (!mmc_PrepMsg(&mm_OSimReadBinaryReq, false, 0)) { return MM_SIM_READ_FAILED; }
    auto* r = reinterpret_cast<sim_ReadBinaryReq_t*>(mm_OutBody());
    r->File = SimFile;
    r->Offset = Offset;
    r->NbByte = Length;
    const u32 awaited = SIM_READ_BINARY_CNF;
    void* answer = mm_SimExchange(&awaited, 1);
    if (answer == nullptr) { return MM_SIM_READ_FAILED; }
    const sim_CnfWithFile_t* cnf = Cnf(answer);
    u8 result = MM_SIM_READ_OK;
    if (cnf->Sw1 == 0x90 && cnf->Sw2 == 0x00) {
        std::memcpy(Buffer, cnf->Data, Length);
    } else {
        sxs_fprintf(MM_TRC_ERR, "MM: reading file %u: %02x %02x", SimFile, cnf->Sw1, cnf->Sw2);
        result = cnf->Sw1 == 0x94 ? MM_SIM_READ_ABSENT : MM_SIM_READ_FAILED;
    }
    _sxr_HFree(&answer);
    return result;
}

extern "C" BOOL mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    if (_mm_ReadFileSim(SimFile, Buffer, Offset, Length) == MM_SIM_READ_OK) { return TRUE; }
    mm_SndSimErrInd(MM_SIM_ERR_FILE);
    return FALSE;
}

extern "C" u8 mm_ReadFileSimOpt(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    const u8 result = _mm_ReadFileSim(SimFile, Buffer, Offset, Length);
    if (result == MM_SIM_READ_FAILED) { mm_SndSimErrInd(MM_SIM_ERR_FILE); }
    return result;
}

extern "C" BOOL mm_ReadFileStatusSim(u8 SimFile, u8* Buffer)
{
    BOOL ok = FALSE;
    if (mmc_PrepMsg(&mm_OSimElemFileStatusReq, false, 0)) {
        reinterpret_cast<sim_FileReq_t*>(mm_OutBody())->File = SimFile;
        const u32 awaited = SIM_ELEM_FILE_STATUS_CNF;
        void* answer = mm_SimExchange(&awaited, 1);
        if (answer != nullptr) {
            ok = Cnf(answer)->Sw1 == 0x90 && Cnf(answer)->Sw2 == 0x00;
            if (ok) { std::memcpy(Buffer, Cnf(answer)->Data, 10); }
            _sxr_HFree(&answer);
        }
    }
    if (!ok) { mm_SndSimErrInd(MM_SIM_ERR_FILE); }
    return ok;
}

extern "C" void mm_WriteFileSim(u8 SimFile, const u8* Data, u8 Length, u16 Offset)
{
    if (!mmc_PrepMsg(&mm_OSimUpdateBinaryReq, false, 0)) { return; }
    auto* r = reinterpret_cast<sim_UpdateBinaryReq_t*>(mm_OutBody());
    r->SrcMbx = MM_MBX;
    r->File = SimFile;
    r->Offset = Offset;
    r->NbByte = Length;
    std::memcpy(r->Data, Data, Length);
    mm_SendMsg(SIM_MBX);
}

extern "C" void mm_SndSimErrInd(u8 cause)
{
    if (!mmc_PrepMsg(&mm_OSimStatusErrorInd, false, 0)) { return; }
    reinterpret_cast<sim_StatusErrorInd_t*>(mm_OutBody())->StatusError = cause;
    mm_SendMsg(MM_API_MBX);
}
