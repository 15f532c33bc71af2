// The coders' error traces as a host on the debug link reads them: through the kernel's trace
// output, under module 0's level 1, which the host has to turn on.
#include "cod_results.h"
#include "cod_sets.h"
#include "host_link_fixture.h"
#include "sxr_tksd.h"
#include "test_octets.h"

#include <memory>

namespace {

constexpr u32 kSettle = 64;   // ticks for the host's first commands to be served

// A GMM message whose allocated P-TMSI IE is one octet too long.
long DecodeTheBadMessage()
{
    static std::unique_ptr<TmmDl_Data> data;
    data = std::make_unique<TmmDl_Data>();
    const std::vector<UINT8> message = Octets("0802095e0102f8100405011804f4ffc856");
    return mm_SetDecode_mmDl(message.data(), data.get(), BitsOf(message));
}

TEST_F(HostLinkTest, ACodersErrorTraceReachesTheHostOnlyWithItsLevelOn)
{
    static long s_results[2];
    host.Send(trace::SetTraceLevel(0, 0x0001));   // the kernel's own level only
    HostSendsAt(sim::Milliseconds(10), trace::SetTraceLevel(0, 0x0003));
    Boot([] {
        sx_sim::StartTask("Decoder", 20, [](void*) {
            sxr_Sleep(kSettle);
            s_results[0] = DecodeTheBadMessage();   // level 1 still off: nothing goes out
            sxr_Sleep(400);   // past the host's second command
            s_results[1] = DecodeTheBadMessage();
        });
    });
    EXPECT_EQ(s_results[0], COD_ERR_IE_LENGTH);
    EXPECT_EQ(s_results[1], COD_ERR_IE_LENGTH);
    const std::vector<std::string> texts = TraceTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("M00 L1 <ERRID:", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("> Size error decoding IE AllocPTMSI"), std::string::npos) << texts[0];
}

}  // namespace
