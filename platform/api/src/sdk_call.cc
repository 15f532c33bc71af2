// The voice-call family: dial, answer and end the call of SIM 0, send and play DTMF, list the
// calls, and turn the framework's call events into the application's. DTMF detection runs from
// a dial or an answer that the framework took until the call ends.
#include <array>
#include <span>

#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sim.h"
#include "dm_audio.h"
#include "dtmf.h"
#include "sdk_core.h"

namespace {

// Places, answers and ends voice calls through the framework, and reports what becomes of them as
// events to the application's main task. CALL_Dial, CALL_Answer and CALL_HangUp only start an
// action: true means that the framework took the request, or for a hang-up also that there was no
// call. The outcome comes later through CC_AsyncEventProcess, which picks a handler by event id;
// the handler translates type and cause and posts the result with Send. No call state is kept
// here, so the framework is asked for it each time. Numbers travel as packed BCD and are converted
// at this boundary.
constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr UINT16 kUti = 0;
constexpr UINT8 kTypeUnknown = 129;
// The type octet of a number: 145 is 0x91, used when the dialled text starts with "+", and 129 is
// 0x81, used otherwise.
constexpr UINT8 kTypeInternational = 145;
constexpr UINT8 kFiller = 0x0F;
// Each octet of the dial buffer holds two digits.
constexpr size_t kMaxDialDigits = CFW_DIAL_NUMBER_MAX * 2;
// Room for 41 characters and the NUL; GsmBcdToAscii cuts a longer number there.
constexpr size_t kIncomingNumberBytes = 42;

// The call status an answer needs: a lone incoming call, or a waiting one.
constexpr UINT32 kIncoming = 0x08;
constexpr UINT32 kWaiting = 0x04;

// EV_CFW_CC_ event types.
constexpr UINT8 kTypeSuccess = 0;
constexpr UINT8 kTypeConnectedNumber = 1;
constexpr UINT8 kTypeTimeOut = 16;
constexpr UINT8 kTypeReleasedLocally = 32;
constexpr UINT8 kTypeError = 0xF0;
constexpr UINT32 kReleaseNotPermitted = 0x10008;

// A dial character's BCD nibble, or kFiller for a character outside the dial set.
UINT8 DialNibble(char c)
{
    if (c >= '0' && c <= '9') { return static_cast<UINT8>(c - '0'); }
    switch (c) {
    case '*': return 10;
    case '#': return 11;
    case 'p': return 12;
    default: return kFiller;
    }
}

// The digits of `text` into `bcd`, low nibble first, the filler after an odd count; the number
// of octets, or 0 when a character is outside the dial set. `text` fits `bcd`.
size_t PackDialDigits(std::span<const char> text, std::span<UINT8> bcd)
{
    size_t octets = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        const UINT8 low = DialNibble(text[i]);
        const UINT8 high = i + 1 < text.size() ? DialNibble(text[i + 1]) : kFiller;
        // A filler from DialNibble means a bad character, but a high filler past the end of the
        // text is only the padding of an odd count. Without the second test each number with an
        // odd count of digits would be refused.
        if (low == kFiller || (high == kFiller && i + 1 < text.size())) { return 0; }
        // The first digit goes into the low nibble: "10086" gives 0x01, 0x80, 0xF6.
        bcd[octets++] = static_cast<UINT8>(high << 4 | low);
    }
    return octets;
}

// The number of a BCD number as text, low nibble first: 0-9, "*", "#" and "p"; an octet 0xFF or
// any other nibble (a 0 is written) ends it. At most `capacity` - 1 characters and the NUL; the
// number of characters.
size_t GsmBcdToAscii(const UINT8* pBcd, UINT8 nBcdLen, char* pNumber, size_t capacity)
{
    static constexpr std::array<char, 13> kDigit = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '#', 'p'};
    size_t n = 0;
    // An octet 0xFF is padding and ends the number before its nibbles are looked at.
    for (UINT8 i = 0; i < nBcdLen && pBcd[i] != 0xFF; ++i) {
        for (const UINT8 nibble : {static_cast<UINT8>(pBcd[i] & 0x0F), static_cast<UINT8>(pBcd[i] >> 4)}) {
            // The padding nibble 0x0F of an odd count ends the number here: 0xF6 adds "6" and
            // stops. The second test keeps one place for the NUL, so capacity must be at least 1.
            if (nibble >= kDigit.size() || n + 1 >= capacity) {
                pNumber[n] = 0;
                return n;
            }
            pNumber[n++] = kDigit[nibble];
        }
    }
    pNumber[n] = 0;
    return n;
}

