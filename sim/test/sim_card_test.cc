// The SIM card model at the character level: answer to reset per supply class, PPS, procedure
// bytes and status words of the GSM and UICC command sets, PIN/PUK counters, proactive
// commands, and its descriptions.
#include <gtest/gtest.h>

#include "sim/models/sim_card.h"

namespace sim {
namespace {

Bytes H(const char* hex) { return HexBytes(hex); }

SimCard DefaultCard()
{
    SimCardDescription d;
    std::string error;
    EXPECT_TRUE(ParseSimCardDescription(DefaultSimCardJson(), d, error)) << error;
    return SimCard(d);
}

// The terminal's side of one command: the header, then the data as the procedure bytes ask
// for it; returns everything the card sent after the last character it was given.
Bytes Command(SimCard& card, const Bytes& apdu)
{
    Bytes out;
    for (int i = 0; i < 5; ++i) { out = card.Receive(apdu[i]); }
    std::size_t next = 5;
    while (next < apdu.size() && out.size() == 1) {
        if (out[0] == apdu[1]) {
            for (; next < apdu.size(); ++next) { out = card.Receive(apdu[next]); }
        } else if (out[0] == (apdu[1] ^ 0xFF)) {
            out = card.Receive(apdu[next++]);
        } else {
            break;
        }
    }
    return out;
}

SimCard PoweredCard(SimSupply supply = SimSupply::ClassC)
{
    SimCard card = DefaultCard();
    card.Supply(supply);
    EXPECT_FALSE(card.Reset().empty());
    return card;
}

TEST(SimCard, AnswersResetOnlyAtTheClassesItWorksAt)
{
    SimCard card = DefaultCard();
    EXPECT_TRUE(card.Reset().empty());            // no supply
    card.Supply(SimSupply::ClassA);
    EXPECT_TRUE(card.Reset().empty());            // a 1.8/3 V card is not run at 5 V
    card.Supply(SimSupply::ClassC);
    EXPECT_EQ(card.Reset(), H("3B9F96801FC78031E073FE211B633A204E83009000 93"));
    card.Supply(SimSupply::Off);
    EXPECT_TRUE(card.Receive(0xA0).empty());      // a card without supply is mute
}

TEST(SimCard, PpsEchoesARateItOffersAndKeepsTheDefaultOtherwise)
{
    struct Case {
        const char* request;
        const char* answer;
        std::uint16_t f;
        std::uint8_t d;
    } cases[] = {
        {"FF 10 94 7B", "FF 10 94 7B", 512, 8},     // TA1 96 offers F 512 up to D 32
        {"FF 10 96 79", "FF 10 96 79", 512, 32},
        {"FF 10 97 78", "FF 00 FF", 372, 1},        // D 64 is more than it offers
        {"FF 00 FF", "FF 00 FF", 372, 1},
        {"FF 10 94 7C", "", 372, 1},                // a wrong check byte is not answered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SimCard card = PoweredCard();
        Bytes out;
        for (std::uint8_t b : H(c.request)) { out = card.Receive(b); }
        EXPECT_EQ(out, H(c.answer));
        EXPECT_EQ(card.Rate(), std::make_pair(c.f, c.d));
    }
}

TEST(SimCard, GsmSelectAnswers9FAndGetResponseGivesTheDirectory)
{
    SimCard card = PoweredCard();
    EXPECT_EQ(Command(card, H("A0A4000002 7F20")), H("9F16"));
    const Bytes dir = Command(card, H("A0C0000016"));
    ASSERT_EQ(dir.size(), 1u + 22u + 2u);
    EXPECT_EQ(dir[0], 0xC0);
    EXPECT_EQ(dir[1 + 4], 0x7F);                  // the directory's identifier
    EXPECT_EQ(dir[1 + 5], 0x20);
    EXPECT_EQ(dir[1 + 13], 0x31);                 // file characteristics, CHV1 enabled
    EXPECT_EQ(dir[1 + 18], 0x83);                 // CHV1 initialised, 3 attempts
    EXPECT_EQ(Bytes(dir.end() - 2, dir.end()), H("9000"));
    EXPECT_EQ(Command(card, H("A0A4000002 6F99")), H("9404"));
    EXPECT_EQ(Command(card, H("A0A4000002 6F07")), H("9F0F"));
    EXPECT_EQ(Command(card, H("A0C000000F")), H("C0 0000 0009 6F07 04 00 14 44 44 01 02 00 00 9000"));
}

TEST(SimCard, WrongLengthIsTold67OnAGsmCommandAnd6COnAUiccOne)
{
    SimCard card = PoweredCard();
    Command(card, H("A0A4000002 3F00"));
    EXPECT_EQ(Command(card, H("A0B0000010")), H("9400"));   // the MF is no EF
    Command(card, H("A0A4000002 2FE2"));
    EXPECT_EQ(Command(card, H("A0B0000010")), H("670A"));
    EXPECT_EQ(Command(card, H("A0B000000A")), H("B0 98103254769810325 4F6 9000"));
    EXPECT_EQ(Command(card, H("00B0000010")), H("6C0A"));
    EXPECT_EQ(Command(card, H("00B0000B01")), H("6B00"));   // past the end
}

TEST(SimCard, PinCountersBlockAndThePukUnblocks)
{
    SimCard card = PoweredCard();
    Command(card, H("A0A4000002 7F20"));
    Command(card, H("A0A4000002 6F07"));
    EXPECT_EQ(Command(card, H("A0B0000009")), H("9804"));   // IMSI needs PIN 1
    EXPECT_EQ(Command(card, H("A020000108 31313131FFFFFFFF")), H("9804"));
    EXPECT_EQ(Command(card, H("A020000108 31313131FFFFFFFF")), H("9804"));
    EXPECT_EQ(Command(card, H("A020000108 31313131FFFFFFFF")), H("9840"));
    EXPECT_EQ(Command(card, H("A020000108 31323334FFFFFFFF")), H("9840"));  // blocked: the right PIN no longer helps
    EXPECT_EQ(Command(card, H("A02C000010 3132333435363738 39393939FFFFFFFF")), H("9000"));
    EXPECT_EQ(Command(card, H("A0B0000009")), H("B0 080910101032547698 9000"));
    EXPECT_EQ(card.Description().chv1.attempts, 3);
    // On a UICC, VERIFY without data tells the attempts left.
    SimCard uicc = PoweredCard();
    EXPECT_EQ(Command(uicc, H("0020000100")), H("63C3"));
    EXPECT_EQ(Command(uicc, H("0020000108 30303030FFFFFFFF")), H("63C2"));
}

TEST(SimCard, UiccSelectsByPathAndAidAndAnswersWithTheFcp)
{
    SimCard card = PoweredCard();
    EXPECT_EQ(Command(card, H("00A4040410 A0000000871002FF33FF018906 0000FF")), H("6137"));
    const Bytes fcp = Command(card, H("00C0000037"));
    ASSERT_EQ(fcp.size(), 1u + 0x37 + 2);
    EXPECT_EQ(Bytes(fcp.begin() + 1, fcp.begin() + 13), H("6235 820278 21 83027FF0 8410"));
    EXPECT_EQ(Command(card, H("00A4080404 7FF06F07")), H("6119"));
    EXPECT_EQ(Command(card, H("00A4080C04 7FFF6F7E")), H("9000"));   // no FCP asked for
    EXPECT_EQ(Command(card, H("00A4080404 7FF06F99")), H("6A82"));
    EXPECT_EQ(Command(card, H("80F2000037")).size(), 1u + 0x37 + 2);  // STATUS: the application's FCP
    // Records: wrong length, then the record; by short file identifier.
    Command(card, H("0020000108 31323334FFFFFFFF"));
    Command(card, H("00A4000402 5F3A"));
    Command(card, H("00A4000402 4F30"));
    EXPECT_EQ(Command(card, H("00B2010410")), H("6C20"));
    EXPECT_EQ(Command(card, H("00B2010420")).size(), 1u + 32 + 2);
    EXPECT_EQ(Command(card, H("00B2020420")), H("6A83"));
}

TEST(SimCard, ProceduresByteByByteAndWholeAgree)
{
    for (bool byteByByte : {false, true}) {
        SimCard card = PoweredCard();
        card.SetByteByByte(byteByByte);
        Bytes out;
        for (std::uint8_t b : H("A0A4000002")) { out = card.Receive(b); }
        EXPECT_EQ(out, Bytes{static_cast<std::uint8_t>(byteByByte ? 0x5B : 0xA4)});
        out = card.Receive(0x7F);
        EXPECT_EQ(out, byteByByte ? H("5B") : Bytes{});
        EXPECT_EQ(card.Receive(0x20), H("9F16"));
    }
}

TEST(SimCard, AMissedHeaderIsNotAnsweredAndTheNextIs)
{
    SimCard card = PoweredCard();
    card.MissHeaders(1);
    EXPECT_TRUE(Command(card, H("A0F2000016")).empty());
    EXPECT_EQ(Command(card, H("A0F2000016")).back(), 0x00);
    EXPECT_EQ(card.Log().size(), 1u);
}

TEST(SimCard, ProactiveCommandsAreAnnouncedAfterTheProfileAndFetched)
{
    SimCard card = PoweredCard();
    EXPECT_EQ(Command(card, H("A0F2000016")).back(), 0x00);   // 90 00 before TERMINAL PROFILE
    EXPECT_EQ(Command(card, H("A010000004 FFFFFFFF")), H("9111"));
    EXPECT_EQ(Command(card, H("A012000010")), H("6711"));
    const Bytes fetched = Command(card, H("A012000011"));
    EXPECT_EQ(fetched, H("12 D00F81030121808202810 28D0404486921 9000"));
    EXPECT_EQ(Command(card, H("A01400000C 810301218082028281830100")), H("9000"));
    EXPECT_EQ(Command(card, H("A012000011")), H("9400"));
}

TEST(SimCard, TerminalResponsesMustAnswerTheCommandAndTheNextIsAnnounced)
{
    SimCard card = PoweredCard();
    card.Description().proactive.push_back(H("D0 09 81 03 02 02 00 82 02 81 82"));   // MORE TIME
    EXPECT_EQ(Command(card, H("A010000004 FFFFFFFF")), H("9111"));
    Command(card, H("A012000011"));
    // Another command number, then no command details at all: refused, the command stays.
    EXPECT_EQ(Command(card, H("A01400000C 810302218082028281830100")), H("6F00"));
    EXPECT_EQ(Command(card, H("A014000003 830100")), H("6F00"));
    EXPECT_EQ(Command(card, H("001400000C 810302218082028281830100")), H("6A80"));
    // The right answer: the next command is announced.
    EXPECT_EQ(Command(card, H("A01400000C 010301218082028281830100")), H("910B"));
    EXPECT_EQ(Command(card, H("A01200000B")), H("12 D009810302020082028182 9000"));
    EXPECT_EQ(Command(card, H("A01400000C 810302020082028281830100")), H("9000"));
    EXPECT_EQ(Command(card, H("A01400000C 810302020082028281830100")), H("9400"));   // nothing pending
}

TEST(SimCard, EnvelopesAnswerByTheirKind)
{
    SimCard card = PoweredCard();
    card.Description().proactive.clear();
    card.Description().smsPpAnswer = H("02 70 00");
    card.Description().callControlAnswer = H("00 00");
    EXPECT_EQ(Command(card, H("A010000004 FFFFFFFF")), H("9000"));
    EXPECT_EQ(Command(card, H("A0C2000009 D307820201819001 02")), H("9000"));   // menu selection
    EXPECT_EQ(Command(card, H("A0C200000B D4098202828186039121 43")), H("9F02"));
    EXPECT_EQ(Command(card, H("A0C0000002")), H("C0 0000 9000"));
    EXPECT_EQ(Command(card, H("00C2000009 D107820283810601 91")), H("6103"));
    EXPECT_EQ(Command(card, H("00C0000003")), H("C0 027000 9000"));
    card.Description().smsPpBusy = true;
    EXPECT_EQ(Command(card, H("A0C2000009 D107820283810601 91")), H("9300"));
    EXPECT_EQ(card.Description().envelopes.size(), 4u);
    EXPECT_EQ(card.Description().envelopes[0], H("D3 07 82 02 01 81 90 01 02"));
}

TEST(SimCard, RecordFilesWrapWhenCyclic)
{
    const char* json = R"({"atr": "3B00", "pin1": {"code": "1234", "enabled": false}, "files": {"3F00": {"7F20": {
        "6F01": {"recordLength": 2, "records": ["0101", "0202", "0303"], "cyclic": true, "update": "always"}}}}})";
    SimCardDescription d;
    std::string error;
    ASSERT_TRUE(ParseSimCardDescription(json, d, error)) << error;
    SimCard card(d);
    card.Supply(SimSupply::ClassB);
    card.Reset();
    Command(card, H("A0A4000002 7F20"));
    Command(card, H("A0A4000002 6F01"));
    EXPECT_EQ(Command(card, H("A0DC000302 0404")), H("9000"));
    EXPECT_EQ(Command(card, H("A0B2010402")), H("B2 0404 9000"));
    EXPECT_EQ(Command(card, H("A0B2000202")), H("B2 0101 9000"));   // next after 1
    EXPECT_EQ(Command(card, H("A0B2000302")), H("B2 0404 9000"));   // previous
    EXPECT_EQ(Command(card, H("A0B2000302")), H("B2 0202 9000"));   // wraps to the last
}

