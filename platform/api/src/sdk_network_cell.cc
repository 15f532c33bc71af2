// The cell query: the framework's cell-information test is started, its serving-cell and
// neighbour reports are gathered into the module's location records, and once both came the
// test ends and the application gets a copy of the records. One query runs at a time.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "cfw_emod.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

using sdk::network::kSim;
using sdk::network::kUti;

namespace {

constexpr UINT8 kServingHalf = 1;
constexpr UINT8 kNeighbourHalf = 2;
constexpr UINT8 kBothHalves = kServingHalf | kNeighbourHalf;
constexpr UINT8 kNoDigit = 10;   // a nibble of 10 or more: the filler of a two-digit MNC
constexpr UINT8 kFillerDigit = 0x0F;   // the filler as the operator identity gives it

// The serving cell in record 0, neighbours from record 1.
std::array<Network_Location_t, 1 + CFW_TSM_NEIGHBOR_MAX> g_location;
bool g_getCellInfoInProgress;
UINT8 g_halvesCame;
UINT8 g_neighbours;

// Ends the framework's test and lets the application ask again.
void EndQuery(const CFW_EVENT& ev)
{
    (void)CFW_EmodOutfieldTestEnd(ev.nUTI, static_cast<CFW_SIM_ID>(ev.nFlag));
    g_halvesCame = 0;
    g_neighbours = 0;
    g_getCellInfoInProgress = false;
}

// The received level (a signed byte) in dBm: level index 31 up to 50, 0 from 114, 2 dB a step.
int8_t RxLevelDbm(UINT8 level)
{
    const int v = static_cast<INT8>(level);
    const int index = v <= 50 ? 31 : v >= 114 ? 0 : 31 - (v - 51) / 2;
    return static_cast<int8_t>(2 * index - 113);
}

// MCC and MNC one digit a byte, the area code and the cell id.
Network_Location_t CellOf(const UINT8 (&lai)[5], const UINT8 (&cellId)[2])
{
    const UINT8 mnc3 = lai[1] >> 4;
    Network_Location_t loc{};
    loc.sMcc[0] = lai[0] & 0x0F;
    loc.sMcc[1] = lai[0] >> 4;
    loc.sMcc[2] = lai[1] & 0x0F;
    loc.sMnc[0] = lai[2] & 0x0F;
    loc.sMnc[1] = lai[2] >> 4;
    loc.sMnc[2] = mnc3 < kNoDigit ? mnc3 : kFillerDigit;
    loc.sLac = static_cast<uint16_t>(lai[3] << 8 | lai[4]);
    loc.sCellID = static_cast<uint16_t>(cellId[0] << 8 | cellId[1]);
    return loc;
}

}  // namespace

void sdk::network::StartCellQueryAfresh()
{
    g_location = {};
    g_halvesCame = 0;
    g_neighbours = 0;
    g_getCellInfoInProgress = false;
}

Network_Location_t sdk::network::ServingRecord(const CFW_TSM_CURR_CELL_INFO& cell)
{
    Network_Location_t loc = CellOf(cell.nTSM_LAI, cell.nTSM_CellID);
    loc.iBsic = cell.nTSM_Bsic;
    loc.nArfcn = cell.nTSM_Arfcn;
    loc.iRxLev = RxLevelDbm(cell.nTSM_AvRxLevel);
    loc.iRxLevSub = cell.nTSM_RxQualSub;
    return loc;
}

UINT8 sdk::network::NeighbourRecords(const CFW_TSM_ALL_NEBCELL_INFO& all,
                                     std::span<Network_Location_t, CFW_TSM_NEIGHBOR_MAX> out)
{
    const UINT8 entries = std::min<UINT8>(all.nTSM_NebCellNUM, CFW_TSM_NEIGHBOR_MAX);
    UINT8 taken = 0;
    for (UINT8 i = 0; i < entries; ++i) {
        const CFW_TSM_NEIGHBOR_CELL_INFO& cell = all.nTSM_NebCell[i];
        if (cell.nTSM_CellID[0] == 0 && cell.nTSM_CellID[1] == 0) { continue; }
        Network_Location_t& loc = out[taken++];
        loc = CellOf(cell.nTSM_LAI, cell.nTSM_CellID);
        loc.iBsic = cell.nTSM_Bsic;
        loc.nArfcn = cell.nTSM_Arfcn;
        loc.iRxLev = RxLevelDbm(cell.nTSM_AvRxLevel);
    }
    return taken;
}

extern "C" bool Network_GetCellInfoRequst(void)
{
    if (g_getCellInfoInProgress) { return false; }
    g_getCellInfoInProgress = true;
    CFW_TSM_FUNCTION_SELECT select{.nServingCell = TRUE, .nNeighborCell = TRUE};
    if (const UINT32 r = CFW_EmodOutfieldTestStart(&select, kUti, kSim); r != 0) {
        (void)Trace0(2, "GetLocation ERROR:iRet: %d, Emod", static_cast<int>(r));
        g_getCellInfoInProgress = false;
        return false;
    }
    return true;
}

void sdk::network::OnCellInfo(const CFW_EVENT& ev)
{
    if (ev.nType != 0) {
        if (ev.nType == 0xF0) {
            (void)Trace0(2, "NW_AsyncEvent ERROR,cfwEvent.nParam1:%d", static_cast<int>(ev.nParam1));
        } else {
            (void)Trace0(2, "NW_AsyncEvent:   ERROR!!!---CfwEvent.nType --0x%x\n\r", ev.nType);
        }
        EndQuery(ev);
        return;
    }
    if (ev.nParam2 != kServingHalf && ev.nParam2 != kNeighbourHalf) {
        EndQuery(ev);
        (void)Trace0(2, "NW_AsyncEvent error");
        return;
    }
    CFW_TSM_CURR_CELL_INFO serving{};
    CFW_TSM_ALL_NEBCELL_INFO neighbours{};
    if (const UINT32 r = CFW_GetCellInfo(&serving, &neighbours, static_cast<CFW_SIM_ID>(ev.nFlag)); r != 0) {
        (void)Trace0(2, "CFW_GetCellInfo error:0x%x", static_cast<unsigned>(r));
        EndQuery(ev);
        return;
    }
    if (g_halvesCame == 0) { g_location = {}; }
    if (ev.nParam2 == kServingHalf) {
        g_location[0] = ServingRecord(serving);
    } else {
        g_neighbours = NeighbourRecords(neighbours, std::span(g_location).subspan<1>());
    }
    g_halvesCame |= static_cast<UINT8>(ev.nParam2);
    if (g_halvesCame == kBothHalves) {
        const UINT32 records = 1u + g_neighbours;
        EndQuery(ev);
        // The application frees every event's block: the records go in one of its own.
        void* copy = OS_Malloc(records * sizeof(Network_Location_t));
        if (copy == nullptr) {
            Send(API_EVENT_ID_MALLOC_FAILED);
            return;
        }
        std::memcpy(copy, g_location.data(), records * sizeof(Network_Location_t));
        Send(API_EVENT_ID_NETWORK_CELL_INFO, records, 0, copy);
    }
}
