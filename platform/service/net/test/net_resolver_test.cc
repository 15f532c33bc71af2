// The resolver in the booted kernel's "CFW" task against scripted servers on the looping peers:
// the global server 10.0.2.2:53 and the server 10.0.2.3:53 of context 1 of SIM 0. Which server
// is asked and whose answer counts, the tries in simulated time, the cache and the timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_tcpip.h"
#include "dns_answers.h"
#include "lwip/dns.h"
#include "lwip/sys.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "net_cyclic_timers.h"
#include "net_fixture.h"

namespace resolver_test {

using cfw_test::App;
using cfw_test::CfwTest;
using dns_test::AddRecord;
using dns_test::Bytes;
using dns_test::Response;
using namespace net_test;

constexpr u32_t kGlobal = 0x0A000202;
constexpr u32_t kContext = 0x0A000203;
constexpr unsigned kDnsTimer = 5;

struct Query {
    u32_t server;   // host order
    u16_t port;     // the module's source port
    u16_t id;
    u16_t type;
    std::string name;
    u32_t atMs;
    Bytes bytes;
};

// What a server sends back: the bytes, from which of the servers' pcbs (0 global, 1 the
// context's, 2 the global address on port 5353).
struct Reply {
    Bytes bytes;
    int from = -1;        // -1: the server asked
    u32_t delayMs = 0;    // sent that much later
};

std::vector<Query> g_queries;
std::function<std::optional<Reply>(const Query&)> g_script;
udp_pcb* g_pcbs[3];

// Answers A queries with 10.1.2.3, TTL 60; AAAA queries get no record.
std::optional<Reply> Usual(const Query& q)
{
    Bytes m = Response(q.bytes);
    if (q.type == 1) { AddRecord(m, 1, 60, {10, 1, 2, 3}); }
    return Reply{m};
}

// A reply on its way.
struct Later {
    udp_pcb* from;
    Bytes bytes;
    ip_addr_t to;
    u16_t port;
};

void SendLater(void* arg)
{
    auto* later = static_cast<Later*>(arg);
    pbuf* r = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(later->bytes.size()), PBUF_RAM);
    (void)pbuf_take(r, later->bytes.data(), static_cast<u16_t>(later->bytes.size()));
    (void)udp_sendto(later->from, r, &later->to, later->port);
    pbuf_free(r);
    delete later;
}

void Serve(void* arg, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    Query q{};
    q.bytes.resize(p->tot_len);
    (void)pbuf_copy_partial(p, q.bytes.data(), p->tot_len, 0);
    pbuf_free(p);
    q.server = static_cast<u32_t>(reinterpret_cast<std::uintptr_t>(arg));
    q.port = port;
    q.atMs = sys_now();
    if (q.bytes.size() >= 17) {
        q.id = static_cast<u16_t>(q.bytes[0] << 8 | q.bytes[1]);
        std::size_t at = 12;
        while (at < q.bytes.size() && q.bytes[at] != 0) {
            if (!q.name.empty()) { q.name += '.'; }
            q.name.append(reinterpret_cast<const char*>(&q.bytes[at + 1]), q.bytes[at]);
            at += 1 + q.bytes[at];
        }
        if (at + 3 < q.bytes.size()) { q.type = static_cast<u16_t>(q.bytes[at + 1] << 8 | q.bytes[at + 2]); }
    }
    g_queries.push_back(q);
    const std::optional<Reply> reply = g_script(q);
    if (!reply) { return; }
    auto* later = new Later{reply->from < 0 ? pcb : g_pcbs[reply->from], reply->bytes, *addr, port};
    if (reply->delayMs == 0) {
        SendLater(later);
        return;
    }
    sys_timeout(reply->delayMs, SendLater, later);
}

u32_t V4(UINT32 addrPointer) { return lwip_ntohl(ip_2_ip4(reinterpret_cast<const ip_addr_t*>(addrPointer))->addr); }

