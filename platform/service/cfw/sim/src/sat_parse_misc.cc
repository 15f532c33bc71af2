// Parsers of the toolkit's housekeeping commands: REFRESH, POLL INTERVAL, SET UP EVENT LIST and
// TIMER MANAGEMENT (TS 102 223 6.6.13, 6.6.6, 6.6.16, 6.6.21).
#include "sat_records.h"
#include "sat_walk.h"
#include "cfw_sim_core.h"

using namespace sat;

namespace {

constexpr UINT8 kEventListTag = 0x19;
constexpr UINT16 kMasterFile = 0x3F00;
constexpr UINT16 kUnknownFile = 0xFFFF;

UINT16 IdAt(const UINT8* p) { return static_cast<UINT16>(p[0] << 8 | p[1]); }

// The stack's numbers of the files in a file list (TS 102 223 8.18): full paths from the master
// file, read forwards in identifier pairs, so an 0x3F octet inside an identifier starts no path.
// A path's last identifier is the file, the one before it its directory. Files the stack has
// no number for are left out.
UINT8 MapFiles(const FileList& list, CFW_SIM_ID nSimID, UINT8* out)
{
    const UINT32 pairs = list.Files != nullptr ? (list.Length - 1u) / 2u : 0;
    if (pairs == 0 || IdAt(list.Files) != kMasterFile) { return 0; }
    UINT8 n = 0, paths = 0;
    UINT32 start = 0;
    while (start < pairs && paths < list.Numberoffiles) {
        UINT32 end = start + 1;   // past the path's last identifier
        while (end < pairs && IdAt(list.Files + 2 * end) != kMasterFile) { ++end; }
        ++paths;
        if (end - start >= 2) {
            const UINT16 file = IdAt(list.Files + 2 * (end - 1));
            const UINT16 dir = IdAt(list.Files + 2 * (end - 2));
            const UINT16 stackFile = CFW_GetStackSimFileID(file, dir, nSimID);
            if (stackFile != kUnknownFile) { out[n++] = static_cast<UINT8>(stackFile); }
        }
        start = end;
    }
    return n;
}

}  // namespace

extern "C" UINT32 fetchRefresh(void** pRecord, const UINT8* pInput, UINT32 nLength, UINT8 nQualifier, CFW_SIM_ID nSimID)
{
    if (pRecord == nullptr) { return kMalformed; }
    // Qualifiers 1 and 2 (file change notification, initialisation with it) name the files.
    const bool withFiles = nQualifier == 1 || nQualifier == 2;
    FileList list{};
    if (withFiles) {
        Walk w(pInput, nLength);
        if (pInput == nullptr || nLength == 0 || !w.Take(getFileList, list) || w.Malformed()) { return kMalformed; }
    }
    const UINT8 room = withFiles ? list.Numberoffiles : 0;
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_FILELIST_RSP), room)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_FILELIST_RSP>();
    r->nMode = nQualifier;
    r->nNumFiles = withFiles ? MapFiles(list, nSimID, r->nFiles) : 0;
    *pRecord = b.Release();
    return 0;
}

extern "C" UINT32 fetchPollInterval(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    Duration d{};
    if (!w.Take(getDuration, d) || w.Malformed()) { return kMalformed; }
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_POLL_INTERVAL_RSP), 0)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_POLL_INTERVAL_RSP>();
    r->nTimeUnit = d.TimeUnit;
    r->nTimeInterval = d.TimeInterval;
    *pRecord = b.Release();
    return 0;
}

extern "C" UINT32 fetchSetupEventList(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    EventList list{};
    // An empty list removes the current one.
    const bool removal = w.TakeEmpty(kEventListTag);
    if (!removal && !w.Take(getEventList, list)) { return kMalformed; }
    if (w.Malformed()) { return kMalformed; }
    if (list.Length > CFW_SAT_MAX_EVENTS) { return kMalformed; }
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_EVENTLIST_RSP), 0)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_EVENTLIST_RSP>();
    r->nNumEvent = list.Length;
    if (list.Length > 0) { std::memcpy(r->nEventList, list.EventList, list.Length); }
    *pRecord = b.Release();
    return 0;
}

extern "C" UINT32 fetchTimerManagement(void** pRecord, const UINT8* pInput, UINT32 nLength)
{
    if (pRecord == nullptr || pInput == nullptr || nLength == 0) { return kMalformed; }
    Walk w(pInput, nLength);
    TimerIden id{};
    TimerValue value{};
    if (!w.Take(getTimerIden, id)) { return kMalformed; }
    const bool hasValue = w.Take(getTimerValue, value);
    if (w.Malformed()) { return kMalformed; }
    Block b;
    if (!b.Allocate(sizeof(CFW_SAT_TIMER_RSP), 0)) { return kNoMemory; }
    auto* r = b.Record<CFW_SAT_TIMER_RSP>();
    r->nTimerID = id.Identifier;
    r->nHour = hasValue ? value.TimerValue[0] : 0;
    r->nMinute = hasValue ? value.TimerValue[1] : 0;
    r->nSecond = hasValue ? value.TimerValue[2] : 0;
    *pRecord = b.Release();
    return 0;
}
