// MM's exchanges with the "Sim" task. A read posts its request naming MM's exchange mailbox and
// waits there for the answer, bounded in time: another answer (a card gone, a late answer to an
// earlier request) or none at all ends the read as a failure, never as a stop. The exchange
// mailbox lives for the whole run, so that an answer that comes too late lands in a mailbox that
// still exists; it is emptied before each exchange.
#include "mm_sim_io.h"

#include <algorithm>
#include <cstring>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

constexpr u32 kGuardId = 0x4005FF00u;   // the bound of an exchange, posted to the exchange mailbox
constexpr u8 kSwOk = 0x90;
constexpr u8 kSwNotFound = 0x94;
constexpr u8 kStatusOctets = 10;
u8 g_exchangeMbx = 0xFF;

u8 ExchangeMailbox()
{
    u32 evt[4];
    while (sxr_SbxHot(g_exchangeMbx)) {
        void* stale = sxr_Wait(evt, g_exchangeMbx);
        if (stale != nullptr) { _sxr_HFree(&stale); }
    }
    return g_exchangeMbx;
}

const u8* BodyOf(void* msg) { return reinterpret_cast<const u8*>(static_cast<MsgHead_t*>(msg) + 1); }

}  // namespace

extern "C" void mm_SimIoInit(void) { g_exchangeMbx = sxr_NewMailBox(); }

// Posts a request of Size body octets for the current SIM and waits for `answer` about `file`
// (0xFF: an answer that names no file). The answer's block, or NULL (traced).
extern "C" void* mm_SimExchange(u32 id, const void* body, u16 size, u32 answer)
{
    const u8 mbx = ExchangeMailbox();
    void* req = _sxr_HMalloc(sizeof(MsgHead_t) + size, SXR_POOL_IDX);
    if (req == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no memory for a SIM request");
        return nullptr;
    }
    *static_cast<MsgHead_t*>(req) = {id, pMMCtx->SimId};
    std::memcpy(static_cast<MsgHead_t*>(req) + 1, body, size);
    static_cast<u8*>(req)[sizeof(MsgHead_t)] = mbx;   // SrcMbx leads every request
    sxr_Send(req, MM_SIM_MBX, 0);
    sxs_StartTimer(MM_SIM_ANSWER_BOUND, kGuardId, nullptr, FALSE, mbx);
    u32 evt[4];
    void* got = sxr_Wait(evt, mbx);
    (void)sxs_StopTimer(kGuardId, nullptr, mbx);
    if (got == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no answer from the SIM to 0x%lx", static_cast<unsigned long>(id));
        return nullptr;
    }
    if (sxr_GetMemSize(got) < sizeof(MsgHead_t) + 3 || static_cast<MsgHead_t*>(got)->Id != answer) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx instead of the SIM's answer 0x%lx",
                    static_cast<unsigned long>(static_cast<MsgHead_t*>(got)->Id), static_cast<unsigned long>(answer));
        _sxr_HFree(&got);
        return nullptr;
    }
    return got;
}


extern "C" void mm_SndSimErrInd(u8 Cause)
{
    if (!mmc_PrepMsg(&mm_OSimStatusErrorInd, false, 0)) { return; }
    mm_OutBody()[0] = Cause;
    mm_SendMsg(MM_API_MBX);
}

extern "C" u8 _mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    const sim_ReadBinaryReq_t req{0, SimFile, Offset, Length};
    void* cnf = mm_SimExchange(SIM_READ_BINARY_REQ, &req, sizeof req, SIM_READ_BINARY_CNF);
    if (cnf == nullptr) { return MM_SIM_READ_FAILED; }
    const u8* body = BodyOf(cnf);
    const u16 room = static_cast<u16>(sxr_GetMemSize(cnf) - sizeof(MsgHead_t) - offsetof(sim_CnfWithFile_t, Data));
    u8 result = MM_SIM_READ_FAILED;
    if (body[0] == kSwOk && body[1] == 0x00 && Length <= room) {
        std::memcpy(Buffer, body + offsetof(sim_CnfWithFile_t, Data), Length);
        result = MM_SIM_READ_OK;
    } else {
        sxs_fprintf(MM_TRC_MMC, "MM: reading SIM file %u: status %02x %02x", SimFile, body[0], body[1]);
        if (body[0] == kSwNotFound) { result = MM_SIM_READ_NOT_FOUND; }
    }
    _sxr_HFree(&cnf);
    return result;
}

extern "C" bool mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    if (_mm_ReadFileSim(SimFile, Buffer, Offset, Length) == MM_SIM_READ_OK) { return true; }
    mm_SndSimErrInd(MM_SIM_ERR_FILE);
    return false;
}

extern "C" u8 mm_ReadFileSimOpt(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    const u8 result = _mm_ReadFileSim(SimFile, Buffer, Offset, Length);
    if (result == MM_SIM_READ_FAILED) { mm_SndSimErrInd(MM_SIM_ERR_FILE); }
    return result;
}

extern "C" bool mm_ReadFileStatusSim(u8 SimFile, u8* Buffer)
{
    const sim_FileReq_t req{0, SimFile};
    void* cnf = mm_SimExchange(SIM_ELEM_FILE_STATUS_REQ, &req, sizeof req, SIM_ELEM_FILE_STATUS_CNF);
    bool ok = false;
    if (cnf != nullptr) {
        const u8* body = BodyOf(cnf);
        ok = body[0] == kSwOk && body[1] == 0x00 && sxr_GetMemSize(cnf) >= sizeof(MsgHead_t) + 2 + kStatusOctets;
        if (ok) { std::memcpy(Buffer, body + 2, kStatusOctets); }
        _sxr_HFree(&cnf);
    }
    if (!ok) { mm_SndSimErrInd(MM_SIM_ERR_FILE); }
    return ok;
}

extern "C" void mm_WriteFileSim(u8 SimFile, const u8* Data, u8 Length, u16 Offset)
{
    void* req = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof(sim_UpdateBinaryReq_t), SXR_POOL_IDX);
    if (req == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no memory to write SIM file %u", SimFile);
        return;
    }
    std::memset(req, 0, sizeof(MsgHead_t) + sizeof(sim_UpdateBinaryReq_t));
    *static_cast<MsgHead_t*>(req) = {SIM_UPDATE_BINARY_REQ, pMMCtx->SimId};
    auto* body = reinterpret_cast<sim_UpdateBinaryReq_t*>(static_cast<MsgHead_t*>(req) + 1);
    body->SrcMbx = MM_MBX;
    body->File = SimFile;
    body->Offset = Offset;
    body->NbByte = Length;
    std::memcpy(body->Data, Data, Length);
    sxr_Send(req, MM_SIM_MBX, 0);
}
