// The card's authentication: Milenage against the published test sets, and the card's answers
// to AUTHENTICATE and RUN GSM ALGORITHM against libosmocore's authentication centre.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <osmocom/crypt/auth.h>
}

#include "../src/models/comp128v1.h"
#include "../src/models/milenage.h"
#include "sim/models/sim_card.h"

namespace sim {
namespace {

// Reads N octets from the first 2 * N hex digits, so the string must be at least that long. A pair
// that sscanf can't read becomes 0.
template <std::size_t N>
std::array<std::uint8_t, N> A(const char* hex)
{
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        a[i] = static_cast<std::uint8_t>(v);
    }
    return a;
}

TEST(Milenage, PublishedTestSets)
{
    // The rows fill these members by position, and f5 stands ahead of f3 and f4. The A<N> calls
    // below fix each string's length, such as 6 octets for sqn and f5 but 16 for f3.
    struct Set {
        const char *k, *rand, *sqn, *amf, *op, *opc, *f1, *f1s, *f2, *f5, *f3, *f4, *f5s;
    } sets[] = {
        {"465b5ce8b199b49faa5f0a2ee238a6bc", "23553cbe9637a89d218ae64dae47bf35", "ff9bb4d0b607", "b9b9",
         "cdc202d5123e20f62b6d676ac72cb318", "cd63cb71954a9f4e48a5994e37a02baf", "4a9ffac354dfafb3", "01cfaf9ec4e871e9",
         "a54211d5e3ba50bf", "aa689c648370", "b40ba9a3c58b2a05bbf0d987b21bf8cb", "f769bcd751044604127672711c6d3441",
         "451e8beca43b"},
        {"0396eb317b6d1c36f19c1c84cd6ffd16", "c00d603103dcee52c4478119494202e8", "fd8eef40df7d", "af17",
         "ff53bade17df5d4e793073ce9d7579fa", "53c15671c60a4b731c55b4a441c0bde2", "5df5b31807e258b0", "a8c016e51ef4a343",
         "d3a628ed988620f0", "c47783995f72", "58c433ff7a7082acd424220f2b67c556", "21a8c1f929702adb3e738488b9f5c5da",
         "30f1197061c1"},
        {"fec86ba6eb707ed08905757b1bb44b8f", "9f7c8d021accf4db213ccff0c7f71a6a", "9d0277595ffc", "725c",
         "dbc59adcb6f9a0ef735477b7fadf8374", "1006020f0a478bf6b699f15c062e42b3", "9cabc3e99baf7281", "95814ba2b3044324",
         "8011c48c0c214ed2", "33484dc2136b", "5dbdbb2954e8f3cde665b046179a5098", "59a92d3b476a0443487055cf88b2307b",
         "deacdd848cc6"},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(s.k);
        const auto k = A<16>(s.k);
        const auto opc = milenage::OpcFromOp(k, A<16>(s.op));
        // Checked on its own because Compute takes the derived OPc: a mismatch here explains
        // failures in the outputs below.
        EXPECT_EQ(opc, (A<16>(s.opc)));
        const milenage::Output o = milenage::Compute(k, opc, A<16>(s.rand), A<6>(s.sqn), A<2>(s.amf));
        EXPECT_EQ(o.macA, A<8>(s.f1));
        EXPECT_EQ(o.macS, A<8>(s.f1s));
        EXPECT_EQ(o.res, A<8>(s.f2));
        EXPECT_EQ(o.ak, A<6>(s.f5));
        EXPECT_EQ(o.ck, A<16>(s.f3));
        EXPECT_EQ(o.ik, A<16>(s.f4));
        EXPECT_EQ(o.akS, A<6>(s.f5s));
    }
}

// Holds one subscriber twice, description_ for the card and aud_ for libosmocore, with the same K
// and OPc, so the answers agree only when both sides compute alike. Started builds its cards from
// description_, so a test that changes it must do so first.
class CardAuthentication : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ParseSimCardDescription(DefaultSimCardJson(), description_, error)) << error;
        aud_.type = OSMO_AUTH_TYPE_UMTS;
        aud_.algo = OSMO_AUTH_ALG_MILENAGE;
        std::memcpy(aud_.u.umts.k, description_.ki.data(), 16);
        std::memcpy(aud_.u.umts.opc, description_.opc.data(), 16);
        aud_.u.umts.amf[0] = 0x80;
        // With ind_bitlen 5 the low five bits are the index, so 0x20 is sequence 1 with index 0.
        aud_.u.umts.sqn = 0x20;
        aud_.u.umts.ind_bitlen = 5;
    }

    // Sends one command through the character exchange and collects GET RESPONSE's data.
    Bytes Run(SimCard& card, const Bytes& apdu, std::uint8_t& sw1, std::uint8_t& sw2)
    {
        // Just the answer to the last character is kept: the procedure byte after the header is
        // dropped, and the data follows without looking at it.
        Bytes out;
        for (std::size_t i = 0; i < 5; ++i) { out = card.Receive(apdu[i]); }
        for (std::size_t i = 5; i < apdu.size(); ++i) { out = card.Receive(apdu[i]); }
        sw1 = out.at(0);
        sw2 = out.at(1);
        // 61 (UICC) and 9F (GSM) announce sw2 octets of response, which GET RESPONSE then asks
        // for; with other statuses the caller gets no data.
        if (sw1 != 0x61 && sw1 != 0x9F) { return {}; }
        const std::uint8_t cla = apdu[0];
        for (std::uint8_t b : Bytes{cla, 0xC0, 0x00, 0x00, sw2}) { out = card.Receive(b); }
        sw1 = out[out.size() - 2];
        sw2 = out.back();
        // Drops the echoed C0 in front and the status behind: the twelve octets of SRES and Kc
        // arrive as 1 + 12 + 2 characters. sw1 and sw2 now hold GET RESPONSE's status, not the
        // command's.
        return Bytes(out.begin() + 1, out.end() - 2);
    }

    // Brings a new card to where it will authenticate. The order matters: supply before reset,
    // then the application or the GSM directory, then PIN 1. P2 0C in the UICC SELECT asks for no
    // FCP, so there is nothing to fetch.
    SimCard Started(bool uicc)
    {
        SimCard card(description_);
        card.Supply(SimSupply::ClassC);
        card.Reset();
        std::uint8_t sw1, sw2;
        const Bytes select = uicc ? Bytes{0x00, 0xA4, 0x08, 0x0C, 0x02, 0x7F, 0xF0} : Bytes{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x20};
        Run(card, select, sw1, sw2);
        const std::uint8_t cla = uicc ? 0x00 : 0xA0;
        Run(card, {cla, 0x20, 0x00, 0x01, 0x08, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}, sw1, sw2);
        // An ASSERT needs a function returning void, so a refused PIN is recorded here and the
        // test goes on.
        EXPECT_EQ(sw1, 0x90);
        return card;
    }

    SimCardDescription description_;
    osmo_sub_auth_data aud_{};
    std::uint8_t rand_[16] = {0x23, 0x55, 0x3c, 0xbe, 0x96, 0x37, 0xa8, 0x9d, 0x21, 0x8a, 0xe6, 0x4d, 0xae, 0x47, 0xbf, 0x35};
};

