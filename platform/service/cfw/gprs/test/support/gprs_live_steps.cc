/*
 * Checks a live context in two steps: the first reads its address and DNS server and hands the
 * address back, the second uses that address as the source of an echo request. The reply is read
 * from the glue double's downlink list.
 */
#include "gprs_live_steps.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cfw_errors.h"
#include "cfw_gprs.h"
#include "glue_double.h"
#include "gprs_app_steps.h"

namespace gprs_live {

void ExpectGgsnAddressAndDns(UINT8 cid, u8 (&address)[4])
{
    UINT8 length = 0;
    UINT8 got[CFW_GPRS_PDP_ADDR_MAX] = {};
    ASSERT_EQ(CFW_GprsGetPdpAddr(cid, &length, got, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(pdp_live::Bytes(got, got + 3), (pdp_live::Bytes{10, 45, 0})) << "an address of the GGSN's pool";
    EXPECT_GE(got[3], 2) << "the pool's first address is the GGSN's own";
    std::memcpy(address, got, 4);
    const UINT32* dns = getDNSServer(cid, CFW_SIM_0);
    ASSERT_NE(dns, nullptr);
    // Read octet by octet in memory order, so the comparison with the tun address does not depend
    // on the processor's byte order.
    const auto* primary = reinterpret_cast<const UINT8*>(&dns[0]);
    EXPECT_EQ(pdp_live::Bytes(primary, primary + 4), pdp_live::Bytes(pdp_live::kGgsnTun, pdp_live::kGgsnTun + 4))
        << "the GGSN's DNS server (osmo-ggsn.cfg: dns 0 10.45.0.1)";
}

void PingThroughTheGlue(UINT8 cid, const u8 (&address)[4], const pdp_live::WaitUntil& wait)
{
    pdp_live::Context ctx;
    std::memcpy(ctx.address, address, 4);
    const pdp_live::Bytes request = pdp_live::EchoRequest(address, pdp_live::kGgsnTun, 1, 56);
    gprs_app::SendFromTheGlue(cid, request);
    // The list must be empty beforehand: a packet left from an earlier step would end this wait at
    // once and be taken for the reply.
    ASSERT_TRUE(wait([] { return !glue_double::Downlink().empty(); }, 20000)) << "no echo reply";
    ASSERT_EQ(glue_double::Downlink().size(), 1u);
    pdp_live::ExpectEchoReply(ctx, request, glue_double::Downlink()[0]);
}

}  // namespace gprs_live
