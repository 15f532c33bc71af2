// Downlink packets: SNDCP's reassembled N-PDU, relayed by the stack interface task, goes to the
// TCP/IP glue in a packet buffer of its own.
#include <cstring>

#include "gprs_internal.h"
#include "gprs_proc_body.h"
#include "itf_il.h"

using namespace gprs;

void gprs::TakeDownlink(HAO hAo, const GPRS_SM_INFO& info, CFW_SIM_ID sim, const CFW_EV& ev)
{
    const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    const UINT32 bodyLength = BodyLength(body);
    if (bodyLength < sizeof(IlBody_t)) {
        sxs_fprintf(kErrorTrace, "GPRS: downlink message of %u octets, dropped", bodyLength);
        return;
    }
    IlBody_t window;
    std::memcpy(&window, body, sizeof window);
    // The payload lies at DataOffset..DataLen of the data area, which must hold it.
    if (window.DataOffset > window.DataLen || sizeof(IlBody_t) + window.DataLen > bodyLength) {
        sxs_fprintf(kErrorTrace, "GPRS: downlink window %u..%u outside a body of %u octets, dropped", window.DataOffset,
                    window.DataLen, bodyLength);
        return;
    }
    const UINT16 length = static_cast<UINT16>(window.DataLen - window.DataOffset);
    auto* packet = static_cast<CFW_GPRS_DATA*>(CSW_Malloc(length + 3u));
    if (packet == nullptr) {
        sxs_fprintf(kErrorTrace, "GPRS: no buffer for a downlink packet of %u octets, dropped", length);
        return;
    }
    packet->nDataLength = length;
    packet->padding = 0;
    std::memcpy(packet->pData, body + sizeof(IlBody_t) + window.DataOffset, length);
    g.downSum[sim] += length;
    PostFromProc(hAo, info, sim, EV_CFW_GPRS_DATA_IND, info.Cid2Index.nCid, static_cast<UINT32>(reinterpret_cast<uintptr_t>(packet)), 0);
}
