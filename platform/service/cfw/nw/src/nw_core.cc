// The network service's shared pieces: the per-SIM state, the static procedure's lookup and the
// request records.
#include <cstring>

#include "cfw_notify.h"
#include "cfw_task.h"
#include "nw_internal.h"

// Tells a SIM's static procedure from the request procedures registered under the same service id
// by the bStaticAO flag in their records. A caller fills a record from RequestFor and hands it to
// NewRequest, which copies it to the heap and registers it with CFW_NwAoProc as its handler.
// SendRequest carries messages down to the stack, and Post carries answers up under the
// transaction word that TransOf builds. StaticState and SetStaticState both go through
// StaticHandle, so they act on the same procedure.
NW_CS_DELAY_INFO nw::gCSDelayInfo[CFW_SIM_COUNT];
BOOL nw::gNWTimerOutFlag[CFW_SIM_COUNT];

namespace nw {

HAO StaticHandle(CFW_SIM_ID sim)
{
    if (sim >= CFW_SIM_COUNT) { return 0; }
    // One handle is fetched and tested, with no search beyond it: if it belongs to a request, the
    // answer is 0.
    const HAO h = CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_NW_SRV_ID, sim);
    if (h == 0) { return 0; }
    const auto* rec = static_cast<const NW_SM_INFO*>(CFW_GetAoUserData(h));
    return rec != nullptr && rec->bStaticAO ? h : 0;
}

NW_SM_INFO* StaticRecord(CFW_SIM_ID sim)
{
    const HAO h = StaticHandle(sim);
    return h != 0 ? static_cast<NW_SM_INFO*>(CFW_GetAoUserData(h)) : nullptr;
}

UINT32 StaticState(CFW_SIM_ID sim)
{
    const HAO h = StaticHandle(sim);
    if (h == 0) { return CFW_NW_STATE_STOPPED; }
    const UINT32 state = CFW_GetAoState(h);
    return state < CFW_NW_STATE_STOPPED ? CFW_NW_STATE_STOPPED : state;
}

void SetStaticState(CFW_SIM_ID sim, UINT32 state)
{
    if (const HAO h = StaticHandle(sim); h != 0) { (void)CFW_SetAoState(h, state); }
}

NW_SM_INFO RequestFor(UINT32 msgId)
{
    NW_SM_INFO rec;
    // Zeroing leaves bStaticAO false, which is what makes CFW_NwAoProc treat the record as a
    // request.
    std::memset(&rec, 0, sizeof rec);
    rec.nMsgId = msgId;
    return rec;
}

bool NewRequest(const NW_SM_INFO& init, UINT16 uti, CFW_SIM_ID sim)
{
    auto* rec = static_cast<NW_SM_INFO*>(CSW_Malloc(sizeof(NW_SM_INFO)));
    if (rec == nullptr) { return false; }
    *rec = init;
    const HAO h = CFW_RegisterAo(CFW_NW_SRV_ID, rec, CFW_NwAoProc, sim);
    if (h == 0) {
        (void)CSW_Free(rec);
        return false;
    }
    (void)CFW_SetUTI(h, uti, 0);
    (void)CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE);
    return true;
}

UINT32 TransOf(HAO hAo, CFW_SIM_ID sim)
{
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    // The SIM replaces whatever the top byte held: a word of 0x00000012 for SIM 1 becomes
    // 0x01000012.
    return (word & 0x00FFFFFFu) | static_cast<UINT32>(sim) << 24;
}

void Remove(HAO hAo) { (void)CFW_UnRegisterAO(CFW_NW_SRV_ID, hAo); }

void Post(UINT32 id, UINT32 p1, UINT32 p2, UINT32 trans, UINT8 type)
{
    if (CFW_PostNotifyEvent(id, p1, p2, trans, type) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: event %u for 0x%x lost", id, trans);
    }
}

UINT32 OperatorCopy(const UINT8* id)
{
    auto* copy = static_cast<UINT8*>(CSW_Malloc(6));
    if (copy == nullptr) { return 0; }
    std::memcpy(copy, id, 6);
    return static_cast<UINT32>(reinterpret_cast<uintptr_t>(copy));
}

UINT32 SendRequest(UINT32 msgId, const void* body, UINT16 size, CFW_SIM_ID sim)
{
    void* msg = nullptr;
    if (size != 0) {
        msg = CFW_MemAllocMessageStructure(size);
        if (msg == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
        std::memcpy(msg, body, size);
    }
    const UINT32 r = CFW_SendSclMessage(msgId, msg, sim);
    if (r != ERR_SUCCESS) { sxs_fprintf(kErrorTrace, "NW: request 0x%x for SIM %u not sent: 0x%x", msgId, sim, r); }
    return r;
}

}  // namespace nw
