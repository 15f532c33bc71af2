// The framework's text traces as the host reads them.
#include <string>

#include "host_link_fixture.h"
#include "ts.h"

namespace {

// Boots the simulated chip with a host attached, runs a test's calls in a task, and lets the test
// read the traces the host received once the boot has returned.
class TsTest : public HostLinkTest {
protected:
    // Runs `body` in a task once the host's level maps are in force.
    void InTask(void (*body)())
    {
        // The lambdas below capture nothing, so the body reaches the task through a static. The
        // sleep lets the host's level map arrive first; without it, early traces would be filtered
        // by the wrong levels.
        static void (*s_body)();
        s_body = body;
        Boot([] {
            sx_sim::StartTask("Framework", 20, [](void*) {
                sxr_Sleep(64);
                s_body();
            });
        }, sim::Milliseconds(60));
    }
};

TEST_F(TsTest, FreeTextNeedsTheOpenAndAValidIndexAndIndexZeroIgnoresTheLevels)
{
    // Only level 2 is let through. Index 3 traces at level 2 and appears; index 2 traces at level
    // 1 and is dropped, yet still returns 0.
    host.Send(trace::SetTraceLevel(TS_MODULE, 1u << 2));
    InTask([] {
        g_trace_start = 0;
        EXPECT_EQ(TS_OutputText(1, "before the open"), TS_ERR_NOT_OPEN);
        EXPECT_EQ(TS_Open(FALSE), 0u);
        EXPECT_EQ(TS_OutputText(17, "index 17"), TS_ERR_NOT_OPEN);
        EXPECT_EQ(TS_OutputText(0, "index 0 at %d%%", 100), 0u);
        EXPECT_EQ(TS_OutputText(3, "level %u", 2u), 0u);
        EXPECT_EQ(TS_OutputText(2, "level 1: not in the map"), 0u);
        // 300 characters are cut to the 255 that fit the text buffer beside its terminator.
        EXPECT_EQ(TS_OutputText(3, "%s", std::string(300, 'x').c_str()), 0u);
    });
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"M25 L0 index 0 at 100%", "M25 L2 level 2",
                                                       "M25 L2 " + std::string(255, 'x')}));
}

TEST_F(TsTest, ABufferGoesOutAsAHeadingLinesOfTenValuesAndAClosing)
{
    host.Send(trace::SetTraceLevel(TS_MODULE, 1u << 4));
    InTask([] {
        UINT8 bytes[25];
        for (UINT8 i = 0; i < 25; ++i) { bytes[i] = i; }
        // Mask 5 means level 4, the one enabled above. The 25 bytes make two full lines and a rest
        // of five, which goes out under the last-line identifier.
        CSW_TC_MEMBLOCK(5, bytes, 25, 16);
        CSW_TC_MEMBLOCK(5, bytes, 0, 10);
        CSW_TC_MEMBLOCK(5, bytes + 3, 1, 10);
    });
    std::vector<std::string> lines;
    for (const trace::Trace& t : Records<trace::Trace>()) {
        ASSERT_TRUE(t.numeric);
        EXPECT_EQ(t.Level(), 4u);
        // The identifier's low digit names the part: 2 heading, 3 full line, 4 last line, 5
        // closing. An empty buffer gives just 2 and 5.
        std::string line(1, static_cast<char>('0' + (t.stringId & 0xF)));
        if (!t.args.empty()) { line += ':' + t.args[0].str; }
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
        "2", "3:00 01 02 03 04 05 06 07 08 09 ", "3:0a 0b 0c 0d 0e 0f 10 11 12 13 ", "4:14 15 16 17 18 ", "5",
        "2", "5",
        "2", "4:  3 ", "5"}));
}

TEST_F(TsTest, EventAndSimFileNames)
{
    host.Send(trace::SetTraceLevel(TS_MODULE, 1u << 15));
    InTask([] {
        TS_OutPutEvId(1, 5001);
        // Looking up an unknown event traces its number as well, which is the second of the two
        // traces expected below.
        EXPECT_STREQ(TS_GetEventName(52), "Undefine Event name");
    });
    const std::vector<trace::Trace> traces = Records<trace::Trace>();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].stringId, 0x08600006u);
    ASSERT_EQ(traces[0].args.size(), 2u);
    EXPECT_EQ(traces[0].args[0].str, "EV_CFW_INIT_IND");
    EXPECT_EQ(traces[0].args[1].word, 1u);
    EXPECT_EQ(traces[1].stringId, 0x08600001u);
    EXPECT_EQ(traces[1].args[0].word, 52u);

    // These lookups come after the traces were collected, so they cannot change the count. They
    // probe the edges of the tables: 51 is known while 52 is not, and 203 is known while 204 is
    // not.
    EXPECT_STREQ(TS_GetEventName(51), "EV_DM_POWER_ON_IND");
    EXPECT_STREQ(TS_GetEventName(5031), "EV_CFW_DNS_RESOLV_ERR_IND");
    EXPECT_STREQ(TS_GetSIMFileName(0), "API_SIM_EF_ADN");
    EXPECT_STREQ(TS_GetSIMFileName(151), "API_USIM_EF_GB_ADN");
    EXPECT_STREQ(TS_GetSIMFileName(203), "API_USIM_EF_EMAIL1");
    EXPECT_STREQ(TS_GetSIMFileName(204), "Unknown Event name");
}

}  // namespace