UINT8 BcdLength(const CFW_TELNUMBER& number)
{
    // The size comes from the framework; the limit keeps GsmBcdToAscii from reading beyond
    // CFW_TEL_NUMBER_SIZE octets.
    return number.nSize < CFW_TEL_NUMBER_SIZE ? number.nSize : static_cast<UINT8>(CFW_TEL_NUMBER_SIZE);
}

void Send(API_Event_ID_t id, uint32_t param1, uint32_t param2, uint8_t* pParam1 = nullptr)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = param2, .pParam1 = pParam1, .pParam2 = nullptr};
    // Once the event is sent, pParam1 goes with it and must not be touched here. If sending fails
    // nobody else will free the block, so it is freed at once.
    if (!SendEventToAppMain(&event) && pParam1 != nullptr) { (void)OS_Free(pParam1); }
}

// A block the framework hands over with an event is the receiver's.
void FreeFrameworkBlock(UINT32 param)
{
    if (param != 0) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(param))); }
}

// The cause of a call that did not connect, of the network's release of a call.
CALL_Error_t DialError(UINT32 cause)
{
    switch (cause) {
    case 17: return CALL_ERROR_BUSY;
    case 18: return CALL_ERROR_NO_DIAL_TONE;
    case 0:
    case 19: return CALL_ERROR_NO_ANSWER;
    default: return CALL_ERROR_NO_CARRIER;
    }
}

CALL_Error_t ReleaseError(UINT32 cause)
{
    // Cause 0 is the one difference from DialError: there it means no answer, while here it is
    // reported as no carrier.
    return cause == 0 ? CALL_ERROR_NO_CARRIER : DialError(cause);
}

void OnIncoming(const CFW_EVENT& ev)
{
    const auto* ind = reinterpret_cast<const CFW_SPEECH_CALL_IND*>(static_cast<uintptr_t>(ev.nParam1));
    // nParam1 is a pointer to the indication only when the type is success, so the type must be
    // checked before the pointer is used.
    if (ev.nType != kTypeSuccess || ind == nullptr) { return; }
    auto* number = static_cast<char*>(OS_Malloc(kIncomingNumberBytes));
    if (number == nullptr) {
        (void)Trace0(1, "CALL: incoming number malloc fail");
        // The application still learns that something was lost, though not the caller's number.
        Send(API_EVENT_ID_MALLOC_FAILED, 0, 0);
        return;
    }
    std::memset(number, 0, kIncomingNumberBytes);
    (void)GsmBcdToAscii(ind->TelNumber.nTelNumber, BcdLength(ind->TelNumber), number, kIncomingNumberBytes);
    // The text is a heap block of its own, because the framework's indication is freed as soon as
    // this handler returns.
    Send(API_EVENT_ID_CALL_INCOMING, ind->TelNumber.nType, 0, reinterpret_cast<uint8_t*>(number));
}

void OnDialResult(const CFW_EVENT& ev)
{
    switch (ev.nType) {
    case kTypeSuccess:
        (void)Trace0(2, "CALL success");
        // In a dial event the first parameter is 1 for a connected call and 0 for a failed one,
        // and the second holds the error.
        Send(API_EVENT_ID_CALL_DIAL, 1, CALL_ERROR_NONE);
        return;
    case kTypeConnectedNumber: {
        // The connected number is only traced. CC_AsyncEventProcess frees its block afterwards, so
        // no pointer to it may be kept.
        const auto* colp = reinterpret_cast<const CFW_TELNUMBER*>(static_cast<uintptr_t>(ev.nParam1));
        if (colp != nullptr) {
            // Two characters for each octet and the NUL, so a number of full length is not cut.
            char text[2 * CFW_TEL_NUMBER_SIZE + 1];
            (void)GsmBcdToAscii(colp->nTelNumber, BcdLength(*colp), text, sizeof text);
            (void)Trace0(2, "+COLP: \"%s\",%d", text, colp->nType);
        }
        return;
    }
    case kTypeTimeOut: Send(API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NETWORK_TIME_OUT); return;
    case kTypeError: Send(API_EVENT_ID_CALL_DIAL, 0, DialError(ev.nParam1)); return;
    default: Send(API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_UNKOWN); return;
    }
}

