// A call's speech path: the call service switching it on and off through the device manager's
// audio requests (a recording double here) or the application's replacement, and a test SIM's
// calls setting the real voice service's loop-back (whose frames the voice service's own tests
// follow from the downlink to the uplink).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc_internal.h"
#include "cc_script.h"
#include "cfw_sim.h"
#include "cfw_task.h"
#include "vois_state.h"

namespace {

using namespace cc_test;

// Shared by the device manager doubles and the replacement callbacks, so it shows both who was
// asked and in what order.
std::vector<std::string> g_audio;

}  // namespace

// The device manager's start-audio and stop-audio requests, recorded.
extern "C" BOOL DM_StartAudio(void)
{
    // The TRUE returned here is what lets the replacement test tell a request that was carried out
    // from one that was disabled.
    g_audio.push_back("dm on");
    return TRUE;
}
extern "C" BOOL DM_StopAudio(void)
{
    g_audio.push_back("dm off");
    return TRUE;
}

namespace {

BOOL ReplacementOn()
{
    g_audio.push_back("app on");
    return TRUE;
}
BOOL ReplacementOff()
{
    g_audio.push_back("app off");
    return TRUE;
}

// Used for dialled calls; the incoming calls in these tests use TI 8.
constexpr UINT8 kCallTi = 3;

class CcAudioTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        cfw_test::CfwTest::SetUp();
        // The flag is a global of the real voice service and would otherwise carry over from the
        // previous test.
        vois::g_loopBack = false;
    }
};

// Powered on, with no speech path left on by an earlier test's call.
void PowerOnQuiet()
{
    // CloseAudio can itself record a "dm off", so the list is cleared after it and not before.
    PowerOnWithSettings();
    CloseAudio();
    g_audio.clear();
}

template <typename T>
T WithTi(UINT8 ti)
{
    T body{};
    body.TI = ti;
    return body;
}

// Notes `step`, then the speech-path requests it made.
void Step(std::vector<std::string>& seen, const char* step)
{
    // Clearing the list at the end makes each request appear once, under the step that caused it.
    seen.push_back(step);
    seen.insert(seen.end(), g_audio.begin(), g_audio.end());
    g_audio.clear();
}

// A dialled call opens the path at the alert, and the later connect must not open it again. An
// incoming call opens it when the application answers, before the network's acknowledgement.
TEST_F(CcAudioTest, TheSpeechPathRunsFromAlertingOrAnswerUntilTheCallIsCleared)
{
    std::vector<std::string> mo, mt;
    Run([&] {
        PowerOnQuiet();
        Dial({0x21, 0x43}, 0x21, kCallTi);
        Step(mo, "dialled");
        Indicate(API_CC_ALERT_IND, WithTi<api_CcAlertInd_t>(kCallTi));
        Step(mo, "alerting");
        Indicate(API_CC_CONNECT_IND, WithTi<api_CcConnectInd_t>(kCallTi));
        Step(mo, "connected");
        Indicate(API_CC_RELEASE_IND, Release(kCallTi, 16));
        Step(mo, "released");

        Indicate(API_CC_SETUP_IND, SpeechSetup(8));
        Step(mt, "ringing");
        ASSERT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS);
        Step(mt, "answered");
        Indicate(API_CC_CONNECTACK_IND, api_CcTIInd_t{8});
        Step(mt, "connected");
        ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
        // The step is noted only after both the request and the network's RELEASE, so the
        // expectation does not say which of the two closed the path.
        Indicate(API_CC_RELEASE_IND, Release(8, 16));
        Step(mt, "released");
        EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0);
    });
    EXPECT_EQ(mo, (std::vector<std::string>{"dialled", "alerting", "dm on", "connected", "released", "dm off"}));
    EXPECT_EQ(mt, (std::vector<std::string>{"ringing", "answered", "dm on", "connected", "released", "dm off"}));
}