TEST_F(CardAuthentication, UsimAnswersTheNetworksVectorAndRefusesAReplay)
{
    osmo_auth_vector vec{};
    ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud_, rand_), 0);
    SimCard card = Started(true);
    // The length 0x22 is 34: RAND and AUTN, 16 octets each, both behind a length octet.
    Bytes apdu{0x00, 0x88, 0x00, 0x81, 0x22, 0x10};
    apdu.insert(apdu.end(), vec.rand, vec.rand + 16);
    apdu.push_back(0x10);
    apdu.insert(apdu.end(), vec.autn, vec.autn + 16);
    std::uint8_t sw1, sw2;
    const Bytes r = Run(card, apdu, sw1, sw2);
    ASSERT_EQ(sw1, 0x90);
    // DB marks success; RES, CK, IK and Kc follow, each behind its length: 1 + 9 + 17 + 17 + 9 =
    // 53 octets.
    Bytes expected{0xDB, 0x08};
    expected.insert(expected.end(), vec.res, vec.res + 8);
    expected.push_back(0x10);
    expected.insert(expected.end(), vec.ck, vec.ck + 16);
    expected.push_back(0x10);
    expected.insert(expected.end(), vec.ik, vec.ik + 16);
    expected.push_back(0x08);
    expected.insert(expected.end(), vec.kc, vec.kc + 8);
    EXPECT_EQ(r, expected);

    // The same vector again: the card's sequence number has moved on, so it asks for a
    // resynchronisation, and the network recovers its sequence number from AUTS.
    const Bytes again = Run(card, apdu, sw1, sw2);
    // DC, the length 14 and AUTS make 16 octets. An ASSERT, because the copy below reads all of
    // them.
    ASSERT_EQ(again.size(), 16u);
    EXPECT_EQ(again[0], 0xDC);
    osmo_auth_vector resync{};
    std::uint8_t auts[14];
    std::memcpy(auts, again.data() + 2, 14);
    // vec.rand is the challenge this AUTS answers, needed to unmask and check it; rand_ is the
    // challenge for the new vector.
    ASSERT_EQ(osmo_auth_gen_vec_auts(&resync, &aud_, auts, vec.rand, rand_), 0);
    std::uint64_t cardSqn = 0;
    for (std::uint8_t b : card.Description().sqn) { cardSqn = cardSqn << 8 | b; }
    EXPECT_EQ(aud_.u.umts.sqn_ms, cardSqn);

    // A nonce whose MAC is wrong.
    apdu.back() ^= 1;
    Run(card, apdu, sw1, sw2);
    // The sequence number is stale here too, so 9862 instead of another AUTS shows that the MAC is
    // checked first.
    EXPECT_EQ(sw1, 0x98);
    EXPECT_EQ(sw2, 0x62);
}

