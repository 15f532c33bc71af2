// USSD end to end on the network on loopback: the application's dialogue through the framework,
// the real stack interface task, SS, MM, RR, LAPDm and the layer-1 stand-in as osmo-bts-trx's
// transceiver. osmo-msc hands it to osmo-hlr, whose USSD routes answer *#100# with the
// subscriber's MSISDN and *#101# with the IMSI.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <string>

#include "cfw_cs_live.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_ss.h"
#include "cos.h"

namespace {

using cs_live::kSeconds;

struct Answer {
    UINT32 result = ~0u;   // ERR_SUCCESS when the request was taken
    bool reported = false;
    cfw_on_stack::Event event{};
    std::string text;
    UINT8 option = 0xFF, dcs = 0xFF;
    bool idleAfter = false;
};

// The application's request with `code`, 7-bit packed as the application hands it, up to 612 and
// the connection's release.
Answer Ask(const char* code)
{
    Answer a;
    UINT8 packed[160] = {};
    int octets = 0;
    gsm_7bit_encode_n_ussd(packed, sizeof packed, code, &octets);
    a.result = CFW_SsSendUSSD(packed, static_cast<UINT8>(octets), 3, 0x0F, 0x21, CFW_SIM_0);
    if (a.result != ERR_SUCCESS) { return a; }
    a.reported = cfw_on_stack::AwaitEvent(EV_CFW_SS_SEND_USSD_RSP, 30 * kSeconds, &a.event);
    if (a.reported && a.event.type == 0 && a.event.p1 != 0) {
        auto* info = reinterpret_cast<CFW_SS_USSD_IND_INFO*>(static_cast<uintptr_t>(a.event.p1));
        char text[200] = {};
        gsm_7bit_decode_n_ussd(text, sizeof text, info->pUsdString, static_cast<UINT8>(info->nStingSize * 8 / 7));
        a.text = text;
        a.option = info->nOption;
        a.dcs = info->nDcs;
        (void)CSW_Free(info);
    }
    a.idleAfter = task_bench::WaitUntil(cs_live::Idle, 30 * kSeconds, 50);
    return a;
}

TEST(CfwUssdLive, TheHlrAnswersOwnNumberAndImsiToTheApplication)
{
    Answer answers[2];
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cfw_cs_live::kStack, [&] {
        if (cs_live::Attach()) {
            answers[0] = Ask("*#100#");
            answers[1] = Ask("*#101#");
        }
        cs_live::StopStack();
    }, sim::Seconds(180), cfw_on_stack::StartFramework);
    const std::string expected[2] = {std::string("Your extension is ") + cs_live::kFirst.msisdn,
                                     "Your IMSI is " + cs_live::ImsiOf(cs_live::kFirst)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i]);
        const Answer& a = answers[i];
        EXPECT_EQ(a.result, ERR_SUCCESS);
        ASSERT_TRUE(a.reported) << "events:" << cfw_on_stack::History();
        EXPECT_EQ(a.event.uti, 0x21);
        EXPECT_EQ(a.event.type, 0) << "a result, not an error";
        EXPECT_EQ(a.text, expected[i]);
        EXPECT_EQ(a.dcs, 0x0F);
        EXPECT_EQ(a.option, 2) << "the network ended the dialogue with its answer";
        EXPECT_TRUE(a.idleAfter) << "the connection released";
    }
}

}  // namespace
