// The HTTP client against real servers on the host's loopback through the bearer double:
// lighttpd for files with their length, and a scripted server for every other framing, broken
// answers and a server that says nothing. Time limits are in simulated time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cos.h"
#include "http_fixture.h"
#include "bearer/host_peers.h"
#include "http_peers.h"

namespace {

using namespace http_test;

std::string Pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) { s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF); }
    return s;
}

std::string Content(mUpnpHttpResponse* res)
{
    return {mupnp_http_response_getcontent(res) != nullptr ? mupnp_http_response_getcontent(res) : "",
            mupnp_string_length(res->content)};
}

std::string Header(mUpnpHttpResponse* res, const char* name)
{
    const char* v = mupnp_http_response_getheadervalue(res, name);
    return v != nullptr ? v : "<none>";
}

UINT32 SecondsSince(UINT32 tick) { return COS_Tick2Msec(COS_GetTickCount() - tick) / 1000; }

// ---- URLs: what Http_init makes of each (hosts by address or too short to be looked up).

struct UrlCase {
    const char* name;
    const char* url;
    bool ok;
    const char* host;         // after the lookup
    int port;
    const char* hostHeader;
    const char* path;
    bool https;
    const char* query;
    const char* user;
    const char* password;
};

UrlCase RefusedUrl(const char* name, const char* url)
{
    return {name, url, false, "", 0, "", "", false, nullptr, nullptr, nullptr};
}

class HttpUrlTest : public HttpTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(HttpUrlTest, InitPreparesHostPortPathAndHostHeader)
{
    const UrlCase& c = GetParam();
    Run([&] {
        Begin();
        {
            Fetch f;
            ASSERT_EQ(f.Init(c.url), c.ok ? TRUE : FALSE);
            if (c.ok) {
                EXPECT_STREQ(f.host, c.host);
                EXPECT_EQ(f.api.port, c.port);
                EXPECT_STREQ(mupnp_http_request_getheadervalue(f.api.g_httpReq, "HOST"), c.hostHeader);
                EXPECT_STREQ(f.path, c.path);
                EXPECT_EQ(f.api.is_https, c.https ? TRUE : FALSE);
                EXPECT_EQ(f.api.is_http, c.https ? FALSE : TRUE);
                EXPECT_STREQ(mupnp_string_getvalue(f.api.url->query), c.query);
                EXPECT_STREQ(mupnp_string_getvalue(f.api.url->user), c.user);
                EXPECT_STREQ(mupnp_string_getvalue(f.api.url->password), c.password);
            }
        }
        End();
    });
}

const std::string kLongHost = "http://" + std::string(256, 'h') + "/x";
const std::string kLongestPath = "http://10.0.2.2/" + std::string(254, 'p');
const std::string kTooLongPath = "http://10.0.2.2/" + std::string(255, 'p');

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpUrlTest,
    ::testing::Values(
        UrlCase{"HttpsWithoutPort", "https://10.0.2.2/pkg.bin", true, "10.0.2.2", 443, "10.0.2.2", "/pkg.bin", true,
                nullptr, nullptr, nullptr},
        UrlCase{"HttpsWithItsPort", "https://10.0.2.2:443/", true, "10.0.2.2", 443, "10.0.2.2:443", "/", true, nullptr,
                nullptr, nullptr},
        UrlCase{"HttpPort8080PathAndQuery", "http://10.0.2.2:8080/dir/file.bin?v=2&x=y#part", true, "10.0.2.2", 8080,
                "10.0.2.2:8080", "/dir/file.bin", false, "v=2&x=y", nullptr, nullptr},
        UrlCase{"HttpWithoutPath", "http://10.0.2.2", true, "10.0.2.2", 80, "10.0.2.2", "/", false, nullptr, nullptr,
                nullptr},
        UrlCase{"Ipv6Literal", "http://[2001:db8::1]:8080/x", true, "2001:DB8::1", 8080, "[2001:db8::1]:8080", "/x",
                false, nullptr, nullptr, nullptr},
        UrlCase{"Ipv6LiteralWithoutPort", "http://[2001:db8::1]/x", true, "2001:DB8::1", 80, "[2001:db8::1]", "/x",
                false, nullptr, nullptr, nullptr},
        UrlCase{"UserAndPassword", "http://user:secret@10.0.2.2/p", true, "10.0.2.2", 80, "10.0.2.2", "/p", false,
                nullptr, "user", "secret"},
        UrlCase{"ThreeCharacterHostKeptByName", "http://abc:81/p", true, "abc", 81, "abc:81", "/p", false, nullptr,
                nullptr, nullptr},
        RefusedUrl("OtherProtocolRefused", "ftp://10.0.2.2/x"),
        RefusedUrl("NoProtocolRefused", "10.0.2.2/x"),
        RefusedUrl("HostOf256CharactersRefused", kLongHost.c_str()),
        UrlCase{"PathOf255CharactersTaken", kLongestPath.c_str(), true, "10.0.2.2", 80, "10.0.2.2",
                kLongestPath.c_str() + 15, false, nullptr, nullptr, nullptr},
        RefusedUrl("PathOf256CharactersRefused", kTooLongPath.c_str())),
    [](const auto& info) { return std::string(info.param.name); });