TEST_F(CardAuthentication, GsmContextGivesTheNetworksSresAndKc)
{
    osmo_auth_vector vec{};
    ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud_, rand_), 0);
    // The SIM command returns SRES and Kc bare, 4 + 8 octets; the UICC form further down puts a
    // length before each, 14 in all.
    Bytes expected(vec.sres, vec.sres + 4);
    expected.insert(expected.end(), vec.kc, vec.kc + 8);
    std::uint8_t sw1, sw2;

    SimCard sim = Started(false);
    Bytes run{0xA0, 0x88, 0x00, 0x00, 0x10};
    run.insert(run.end(), rand_, rand_ + 16);
    EXPECT_EQ(Run(sim, run, sw1, sw2), expected);

    SimCard usim = Started(true);
    Bytes gsm{0x00, 0x88, 0x00, 0x80, 0x11, 0x10};
    gsm.insert(gsm.end(), rand_, rand_ + 16);
    Bytes withLengths{0x04};
    withLengths.insert(withLengths.end(), expected.begin(), expected.begin() + 4);
    withLengths.push_back(0x08);
    withLengths.insert(withLengths.end(), expected.begin() + 4, expected.end());
    EXPECT_EQ(Run(usim, gsm, sw1, sw2), withLengths);

    // Not in the GSM directory, or without PIN: refused.
    SimCard fresh(description_);
    fresh.Supply(SimSupply::ClassB);
    fresh.Reset();
    // No directory has been selected since the reset, so the command fails on that (94) although
    // the PIN is missing too. Once 7F20 is selected, the missing PIN shows as 9804.
    Run(fresh, run, sw1, sw2);
    EXPECT_EQ(sw1, 0x94);
    Run(fresh, {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x20}, sw1, sw2);
    Run(fresh, run, sw1, sw2);
    EXPECT_EQ((sw1 << 8) | sw2, 0x9804);
}

