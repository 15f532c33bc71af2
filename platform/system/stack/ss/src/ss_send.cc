// The messages SS sends: MM's primitives and the SS messages in MM_DATA_REQ, and the reports
// to the stack interface task.
#include <cstring>

#include "ss_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// The body comes back zeroed, so a field the caller leaves unset goes out as 0. The SIM index is
// read from gp_ssCurData, which must already point at the data of the SIM being served.
void* NewMsg(u32 id, u32 size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + size, SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + size);
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = gp_ssCurData->SimIndex;
    return msg;
}

// Copies the body into the message, so callers may pass a local that ends with their own scope.
void Send(u32 id, u8 mbx, const void* body, u32 size)
{
    void* msg = NewMsg(id, size);
    std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), body, size);
    sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(2), "SS --> 0x%08lx to mailbox %u", static_cast<unsigned long>(id), mbx);
    sxr_Send(msg, mbx, 0);
}

}  // namespace

void ss_SendMm(u32 Id, u8 PdTi)
{
    const mm_PDTIInd_t body{PdTi};
    Send(Id, MM_MBX, &body, sizeof body);
}

void ss_SendEstabReq(u8 Ti)
{
    const mm_EstabReq_t body{ss_PdTi(Ti), MM_CALL_SS};
    Send(MM_ESTAB_REQ, MM_MBX, &body, sizeof body);
}

void ss_SendAir(const u8* Octets, u32 Len)
{
    void* msg = NewMsg(MM_DATA_REQ, offsetof(IlBody_t, Data) + SS_MM_HEAD_ROOM + Len);
    il_Body(msg)->DataOffset = SS_MM_HEAD_ROOM;
    // DataLen is the end of the window counted from the start of Data, head room included, not the
    // length of the octets. DataInd reads it the same way and takes DataLen - DataOffset as the
    // length.
    il_Body(msg)->DataLen = static_cast<u16>(SS_MM_HEAD_ROOM + Len);
    std::memcpy(il_Body(msg)->Data + SS_MM_HEAD_ROOM, Octets, Len);
    sxr_Send(msg, MM_MBX, 0);
}

void ss_SendTIInd(void)
{
    const api_SsTIInd_t ind{CurCtx().TI, CurCtx().Trans.ss_Code, CurCtx().Trans.ss_Operation};
    Send(SS_TI_IND, SS_API_MBX, &ind, sizeof ind);
}

void ss_SendErrorInd(const api_SsErrorInd_t& Ind) { Send(SS_ERROR_IND, SS_API_MBX, &Ind, sizeof Ind); }

// Takes the TI and codes as arguments instead of reading CurCtx, because ActionReq also reports
// requests that got no transaction, with API_SS_NO_TI.
void ss_SendLocalError(u8 Ti, u32 Code, u32 Operation, u32 Error)
{
    api_SsErrorInd_t ind{};
    ind.TI = Ti;
    ind.ss_Code = Code;
    ind.ss_Operation = Operation;
    ind.ss_ErrorSource = ss_LocalError;
    ind.ss_Errors.ss_LocalErrorCode = Error;
    sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SS: TI %u local error %lu", Ti, static_cast<unsigned long>(Error));
    ss_SendErrorInd(ind);
}

void ss_SendResult(u32 Id)
{
    // Filled in the message itself: the record is too large for the task's stack.
    void* msg = NewMsg(Id, sizeof(api_SsActionCnf_t));
    auto* cnf = reinterpret_cast<api_SsActionCnf_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t));
    cnf->TI = CurCtx().TI;
    cnf->ss_Code = CurCtx().Trans.ss_Code;
    cnf->ss_Operation = CurCtx().Trans.ss_Operation;
    cnf->ss_ReturnResult = CurCtx().Trans.rxMsgInfo.Component.returnResult;
    sxr_Send(msg, SS_API_MBX, 0);
}

// Reads the current transaction but does not free it: the caller does that afterwards, as
// AnswerUnknownType shows. MM is told to release before the error is reported.
void ss_EndWithLocalError(u32 Error)
{
    ss_SendMm(MM_RELEASE_REQ, ss_PdTi(CurCtx().TI));
    ss_SendLocalError(CurCtx().TI, CurCtx().Trans.ss_Code, CurCtx().Trans.ss_Operation, Error);
}
