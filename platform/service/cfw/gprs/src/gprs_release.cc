// Sending the held packets of a SIM once its uplink is released.
#include "gprs_internal.h"
#include "gprs_store.h"

using namespace gprs;

extern "C" UINT32 do_send_stored_packet(UINT8 nCID, CFW_SIM_ID nSimID)
{
    (void)nCID;
    // One pass visits the packets held when it began: a packet held again (the write cache is
    // still full) waits for the next release. The other SIM's packets keep their place.
    UINT8 visit = held.count;
    store_packet* before = nullptr;
    for (store_packet* node = held.head; node != nullptr && visit != 0; --visit) {
        store_packet* next = node->next;
        if (node->simid != nSimID) {
            before = node;
            node = next;
            continue;
        }
        if (nSimID < CFW_SIM_COUNT && g.flowCtrl[nSimID] == CFW_GPRS_FLOW_STOPPED) {
            sxs_fprintf(kTrace, "========== Flow control enable again! ==========");
            break;
        }
        held.Unlink(node, before);
        (void)CFW_GprsSendData(node->cid, node->pGprsData, nSimID);
        FreeHeld(node);
        node = next;
    }
    sxs_fprintf(kTrace, "do_send_stored_packet end, remain %d packages", held.count);
    return ERR_SUCCESS;
}