class NetResolverTest : public CfwTest {
protected:
    Loop loop;
    TestNetif contextServer;
    void SetUp() override
    {
        CfwTest::SetUp();
        g_queries.clear();
        g_script = Usual;
    }
    void Start()
    {
        cfw_test::PowerOn();
        loop.Add();
        contextServer.loop = true;
        contextServer.Add(kContext);
        getDNSServer(1, CFW_SIM_0)[0] = lwip_htonl(kContext);
        ASSERT_TRUE(InCore([] {
            const struct {
                u32_t addr;
                u16_t port;
            } ends[] = {{kGlobal, 53}, {kContext, 53}, {kGlobal, 5353}};
            for (int i = 0; i < 3; ++i) {
                g_pcbs[i] = udp_new();
                ip_addr_t a;
                ip_addr_set_ip4_u32_val(a, lwip_htonl(ends[i].addr));
                ASSERT_EQ(udp_bind(g_pcbs[i], &a, ends[i].port), ERR_OK);
                udp_recv(g_pcbs[i], Serve, reinterpret_cast<void*>(static_cast<std::uintptr_t>(ends[i].addr)));
            }
            ip_addr_t global;
            ip_addr_set_ip4_u32_val(global, lwip_htonl(kGlobal));
            dns_setserver(0, &global);
            dns_setserver(1, nullptr);
        }));
    }
    void Stop()
    {
        contextServer.Remove();
        loop.Remove();
    }
    // A lookup as the framework socket API makes it; its result.
    static e_resolv_result Resolve(const char* name, UINT8 cid = 1, UINT8 sim = 0, ip_addr_t* addr = nullptr)
    {
        ip_addr_t unused{};
        std::string copy = name;
        return CFW_Gethostbyname(copy.data(), addr != nullptr ? addr : &unused, cid, sim);
    }
};

