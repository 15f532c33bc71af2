// The resolver's query and the checks of an answer against the datagram that carries it.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dns_answers.h"
#include "dns_message.h"

namespace dns_message_test {

using dns_test::AddRecord;
using dns_test::Bytes;

// A name that BuildQuery refuses gives length 0 and so an empty result, which is how the tests see
// the refusal.
Bytes Query(const char* name, u16_t type, u16_t id = 0x1234)
{
    std::array<u8_t, dns::kMaxQuery> q;
    const std::size_t n = dns::BuildQuery(q, id, name, type);
    return Bytes(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
}

// The answer to Query("host.example", A) with one A record 10.1.2.3, TTL 60.
Bytes Answer()
{
    Bytes m = Query("host.example", dns::kTypeA);
    m[2] |= 0x80;
    AddRecord(m, dns::kTypeA, 60, {10, 1, 2, 3});
    return m;
}

bool Parse(const Bytes& m, dns::Answer& out, const char* name = "host.example", u16_t type = dns::kTypeA)
{
    return dns::ParseAnswer(std::span<const u8_t>(m.data(), m.size()), 0x1234, name, type, out);
}

u32_t V4(const ip_addr_t& a) { return lwip_ntohl(ip_2_ip4(&a)->addr); }

TEST(DnsMessage, AQueryAsksRecursivelyForOneNameOfTheType)
{
    const Bytes q = Query("ab.c", dns::kTypeAaaa, 0xBEEF);
    // Id 0xBEEF, flags 0x0100 (recursion desired), one question, then the labels `ab` and `c`
    // behind their lengths, the root's 0, type 28 and class 1.
    const Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'a', 'b', 1, 'c', 0, 0, 28, 0, 1};
    EXPECT_EQ(q, expected);
    EXPECT_EQ(Query("ab.c.", dns::kTypeAaaa, 0xBEEF), expected) << "a trailing dot ends the name";
    // An empty label inside or in front, a label of 64 characters (a length has 6 bits, so 63 is
    // the most) and the root alone give no query.
    for (const std::string& bad : {std::string("a..b"), std::string(".a"), std::string(64, 'x') + ".c", std::string(".")}) {
        EXPECT_TRUE(Query(bad.c_str(), dns::kTypeA).empty()) << bad;
    }
    const std::string label(63, 'a');
    EXPECT_FALSE(Query((label + "." + label + "." + label + "." + label).c_str(), dns::kTypeA).empty());
}

TEST(DnsMessage, AnswersKeepTheFirstFourAddressesOfTheFamilyAndTheTtlOfTheLastKept)
{
    Bytes m = Query("Host.Example", dns::kTypeA);
    m[2] |= 0x80;
    AddRecord(m, 5, 300, {0xC0, 0x0C}, dns_test::Name("alias.example"));   // an alias to it is passed over
    AddRecord(m, dns::kTypeAaaa, 300, Bytes(16, 1));              // so is the other family
    for (u8_t i = 1; i <= 6; ++i) { AddRecord(m, dns::kTypeA, 86400u + i, {10, 0, 0, i}); }
    dns::Answer a{};
    ASSERT_TRUE(Parse(m, a)) << "names compare in either case";
    EXPECT_EQ(a.rcode, 0);
    ASSERT_EQ(a.count, 4);
    for (u8_t i = 0; i < 4; ++i) { EXPECT_EQ(V4(a.addr[i]), 0x0A000001u + i); }
    // The fourth record's TTL is 86404; the answer holds its low 16 bits, 86404 - 65536 = 20868.
    EXPECT_EQ(a.ttl, (86400u + 4) % 65536);

    Bytes none = Query("host.example", dns::kTypeA);
    none[2] |= 0x80;
    // Response code 3 (no such name) without a record is still a valid answer. `a` holds the four
    // addresses from above, so this also shows that the count is set anew.
    none[3] = 0x83;
    ASSERT_TRUE(Parse(none, a));
    EXPECT_EQ(a.rcode, 3);
    EXPECT_EQ(a.count, 0);
}

TEST(DnsMessage, DatagramsThatAreNotTheAnswerOrDoNotHoldTogetherAreRefused)
{
    // The header takes 12 bytes, the name 14 and type with class 4, so the record starts at 30 of
    // 46. Its 16 bytes are owner pointer 2, type 2, class 2, TTL 4, data length 2 and address 4;
    // the offsets below count from there.
    const std::size_t record = Answer().size() - 16;   // where the answer record starts
    // Each entry damages a good answer in one way. Where bytes are appended, m[7], the low byte of
    // the answer count, is raised to 2, or the parser would have no reason to read them as a
    // record.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"shorter than a header", [](Bytes& m) { m.resize(11); }},
        {"another id", [](Bytes& m) { m[1] ^= 1; }},
        {"a query, not a response", [](Bytes& m) { m[2] &= 0x7F; }},
        {"another opcode", [](Bytes& m) { m[2] |= 0x10; }},
        {"two questions", [](Bytes& m) { m[5] = 2; }},
        {"another name", [](Bytes& m) { m[13] = 'x'; }},
        {"a longer name", [](Bytes& m) { m[12] = 5; }},
        {"another type", [=](Bytes& m) { m[record - 3] = 28; }},
        {"cut in the question", [](Bytes& m) { m.resize(20); }},
        {"cut in a record", [=](Bytes& m) { m.resize(record + 7); }},
        {"data past the datagram", [=](Bytes& m) { m[record + 11] = 5; }},
        {"a record fewer than counted", [](Bytes& m) { m[7] = 2; }},
        {"a pointer to itself", [=](Bytes& m) { m[record + 1] = static_cast<u8_t>(record); }},
        {"a pointer forward", [=](Bytes& m) { m[record + 1] = static_cast<u8_t>(record + 2); }},
        {"a pointer past the datagram", [](Bytes& m) { m.push_back(0xC1); m.push_back(0xFF); m[7] = 2; }},
        {"a pointer cut", [](Bytes& m) { m.push_back(0xC0); m[7] = 2; }},
        {"a reserved label type", [=](Bytes& m) { m[record] = 0x40; }},
        {"a label past the datagram", [](Bytes& m) { m.push_back(9); m.push_back('a'); m[7] = 2; }},
    };
    dns::Answer a{};
    ASSERT_TRUE(Parse(Answer(), a));
    for (const auto& [what, mutate] : cases) {
        Bytes m = Answer();
        mutate(m);
        EXPECT_FALSE(Parse(m, a)) << what;
    }
    // Two pointers that lead to each other.
    Bytes loop = Answer();
    const Bytes twin = {0xC0, static_cast<u8_t>(record + 2 + 10 + 4 + 12 + 2), 0, 1, 0, 1, 0, 0, 0, 1, 0, 0,
                        0xC0, static_cast<u8_t>(record + 16), 0, 1, 0, 1, 0, 0, 0, 1, 0, 0};
    loop.insert(loop.end(), twin.begin(), twin.end());
    loop[7] = 3;
    EXPECT_FALSE(Parse(loop, a)) << "a loop of pointers";
}

