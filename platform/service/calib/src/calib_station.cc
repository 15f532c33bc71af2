// Production-station flags between the tool and the factory data: the tool asks, in the host
// switch record, to record a station's result; it reads all stations' names and flags from a
// record whose address the daemon leaves in the working switch record.
#include <cstring>

#include "calib_records_ram.h"
#include "hal_sys.h"
#include "tgt_station.h"

namespace {

constexpr UINT32 kRequestWord = 14;                 // of the switch record's param
constexpr UINT32 kAnswerWord = 13;
constexpr UINT32 kRequestShift = 18;
constexpr UINT32 kRequestMask = 0x3Fu;
constexpr UINT32 kRequestClear = 0x7FFC0000u;       // bits 18-30
constexpr UINT32 kPerformedBits = 0x2Au;            // bits 5, 3 and 1 of the request: which station
constexpr UINT32 kAddressBit31 = 0x80000000u;

struct StationRequest {
    UINT32 performedBit;
    const char* name;
};
constexpr StationRequest kStations[] = {{0x08u, "ANNTEST"}, {0x20u, "NSTEST"}, {0x02u, "CALIB"}};

// The stations' names, then the passed and the performed flags, big-endian.
constexpr UINT32 kNamesSize = TGT_STATION_QTY * TGT_STATION_NAME_SIZE;
struct StationRecord {
    UINT8 names[kNamesSize];
    UINT8 passed[2];
    UINT8 performed[2];
};
static_assert(sizeof(StationRecord) == 184, "read by the tool");

// One record, rewritten at each request: the tool keeps reading it at the address it was given.
StationRecord g_stationRecord;

void BigEndian(UINT8 (&out)[2], UINT16 value)
{
    out[0] = static_cast<UINT8>(value >> 8);
    out[1] = static_cast<UINT8>(value);
}

}  // namespace

extern "C" void calib_SetStationFlag(void)
{
    volatile INT32& word = g_calibRam.host.sw.param[kRequestWord];
    const UINT32 request = (static_cast<UINT32>(word) >> kRequestShift) & kRequestMask;
    for (const StationRequest& s : kStations) {
        if ((request & kPerformedBits) != s.performedBit) { continue; }
        // The passed flag is the bit below the performed one.
        const BOOL passed = (request & (s.performedBit >> 1)) != 0 ? TRUE : FALSE;
        (void)tgt_SyncSetStationPerformedAndPassedByName(reinterpret_cast<UINT8*>(const_cast<char*>(s.name)), TRUE, passed);
    }
    word = static_cast<INT32>(static_cast<UINT32>(word) & ~kRequestClear);
}

extern "C" void calib_GetStationPassFlag(void)
{
    StationRecord& r = g_stationRecord;
    std::memset(&r, 0, sizeof r);
    for (UINT8 id = 0; id < TGT_STATION_QTY; ++id) {
        (void)tgt_SyncGetStationName(id, r.names + id * TGT_STATION_NAME_SIZE);
    }
    UINT16 passed = 0;
    UINT16 performed = 0;
    (void)tgt_SyncGetStationPassed(&passed);
    (void)tgt_SyncGetStationPerformed(&performed);
    BigEndian(r.passed, passed);
    BigEndian(r.performed, performed);
    hal_GdbFlushCacheData();
    const UINT32 address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(&r)) & ~kAddressBit31;
    g_calibRam.working.sw.param[kAnswerWord] = static_cast<INT32>(address);
}
