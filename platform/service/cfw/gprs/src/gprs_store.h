// The held-packet store's list.
#pragma once

#include "gprs_internal.h"

namespace gprs {

struct store_packet {
    UINT8 cid;
    CFW_SIM_ID simid;
    store_packet* next;
    CFW_GPRS_DATA* pGprsData;   // owned
};

struct HeldStore {
    store_packet* head;
    store_packet* end;
    UINT8 count;
    UINT32 dropped;   // uplink packets lost since start
    // Takes the node out; `before` is the node in front of it, nullptr for the first.
    void Unlink(store_packet* node, store_packet* before);
};
extern HeldStore held;

void FreeHeld(store_packet* node);

}  // namespace gprs