// libosmocore's authentication centre with a 2G subscriber: the same SRES and Kc for keys and
// challenges drawn from a seeded generator.
TEST(Comp128v1, EqualsTheNetworksSresAndKc)
{
    // The fixed seed makes a failing round repeatable, and the ASSERTs stop at the first one.
    std::mt19937 rng(128);
    for (int round = 0; round < 200; ++round) {
        std::array<std::uint8_t, 16> ki{}, rand{};
        for (auto& b : ki) { b = static_cast<std::uint8_t>(rng()); }
        for (auto& b : rand) { b = static_cast<std::uint8_t>(rng()); }
        osmo_sub_auth_data aud{};
        aud.type = OSMO_AUTH_TYPE_GSM;
        aud.algo = OSMO_AUTH_ALG_COMP128v1;
        std::memcpy(aud.u.gsm.ki, ki.data(), 16);
        osmo_auth_vector vec{};
        ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud, rand.data()), 0);
        const comp128v1::Output o = comp128v1::Compute(ki, rand);
        ASSERT_EQ(std::memcmp(o.sres.data(), vec.sres, 4), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(o.kc.data(), vec.kc, 8), 0) << "round " << round;
    }
}

TEST_F(CardAuthentication, Comp128v1CardAnswersTheGsmContextsAndRefusesThe3gOne)
{
    std::string json = DefaultSimCardJson();
    const std::size_t at = json.find('{');
    // Goes in right after the opening brace with its own trailing comma, so the members that
    // follow stay valid JSON.
    json.insert(at + 1, R"("algorithm": "comp128v1", )");
    // The default card's Milenage OPc has no place on a COMP128v1 card.
    std::string error;
    // A separate target keeps the failed parse away from description_.
    SimCardDescription refused;
    EXPECT_FALSE(ParseSimCardDescription(json, refused, error));
    EXPECT_NE(error.find("comp128v1"), std::string::npos);
    for (const char* key : {"\"opc\"", "\"op\""}) {
        // The closing quote is part of the search, so the shorter key does not match inside the
        // longer one.
        const std::size_t k = json.find(key);
        if (k == std::string::npos) { continue; }
        // Cuts from the key through the next comma, which works while the value holds no comma and
        // another member follows.
        const std::size_t end = json.find(',', k);
        json.erase(k, end + 1 - k);
    }
    ASSERT_TRUE(ParseSimCardDescription(json, description_, error)) << error;
    ASSERT_EQ(description_.algorithm, SimCardDescription::Algorithm::Comp128v1);

    osmo_sub_auth_data aud{};
    // A 2G subscriber with the card's Ki alone; the fixture's aud_ is set up for Milenage and
    // can't serve here.
    aud.type = OSMO_AUTH_TYPE_GSM;
    aud.algo = OSMO_AUTH_ALG_COMP128v1;
    std::memcpy(aud.u.gsm.ki, description_.ki.data(), 16);
    osmo_auth_vector vec{};
    ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud, rand_), 0);
    std::uint8_t sw1, sw2;

    SimCard sim = Started(false);
    Bytes run{0xA0, 0x88, 0x00, 0x00, 0x10};
    run.insert(run.end(), rand_, rand_ + 16);
    Bytes expected(vec.sres, vec.sres + 4);
    expected.insert(expected.end(), vec.kc, vec.kc + 8);
    EXPECT_EQ(Run(sim, run, sw1, sw2), expected);

    SimCard usim = Started(true);
    Bytes gsm{0x00, 0x88, 0x00, 0x80, 0x11, 0x10};
    gsm.insert(gsm.end(), rand_, rand_ + 16);
    Bytes withLengths{0x04};
    withLengths.insert(withLengths.end(), vec.sres, vec.sres + 4);
    withLengths.push_back(0x08);
    withLengths.insert(withLengths.end(), vec.kc, vec.kc + 8);
    EXPECT_EQ(Run(usim, gsm, sw1, sw2), withLengths);

    Bytes umts{0x00, 0x88, 0x00, 0x81, 0x22, 0x10};
    umts.insert(umts.end(), rand_, rand_ + 16);
    umts.push_back(0x10);
    umts.insert(umts.end(), 16, 0x00);
    Run(usim, umts, sw1, sw2);
    // 6A86 rejects P2: 81 asks for the 3G context, while 80 was answered by this same card just
    // above.
    EXPECT_EQ((sw1 << 8) | sw2, 0x6A86);
}

}  // namespace
}  // namespace sim
