// The air-interface forms: APN labels, the PCO and QoS of the activation request (tshark reads
// them in the SM message session management builds from it), the negotiated QoS, and the DNS
// servers of a result's PCO, real ones among the rows.
#include <cstring>
#include <string>

#include "gprs_internal.h"
#include "gprs_test_support.h"
#include "sm_air.h"
#include "tshark_peer.h"

namespace {

using namespace gprs_test;

// The returned count alone decides how much of the buffer is kept, so a count of 0 becomes an
// empty vector. The 100-octet buffer is the limit the too-long case below runs into.
Bytes Labels(const std::string& apn)
{
    UINT8 out[100] = {};
    const UINT8 n = gprs::ApnToLabels(reinterpret_cast<const UINT8*>(apn.data()), static_cast<UINT8>(apn.size()), out,
                                      sizeof out);
    return Bytes(out, out + n);
}

TEST(GprsConvert, ApnsBecomeLengthPrefixedLabels)
{
    // Every label gets its length in front and the dots vanish: 6 characters become 7 octets, with
    // the lengths 1, 2 and 1.
    EXPECT_EQ(Labels("a.bc.d"), (Bytes{1, 'a', 2, 'b', 'c', 1, 'd'}));
    EXPECT_EQ(Labels("internet"), (Bytes{8, 'i', 'n', 't', 'e', 'r', 'n', 'e', 't'}));
    // An empty name gives no octets at all, not a single zero length.
    EXPECT_TRUE(Labels("").empty());
    EXPECT_TRUE(Labels(std::string(100, 'a')).empty()) << "101 octets do not fit the field";
}

// The descriptor only borrows the strings' storage. Both must outlive it and stay unchanged while
// it is in use; the non-const references also keep temporaries from being passed.
CFW_GPRS_PDPCONT_INFO Credentials(std::string& user, std::string& password)
{
    CFW_GPRS_PDPCONT_INFO d{};
    d.nApnUserSize = static_cast<UINT8>(user.size());
    d.pApnUser = reinterpret_cast<UINT8*>(user.data());
    d.nApnPwdSize = static_cast<UINT8>(password.size());
    d.pApnPwd = reinterpret_cast<UINT8*>(password.data());
    return d;
}

// Taking the strings by value gives the descriptor writable copies that live until BuildPco has
// read them, so callers can pass literals.
Bytes Pco(std::string user, std::string password)
{
    UINT8 out[251] = {};
    const auto d = Credentials(user, password);
    const UINT8 n = gprs::BuildPco(d, out, sizeof out);
    return Bytes(out, out + n);
}

// The block is 19 octets: two of protocol id, one of length and 16 of IPCP packet. That 16 (0x10)
// stands twice, after the protocol id and in the packet's own length field, where it covers a
// 4-octet header and two 6-octet options. A changed option list needs both lengths changed.
const Bytes kIpcp = {0x80, 0x21, 0x10, 0x01, 0x00, 0x00, 0x10, 0x81, 0x06, 0, 0, 0, 0, 0x83, 0x06, 0, 0, 0, 0};

// A user without a password, or the reverse, must give exactly the octets of no credentials at
// all: the leading 0x80 and the IPCP block.
TEST(GprsConvert, PapGoesOnlyWithBothUserAndPassword)
{
    Bytes plain{0x80};
    plain.insert(plain.end(), kIpcp.begin(), kIpcp.end());
    EXPECT_EQ(Pco("", ""), plain);
    EXPECT_EQ(Pco("user", ""), plain);
    EXPECT_EQ(Pco("", "secret"), plain);
    // PAP goes ahead of IPCP. Its length 10 is a 4-octet header plus two strings of two
    // characters, each with a length octet: 4 + 3 + 3.
    Bytes pap{0x80, 0xC0, 0x23, 10, 0x01, 0x00, 0x00, 10, 2, 'u', 'u', 2, 'p', 'p'};
    pap.insert(pap.end(), kIpcp.begin(), kIpcp.end());
    EXPECT_EQ(Pco("uu", "pp"), pap);
    // The sum is 33 octets: 14 up to the end of PAP and 19 of IPCP.
    EXPECT_EQ(Pco("uu", "pp").size(), 2u + 2u + 29u);
}

TEST(GprsConvert, TheRequestsQosIsTheSubscribedOneAndTheNetworksIsDecoded)
{
    UINT8 api[16] = {};
    UINT8 length = 0;
    // The values passed in do not all reach the air form: delay, precedence and peak go out as 0
    // and reliability as 3, while mean stays 31 (0x1F). The result is 11 octets long, the last
    // seven of them 0.
    ASSERT_EQ(CFW_GprsQos2Api(CFW_GPRS_QOS{7, 7, 7, 15, 31}, api, &length), ERR_SUCCESS);
    EXPECT_EQ(Bytes(api, api + length), (Bytes{0x03, 0x00, 0x1F, 0x10, 0, 0, 0, 0, 0, 0, 0}));
    struct Row {
        Bytes octets;
        CFW_GPRS_QOS want;
    };
    // In the first row 0x23 is delay 4 and reliability 3 (4 * 8 + 3), 0x62 is peak 6 and
    // precedence 2, and 0x1F is mean 31. The second row sets bits above the five of the mean: 0xFF
    // must still decode to 31, so the upper three are masked off.
    for (const Row& r : {Row{{0x23, 0x62, 0x1F}, {2, 4, 3, 6, 31}}, Row{{0x3F, 0xF7, 0xFF}, {7, 7, 7, 15, 31}},
                         Row{{0x00, 0x00, 0x00}, {0, 0, 0, 0, 0}}}) {
        CFW_GPRS_QOS q{};
        ASSERT_EQ(CFW_GprsApi2Qos(&q, r.octets.data(), static_cast<UINT8>(r.octets.size())), ERR_SUCCESS);
        EXPECT_EQ(Bytes({q.nPrecedence, q.nDelay, q.nReliability, q.nPeak, q.nMean}),
                  Bytes({r.want.nPrecedence, r.want.nDelay, r.want.nReliability, r.want.nPeak, r.want.nMean}));
    }
    CFW_GPRS_QOS q{};
    // Two octets are fewer than the three the fields are spread over. Seventeen is one more than
    // the array holds, so it has to be refused on the length alone, before anything is read.
    EXPECT_EQ(CFW_GprsApi2Qos(&q, api, 2), ERR_CFW_INVALID_PARAMETER);
    EXPECT_EQ(CFW_GprsApi2Qos(&q, api, 17), ERR_CFW_INVALID_PARAMETER);
}

TEST(GprsConvert, TsharkReadsTheRequestsApnQosAndPcoAsSet)
{
    api_PdpCtxActivateReq_t req{};
    req.NSapi = 5;
    (void)CFW_GprsQos2Api(CFW_GPRS_QOS{}, req.QoS, &req.QoSLen);
    // These need names because the descriptor points into them until BuildPco runs further down.
    std::string user = "web", password = "web1";
    CFW_GPRS_PDPCONT_INFO d = Credentials(user, password);
    (void)CFW_GprsPdpAddr2Api(&d, &req.PDPAddLen, req.PDPAddress);
    const std::string apn = "internet.example";
    // The 16 characters become 17 octets, 8 "internet" 7 "example". Tshark shows them with the dot
    // again, which checks the label lengths by an independent reader.
    req.APNLen = gprs::ApnToLabels(reinterpret_cast<const UINT8*>(apn.data()), static_cast<UINT8>(apn.size()),
                                   req.AccessPointName, sizeof req.AccessPointName);
    req.ProtocolCfgOptionLen = gprs::BuildPco(d, req.ProtocolCfgOption, sizeof req.ProtocolCfgOption);
    PdpCtx_t ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.Sapi = 3;
    UINT8 out[SM_AIR_MESSAGE_MAX];
    // The builder is given no buffer size, so the array has to be SM_AIR_MESSAGE_MAX long; only
    // the returned count of octets is valid.
    const UINT16 n = sm_BuildActivatePdpCtxReqMsg(out, &ctx, &req);
    // An all-zero QoS is expected to read as reliability 3 and mean 31, the same coding the
    // all-maximum request gets in the test above.
    ExpectTsharkReadsTheSame({{"activation request", Gsmtap::DtapUplink, Bytes(out, out + n),
                               {{"gsm_a.gm.gmm.nsapi", "0x0005"},
                                {"gsm_a.gm.sm.apn", "internet.example"},
                                {"gsm_a.gm.sm.qos.delay_cls", "0"},
                                {"gsm_a.gm.sm.qos.prec_class", "0"},
                                {"gsm_a.gm.sm.qos.reliability_cls", "3"},
                                {"gsm_a.gm.sm.qos.mean_throughput", "31"},
                                {"pap.peer_id", "web"},
                                {"pap.password", "web1"},
                                {"ipcp.opt.pri_dns_address", "0.0.0.0"},
                                {"ipcp.opt.sec_dns_address", "0.0.0.0"}}}});
}

// An expected address equal to the start pair means that the reader must leave that slot
// untouched.
struct DnsRow {
    const char* what;
    Bytes pco;
    std::string primary, secondary;   // dotted; the start pair is 1.1.1.1 / 2.2.2.2
};

std::string Dotted(UINT32 w)
{
    const auto* b = reinterpret_cast<const UINT8*>(&w);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

TEST(GprsConvert, TheDnsServersComeFromTheIpcpOptionsInsideTheirLengths)
{
    const DnsRow rows[] = {
        // SM-001 of the corpus: osmocom/libosmo-gprs tests/sm/sm_prim_test.c, a Configure-Ack.
        {"libosmo-gprs accept", {0x80, 0x80, 0x21, 0x10, 0x02, 0x00, 0x00, 0x10, 0x81, 0x06, 8, 8, 8, 8, 0x83, 0x06, 8, 8, 8, 4},
         "8.8.8.8", "8.8.8.4"},
        // osmo-ggsn's answer on the network stage (stack_gmm_network_tests' PDP context, DNS
        // server 10.45.0.1 and no second one configured) to a Configure-Request for both
        // addresses and the DNS container: a Configure-Ack with the primary only, then the
        // container 0x000D.
        {"osmo-ggsn's answer",
         {0x80, 0x80, 0x21, 0x0A, 0x02, 0x00, 0x00, 0x0A, 0x81, 0x06, 10, 45, 0, 1, 0x00, 0x0D, 0x04, 10, 45, 0, 1},
         "10.45.0.1", "2.2.2.2"},
        // osmo-ggsn's answer to the framework's own request (cfw_gprs_network_tests: IPCP asking
        // for both servers, no DNS container): a Configure-Ack with the primary only.
        {"osmo-ggsn's answer to the framework", {0x80, 0x80, 0x21, 0x0A, 0x02, 0x00, 0x00, 0x0A, 0x81, 0x06, 10, 45, 0, 1},
         "10.45.0.1", "2.2.2.2"},
        // A Configure-Nak with both, then 3GPP DNS containers (0x000D).
        {"Nak then DNS containers",
         {0x80, 0x80, 0x21, 0x10, 0x03, 0x00, 0x00, 0x10, 0x81, 0x06, 192, 168, 100, 1, 0x83, 0x06, 192, 168, 100, 2,
          0x00, 0x0D, 0x04, 192, 168, 100, 1},
         "192.168.100.1", "192.168.100.2"},
        {"secondary first, NBNS between",
         {0x80, 0x80, 0x21, 0x16, 0x03, 0x01, 0x00, 0x16, 0x83, 0x06, 9, 9, 9, 9, 0x82, 0x06, 7, 7, 7, 7, 0x81, 0x06, 3, 3, 3, 3},
         "3.3.3.3", "9.9.9.9"},
        {"primary only: the option after it is not the secondary",
         {0x80, 0x80, 0x21, 0x10, 0x03, 0x00, 0x00, 0x10, 0x81, 0x06, 4, 4, 4, 4, 0x82, 0x06, 6, 6, 6, 6},
         "4.4.4.4", "2.2.2.2"},
        {"no IPCP: PAP only", {0x80, 0xC0, 0x23, 0x05, 0x02, 0x00, 0x00, 0x05, 0x00}, "1.1.1.1", "2.2.2.2"},
        {"option length 4 ignored", {0x80, 0x80, 0x21, 0x0A, 0x03, 0x00, 0x00, 0x0A, 0x81, 0x04, 5, 5, 0x00, 0x00},
         "1.1.1.1", "2.2.2.2"},
        {"ends inside the secondary", {0x80, 0x80, 0x21, 0x10, 0x03, 0x00, 0x00, 0x10, 0x81, 0x06, 5, 5, 5, 5, 0x83, 0x06, 6},
         "1.1.1.1", "2.2.2.2"},
        {"option of length 0", {0x80, 0x80, 0x21, 0x08, 0x03, 0x00, 0x00, 0x08, 0x81, 0x00, 0x81, 0x00}, "1.1.1.1", "2.2.2.2"},
        {"empty", {}, "1.1.1.1", "2.2.2.2"},
    };
    for (const DnsRow& r : rows) {
        // The pair is set anew for each row; otherwise a server found in one row could pass for an
        // untouched slot in the next.
        UINT32 pair[2];
        std::memcpy(&pair[0], "\x01\x01\x01\x01", 4);
        std::memcpy(&pair[1], "\x02\x02\x02\x02", 4);
        // For the empty row data() may be null, so the size has to be checked before the pointer
        // is used.
        gprs::ReadDnsServers(r.pco.data(), static_cast<UINT32>(r.pco.size()), pair);
        EXPECT_EQ(Dotted(pair[0]), r.primary) << r.what;
        EXPECT_EQ(Dotted(pair[1]), r.secondary) << r.what;
    }
}

}  // namespace