TEST_F(NetResolverTest, EachContextAsksItsOwnServerAndTheOthersTheGlobalOne)
{
    Run([&] {
        Start();
        const struct {
            const char* name;
            UINT8 cid, sim;
            u32_t server;
        } cases[] = {
            {"one.example", 1, 0, kContext},
            {"none.example", 0, 0, kGlobal},           // no context
            {"ff.example", 0xFF, 0xFF, kGlobal},       // no context either
            {"two.example", 2, 0, kGlobal},            // its context has no server: the global one
            {"sim1.example", 1, 1, kGlobal},           // context 1 of SIM 1 has none either
        };
        for (const auto& c : cases) {
            g_queries.clear();
            App().clear();
            ASSERT_EQ(Resolve(c.name, c.cid, c.sim), RESOLV_QUERY_QUEUED) << c.name;
            SleepMs(100);
            ASSERT_EQ(g_queries.size(), 1u) << c.name;
            EXPECT_EQ(g_queries[0].server, c.server) << c.name;
            ASSERT_EQ(App().size(), 1u) << c.name;
            EXPECT_EQ(App()[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND) << c.name;
            EXPECT_EQ(App()[0].nParam3 >> 16, static_cast<UINT32>(c.sim << 8 | c.cid)) << c.name;
        }
        Stop();
    });
}

// A reply that is not the answer to the entry's query leaves the entry asking: the next try,
// a second later, gets the answer and the request its one event.
TEST_F(NetResolverTest, RepliesThatAreNotTheAnswerAreIgnoredUntilTheNextTry)
{
    const auto good = [](const Query& q) { return Usual(q)->bytes; };
    // Each answer's last 16 bytes are its record: a pointer to the question, type, class, TTL,
    // length and the address.
    const std::vector<std::pair<const char*, std::function<Reply(const Query&)>>> cases = {
        {"from the other server", [&](const Query& q) { return Reply{good(q), 0}; }},
        {"from another port", [&](const Query& q) { return Reply{good(q), 2}; }},
        {"with another id", [&](const Query& q) { Bytes m = good(q); m[1] ^= 1; return Reply{m}; }},
        {"to another question", [&](const Query& q) { Bytes m = good(q); m[13] ^= 1; return Reply{m}; }},
        {"truncated", [&](const Query& q) { Bytes m = good(q); m.resize(m.size() - 2); return Reply{m}; }},
        {"with a looping pointer", [&](const Query& q) {
             Bytes m = good(q);
             m[m.size() - 15] = static_cast<u8_t>(m.size() - 16);
             return Reply{m};
         }},
        {"with data past the datagram", [&](const Query& q) { Bytes m = good(q); m[m.size() - 5] = 40; return Reply{m}; }},
    };
    Run([&] {
        Start();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& [what, bad] = cases[i];
            SCOPED_TRACE(what);
            SleepMs(2000);   // the resolver's timer has stopped: the next try comes 1 s after the first
            g_queries.clear();
            App().clear();
            g_script = [&](const Query& q) -> std::optional<Reply> {
                return g_queries.size() == 1 ? bad(q) : *Usual(q);
            };
            const std::string name = "case" + std::to_string(i) + ".example";
            const u32_t start = sys_now();
            ASSERT_EQ(Resolve(name.c_str()), RESOLV_QUERY_QUEUED);
            SleepMs(500);
            EXPECT_TRUE(App().empty());
            SleepMs(1000);
            ASSERT_EQ(g_queries.size(), 2u);
            EXPECT_EQ(g_queries[1].atMs - start, 1000u) << "the next try";
            ASSERT_EQ(App().size(), 1u);
            EXPECT_EQ(App()[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
            EXPECT_EQ(V4(App()[0].nParam1), 0x0A010203u);
        }
        Stop();
    });
}

// Six A records: the first is reported. The TTL sets how long the name is answered from the
// table, without a query and without the resolver's timer.
TEST_F(NetResolverTest, AnAnswerIsCachedForItsTtlModulo65536)
{
    const struct {
        u32_t ttl;
        u32_t cachedMs;   // 0: not cached
    } cases[] = {{65539, 3000}, {65536, 0}, {0, 0}, {120, 120000}, {86400, 20864000}};
    Run([&] {
        Start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ttl);
            g_queries.clear();
            App().clear();
            g_script = [&](const Query& q) -> std::optional<Reply> {
                Bytes m = Response(q.bytes);
                for (u8_t i = 1; i <= 6; ++i) { AddRecord(m, 1, c.ttl, {10, 0, 0, i}); }
                return Reply{m};
            };
            const std::string name = "ttl" + std::to_string(c.ttl) + ".example";
            ASSERT_EQ(Resolve(name.c_str()), RESOLV_QUERY_QUEUED);
            SleepMs(100);
            ASSERT_EQ(App().size(), 1u);
            EXPECT_EQ(V4(App()[0].nParam1), 0x0A000001u) << "the first of six";
            const u32_t answered = g_queries[0].atMs;
            if (c.cachedMs != 0) {
                SleepMs(answered + c.cachedMs - 50 - sys_now());   // just before the expiry
                EXPECT_FALSE(net_CyclicTimerPending(kDnsTimer));
                ip_addr_t addr{};
                EXPECT_EQ(Resolve(name.c_str(), 1, 0, &addr), RESOLV_COMPLETE);
                EXPECT_EQ(lwip_ntohl(ip_2_ip4(&addr)->addr), 0x0A000001u);
                EXPECT_FALSE(net_CyclicTimerPending(kDnsTimer)) << "a cached name arms no timer";
                EXPECT_EQ(g_queries.size(), 1u);
                SleepMs(answered + c.cachedMs + 50 - sys_now());
            }
            EXPECT_EQ(Resolve(name.c_str()), RESOLV_QUERY_QUEUED) << "no longer cached";
            SleepMs(100);
            EXPECT_EQ(g_queries.size(), 2u);
            SleepMs(2000);
        }
        Stop();
    }, sim::Seconds(43200));   // a day's TTL keeps a name for 20864 s, twice: the last answer's entry expires too
}