// Whatever other names a server adds, only the records of the asked name, or of the name its
// chain of aliases leads to, give addresses; names compare in either case and through pointers.
TEST(DnsMessage, OnlyTheAskedNameOrTheEndOfItsAliasesGivesAddresses)
{
    using dns_test::Name;
    using dns_test::Pointer;
    const Bytes asked = Pointer(12);
    // Returns where the target name lies in the message, so that a later record can name its owner
    // by a pointer to it.
    const auto alias = [](Bytes& m, const Bytes& owner, const Bytes& target) { return AddRecord(m, 5, 60, target, owner); };
    // Last octet 6 marks an address that must not come out; the other octets are the expected
    // ones.
    const auto address = [](Bytes& m, const Bytes& owner, u8_t last) { AddRecord(m, dns::kTypeA, 60, {10, 0, 0, last}, owner); };
    // Each alias is owned by the target of the one before: with 2, the asked name leads to
    // n0.test, that to n1.test, and n1.test has 10.0.0.8. Eight links are followed; a ninth gives
    // no address.
    const auto chain = [&](int aliases) {
        return [=](Bytes& m) {
            Bytes from = asked;
            for (int i = 0; i < aliases; ++i) {
                const std::size_t target = alias(m, from, Name("n" + std::to_string(i) + ".test"));
                from = Pointer(target);
            }
            address(m, from, 8);
        };
    };
    const struct {
        const char* what;
        std::function<void(Bytes&)> records;
        std::vector<u8_t> addresses;   // last octets of 10.0.0.x
    } cases[] = {
        {"another name's", [&](Bytes& m) { address(m, Name("evil.test"), 6); }, {}},
        {"longer and shorter names'",
         [&](Bytes& m) {
             // The first name begins with the asked one, the second is only its tail, and the
             // third ends in the same characters without a dot before them: names must match
             // whole, label by label.
             address(m, Name("host.example.evil"), 6);
             address(m, Name("example"), 6);
             address(m, Name("xhost.example"), 6);
         },
         {}},
        {"another name's among the asked one's",
         [&](Bytes& m) {
             address(m, Name("evil.test"), 6);
             address(m, asked, 1);
             address(m, Name("HOST.exAMPLE"), 2);
         },
         {1, 2}},
        {"a chain of aliases",
         [&](Bytes& m) {
             // The asked name and a.test both have aliases, so their own addresses are passed
             // over; only b.test, the end of the chain, counts.
             const std::size_t a = alias(m, asked, Name("a.test"));
             address(m, asked, 6);
             const std::size_t b = alias(m, Pointer(a), Name("B.test"));
             address(m, Name("a.test"), 6);
             address(m, Pointer(b), 3);
         },
         {3}},
        {"the chain out of order",
         [&](Bytes& m) {
             // The address comes before the aliases that lead to it, so a single pass that follows
             // aliases as it meets them would miss it.
             address(m, Name("b.test"), 3);
             alias(m, Name("a.test"), Name("b.test"));
             alias(m, asked, Name("A.TEST"));
         },
         {3}},
        {"an alias below the asked name",
         [&](Bytes& m) {
             // The label `x` followed by a pointer to offset 12, the question's name, reads as
             // x.host.example.
             alias(m, asked, {1, 'x', 0xC0, 12});
             address(m, Name("x.host.example"), 4);
         },
         {4}},
        {"another name's alias", [&](Bytes& m) { alias(m, Name("evil.test"), Name("x.test")); address(m, Name("x.test"), 6); }, {}},
        {"a loop of aliases",
         [&](Bytes& m) {
             alias(m, asked, Name("a.test"));
             alias(m, Name("a.test"), asked);
             address(m, Name("a.test"), 6);
         },
         {}},
        {"an alias to itself", [&](Bytes& m) { alias(m, asked, asked); address(m, asked, 6); }, {}},
        {"eight aliases", chain(8), {8}},
        {"nine aliases", chain(9), {}},
    };
    for (const auto& c : cases) {
        Bytes m = dns_test::Response(Query("host.example", dns::kTypeA));
        c.records(m);
        dns::Answer a{};
        // Records that give no address do not make the answer bad: even the loops parse, with a
        // count of 0.
        ASSERT_TRUE(Parse(m, a)) << c.what;
        std::vector<u8_t> got;
        for (u8_t i = 0; i < a.count; ++i) { got.push_back(static_cast<u8_t>(V4(a.addr[i]) - 0x0A000000u)); }
        EXPECT_EQ(got, c.addresses) << c.what;
    }
    Bytes outside = dns_test::Response(Query("host.example", dns::kTypeA));
    // The name ends with its pointer after 4 bytes, but the record's data is 5 long; the whole
    // answer is refused.
    alias(outside, asked, {1, 'x', 0xC0, 12, 0});
    dns::Answer a{};
    EXPECT_FALSE(Parse(outside, a)) << "an alias's name that does not fill its record";
}

