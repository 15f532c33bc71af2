// The held uplink packets of both SIMs, oldest first, while the uplink is stopped or the flash
// write cache is full; and the count of packets lost on the way.
#include <cstring>

#include "gprs_internal.h"
#include "gprs_store.h"

using namespace gprs;

// Appending at end and taking out through Unlink keep this singly linked list in arrival order.
// Each node owns its own copy of a packet, and count must match the links because do_store_packet
// refuses on it.
gprs::HeldStore gprs::held;

UINT8 gprs::HeldCount() { return held.count; }
UINT32 gprs::DroppedCount() { return held.dropped; }

void gprs::CountDropped(UINT16 length, UINT8 cid, CFW_SIM_ID sim, const char* why)
{
    ++held.dropped;
    sxs_fprintf(kErrorTrace, "GPRS: uplink packet of %u octets for CID %u SIM %u dropped (%s), %u so far", length, cid,
                sim, why, held.dropped);
}

// The second argument must be the direct predecessor, or null when the node is head. Taking out
// the last node moves end back, to null once the list is empty, which the next append tests. The
// memory stays for FreeHeld.
void gprs::HeldStore::Unlink(store_packet* node, store_packet* before)
{
    if (before == nullptr) { head = node->next; } else { before->next = node->next; }
    if (end == node) { end = before; }
    node->next = nullptr;
    --count;
}

// The packet goes first because its pointer lies in the node.
void gprs::FreeHeld(store_packet* node)
{
    (void)CSW_Free(node->pGprsData);
    (void)CSW_Free(node);
}

extern "C" UINT32 do_store_packet(UINT16 len, UINT8* pData, UINT8 cid, CFW_SIM_ID simid)
{
    if (held.count >= CFW_GPRS_HELD_MAX || (pData == nullptr && len != 0)) { return CFW_GPRS_HOLD_REFUSED; }
    auto* node = static_cast<store_packet*>(CSW_Malloc(sizeof(store_packet)));
    if (node == nullptr) { return CFW_GPRS_HOLD_REFUSED; }
    // Both allocations come before linking, so a refusal leaves the list unchanged.
    auto* copy = static_cast<CFW_GPRS_DATA*>(CSW_Malloc(len + 4u));
    if (copy == nullptr) {
        (void)CSW_Free(node);
        return CFW_GPRS_HOLD_REFUSED;
    }
    copy->nDataLength = len;
    copy->padding = 0;
    if (len != 0) { std::memcpy(copy->pData, pData, len); }
    *node = store_packet{.cid = cid, .simid = simid, .next = nullptr, .pGprsData = copy};
    if (held.end == nullptr) { held.head = node; } else { held.end->next = node; }
    held.end = node;
    ++held.count;
    return ERR_SUCCESS;
}
