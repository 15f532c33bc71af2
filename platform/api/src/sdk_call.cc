// The voice-call family (slots 199-203) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_core.h"
#include "sdk_not_supported.h"

extern "C" bool CALL_Dial(const char* dialNumber) { return sdk::NotSupported("call", "CALL_Dial", false); }

extern "C" bool CALL_HangUp(void) { return sdk::NotSupported("call", "CALL_HangUp", false); }

extern "C" bool CALL_Answer(void) { return sdk::NotSupported("call", "CALL_Answer", false); }

extern "C" bool CALL_DTMF(char dtmf, CALL_DTMF_Gain_t attenuation, uint8_t duration, uint8_t speakerGain, bool send)
{
    return sdk::NotSupported("call", "CALL_DTMF", false);
}

extern "C" bool CALL_Status(CALL_Status_t** callStatus, uint8_t* count)
{
    return sdk::NotSupported("call", "CALL_Status", false);
}

// Until the family is built, its framework events are only traced.
extern "C" void CC_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "call");
}