// ---- lighttpd: files with their "Content-Length".

TEST_F(HttpTest, LighttpdFilesArriveWholeWithTheirLengthAndAMissingOneIs404)
{
    const std::string small = Pattern(5000, 1);
    const std::string large = Pattern(150 * 1024, 2);
    Lighttpd server({{"pkg.bin", small}, {"large.bin", large}});
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin();
        for (const auto& [path, body] : {std::pair{"/pkg.bin", &small}, std::pair{"/large.bin", &large}}) {
            Fetch f;
            mUpnpHttpResponse* res = f.Get(HostUrl(server.Port(), path));
            ASSERT_NE(res, nullptr) << path;
            EXPECT_EQ(mupnp_http_response_getstatuscode(res), 200);
            EXPECT_STREQ(mupnp_http_response_getreasonphrase(res), "OK");
            EXPECT_EQ(Header(res, "Content-Length"), std::to_string(body->size()));
            EXPECT_TRUE(Content(res) == *body) << path << ": " << Content(res).size() << " bytes";
        }
        Fetch f;
        mUpnpHttpResponse* res = f.Get(HostUrl(server.Port(), "/missing.bin"));
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(mupnp_http_response_getstatuscode(res), 404);
        End();
    });
}

// ---- The scripted server: framings, statuses and broken answers.

struct AnswerCase {
    const char* name;
    std::string answer;
    bool ok;
    int status;
    std::string content;
    std::string length;       // "Content-Length" after the read
};

AnswerCase Refused(const char* name, const std::string& answer) { return {name, answer, false, 0, "", ""}; }

class HttpAnswerTest : public HttpTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HttpAnswerTest, TheAnswerIsTakenWholeOrRefused)
{
    const AnswerCase& c = GetParam();
    ScriptedPeer server(c.answer);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin();
        {
            Fetch f;
            mUpnpHttpResponse* res = f.Get(HostUrl(server.Port(), "/x"));
            ASSERT_EQ(res != nullptr, c.ok);
            if (res != nullptr) {
                EXPECT_EQ(mupnp_http_response_getstatuscode(res), c.status);
                EXPECT_EQ(Content(res), c.content);
                EXPECT_EQ(Header(res, "Content-Length"), c.length);
            }
        }
        End();
    });
}

