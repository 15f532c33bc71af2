// Seeded mutations of sized and chunked answers from the scripted server (bounded: a fixed number
// of fetches per seed): every answer is refused or taken whole, and nothing reads outside a
// buffer (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http_fixture.h"
#include "http_peers.h"

namespace {

using namespace http_test;

class HttpFuzzTest : public HttpTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HttpFuzzTest, MutatedHeadsAndChunkFramingAreTakenWholeOrRefused)
{
    constexpr int kFetches = 40;
    ScriptedPeer server(GetParam());
    ASSERT_NE(server.Port(), 0);
    int taken = 0;
    Run([&] {
        Begin();
        for (int i = 0; i < kFetches; ++i) {
            Fetch f;
            mUpnpHttpResponse* res = f.Get(HostUrl(server.Port(), "/fuzz"));
            if (res == nullptr) { continue; }
            ++taken;
            const char* length = mupnp_http_response_getheadervalue(res, "Content-Length");
            if (length != nullptr) {
                EXPECT_EQ(std::strtoull(length, nullptr, 10), mupnp_string_length(res->content)) << "fetch " << i;
            }
        }
        End();
    });
    RecordProperty("taken", taken);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HttpFuzzTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
