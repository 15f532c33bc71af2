// What the network family's files share, and the context id the socket family sends on.
#pragma once

#include <span>

#include "api_event.h"
#include "api_network.h"
#include "cfw_emod.h"
#include "cfw_types.h"

// The PDP context the SDK manages: 0 until Network_StartActive, then 1.
extern "C" uint8_t Network_GetPdpContextId(void);

namespace sdk::network {

// Every family call works on SIM 0 with UTI 0.
constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr UINT16 kUti = 0;

// Sends `id` (no parameters) to the application's main task, then tells the status callback.
void Report(API_Event_ID_t id, Network_Status_t status, uint32_t param1 = 0);
// Sends `id` with the given parameters and no callback.
void Send(API_Event_ID_t id, uint32_t param1 = 0, uint32_t param2 = 0, void* pParam1 = nullptr);

// The family's state at each start of the firmware: no status callback, no cell query running, no
// PDP context handed to the framework (the previous start's went with it).
void StartAfresh();
void StartCellQueryAfresh();
void StartPdpAfresh();

// The framework's answers the event handler hands on.
void OnNetworkInfo(const CFW_EVENT& ev);
void OnCellInfo(const CFW_EVENT& ev);

// A cell's record: the serving cell with its quality, a neighbour without; the neighbours with
// a cell id in order into `out`, bounded by the framework's count and array; how many.
Network_Location_t ServingRecord(const CFW_TSM_CURR_CELL_INFO& cell);
UINT8 NeighbourRecords(const CFW_TSM_ALL_NEBCELL_INFO& all, std::span<Network_Location_t, CFW_TSM_NEIGHBOR_MAX> out);

}  // namespace sdk::network