// The events of five lookups read after the resolver's four entries have all been used again:
// each still names its own lookup and address. The receiver frees the event's block.
TEST_F(NetResolverTest, AnEventKeepsItsNameAndAddressWhenTheEntryIsUsedAgain)
{
    Run([&] {
        Start();
        g_script = [](const Query& q) -> std::optional<Reply> {
            Bytes m = Response(q.bytes);
            AddRecord(m, 1, 60, {10, 0, 0, static_cast<u8_t>(q.name[4] - '0')});
            return Reply{m};
        };
        for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(Resolve(("name" + std::to_string(i) + ".example").c_str()), RESOLV_QUERY_QUEUED);
            SleepMs(100);
        }
        ip_addr_t addr{};
        EXPECT_EQ(Resolve("name1.example", 1, 0, &addr), RESOLV_QUERY_QUEUED) << "its entry went to name5";
        SleepMs(100);
        ASSERT_EQ(App().size(), 6u);
        for (std::size_t i = 0; i < App().size(); ++i) {
            const COS_EVENT& ev = App()[i];
            ASSERT_EQ(ev.nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
            const u32_t n = i < 5 ? i + 1 : 1;
            EXPECT_EQ(reinterpret_cast<const char*>(ev.nParam2), "name" + std::to_string(n) + ".example");
            EXPECT_EQ(V4(ev.nParam1), 0x0A000000u + n);
            EXPECT_TRUE(COS_Free(reinterpret_cast<void*>(ev.nParam2)));
        }
        Stop();
    });
}

// A second request for a name being asked joins its query (each keeps its context key); a
// fifth request, or a fifth name while four are asked, is refused at once.
TEST_F(NetResolverTest, RequestsForANameShareItsQueryAndFullTablesRefuse)
{
    Run([&] {
        Start();
        g_script = [](const Query&) -> std::optional<Reply> { return std::nullopt; };
        ASSERT_EQ(Resolve("shared.example", 1, 0), RESOLV_QUERY_QUEUED);
        ASSERT_EQ(Resolve("shared.example", 2, 0), RESOLV_QUERY_QUEUED);
        ASSERT_EQ(Resolve("b.example"), RESOLV_QUERY_QUEUED);
        ASSERT_EQ(Resolve("c.example"), RESOLV_QUERY_QUEUED);
        EXPECT_EQ(Resolve("d.example"), RESOLV_QUERY_INVALID) << "four requests are pending";
        SleepMs(100);
        EXPECT_EQ(g_queries.size(), 3u) << "one query for the shared name";
        SleepMs(8000);
        ASSERT_EQ(App().size(), 4u);
        for (const COS_EVENT& ev : App()) { EXPECT_EQ(ev.nEventId, EV_CFW_DNS_RESOLV_ERR_IND); }
        EXPECT_EQ(reinterpret_cast<const char*>(App()[0].nParam2), std::string("shared.example"));
        EXPECT_EQ(reinterpret_cast<const char*>(App()[1].nParam2), std::string("shared.example"));
        EXPECT_EQ(App()[0].nParam3 >> 16, 1u);
        EXPECT_EQ(App()[1].nParam3 >> 16, 2u);
        App().clear();
        for (const char* name : {"e.example", "f.example", "g.example", "h.example"}) {
            ASSERT_EQ(Resolve(name), RESOLV_QUERY_QUEUED) << name;
        }
        EXPECT_EQ(Resolve("i.example"), RESOLV_QUERY_INVALID) << "four names are asked";
        SleepMs(8000);
        EXPECT_EQ(App().size(), 4u);
        Stop();
    });
}

// Late answers to the first try: one after the second try still counts (the query keeps its
// id), one after the failure is dropped.
TEST_F(NetResolverTest, ALateAnswerCountsWhileTheQueryLastsAndIsDroppedAfter)
{
    const struct {
        const char* name;
        u32_t delayMs;
        UINT32 event;
        u32_t eventMs;
    } cases[] = {{"late.example", 1500, EV_CFW_DNS_RESOLV_SUC_IND, 1500}, {"later.example", 8000, EV_CFW_DNS_RESOLV_ERR_IND, 7000}};
    Run([&] {
        Start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SleepMs(2000);
            g_queries.clear();
            App().clear();
            g_script = [&](const Query& q) -> std::optional<Reply> {
                if (g_queries.size() > 1) { return std::nullopt; }
                Reply r = *Usual(q);
                r.delayMs = c.delayMs;
                return r;
            };
            ASSERT_EQ(Resolve(c.name), RESOLV_QUERY_QUEUED);
            SleepMs(c.eventMs - 50);
            EXPECT_TRUE(App().empty());
            SleepMs(100);
            ASSERT_EQ(App().size(), 1u);
            EXPECT_EQ(App()[0].nEventId, c.event);
            SleepMs(2000);
            EXPECT_EQ(App().size(), 1u) << "one event";
        }
        Stop();
    });
}