// Runs start and stop three times: with the replacement, with the disabling value, and after the
// services exit has restored the device manager.
TEST_F(CcAudioTest, TheApplicationsReplacementTakesThePlaceOfTheDeviceManagerAndAllOnesDoNothing)
{
    std::vector<BOOL> results;
    Run([&] {
        PowerOnQuiet();
        CFW_PFN_AUD_CBS replacement{ReplacementOn, ReplacementOff};
        ASSERT_TRUE(CFW_BalSetupHwCbs(&replacement));
        results.push_back(CFW_BalAudCallStart());
        results.push_back(CFW_BalAudCallStop());
        // The value is a marker and is never called. Going through uintptr_t keeps it at 32 one
        // bits, even where pointers are wider.
        auto* const none = reinterpret_cast<BOOL (*)(void)>(static_cast<uintptr_t>(0xFFFFFFFFu));
        CFW_PFN_AUD_CBS disabled{none, none};
        ASSERT_TRUE(CFW_BalSetupHwCbs(&disabled));
        results.push_back(CFW_BalAudCallStart());
        results.push_back(CFW_BalAudCallStop());
        ASSERT_TRUE(CFW_ServicesExit());   // back to the device manager
        results.push_back(CFW_BalAudCallStart());
        results.push_back(CFW_BalAudCallStop());
    });
    EXPECT_EQ(results, (std::vector<BOOL>{TRUE, TRUE, FALSE, FALSE, TRUE, TRUE}));
    // Six requests leave four entries, since the disabled pair returns FALSE and reaches neither
    // side.
    EXPECT_EQ(g_audio, (std::vector<std::string>{"app on", "app off", "dm on", "dm off"}));
}

// Crosses dialled and answered calls with test and normal SIMs, then checks that an emergency call
// leaves the flag alone even on a test SIM.
TEST_F(CcAudioTest, OnlyATestSimsSpeechCallsLoopTheSpeechBack)
{
    struct Case {
        const char* what;
        CFW_SIM_STATUS status;
        bool answered;   // else dialled
        bool loopBack;
    };
    const Case cases[] = {
        {"dialled, test SIM", CFW_SIM_TEST, false, true},
        {"answered, test SIM", CFW_SIM_TEST, true, true},
        {"dialled, normal SIM", CFW_SIM_NORMAL, false, false},
        {"answered, normal SIM", CFW_SIM_NORMAL, true, false},
    };
    Run([&] {
        PowerOnWithSettings();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Without this the normal SIM rows would inherit TRUE from the rows before them.
            vois::g_loopBack = false;
            ForgetSent();
            CFW_SetSimStatus(CFW_SIM_0, c.status);
            if (c.answered) {
                Indicate(API_CC_SETUP_IND, SpeechSetup(8));
                ASSERT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS);
                Indicate(API_CC_CONNECTACK_IND, api_CcTIInd_t{8});
            } else {
                Dial({0x21, 0x43}, 0x21, kCallTi);
                Indicate(API_CC_CONNECT_IND, WithTi<api_CcConnectInd_t>(kCallTi));
            }
            // Checked while the call is still up, because the voice service clears the flag when
            // the speech path stops.
            EXPECT_EQ(vois::g_loopBack, c.loopBack);
            ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
            Indicate(API_CC_RELEASE_IND, Release(c.answered ? 8 : kCallTi, 16));
            // A call left over would make the next row's dial fail with
            // ERR_CME_OPERATION_NOT_ALLOWED.
            ASSERT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0);
        }
        // An emergency call of a test SIM is no loop test.
        vois::g_loopBack = false;
        CFW_SetSimStatus(CFW_SIM_0, CFW_SIM_TEST);
        UINT8 digits[2] = {0x11, 0xF2};
        // The dial must succeed for the next check to mean anything; a refused one would leave the
        // flag false as well.
        ASSERT_EQ(CFW_CcEmcDial(digits, 2, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_FALSE(vois::g_loopBack);
    });
}

}  // namespace
