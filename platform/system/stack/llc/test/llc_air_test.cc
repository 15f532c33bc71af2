// The frames LLC builds, read by tshark's llcgprs dissector, and ciphering checked against
// libosmocore's GEA3 in both directions.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <osmocom/crypt/gprs_cipher.h>
}

#include "llc_harness.h"
#include "tshark_peer.h"

namespace {

using namespace llc_test;
using Fields = TsharkReading;

const std::vector<u8> kAttachRequest = {0x08, 0x01, 0x02, 0xe5, 0xe0, 0x01, 0x0a, 0x00, 0x05, 0xf4, 0x00, 0x00, 0x00,
                                        0x01, 0x32, 0xf4, 0x40, 0x00, 0xc8, 0x00, 0x19};
const std::vector<u8> kSndcpXid = {0x00, 0x01, 0x00};   // SNDCP's own parameters: version 0
const std::vector<std::string> kFieldNames = {
    "llcgprs.sapi", "llcgprs.cr",     "llcgprs.nu",     "llcgprs.e",      "llcgprs.pm",      "llcgprs.ucom",
    "llcgprs.pf",   "llcgprs.sackns", "llcgprs.sacknr", "llcgprs.sacksfb", "llcgprs.nr",
    "llcgprs.s1s2", "llcgprs.as",     "llcgprs.xidtype", "llcgprs.l3xidpartype", "llcgprs.k"};

TEST(LlcTshark, OurFramesReadAsTheyShould)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        QueueUnitData(1, {3, 1, 9, 1, 3, 0, 0}, kAttachRequest);
        Post(LLC_TRIGGER_REQ, {2, 1});                               // NULL frame
        PostData(LLC_XID_REQ, {3}, kSndcpXid);                       // XID command with layer-3 parameters
        ASSERT_TRUE(WaitUplink(3));
        // 0x2F is parameter type 11 with length 3. The response must carry layer-3 parameters
        // because our command did; without them LLC ignores it and sends no LLC_XID_CNF.
        Downlink(AppendFcs({0x03, 0xFB, 0x2F, 0x00, 0x01, 0x00}));   // the network's XID response
        ASSERT_TRUE(WaitUp(LLC_XID_CNF));
        PostData(LLC_ESTAB_REQ, {3, 1, 1, 3, 0}, kSndcpXid);         // SABM
        ASSERT_TRUE(WaitUplink(4));
        Downlink(AppendFcs({0x03, 0xF6, 0x2F, 0x00, 0x01, 0x00}));   // UA
        ASSERT_TRUE(WaitUp(LLC_ESTAB_CNF));
        static int pending[2] = {1, 1};
        QueueData(3, &pending[0], std::vector<u8>(60, 0x45));
        QueueData(3, &pending[1], std::vector<u8>(40, 0x46));
        ASSERT_TRUE(WaitUplink(6));
        // The network's I frame N(S) 0 acknowledging both (N(R) 2, RR), asking for an answer.
        Downlink(AppendFcs({0x03, 0x40, 0x00, 0x08, 0x45, 0x00, 0x00, 0x14}));
        ASSERT_TRUE(WaitUplink(7));
        // N(S) 2 with 1 missing: answered at once by ACK; then N(S) 4: a SACK.
        Downlink(AppendFcs({0x03, 0x00, 0x20, 0x08, 0x45, 0x00, 0x00, 0x15}));
        // One gap needs only ACK: N(R) 1 names the missing frame and 2 is taken as received. With
        // 4 also held, 1 and 3 are missing, which takes the SACK bitmap.
        ASSERT_TRUE(WaitUplink(8));
        Downlink(AppendFcs({0x03, 0x00, 0x40, 0x08, 0x45, 0x00, 0x00, 0x16}));
        ASSERT_TRUE(WaitUplink(9));
        Post(LLC_RELEASE_REQ, {3, 0});                               // DISC
        ASSERT_TRUE(WaitUplink(10));
        Downlink(AppendFcs({0x03, 0xF6}));                           // its UA
        ASSERT_TRUE(WaitUp(LLC_RELEASE_CNF));
    });
    // One entry for each uplink frame, in order of sending. N(R) stays 1 in the three S frames
    // because the network's frame 1 is not sent, whatever arrives after it.
    const std::vector<Fields> expected = {
        {{"llcgprs.sapi", "1"}, {"llcgprs.cr", "0"}, {"llcgprs.nu", "0"}, {"llcgprs.e", "0"}, {"llcgprs.pm", "1"}},
        {{"llcgprs.sapi", "1"}, {"llcgprs.cr", "0"}, {"llcgprs.ucom", "0x00"}, {"llcgprs.pf", "0"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.ucom", "0x0b"}, {"llcgprs.pf", "1"},
         {"llcgprs.xidtype", "11"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.ucom", "0x07"}, {"llcgprs.pf", "1"},
         {"llcgprs.xidtype", "11"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.sackns", "0"}, {"llcgprs.sacknr", "0"},
         {"llcgprs.sacksfb", "0x000000"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.sackns", "1"}, {"llcgprs.sacknr", "0"},
         {"llcgprs.sacksfb", "0x000000"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.nr", "1"}, {"llcgprs.s1s2", "0x0000"}, {"llcgprs.as", "0"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.nr", "1"}, {"llcgprs.s1s2", "0x0001"}, {"llcgprs.as", "0"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.nr", "1"}, {"llcgprs.s1s2", "0x0003"}, {"llcgprs.as", "0"}},
        {{"llcgprs.sapi", "3"}, {"llcgprs.cr", "0"}, {"llcgprs.ucom", "0x04"}, {"llcgprs.pf", "1"}},
    };
    // A failed ASSERT inside the scenario leaves only the lambda, so the count is checked here
    // before the vectors are indexed together.
    ASSERT_EQ(sent.size(), expected.size());
    std::vector<std::vector<u8>> frames;
    for (const UlFrame& frame : sent) frames.push_back(frame.octets);
    const std::vector<Fields> readings = TsharkFieldsOfEachPdu("llcgprs", frames, kFieldNames);
    const std::vector<std::string> texts = TsharkTextOfEachPdu("llcgprs", frames);
    ASSERT_EQ(readings.size(), sent.size());
    ASSERT_EQ(texts.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(sent[i].octets));
        Fields got = readings[i];
        Fields wanted = expected[i];
        for (auto it = got.begin(); it != got.end();) {
            // Fields the expectation does not name are dropped; a named field missing from the
            // reading still makes the maps differ.
            it = wanted.count(it->first) != 0 ? std::next(it) : got.erase(it);
        }
        EXPECT_EQ(got, wanted);
        const std::string& text = texts[i];
        // The dissector recomputes the FCS. Asking for the positive verdict as well makes a frame
        // whose FCS was not judged fail.
        EXPECT_NE(text.find("(correct)"), std::string::npos);
        EXPECT_EQ(text.find("incorrect"), std::string::npos);
    }
    // tshark 4.0 does not show the A bit of I frames: both ask for an acknowledgement, since
    // nothing waited behind them.
    EXPECT_EQ(sent[4].octets[1] & 0x40, 0x40);
    EXPECT_EQ(sent[5].octets[1] & 0x40, 0x40);
}

const std::vector<u8> kKc = {0x2B, 0xF1, 0x07, 0x3C, 0x99, 0x10, 0xE4, 0x5A};

// Deciphers an uplink frame from `from` with libosmocore and checks its plaintext and FCS.
void ExpectDeciphers(std::vector<u8> frame, size_t from, u32 input, const std::vector<u8>& plain)
{
    SCOPED_TRACE(testing::PrintToString(frame));
    // GEA3 output is combined by exclusive or, so the call that ciphers also deciphers. The header
    // stays in clear, and the frame is a copy, so the caller's octets are unchanged.
    Gea3(frame, from, kKc, input, GPRS_CIPH_MS2SGSN);
    // The FCS is ciphered with the text: header 3, text 6 and FCS 3 make the UI frame 12 octets.
    // The iterators below rely on this length.
    ASSERT_EQ(frame.size(), from + plain.size() + 3);
    EXPECT_EQ(std::vector<u8>(frame.begin() + from, frame.end() - 3), plain);
    const std::vector<u8> body(frame.begin(), frame.end() - 3);
    // The FCS is computed before ciphering, over the header and the plain text, so it is
    // recomputed here after deciphering.
    EXPECT_EQ(AppendFcs(body), frame);
}

TEST(LlcGea3, UiAndIFramesDecipherBothWays)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        SetCiphering(kKc, 3);
        QueueUnitData(3, {0, 1, 1, 0, 3, 1, 0}, {0x45, 0x00, 0x00, 0x1C, 0x11, 0x22});   // Action 1: ciphered
        ASSERT_TRUE(WaitUplink(1));
        // The network's UI frame N(U) 5, E = 1, ciphered by libosmocore.
        std::vector<u8> ui = AppendFcs({0x03, 0xC0, 0x17, 0x45, 0x00, 0x00, 0x21, 0x7E});
        // The FCS is appended first, then ciphered with the text from octet 3, after the address
        // and two control octets. The input takes SAPI 3 and N(U) 5, which is 0x17 shifted right
        // by 2.
        Gea3(ui, 3, kKc, gprs_cipher_gen_input_ui(0, 3, 5, 0), GPRS_CIPH_SGSN2MS);
        Downlink(ui);
        ASSERT_TRUE(WaitUp(LLC_UNITDATA_IND));
        PostData(LLC_ESTAB_REQ, {3, 1, 1, 3, 0}, {});
        ASSERT_TRUE(WaitUplink(2));
        Downlink(AppendFcs({0x03, 0xF6}));
        ASSERT_TRUE(WaitUp(LLC_ESTAB_CNF));
        static int pending = 1;
        QueueData(3, &pending, {0x45, 0x00, 0x00, 0x30, 0xAB});
        ASSERT_TRUE(WaitUplink(3));
        // The network's I frame N(S) 0 acknowledging ours (N(R) 1).
        std::vector<u8> i = AppendFcs({0x03, 0x00, 0x00, 0x04, 0x45, 0x00, 0x01, 0x02});
        // Three control octets put the text at octet 4. The IOV-I is SAPI 3 times 2^27, the
        // default, which holds because the establishment carried no XID parameters.
        Gea3(i, 4, kKc, gprs_cipher_gen_input_i(3u << 27, 0, 0), GPRS_CIPH_SGSN2MS);
        Downlink(i);
        ASSERT_TRUE(WaitUp(LLC_DATA_IND));
        ASSERT_TRUE(WaitUp(LLC_DATA_CNF));
    });
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].octets[2], 0x03);   // N(U) 0, E 1, PM 1
    ExpectDeciphers(sent[0].octets, 3, gprs_cipher_gen_input_ui(0, 3, 0, 0), {0x45, 0x00, 0x00, 0x1C, 0x11, 0x22});
    ExpectDeciphers(sent[2].octets, 4, gprs_cipher_gen_input_i(3u << 27, 0, 0), {0x45, 0x00, 0x00, 0x30, 0xAB});
    // The opposite direction: LLC must have deciphered what libosmocore ciphered, and delivers it
    // without header and FCS.
    ASSERT_EQ(UpOf(LLC_UNITDATA_IND).size(), 1u);
    EXPECT_EQ(UpOf(LLC_UNITDATA_IND)[0].data, (std::vector<u8>{0x45, 0x00, 0x00, 0x21, 0x7E}));
    ASSERT_EQ(UpOf(LLC_DATA_IND).size(), 1u);
    EXPECT_EQ(UpOf(LLC_DATA_IND)[0].data, (std::vector<u8>{0x45, 0x00, 0x01, 0x02}));
}

}  // namespace
