// MM's exchanges with the "Sim" task: the shared bounded exchange for the current SIM, with the
// indication of a failed read to the stack interface task where MM's callers need it.
#include "mm_sim_io.h"

#include <cstring>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "sim_task.h"
#include "sxr_mem.h"

namespace {

// Shared by the exchanges of every SIM: each call passes pMMCtx->SimId, so the current context
// must be set first, and mm_SimIoInit must have opened it.
sim_Exchanger_t g_exchanger;

}  // namespace

extern "C" void mm_SimIoInit(void) { sim_OpenExchanger(g_exchanger, MM_MBX, MM_TRC_ERR); }

extern "C" void* mm_SimExchange(u32 id, const void* body, u16 size, u32 answer)
{
    return sim_Exchange(g_exchanger, pMMCtx->SimId, id, body, size, answer);
}

extern "C" void mm_SndSimErrInd(u8 Cause)
{
    // When no message can be prepared the indication is dropped, and the reader's caller still
    // learns of the failure from the return value.
    if (!mmc_PrepMsg(&mm_OSimStatusErrorInd, false, 0)) { return; }
    mm_OutBody()[0] = Cause;
    mm_SendMsg(MM_API_MBX);
}

extern "C" u8 _mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    return sim_ExReadBinary(g_exchanger, pMMCtx->SimId, SimFile, Buffer, Offset, Length);
}

extern "C" bool mm_ReadFileSim(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    if (_mm_ReadFileSim(SimFile, Buffer, Offset, Length) == SIM_EX_READ_OK) { return true; }
    mm_SndSimErrInd(MM_SIM_ERR_FILE);
    return false;
}

extern "C" u8 mm_ReadFileSimOpt(u8 SimFile, u8* Buffer, u16 Offset, u8 Length)
{
    // A result that is neither OK nor FAILED raises no indication, so ReadGprsData can fall back
    // to GsimUnaware without reporting a card error.
    const u8 result = _mm_ReadFileSim(SimFile, Buffer, Offset, Length);
    if (result == SIM_EX_READ_FAILED) { mm_SndSimErrInd(MM_SIM_ERR_FILE); }
    return result;
}

extern "C" bool mm_ReadFileStatusSim(u8 SimFile, u8* Buffer)
{
    // Read into a local first, so that Buffer keeps its old content when the exchange fails.
    u8 status[SIM_EX_STATUS_OCTETS];
    const bool ok = sim_ExFileStatus(g_exchanger, pMMCtx->SimId, SimFile, status);
    if (ok) {
        std::memcpy(Buffer, status, sizeof status);
    } else {
        mm_SndSimErrInd(MM_SIM_ERR_FILE);
    }
    return ok;
}

// Does not wait for the card: the write's status comes back as a message, which mm_SimUpdBinCnf
// checks.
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
    // With Offset 8 and Length 1, as ReadGprsData writes GPRSCKSN, only the ninth octet of the
    // file changes and the key before it stays.
    body->Offset = Offset;
    body->NbByte = Length;
    std::memcpy(body->Data, Data, Length);
    sxr_Send(req, MM_SIM_MBX, 0);
}
