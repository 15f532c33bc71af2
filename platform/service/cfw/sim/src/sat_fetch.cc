// A fetched proactive command taken apart (TS 102 223 6.6): its command details kept for the
// terminal response, its data objects parsed into the command's record, the record stored in
// the SIM's toolkit state and the application told. A command that cannot be taken is answered
// to the card at once (TS 102 223 6.10), so the card can go on.
#include <cstring>

#include "api_sim.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sim_core.h"
#include "cos.h"
#include "sat_internal.h"
#include "sat_objects.h"
#include "sat_parse.h"
#include "sim_core_internal.h"

namespace {

constexpr UINT32 kMalformed = CFW_SAT_ERR_MALFORMED;
constexpr UINT32 kNoMemory = CFW_SAT_ERR_NO_MEMORY;
constexpr UINT8 kProactiveTag = 0xD0;
constexpr UINT8 kDeviceIdentitiesTag = 0x02;
using cfw_sim::kTrace;

using Parse = UINT32 (*)(void** record, const UINT8* p, UINT32 n, UINT8 qualifier, CFW_SIM_ID sim);

template <UINT32 (*P)(void**, const UINT8*, UINT32)>
UINT32 Plain(void** record, const UINT8* p, UINT32 n, UINT8, CFW_SIM_ID)
{
    return P(record, p, n);
}

// Commands without data the application needs: their type and qualifier.
UINT32 Base(void** record, const UINT8*, UINT32, UINT8, CFW_SIM_ID)
{
    *record = CSW_Malloc(sizeof(CFW_SAT_BASE_RSP));
    return *record != nullptr ? 0 : kNoMemory;
}

struct Command {
    UINT8 type;
    Parse parse;
};
constexpr Command kCommands[] = {
    {CFW_SAT_REFRESH, fetchRefresh},
    {CFW_SAT_POLL_INTERVAL, Plain<fetchPollInterval>},
    {CFW_SAT_SETUP_EVENT_LIST, Plain<fetchSetupEventList>},
    {CFW_SAT_SETUP_CALL, Plain<fetchCallSetup>},
    {CFW_SAT_SEND_SS, Plain<fetchSendSS>},
    {CFW_SAT_SEND_USSD, Plain<fetchSendUSSD>},
    {CFW_SAT_SEND_SMS, Plain<fetchSendSMS>},
    {CFW_SAT_SEND_DTMF, Plain<fetchDTMF>},
    {CFW_SAT_LAUNCH_BROWSER, Plain<fetchLaunchBrowser>},
    {CFW_SAT_PLAY_TONE, Plain<fetchPlayTone>},
    {CFW_SAT_DISPLAY_TEXT, Plain<fetchDisplayText>},
    {CFW_SAT_GET_INKEY, Plain<fetchDisplayText>},
    {CFW_SAT_GET_INPUT, Plain<fetchGetInput>},
    {CFW_SAT_SELECT_ITEM, Plain<fetchSelectItem>},
    {CFW_SAT_SETUP_MENU, Plain<fetchSetupMenu>},
    {CFW_SAT_TIMER_MANAGEMENT, Plain<fetchTimerManagement>},
};

Parse ParserOf(UINT8 type)
{
    for (const Command& c : kCommands) {
        if (c.type == type) { return c.parse; }
    }
    return Base;
}

// The proactive command inside a fetch: its objects after the command details and device
// identities. `details` is set once the command details could be read.
struct Fetched {
    CommandDetail details{};
    bool detailsRead = false;
    UINT8 deviceTag = 0;
    const UINT8* objects = nullptr;
    UINT32 objectsLength = 0;
};

// 0 when the fetch holds a whole proactive command (tag 0xD0, its length inside the octets
// fetched, command details and device identities first); else kMalformed.
UINT32 Frame(const api_SimFetchInd_t& fetch, Fetched& out)
{
    const UINT32 fetched = fetch.Length < sizeof fetch.Data ? fetch.Length : sizeof fetch.Data;
    const UINT8* d = fetch.Data;
    if (fetched < 2 || d[0] != kProactiveTag || (d[1] == 0x81 && fetched < 3)) { return kMalformed; }
    UINT8 length = 0;
    const UINT8 n = getLengthTLV(d, &length);
    // The details and identities take 9 octets: 81 03 nn tt qq 82 02 ss dd.
    if (1u + n + length > fetched || length < 9) { return kMalformed; }
    out.detailsRead = getCommandDetail(d + n + 1, length, &out.details) == 5;
    const UINT8* identities = d + n + 6;
    if (!out.detailsRead || (identities[0] & 0x7F) != kDeviceIdentitiesTag || identities[1] != 2) { return kMalformed; }
    out.deviceTag = identities[0];
    out.objects = d + n + 10;
    out.objectsLength = length - 9u;
    return 0;
}

void Remember(const Fetched& f, SIM_SAT_PARAM& sat, CFW_SIM_ID sim)
{
    const CommandDetail& cd = f.details;
    sat.nCurCmd = cd.Type;
    sat.nCmdNum = cd.Number;
    sat.nCmdQualifier = cd.Qualifier;
    const UINT8 details[] = {cd.DetailsTag, 3, cd.Number, cd.Type, cd.Qualifier};
    std::memcpy(CommandDetails[sim], details, sizeof details);
    if (f.deviceTag != 0) { DeviceIdentities[sim][0] = f.deviceTag; }   // only a valid object's tag
    // Only the types up to GET CHANNEL STATUS have a row.
    if (cd.Type >= 1 && cd.Type <= CFW_SAT_TYPE_ROWS) { nCommondNum[cd.Type - 1][sim] = cd.Number; }
}

// Whether every object of the command is framed inside it: a refusal of a well-framed command
// means a value it needs is missing or wrong.
bool WellFramed(const UINT8* p, UINT32 n)
{
    UINT32 off = 0;
    while (off < n) {
        if (n - off < 2 || (p[off + 1] == 0x81 && n - off < 3)) { return false; }
        UINT8 length = 0;
        off += 1u + getLengthTLV(p + off, &length) + length;
    }
    return off == n;
}

void Store(SIM_SAT_PARAM& sat, UINT8 type, void* record)
{
    void*& slot = type == CFW_SAT_SETUP_MENU ? sat.pSetupMenu : sat.pSatComData;
    if (slot != nullptr) { CSW_Free(slot); }
    slot = record;
}

// The general result a refused command gets: a well-framed command the parser refused lacks a
// value it needs, unless the value it has is one the terminal does not understand.
UINT8 RefusalResult(UINT32 error, bool badValue, const Fetched& f)
{
    if (error == kNoMemory) { return CFW_SAT_RESULT_TERMINAL_BUSY; }
    if (badValue || !WellFramed(f.objects, f.objectsLength)) { return CFW_SAT_RESULT_DATA_NOT_UNDERSTOOD; }
    return CFW_SAT_RESULT_VALUES_MISSING;
}

UINT32 Refuse(UINT32 error, bool badValue, const Fetched& f, SIM_SAT_PARAM& sat, UINT32 trans, CFW_SIM_ID sim)
{
    sxs_fprintf(kTrace, "SAT: proactive command type %u refused (%u)", f.details.Type, error);
    if (f.detailsRead) {
        const UINT8 result = RefusalResult(error, badValue, f);
        (void)sat::AnswerCard(result, sim);
        // A SET UP MENU the terminal cannot take leaves no menu behind.
        if (f.details.Type == CFW_SAT_SETUP_MENU) { Store(sat, CFW_SAT_SETUP_MENU, nullptr); }
    }
    (void)CFW_PostNotifyEvent(EV_CFW_SAT_RESPONSE_RSP, error, 0, trans, 0xF0);
    return error;
}

}  // namespace