// Mutated answers never read outside their datagram (the sanitizers watch) and never give more
// than four addresses.
TEST(DnsMessage, MutatedAnswersAreReadWithinTheirDatagram)
{
    std::mt19937 random(57);
    Bytes base = Answer();
    AddRecord(base, dns::kTypeA, 1, {10, 0, 0, 9});
    const auto half = base.size();
    for (int i = 0; i < 20000; ++i) {
        Bytes m = base;
        if (i % 2 == 1) { AddRecord(m, dns::kTypeA, 2, {1, 2, 3, 4}); }
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < edits; ++k) { m[random() % m.size()] = static_cast<u8_t>(random()); }
        // About a quarter of the rounds cut the datagram to between 0 and `half` bytes, the size
        // with two records, so a third record is always lost and an empty datagram is possible.
        if (random() % 4 == 0) { m.resize(random() % (half + 1)); }
        auto* copy = new u8_t[m.size() + 1];   // exactly the datagram's bytes for the sanitizer
        std::copy(m.begin(), m.end(), copy);
        dns::Answer a{};
        // A mutated datagram may still be a good answer, as when only an address or TTL byte
        // changed, so acceptance is no failure.
        if (dns::ParseAnswer(std::span<const u8_t>(copy, m.size()), 0x1234, "host.example", dns::kTypeA, a)) {
            EXPECT_LE(a.count, 4);
        }
        delete[] copy;
    }
}

}  // namespace dns_message_test
