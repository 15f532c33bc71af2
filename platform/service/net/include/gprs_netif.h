// IP over GPRS: one interface of the core per active PDP context of either SIM, keyed by
// sim_cid = (SIM index << 4) | context id, created and removed by the framework's packet-data
// events, with downlink packets fed into the core and uplink packets handed to the framework.
#pragma once

#include "cos.h"
#include "cs_types.h"
#include "lwip/netif.h"

extern "C" {

// The glue of every packet-data event, in "CFW": 0 when the event is consumed (a downlink
// packet), 1 when the framework passes it on to the application.
UINT32 BAL_ApsTaskTcpipProc(COS_EVENT* pEvent);
err_t netif_gprs_init(struct netif* netif);
err_t data_output(struct netif* netif, struct pbuf* p, const ip4_addr_t* ipaddr);
struct netif* getGprsNetIf(UINT8 nSimID, UINT8 nCid);
struct netif* netif_get_by_cid(UINT8 sim_cid);
// The interface's key, 0 for one that carries no context.
UINT8 netif_sim_cid(const struct netif* netif);
void netif_set_sim_cid(struct netif* netif, UINT8 sim_cid);

}