// A silent server: tries at 0, 1, 2 and 4 s, then the second global server when there is one
// (the same tries), then one failure event.
TEST_F(NetResolverTest, TriesThenTheSecondServerThenOneFailure)
{
    const struct {
        bool second;
        std::vector<std::pair<u32_t, u32_t>> tries;   // server, ms after the lookup
        u32_t failureMs;
    } cases[] = {
        {false, {{kGlobal, 0}, {kGlobal, 1000}, {kGlobal, 2000}, {kGlobal, 4000}}, 7000},
        {true,
         {{kGlobal, 0}, {kGlobal, 1000}, {kGlobal, 2000}, {kGlobal, 4000},
          {kContext, 7000}, {kContext, 8000}, {kContext, 9000}, {kContext, 11000}},
         14000},
    };
    Run([&] {
        Start();
        g_script = [](const Query&) -> std::optional<Reply> { return std::nullopt; };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.second);
            g_queries.clear();
            App().clear();
            if (c.second) {
                ASSERT_TRUE(InCore([] {
                    ip_addr_t second;
                    ip_addr_set_ip4_u32_val(second, lwip_htonl(kContext));
                    dns_setserver(1, &second);
                }));
            }
            SleepMs(2000);   // the resolver's timer has found nothing to do and stopped
            ASSERT_FALSE(net_CyclicTimerPending(kDnsTimer));
            const u32_t start = sys_now();
            const std::string name = c.second ? "two.example" : "one.example";
            ASSERT_EQ(Resolve(name.c_str(), 0, 0), RESOLV_QUERY_QUEUED);
            SleepMs(c.failureMs - 100);
            EXPECT_TRUE(App().empty());
            SleepMs(200);
            ASSERT_EQ(g_queries.size(), c.tries.size());
            for (std::size_t i = 0; i < c.tries.size(); ++i) {
                EXPECT_EQ(g_queries[i].server, c.tries[i].first) << i;
                EXPECT_EQ(g_queries[i].atMs - start, c.tries[i].second) << i;
                EXPECT_EQ(g_queries[i].id, g_queries[0].id) << "one query, tried again";
            }
            ASSERT_EQ(App().size(), 1u);
            EXPECT_EQ(App()[0].nEventId, EV_CFW_DNS_RESOLV_ERR_IND);
            EXPECT_EQ(reinterpret_cast<const char*>(App()[0].nParam2), name);
        }
        Stop();
    });
}

