// The call service's tests: the framework task over the fixture's recording stack interface task,
// with the call-control indications a test names played to it as the stack would send them, the
// requests the service sent read back as their bodies, and the events the application received.
#pragma once

#include <cstring>
#include <vector>

#include "cc_api.h"
#include "cfw_cc.h"
#include "cfw_events.h"
#include "cfw_fixture.h"

namespace cc_test {

// An event as the application side received it.
struct Event {
    UINT32 id, p1, p2;
    UINT16 uti;
    UINT8 type, sim;
    bool operator==(const Event&) const = default;
};
std::vector<Event> Events();
std::vector<Event> Events(UINT32 id);
void ForgetEvents();

// The requests the framework sent to the stack with this message id, oldest first.
std::vector<cfw_test::StackMsg> Sent(UINT32 id);
std::vector<UINT32> SentIds();
void ForgetSent();

template <typename T>
T BodyOf(const cfw_test::StackMsg& m)
{
    T t{};
    std::memcpy(static_cast<void*>(&t), m.body.data(), m.body.size() < sizeof t ? m.body.size() : sizeof t);
    return t;
}

// Plays an indication of the stack to the framework.
template <typename T>
void Indicate(UINT32 id, const T& body, CFW_SIM_ID sim = 0)
{
    std::vector<UINT8> bytes(sizeof body);
    std::memcpy(bytes.data(), static_cast<const void*>(&body), sizeof body);
    cfw_test::FromStack(id, sim, bytes);
}

// The framework powered on with the NV record's defaults (CLIP, CSSI and CSSU on after the
// call service's start).
void PowerOnWithSettings();

// Dials `digits` (BCD octets) on SIM 0 with `uti` and lets the SETUP go out; the TI the stack
// gave is 0 (TI_IND).
void Dial(std::vector<UINT8> digits, UINT16 uti = 0x21, UINT8 ti = 0);

// An incoming SETUP for speech from calling number {0xA1, 0x21, 0x43} (octet 3 with bit 8 set).
api_CcSetupInd_t SpeechSetup(UINT8 ti);

api_CcDiscInd_t Disconnect(UINT8 ti, UINT8 cause, UINT8 progress = 0);
api_CcReleaseInd_t Release(UINT8 ti, UINT8 cause);
api_CcReleaseCmpltInd_t ReleaseComplete(UINT8 ti, UINT8 cause);
api_CcErrorInd_t Error(UINT8 ti, UINT8 type, UINT8 cause);

// The cause value of a cause element value {0xE0, cause | 0x80}.
inline UINT8 CauseOf(const UINT8* element) { return element[1] & 0x7F; }

}  // namespace cc_test
