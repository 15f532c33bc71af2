/*
 * Reads back what the framework did from two recorded lists, cfw_test::App() for events and
 * cfw_test::Stack() for messages, and builds the indication bodies a test plays to it. The readers
 * copy and leave the lists as they are, so entries pile up until ForgetEvents or ForgetSent clears
 * them. PowerOnWithSettings goes first and ends with both lists empty. The builders only fill a
 * zeroed body; nothing reaches the framework until it is passed to Indicate.
 */
#include "cc_script.h"

#include "cc_internal.h"
#include "cfw_nv.h"

namespace cc_test {

std::vector<Event> Events()
{
    std::vector<Event> out;
    for (const COS_EVENT& ev : cfw_test::App()) {
        // nParam3 packs three values: 0x00210001 gives uti 0x21, type 0 and sim 1.
        out.push_back({ev.nEventId, ev.nParam1, ev.nParam2, static_cast<UINT16>(ev.nParam3 >> 16),
                       static_cast<UINT8>(ev.nParam3 >> 8), static_cast<UINT8>(ev.nParam3)});
    }
    return out;
}

std::vector<Event> Events(UINT32 id)
{
    std::vector<Event> out;
    for (const Event& e : Events()) {
        if (e.id == id) { out.push_back(e); }
    }
    return out;
}

void ForgetEvents() { cfw_test::App().clear(); }

std::vector<cfw_test::StackMsg> Sent(UINT32 id)
{
    std::vector<cfw_test::StackMsg> out;
    for (const auto& m : cfw_test::Stack()) {
        if (m.id == id && !m.event) { out.push_back(m); }
    }
    return out;
}

std::vector<UINT32> SentIds()
{
    std::vector<UINT32> out;
    for (const auto& m : cfw_test::Stack()) {
        // Keeps ids 0x000A0200 to 0x000A02FF and drops other requests.
        if (!m.event && (m.id & 0xFFFFFF00u) == 0x000A0200u) { out.push_back(m.id); }
    }
    return out;
}

void ForgetSent() { cfw_test::Stack().clear(); }

void PowerOnWithSettings()
{
    ASSERT_EQ(NV_Init(), 0);
    cfw_test::PowerOn();
    ForgetSent();
    ForgetEvents();
}

void Dial(std::vector<UINT8> digits, UINT16 uti, UINT8 ti)
{
    CFW_DIALNUMBER number{digits.data(), static_cast<UINT8>(digits.size()), 0x81, 0};
    ASSERT_EQ(CFW_CcInitiateSpeechCall(&number, uti, CFW_SIM_0), ERR_SUCCESS);
    // Counts every SETUP recorded so far, so a second Dial needs ForgetSent before it. A failed
    // ASSERT leaves only Dial, not the calling test.
    ASSERT_EQ(Sent(API_CC_SETUP_REQ).size(), 1u);
    Indicate(API_CC_TI_IND, api_CcTIInd_t{ti});
}

api_CcSetupInd_t SpeechSetup(UINT8 ti)
{
    api_CcSetupInd_t s{};
    s.TI = ti;
    s.Bearer1Len = 1;
    s.Bearer1[0] = 0xA0;   // speech, full rate preferred
    s.CPNLen = 3;
    s.CallingPartyNb[0] = 0xA1;
    s.CallingPartyNb[1] = 0x21;
    s.CallingPartyNb[2] = 0x43;
    s.CauseOfNoCLI = 128;
    return s;
}

api_CcDiscInd_t Disconnect(UINT8 ti, UINT8 cause, UINT8 progress)
{
    api_CcDiscInd_t d{};
    d.TI = ti;
    d.CauseLen = 2;
    d.Cause[0] = 0xE0;
    // Bit 8 marks the element's last octet: cause 16 becomes 0x90, and CauseOf masks it off again.
    d.Cause[1] = static_cast<UINT8>(0x80 | cause);
    d.ProgressInd[0] = 0xE0;
    d.ProgressInd[1] = static_cast<UINT8>(0x80 | progress);
    return d;
}

api_CcReleaseInd_t Release(UINT8 ti, UINT8 cause)
{
    api_CcReleaseInd_t r{};
    r.TI = ti;
    r.Cause1Len = 2;
    r.Cause1[0] = 0xE0;
    r.Cause1[1] = static_cast<UINT8>(0x80 | cause);
    return r;
}

api_CcReleaseCmpltInd_t ReleaseComplete(UINT8 ti, UINT8 cause)
{
    api_CcReleaseCmpltInd_t r{};
    r.TI = ti;
    r.CauseLen = 2;
    r.Cause[0] = 0xE0;
    r.Cause[1] = static_cast<UINT8>(0x80 | cause);
    return r;
}

api_CcErrorInd_t Error(UINT8 ti, UINT8 type, UINT8 cause)
{
    api_CcErrorInd_t e{};
    e.TI = ti;
    e.Cause = type;
    e.NwkCauseLen = 2;
    e.NwkCause[0] = 0xE0;
    e.NwkCause[1] = static_cast<UINT8>(0x80 | cause);
    return e;
}

}  // namespace cc_test