const std::string kHead = "HTTP/1.1 200 OK\r\n";
const std::string kChunkedHead = kHead + "Transfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswerTest,
    ::testing::Values(
        AnswerCase{"Chunked", kChunkedHead + "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n", true, 200,
                   "hello, world", "12"},
        AnswerCase{"ChunkedInAnyCase", kHead + "transfer-encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true, 200,
                   "abc", "3"},
        AnswerCase{"ClosedWithoutLength", "HTTP/1.0 200 OK\r\nServer: s\r\n\r\nuntil the end", true, 200,
                   "until the end", "13"},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true, 404, "not found",
                   "9"},
        AnswerCase{"ServerError", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true, 500, "",
                   "0"},
        Refused("BodyCutShort", kHead + "Content-Length: 100\r\n\r\nonly this"),
        Refused("HeadCutShort", kHead + "Content-Length: 4\r\n"),
        Refused("ChunkedEndingEarly", kChunkedHead + "5\r\nhello\r\n"),
        Refused("ChunkCutShort", kChunkedHead + "10\r\nabc"),
        Refused("MalformedChunkSize", kChunkedHead + "zz\r\nhello\r\n0\r\n\r\n"),
        Refused("ChunkSizeWithTrailingGarbage", kChunkedHead + "5x\r\nhello\r\n0\r\n\r\n"),
        Refused("ChunkWithoutItsLineEnding", kChunkedHead + "3\r\nabcdef\r\n0\r\n\r\n"),
        Refused("OverflowingChunkSize", kChunkedHead + "1000000000000000000001\r\nx\r\n0\r\n\r\n"),
        Refused("ChunkSizeThatCannotBeHeld", kChunkedHead + "FFFFFFFF\r\nx\r\n0\r\n\r\n"),
        Refused("HugeLength", kHead + "Content-Length: 99999999999999999999999\r\n\r\nx"),
        Refused("LengthThatOverflowsWithItsTerminator", kHead + "Content-Length: 4294967295\r\n\r\nx"),
        Refused("LengthBeyondTheHeap", kHead + "Content-Length: 2000000000\r\n\r\nx"),
        Refused("LengthThatIsNotANumber", kHead + "Content-Length: ten\r\n\r\nx"),
        AnswerCase{"ChunkedOverALength", kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                   true, 200, "hello", "5"},
        AnswerCase{"TheSameLengthTwice", kHead + "Content-Length: 5\r\ncontent-length: 5\r\n\r\nhello", true, 200, "hello",
                   "5"},
        AnswerCase{"AHeaderFillingTheLineBuffer", kHead + "X: " + std::string(506, 'a') + "\r\nContent-Length: 0\r\n\r\n", true,
                   200, "", "0"},
        Refused("TwoDifferentLengths", kHead + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello"),
        Refused("ChunkSizeLongerThanTheLineBuffer", kChunkedHead + std::string(65536, '0') + "5\r\nhello\r\n0\r\n\r\n"),
        Refused("HeaderLongerThanTheLineBuffer", kHead + "X: " + std::string(507, 'a') + "\r\nContent-Length: 0\r\n\r\n"),
        Refused("StatusLineLongerThanTheLineBuffer", "HTTP/1.1 200 " + std::string(600, 'a') + "\r\nContent-Length: 0\r\n\r\n"),
        Refused("GarbageStatusLine", "garbage\r\nContent-Length: 0\r\n\r\n"),
        Refused("StatusThatIsNotANumber", "HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n"),
        Refused("StatusOfTwoDigits", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n"),
        Refused("OnlyAnEmptyHead", "\r\n\r\n"),
        Refused("NoStatusLine", "")),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTest, TheRequestCarriesPathHostHeaderLengthAndAgentAndAHeaderWithoutValueIsEmpty)
{
    ScriptedPeer server(kHead + "X-Empty:\r\nX-Text: a: b c \r\nContent-Length: 2\r\n\r\nok");
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin();
        {
            Fetch f;
            mUpnpHttpResponse* res = f.Get(HostUrl(server.Port(), "/dir/file.bin?v=2"));
            ASSERT_NE(res, nullptr);
            EXPECT_EQ(Header(res, "x-empty"), "");
            EXPECT_EQ(Header(res, "X-Text"), "a: b c");
            EXPECT_EQ(Content(res), "ok");
        }
        End();
    });
    const std::string head = server.Requests();
    EXPECT_EQ(head.rfind("GET /dir/file.bin HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("HOST: 10.0.2.2:" + std::to_string(server.Port()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("User-Agent: mUPnP-HTTP/3.0.2\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

// A server that accepts and says nothing: the status line's wait ends after 20 s; one that stops
// inside the body is given up after five waits.
TEST_F(HttpTest, ASilentServerEndsTheRequestAfterTheReadTimeLimits)
{
    ScriptedPeer mute("", true);
    ScriptedPeer stalled(kHead + "Content-Length: 10\r\n\r\nabc", true);
    ASSERT_NE(mute.Port(), 0);
    ASSERT_NE(stalled.Port(), 0);
    Run([&] {
        Begin();
        {
            Fetch f;
            const UINT32 start = COS_GetTickCount();
            EXPECT_EQ(f.Get(HostUrl(mute.Port(), "/x")), nullptr);
            EXPECT_GE(SecondsSince(start), 20u);
            EXPECT_LE(SecondsSince(start), 25u);
        }
        {
            Fetch f;
            const UINT32 start = COS_GetTickCount();
            EXPECT_EQ(f.Get(HostUrl(stalled.Port(), "/x")), nullptr);
            EXPECT_GE(SecondsSince(start), 100u);
            EXPECT_LE(SecondsSince(start), 110u);
        }
        End();
    });
}

TEST_F(HttpTest, ARefusedConnectionGivesNullAndTellsTheUser)
{
    const std::uint16_t closed = bearer::ClosedTcpPort();
    ASSERT_NE(closed, 0);
    Run([&] {
        Begin();
        {
            UartOutput().clear();
            Fetch f;
            EXPECT_EQ(f.Get(HostUrl(closed, "/x")), nullptr);
            EXPECT_EQ(UartOutput(), "failure, pelase check your network!\n");
        }
        End();
    });
}

}  // namespace