// A free message record (00 FF...) found by SEEK on a SIM and SEARCH RECORD on a UICC, and the
// not-found answers of both.
TEST(SimCard, SeekAndSearchRecordFindThePattern)
{
    const char* json = R"({"atr": "3B00", "pin1": {"code": "1234", "enabled": false}, "files": {"3F00": {"7F10": {
        "6F3C": {"recordLength": 4, "records": ["01 02 00 FF", "00", "03 00 FF FF", "00"], "update": "always"}}}}})";
    SimCardDescription d;
    std::string error;
    ASSERT_TRUE(ParseSimCardDescription(json, d, error)) << error;
    SimCard card(d);
    card.Supply(SimSupply::ClassB);
    card.Reset();
    Command(card, H("A0A4000002 7F10"));
    Command(card, H("A0A4000002 6F3C"));
    const struct {
        const char* apdu;
        const char* answer;
    } kCases[] = {
        {"A0A2001002 00FF", "9F01"},         // a SIM compares the record's start: record 2
        {"A0C0000001", "C0 02 9000"},
        {"A0A2001202 00FF", "9F01"},         // the next one from record 2
        {"A0C0000001", "C0 04 9000"},
        {"A0A2001202 00FF", "9404"},         // none after 4
        {"A0A2000002 00FF", "9000"},         // type 1: found, current record set
        {"A0B2000404", "B2 00FFFFFF 9000"},
        {"00A2010402 00FF", "6104"},         // a UICC finds it anywhere: records 1 to 4
        {"00C0000004", "C0 01020304 9000"},
        {"00A2030502 00FF", "6103"},         // backward from record 3
        {"00C0000003", "C0 030201 9000"},
        {"00A2010402 0505", "6282"},
        {"00A2090402 00FF", "6A83"},
    };
    for (const auto& c : kCases) { EXPECT_EQ(Command(card, H(c.apdu)), H(c.answer)) << c.apdu; }
}

