// The host's events and messages for a mailbox or a frame job. What the host sends arrives in
// the link's receive buffer, which the next frame overwrites: a task gets the bytes by address in
// a kernel block of its own, which it frees; a frame job gets them in the event's own buffer here.
#include <algorithm>
#include <cstring>

#include "hal_host_trace.h"
#include "sx_kernel.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxr_sbx_internal.h"
#include "sxs_rmt_internal.h"

namespace {

// One buffer per job event for the bytes of the host's last post to it. A job does not free what
// its event brings, and an event nobody waits for drops its data at the next raise, so a block
// here would have no owner.
// The bytes stay until the host posts to the same event again, longer than the frame the event
// lives for.
alignas(4) u8 g_jobEventData[SXR_NB_JOB_EVT][HAL_HOST_RX_MAX];

bool MailboxOpen(u8 mbx) { return mbx < SXR_NB_MAX_MBX && sx::Mailbox(mbx).Id == SXR_MBX_ALLOCATED; }

// A block holding the bytes, or NULL for none.
void* CopyToBlock(std::span<const u8> bytes)
{
    if (bytes.empty()) { return nullptr; }
    void* block = _sxr_HMalloc(static_cast<u32>(bytes.size()), SXR_POOL_IDX);
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Sender addresses of the host's items: the handler that made them, which no return address in
// the firmware equals. A post of bytes has its own, so that only the copy a post made is freed
// for a task that drops it: a value the host posts may name any block.
u32 HostSender() { return AddressWord(reinterpret_cast<const void*>(&sxs_PrcsRmtData)); }
u32 CopySender() { return AddressWord(reinterpret_cast<const void*>(&CopyToBlock)); }

}  // namespace

namespace sx {

void RmtPost(std::span<const u8> data)
{
    u32 word = 0;
    if (!Take(data, word)) { Refuse("Remote post command of %u bytes", static_cast<u32>(data.size())); return; }
    const u8 target = static_cast<u8>(word & SXS_RMT_POST_TARGET);
    const std::span<const u8> rest = data.subspan(sizeof word);
    u32 value = 0;
    if (word & SXS_RMT_POST_VALUE) {
        if (!Take(rest, value)) { Refuse("Remote post without its value (%u bytes)", static_cast<u32>(data.size())); return; }
    }
    if (word & SXS_RMT_POST_JOB) {
        if (target >= SXR_NB_JOB_EVT) { Refuse("Remote post to job event %u", target); return; }
        void* payload = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        if ((word & SXS_RMT_POST_VALUE) == 0) {
            // The receive buffer holds a whole frame, so the rest always fits the event's buffer.
            std::memcpy(g_jobEventData[target], rest.data(), std::min(rest.size(), sizeof g_jobEventData[target]));
            payload = rest.empty() ? nullptr : g_jobEventData[target];
        }
        sxr_RaiseFrameJEvent(target, payload);
        return;
    }
    if (!MailboxOpen(target)) { Refuse("Remote post to mailbox %u, which is not open", target); return; }
    u32 evt[SXR_EVT_MBX_SIZE] = {};
    if (word & SXS_RMT_POST_VALUE) {
        evt[0] = value;
        Post(evt, target, SXR_SEND_EVT, HostSender());
    } else {
        evt[0] = AddressWord(CopyToBlock(rest));
        Post(evt, target, SXR_SEND_EVT, CopySender());
    }
}

void RmtMessage(std::span<const u8> data)
{
    sxs_RmtMbx_t head;
    if (!Take(data, head) || data.size() == sizeof head) {
        Refuse("Remote message of %u bytes", static_cast<u32>(data.size()));
        return;
    }
    if (!MailboxOpen(head.Mbx)) { Refuse("Remote message to mailbox %u, which is not open", head.Mbx); return; }
    const std::span<const u8> body = data.subspan(sizeof head);
    if (head.MsgStatus & SXR_SEND_EVT) {
        // An event is copied by value: four words, no block.
        u32 evt[SXR_EVT_MBX_SIZE] = {};
        if (body.size() != sizeof evt) { Refuse("Remote event of %u bytes", static_cast<u32>(body.size())); return; }
        std::memcpy(evt, body.data(), sizeof evt);
        Post(evt, head.Mbx, head.MsgStatus, HostSender());
    } else {
        Post(sxr_SbxRxMsg(CopyToBlock(body)), head.Mbx, head.MsgStatus, HostSender());
    }
    if (head.WaitResponse != 0) { hal_HstTraceSetTxEnabled(TRUE); }
}

}  // namespace sx

extern "C" BOOL sxs_IsFromHost(u32 SenderAddr)
{
    return SenderAddr == HostSender() || SenderAddr == CopySender() ? TRUE : FALSE;
}

extern "C" void sxs_FreeHostCopy(u32 Evt0, u32 SenderAddr)
{
    if (SenderAddr != CopySender() || Evt0 == 0) { return; }
    void* copy = reinterpret_cast<void*>(static_cast<uintptr_t>(Evt0));
    _sxr_HFree(&copy);
}
