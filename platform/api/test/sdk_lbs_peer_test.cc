// Cell location as an application uses it: the request crosses the bearer double to a scripted
// location server on the host (reached by the firmware's server name through a DNS server of
// the test), which keeps the encrypted body for the test to decrypt with OpenSSL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_network.h"
#include "cfw_fixture.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_peer_fixture.h"
#include "sdk_service_hosts.h"
#include "sdk_service_peers.h"
#include "sim/chip.h"

extern "C" bool LBS_GetLocation(Network_Location_t* location, uint8_t bsNumber, int timeoutS, float* longitude,
                                float* latitude);

namespace {

using namespace service_test;

sim::Time Now() { return sim::Chip::Current().Now(); }

const Bytes kKey(std::begin("a41e6b09d7c35f28"), std::begin("a41e6b09d7c35f28") + 16);

// Content-Length is taken from the text itself, so an answer with cut JSON still arrives as a
// complete HTTP body and fails in the JSON step.
std::string Answer(const std::string& json)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
           "\r\n\r\n" + json;
}

// The country code 460 and the network code 001 are given one digit a byte. The fixed 7 and 0 do
// not appear in the request text that the first test expects.
Network_Location_t Cell(uint16_t lac, uint16_t ci, uint16_t arfcn, int8_t level)
{
    return Network_Location_t{{4, 6, 0}, {0, 0, 1}, lac, ci, 7, level, 0, arfcn};
}

class LbsPeerTest : public sdk_test::PeerTest {
protected:
    bearer::EchoServer dns{true, false, AnyNameToTheHost()};
    // Declared after dns and so destroyed before it, while the DNS server that the link was set up
    // with still stands.
    std::unique_ptr<ServiceBearer> link;

    void Begin(std::uint16_t serverPort)
    {
        bearer::RouterConfig config;
        config.dnsPort = dns.Port();
        config.hostWaitMs = 20;
        // The module's connection to port 80 is passed on to whichever free port the scripted
        // server got.
        config.hostTcpPorts.push_back({80, serverPort});
        link = std::make_unique<ServiceBearer>(config);
        link->Up();
        SdkTraces().clear();
    }
    void End()
    {
        link->Down();
        finished = true;
    }
};

TEST_F(LbsPeerTest, TwoCellsGoEncryptedToBsAndThePositionComesBack)
{
    ScriptedHttpServer server({Answer(R"({"code":"0","data":{"latitude":31.25,"longitude":121.5}})")});
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(server.Port());
        // The request carries these in decimal: 0x1234 is 4660 and 0x5678 is 22136.
        Network_Location_t cells[] = {Cell(0x1234, 0x5678, 62, -70), Cell(17, 4242, 1, 3)};
        // The digit 0x0F is left out of the text, so this cell's network code is sent as 00 where
        // the first cell sends 001.
        cells[1].sMnc[2] = 0x0F;   // a two-digit MNC, as the cell report gives it
        float longitude = 0, latitude = 0;
        EXPECT_TRUE(LBS_GetLocation(cells, 2, 10, &longitude, &latitude));
        EXPECT_FLOAT_EQ(latitude, 31.25f);
        EXPECT_FLOAT_EQ(longitude, 121.5f);
        End();
    });
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = BodyOf(requests[0]);
    // What precedes the body is compared as a whole, down to the missing space after
    // "Content-Length:".
    EXPECT_EQ(requests[0].substr(0, requests[0].size() - body.size()),
              "POST /bs HTTP/1.1\r\nHost: " + std::string(sdk::kLocationServerHost) +
                  "\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(OpensslDecrypt(Bytes(body.begin(), body.end()), kKey),
              R"({ "bs": "460,001,4660,22136,62,-70|460,00,17,4242,1,3", "ProductKey": )"
              R"("3f9a17c2e80b4d6a95c1f0e7b2d48a63", "v": "1.0", "detail":"0" })");
}