TEST(SimCardDescription, RefusesDescriptionsOfNoCard)
{
    const char* bad[] = {
        "",
        "[]",
        R"({"files": {"3F00": {}}})",                                       // no ATR
        R"({"atr": "3B0", "files": {"3F00": {}}})",                          // odd hex
        R"({"atr": "3B00"})",                                                // no files
        R"({"atr": "3B00", "files": {"3F00": {}, "3F01": {}}})",             // two roots
        R"({"atr": "3B00", "supplies": "BD", "files": {"3F00": {}}})",
        R"({"atr": "3B00", "pin1": {"code": "123456789"}, "files": {"3F00": {}}})",
        R"({"atr": "3B00", "ki": "00", "opc": "00", "files": {"3F00": {}}})",
        R"({"atr": "3B00", "files": {"3F00": {"6F07": {"records": ["00"]}}}})",    // no record length
        R"({"atr": "3B00", "files": {"3F00": {"6F07": {"data": "00", "read": "sometimes"}}}})",
        R"({"atr": "3B00", "files": {"3F00": {"7FF0": {"aid": ""}}}})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        SimCardDescription d;
        std::string error;
        EXPECT_FALSE(ParseSimCardDescription(json, d, error));
        EXPECT_FALSE(error.empty());
    }
    SimCardDescription d;
    std::string error;
    EXPECT_FALSE(LoadSimCardDescription("/nonexistent/card.json", d, error));
}

}  // namespace
}  // namespace sim