TEST_F(NetResolverTest, AnIpv6AddressIsAskedWhenNoIpv4AddressCame)
{
    Run([&] {
        Start();
        g_script = [](const Query& q) -> std::optional<Reply> {
            Bytes m = Response(q.bytes);
            if (q.type == 28) { AddRecord(m, 28, 60, {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}); }
            return Reply{m};
        };
        ASSERT_EQ(Resolve("six.example"), RESOLV_QUERY_QUEUED);
        SleepMs(100);
        ASSERT_EQ(g_queries.size(), 2u);
        EXPECT_EQ(g_queries[0].type, 1);
        EXPECT_EQ(g_queries[1].type, 28);
        EXPECT_EQ(g_queries[1].server, kContext);
        ASSERT_EQ(App().size(), 1u);
        ASSERT_EQ(App()[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        const auto* addr = reinterpret_cast<const ip_addr_t*>(App()[0].nParam1);
        ASSERT_TRUE(IP_IS_V6(addr));
        EXPECT_EQ(lwip_ntohl(ip_2_ip6(addr)->addr[3]), 7u);
        Stop();
    });
}

// The timer runs only while a query is outstanding; each query has its own id and source port.
TEST_F(NetResolverTest, TheTimerRunsWhileAskingAndEachQueryHasItsOwnIdAndPort)
{
    Run([&] {
        Start();
        SleepMs(2000);
        EXPECT_FALSE(net_CyclicTimerPending(kDnsTimer));
        g_script = [](const Query& q) -> std::optional<Reply> {
            if (q.name == "late.example" && g_queries.size() < 3) { return std::nullopt; }
            return Usual(q);
        };
        ASSERT_EQ(Resolve("late.example"), RESOLV_QUERY_QUEUED);
        SleepMs(100);
        EXPECT_TRUE(net_CyclicTimerPending(kDnsTimer));
        ASSERT_EQ(Resolve("other.example"), RESOLV_QUERY_QUEUED);
        SleepMs(2500);
        ASSERT_EQ(App().size(), 2u);
        SleepMs(1500);
        EXPECT_FALSE(net_CyclicTimerPending(kDnsTimer)) << "after the last query";
        ASSERT_EQ(Resolve("third.example"), RESOLV_QUERY_QUEUED);
        EXPECT_TRUE(net_CyclicTimerPending(kDnsTimer)) << "the next query arms it";
        SleepMs(100);
        std::vector<Query> firsts;
        for (const Query& q : g_queries) {
            if (std::none_of(firsts.begin(), firsts.end(), [&](const Query& f) { return f.name == q.name; })) {
                firsts.push_back(q);
            }
        }
        ASSERT_EQ(firsts.size(), 3u);
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            EXPECT_GE(firsts[i].port, 1024) << firsts[i].name;
            for (std::size_t k = 0; k < i; ++k) {
                EXPECT_NE(firsts[i].id, firsts[k].id) << firsts[i].name;
                EXPECT_NE(firsts[i].port, firsts[k].port) << firsts[i].name;
            }
        }
        Stop();
    });
}

// Seeded, bounded: four lookups at a time whose every answer is mutated (one in eight left
// whole). Each lookup ends in one event that names it, the blocks come back, nothing stops.
TEST_F(NetResolverTest, MutatedAnswersEndEachLookupInOneEvent)
{
    std::mt19937 random(5723);
    Run([&] {
        Start();
        g_script = [&](const Query& q) -> std::optional<Reply> {
            Bytes m = Usual(q)->bytes;
            if (random() % 8 == 0) { return Reply{m}; }
            if (random() % 2 == 0) { AddRecord(m, q.type == 28 ? 28 : 1, random() % 1000, {10, 0, 0, 1}); }
            const int edits = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < edits; ++k) { m[random() % m.size()] = static_cast<u8_t>(random()); }
            if (random() % 4 == 0) { m.resize(random() % m.size()); }
            return Reply{m};
        };
        const UINT32 blocks = g_CswMallocNum;
        for (int round = 0; round < 15; ++round) {
            App().clear();
            std::vector<std::string> names;
            for (int k = 0; k < 4; ++k) {
                names.push_back("fuzz" + std::to_string(round) + "-" + std::to_string(k) + ".example");
                ASSERT_EQ(Resolve(names.back().c_str()), RESOLV_QUERY_QUEUED) << names.back();
            }
            SleepMs(16000);   // the tries for A, then for AAAA
            ASSERT_EQ(App().size(), 4u) << "round " << round;
            for (const COS_EVENT& ev : App()) {
                EXPECT_TRUE(ev.nEventId == EV_CFW_DNS_RESOLV_SUC_IND || ev.nEventId == EV_CFW_DNS_RESOLV_ERR_IND);
                const std::string name = reinterpret_cast<const char*>(ev.nParam2);
                EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
                names.erase(std::remove(names.begin(), names.end(), name), names.end());
                EXPECT_TRUE(COS_Free(reinterpret_cast<void*>(ev.nParam2)));
            }
        }
        EXPECT_EQ(g_CswMallocNum, blocks);
        Stop();
    }, sim::Seconds(70000));   // a mutated TTL may keep a name for up to 65535 s
}

}  // namespace resolver_test