// Handles the answer to a release request. The framework's call list is read first: while a call
// remains, the remaining calls are traced and no hang-up is reported. Otherwise the event type
// decides what is sent, with 0 as the first parameter; OnReleased sends 1 there.
void OnReleaseResult(const CFW_EVENT& ev)
{
    std::array<CFW_CC_CURRENT_CALL_INFO, CFW_CC_MAX_CALLS> calls{};
    UINT8 count = 0;
    if (CFW_CcGetCurrentCall(calls.data(), &count, kSim) == ERR_SUCCESS && count != 0) {
        for (UINT8 i = 0; i < count && i < calls.size(); ++i) {
            (void)Trace0(2, "CALL: call %d remains, status %d", calls[i].idx, calls[i].status);
        }
        return;
    }
    if (ev.nType == kTypeTimeOut || ev.nType == kTypeReleasedLocally) {
        Send(API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_NONE);
    } else if (ev.nType == kTypeError) {
        // Other error causes send no event and leave no trace.
        if (ev.nParam2 == kReleaseNotPermitted) {
            (void)Trace0(2, "CALL hangup not permitted");
            Send(API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_LINK_IS_BEINDG_BUILT);
        }
    } else {
        (void)Trace0(2, "CALL error");
        Send(API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_UNKOWN);
    }
}

void OnReleased(const CFW_EVENT& ev)
{
    if (ev.nType != kTypeSuccess) {
        (void)Trace0(2, "CALL: error");
        Send(API_EVENT_ID_CALL_HANGUP, 1, CALL_ERROR_UNKOWN);
        return;
    }
    // Detection ends before the application hears of the release, so a new dial made in reply to
    // the event starts its own detection afterwards.
    DTMF_DetectFinish();
    (void)Trace0(2, "CALL: errCode: %d", static_cast<int>(ev.nParam2));
    Send(API_EVENT_ID_CALL_HANGUP, 1, ReleaseError(ev.nParam2));
}

void OnCallInfo(const CFW_EVENT& ev)
{
    if (ev.nType == 0) { (void)Trace0(2, "+CIEV: \"SOUNDER\",%d", static_cast<int>(ev.nParam1)); }
    if (ev.nType == 1) { (void)Trace0(2, "+CIEV: \"CALL\",%d", static_cast<int>(ev.nParam1)); }
}

void StartDtmfDetection() { DTMF_DetectStart(DTMF_CallBack, 0, 0); }

// DTMF characters and the tone of each in DM_PlayTone: the digits, "A"-"D", "#", "*".
int ToneOf(char dtmf)
{
    if (dtmf >= '0' && dtmf <= '9') { return dtmf - '0'; }
    // The letters follow the ten digits: "B" gives 1 + 10 = 11.
    if (dtmf >= 'A' && dtmf <= 'D') { return dtmf - 'A' + 10; }
    if (dtmf == '#') { return 14; }
    if (dtmf == '*') { return 15; }
    return -1;
}

}  // namespace

