// The transmit queues layer 1 owns: the producers append, the frame jobs take and free.
#include "itf_l1.h"
#include "l1_ctx.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

// Each queue id stays 0 until l1s_NewTxQueues has filled it in, so that call has to come before
// anything is queued or purged.
u8 l1_Sapi0FacchQueue;
u8 l1_Sapi3Queue;
u8 l1_PCtrlQueue;
u8 l1_PDataQueue;
u8 l1_CsdQueue;
void* volatile l1_Sapi0SacchPtr;
// Payload type 01, message type 000011, TLLI all ones until MM gives one, then the padding.
u8 l1_PUlDumCtrl[23] = {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                        0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};

// Every call overwrites the ids and the SACCH pointer without freeing anything, so a second call
// would lose track of queues that still hold blocks.
extern "C" void l1s_NewTxQueues(void)
{
    l1_Sapi0FacchQueue = _sxr_NewQueue("Sapi0 Facch", nullptr);
    l1_Sapi3Queue = _sxr_NewQueue("Sapi3", nullptr);
    l1_PCtrlQueue = _sxr_NewQueue("Pacch", nullptr);
    l1_PDataQueue = _sxr_NewQueue("Pdch", nullptr);
    l1_CsdQueue = _sxr_NewQueue("Csd", nullptr);
    l1_Sapi0SacchPtr = nullptr;
}

extern "C" u8 l1s_QueuePurge(u32 Id, void* Msg)
{
    _sxr_HFree(&Msg);
    return 1;
}

// Notes the Id of each freed request in Ind, so the caller starts with NbId set: with NbId at 2,
// the Id goes to Id[2] and NbId becomes 3.
extern "C" u8 l1s_PDataQueuePurge(l1_PDataPurgeInd_t* Ind, void* DataReq)
{
    // The Id lies inside the block, so it is read before the free.
    Ind->Id[Ind->NbId++] = il_Hdr<l1_DataReq_t>(DataReq)->Id;
    _sxr_HFree(&DataReq);
    return 1;
}

// Returns 1 when the request was freed, and 0 when it is left untouched because no discard request
// is stored or its list lacks this Id.
extern "C" u8 l1s_TxDiscardQueuePurge(l1_PDataPurgeInd_t* Ind, void* DataReq)
{
    if (l1_Ctx.TxDiscardReq == nullptr) { return 0; }
    const auto* req = reinterpret_cast<const l1_TxDiscardReq_t*>(reinterpret_cast<const u8*>(l1_Ctx.TxDiscardReq) + sizeof(MsgHead_t));
    const u32 id = il_Hdr<l1_DataReq_t>(DataReq)->Id;
    for (u8 i = 0; i < req->NbId; ++i) {
        if (req->Id[i] == id) { return l1s_PDataQueuePurge(Ind, DataReq); }
    }
    return 0;
}