extern "C" UINT32 processFetchInd(CFW_EV* pEvent, UINT32 nUTI, CFW_SIM_ID nSimID)
{
    SIM_SAT_PARAM* sat = nullptr;
    if (pEvent == nullptr || pEvent->nParam1 == 0 || CFW_CfgSimGetSatParam(&sat, nSimID) != ERR_SUCCESS) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    const UINT32 trans = (nUTI & 0x00FFFFFFu) | static_cast<UINT32>(nSimID) << 24;
    const auto& fetch = *reinterpret_cast<const api_SimFetchInd_t*>(pEvent->nParam1);
    Fetched f;
    const UINT32 framed = Frame(fetch, f);
    if (f.detailsRead) { Remember(f, *sat, nSimID); }
    if (framed != 0) { return Refuse(framed, true, f, *sat, trans, nSimID); }

    const UINT8 type = f.details.Type, qualifier = f.details.Qualifier;
    void* record = nullptr;
    UINT32 rc = ParserOf(type)(&record, f.objects, f.objectsLength, qualifier, nSimID);
    bool badValue = false;
    if (rc == 0 && type == CFW_SAT_POLL_INTERVAL) {
        const auto& poll = *static_cast<const CFW_SAT_POLL_INTERVAL_RSP*>(record);
        // A reserved unit is refused and polling stays as it was.
        if (_ResetSimTimer(poll.nTimeInterval, poll.nTimeUnit, nSimID) == ERR_CFW_INVALID_PARAMETER) {
            CSW_Free(record);
            rc = kMalformed;
            badValue = true;
        }
    }
    if (rc != 0) { return Refuse(rc, badValue, f, *sat, trans, nSimID); }

    auto* base = static_cast<CFW_SAT_BASE_RSP*>(record);
    base->nComID = type;
    base->nComQualifier = qualifier;
    Store(*sat, type, record);
    if (type == CFW_SAT_SEND_SMS && qualifier == 1) { sat::PackShortMessage(*static_cast<CFW_SAT_SMS_RSP*>(record)); }
    (void)CFW_PostNotifyEvent(EV_CFW_SAT_CMDTYPE_IND, type, type == CFW_SAT_REFRESH ? qualifier : 0, trans, 0);
    return 0;
}

extern "C" UINT32 CSW_SAT_InitEX(CFW_EV* pEvent)
{
    if (pEvent == nullptr || pEvent->nEventId != API_SIM_FETCH_IND) { return 0; }
    const CFW_SIM_ID sim = pEvent->nFlag;
    return processFetchInd(pEvent, static_cast<UINT32>(sim) << 24 | 0x10000u, sim);
}