extern "C" bool CALL_Dial(const char* dialNumber)
{
    if (dialNumber == nullptr) { return false; }
    UINT8 type = kTypeUnknown;
    // One leading "+" is turned into the number type and is not packed. A "+" further on is
    // outside the dial set and makes the call fail.
    if (*dialNumber == '+') {
        type = kTypeInternational;
        ++dialNumber;
    }
    // Looking one character past the limit is enough to tell a number that is too long from one
    // that just fits, without reading the rest of the text.
    const size_t length = strnlen(dialNumber, kMaxDialDigits + 1);
    std::array<UINT8, CFW_DIAL_NUMBER_MAX> bcd{};
    if (length == 0 || length > kMaxDialDigits) {
        (void)Trace0(1, "CALL: the number has %s digits", length == 0 ? "no" : "too many");
        return false;
    }
    // The length is at most kMaxDialDigits here, so the octets fit bcd, which PackDialDigits
    // itself does not check.
    const size_t octets = PackDialDigits(std::span(dialNumber, length), bcd);
    if (octets == 0) {
        (void)Trace0(1, "CALL: the number holds a character that cannot be dialled");
        return false;
    }
    const CFW_SIM_STATUS sim = CFW_GetSimStatus(kSim);
    (void)Trace0(2, "CALL status:%d", sim);
    if (sim != CFW_SIM_NORMAL) { return false; }
    CFW_DIALNUMBER number{.pDialNumber = bcd.data(), .nDialNumberSize = static_cast<UINT8>(octets), .nType = type,
                          .nClir = 0};
    const UINT32 r = CFW_CcInitiateSpeechCall(&number, kUti, kSim);
    if (r != ERR_SUCCESS) {
        (void)Trace0(1, "CALL fail, ret:0x%x", static_cast<unsigned>(r));
        return false;
    }
    (void)Trace0(2, "CALL success, ret:%d", static_cast<int>(r));
    // Started only after the framework took the call, so that a refused dial leaves no detection
    // running.
    StartDtmfDetection();
    return true;
}

extern "C" bool CALL_HangUp(void)
{
    // Comes before the status check, so detection is ended even when no call is left. In that case
    // the hang-up counts as done.
    DTMF_DetectFinish();
    if (CFW_CcGetCallStatus(kSim) == 0) { return true; }
    return CFW_CcReleaseCall(kSim) == ERR_SUCCESS;
}

extern "C" bool CALL_Answer(void)
{
    // The status must equal one of the two values exactly; any other value is refused before the
    // framework is asked to accept.
    if (const UINT32 status = CFW_CcGetCallStatus(kSim); status != kIncoming && status != kWaiting) {
        (void)Trace0(1, "get call status fail");
        return false;
    }
    if (CFW_CcAcceptSpeechCall(kSim) != ERR_SUCCESS) { return false; }
    StartDtmfDetection();
    return true;
}

extern "C" bool CALL_DTMF(char dtmf, CALL_DTMF_Gain_t attenuation, uint8_t duration, uint8_t speakerGain, bool send)
{
    const int tone = ToneOf(dtmf);
    // Checked before anything is sent, so a bad character or gain neither reaches the network nor
    // sounds locally.
    if (sdk::Raw(attenuation) >= CALL_DTMF_GAIN_MAX || tone < 0) {
        (void)Trace0(1, "CALL: format error");
        return false;
    }
    // With send set, the network's tone comes first and its failure also stops the local one.
    // Without it the tone is only played locally.
    if (send && CFW_CcPlayTone(static_cast<INT8>(dtmf), kSim) != ERR_SUCCESS) {
        (void)Trace0(1, "CALL: CFW_CcPlayTone fail");
        return false;
    }
    // The duration is scaled by 100, and the largest value, 255, gives 25500, which still fits
    // UINT16.
    const BOOL played = DM_PlayTone(static_cast<UINT8>(tone), static_cast<UINT8>(sdk::Raw(attenuation)),
                                    static_cast<UINT16>(duration * 100u), speakerGain);
    (void)Trace0(2, "CALL: DM_PlayTone:%d", played);
    return played;
}