// Each answer that is not a position gives false with its trace and leaves the coordinates.
TEST_F(LbsPeerTest, AnswersWithoutAPositionGiveFalseWithTheirTraces)
{
    struct Case {
        std::string answer, trace;
    };
    // The second answer ends after a header line without the blank line that starts a body, so
    // there is no content; the third is cut within its data object.
    const std::vector<Case> cases = {
        {Answer(R"({"code":"1","data":{"latitude":1.5,"longitude":2.5}})"), "'code' is not 0,error occured!"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "json content == NULL"},
        {Answer(R"({"code":"0","data":{"latitude":1.5,)"), "get json root fail"},
        {Answer(R"({"code":"0"})"), "get 'data' fail"},
        {Answer(R"({"code":"0","data":{"longitude":2.5}})"), "get latitude fail"},
        {Answer(R"({"data":{"latitude":1.5,"longitude":2.5}})"), "get 'code' faile"},
    };
    std::vector<std::string> answers;
    for (const Case& c : cases) { answers.push_back(c.answer); }
    ScriptedHttpServer server(answers);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(server.Port());
        for (const Case& c : cases) {
            // "parse result error:" is expected in each case, so a trace left from the case before
            // would satisfy the check.
            SdkTraces().clear();
            Network_Location_t cell = Cell(1, 2, 3, 4);
            // -1 occurs in none of the answers, so a coordinate written despite the failure shows.
            float longitude = -1, latitude = -1;
            EXPECT_FALSE(LBS_GetLocation(&cell, 1, 10, &longitude, &latitude)) << c.trace;
            EXPECT_TRUE(Traced(c.trace)) << c.trace;
            EXPECT_TRUE(Traced("parse result error:")) << c.trace;
            EXPECT_EQ(latitude, -1.0f) << c.trace;
            EXPECT_EQ(longitude, -1.0f) << c.trace;
        }
        End();
    });
    // One request a case: an answer without a position is not asked for again.
    EXPECT_EQ(server.Requests().size(), cases.size());
}

TEST_F(LbsPeerTest, NoAnswerWithinTheLimitGivesFalseAfterIt)
{
    ScriptedHttpServer server({"silent"});
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(server.Port());
        Network_Location_t cell = Cell(1, 2, 3, 4);
        float longitude = 0, latitude = 0;
        const sim::Time start = Now();
        EXPECT_FALSE(LBS_GetLocation(&cell, 1, 2, &longitude, &latitude));
        // Measured in simulated time: the full 2 s limit must pass, and the 4 s bound leaves room
        // for the name lookup and the connect.
        EXPECT_GE(Now() - start, sim::Seconds(2));
        EXPECT_LT(Now() - start, sim::Seconds(4));
        EXPECT_TRUE(Traced("select timeout"));
        EXPECT_TRUE(Traced("http post get info fail"));
        End();
    });
}

// No cells, a count of 0, or cells whose text would not fit the 800-byte body: refused before
// anything is sent.
TEST_F(LbsPeerTest, NoCellsOrTooManyAreRefusedBeforeSending)
{
    ScriptedHttpServer server({Answer(R"({"code":"0","data":{"latitude":1,"longitude":2}})")});
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(server.Port());
        // "460,001,65535,65535,1023,-110" is 29 characters, 30 with its separator. With the 88
        // characters of fixed text around the cells, 23 cells make 23 * 30 - 1 + 88 = 777, within
        // 800, and 24 make 807.
        std::vector<Network_Location_t> cells(40, Cell(65535, 65535, 1023, -110));
        float longitude = 0, latitude = 0;
        EXPECT_FALSE(LBS_GetLocation(nullptr, 1, 5, &longitude, &latitude));
        EXPECT_FALSE(LBS_GetLocation(cells.data(), 0, 5, &longitude, &latitude));
        // 30 bytes a cell with its separator: 23 fill the body, 24 do not.
        EXPECT_FALSE(LBS_GetLocation(cells.data(), 24, 5, &longitude, &latitude));
        EXPECT_FALSE(LBS_GetLocation(cells.data(), 40, 5, &longitude, &latitude));
        // Checked before the accepted call below, while the value can still show that the refusals
        // wrote nothing.
        EXPECT_EQ(latitude, 0.0f);
        EXPECT_TRUE(LBS_GetLocation(cells.data(), 23, 5, &longitude, &latitude));
        End();
    });
    // The 23-cell call accounts for the one request; the four refused calls sent nothing.
    ASSERT_EQ(server.Requests().size(), 1u);
}

}  // namespace