extern "C" bool CALL_Status(CALL_Status_t** callStatus, uint8_t* count)
{
    if (callStatus == nullptr || count == nullptr) { return false; }
    std::array<CFW_CC_CURRENT_CALL_INFO, CFW_CC_MAX_CALLS> calls{};
    UINT8 n = 0;
    const UINT32 r = CFW_CcGetCurrentCall(calls.data(), &n, kSim);
    // The framework may report an idle line as success or as its own error code; both count as an
    // empty list. Only the count is written then, so the caller must look at it before using
    // callStatus.
    if ((r == ERR_CFW_NO_CALL_IN_STATE || r == ERR_SUCCESS) && n == 0) {
        (void)Trace0(2, r == ERR_SUCCESS ? "call count 0(2)" : "call count 0");
        *count = 0;
        return true;
    }
    if (r != ERR_SUCCESS) {
        (void)Trace0(1, "get call status fail");
        return false;
    }
    // Room for the largest number of calls, whatever the count. On success the block is handed to
    // the caller, who has to free it.
    auto* list = static_cast<CALL_Status_t*>(OS_Malloc(sizeof(CALL_Status_t) * CFW_CC_MAX_CALLS));
    if (list == nullptr) {
        (void)Trace0(1, "call info malloc fail");
        return false;
    }
    std::memset(list, 0, sizeof(CALL_Status_t) * CFW_CC_MAX_CALLS);
    // The count comes from the framework and must not lead the loop past calls or list.
    if (n > CFW_CC_MAX_CALLS) { n = CFW_CC_MAX_CALLS; }
    for (UINT8 i = 0; i < n; ++i) {
        const CFW_CC_CURRENT_CALL_INFO& c = calls[i];
        CALL_Status_t& s = list[i];
        (void)GsmBcdToAscii(c.dialNumber.nTelNumber, BcdLength(c.dialNumber), s.number, sizeof s.number);
        s.index = c.idx;
        s.direction = c.direction;
        s.status = c.status;
        s.mode = c.mode;
        s.multiparty = c.multiparty != 0;
        s.numberType = c.dialNumber.nType;
    }
    *callStatus = list;
    *count = n;
    return true;
}

extern "C" void DTMF_CallBack(char key, UINT32 persistencetime)
{
    (void)Trace0(2, "CALL: received DTMF tone:%d,%c", key, key);
    // The cast to uint8_t keeps a negative char from being sign-extended into a large parameter.
    Send(API_EVENT_ID_CALL_DTMF, static_cast<uint8_t>(key), persistencetime);
}

extern "C" void CC_AsyncEventProcess(CFW_EVENT* pEvent)
{
    if (pEvent == nullptr) { return; }
    const CFW_EVENT& ev = *pEvent;
    (void)Trace0(2, "CC_AsyncEventProcess  nEventId = 0x%x, nType = 0x%x, nParam1 = 0x%x, nParam2 = 0x%x\n\r",
                 static_cast<unsigned>(ev.nEventId), ev.nType, static_cast<unsigned>(ev.nParam1),
                 static_cast<unsigned>(ev.nParam2));
    switch (ev.nEventId) {
    case EV_CFW_CC_SPEECH_CALL_IND:
        OnIncoming(ev);
        // Only the success type carries a block in nParam1. It is freed here rather than in
        // OnIncoming, so that each early return there is covered too.
        if (ev.nType == kTypeSuccess) { FreeFrameworkBlock(ev.nParam1); }
        return;
    case EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP: Send(API_EVENT_ID_CALL_ANSWER, 0, 0); return;
    case EV_CFW_CC_CALL_HOLD_MULTIPARTY_RSP: return;
    case EV_CFW_CC_INITIATE_SPEECH_CALL_RSP:
        OnDialResult(ev);
        // The same parameter holds a plain cause when the type is an error, for example 17 for
        // busy, and must then not be freed as a pointer.
        if (ev.nType == kTypeConnectedNumber) { FreeFrameworkBlock(ev.nParam1); }
        return;
    case EV_CFW_CC_RELEASE_CALL_RSP: OnReleaseResult(ev); return;
    case EV_CFW_CC_RELEASE_CALL_IND: OnReleased(ev); return;
    case EV_CFW_CC_CRSSINFO_IND:
        (void)Trace0(2, "CALL: supplementary service notification %d", static_cast<int>(ev.nParam1));
        return;
    case EV_CFW_CC_CALL_INFO_IND:
    case EV_CFW_CC_PROGRESS_IND: OnCallInfo(ev); return;
    default: (void)Trace0(2, "CALL: error__"); return;
    }
}
