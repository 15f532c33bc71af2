// The USIM decoders over FCP templates and EF DIR records coded as TS 102 221 gives them, cut
// and overlong ones included.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sim_usim_dec.h"

namespace {

using Bytes = std::vector<UINT8>;

// An answer body as the stack carries it: the card's octets, then zeros.
std::array<UINT8, CFW_USIM_ANSWER_MAX> Answer(const Bytes& octets)
{
    // Octets beyond the answer's size are cut off and a shorter answer is filled with zeros, so
    // the decoders get a full-sized buffer whatever the case.
    std::array<UINT8, CFW_USIM_ANSWER_MAX> a{};
    std::memcpy(a.data(), octets.data(), std::min(octets.size(), a.size()));
    return a;
}

// The fields start at values no case expects from the decoder, so a field it did not write can be
// told from one it set to 0. fileId has a pattern of its own.
constexpr CFW_UsimEfStatus kPoison{0xA5, 0x5A5A, 0xA5A5, 0xA5, 0xA5};

// 62 81 8B: a 132-octet security object (A5 81 84), then the size 256.
Bytes LongFormFcp()
{
    // The template length 0x8B is 139: 3 octets of tag and length, 132 of content and 4 for the
    // size object. The content is filled with 0x80, the tag of the size object, so a decoder
    // stepping into it instead of over it would meet false sizes.
    Bytes fcp{0x62, 0x81, 0x8B, 0xA5, 0x81, 0x84};
    fcp.resize(fcp.size() + 0x84, 0x80);
    fcp.insert(fcp.end(), {0x80, 0x02, 0x01, 0x00});
    return fcp;
}

// Expected values of 0xA5 or 0xA5A5 mean that the decoder must leave the field as it was.
struct EfFcpCase {
    const char* what;
    Bytes fcp;
    UINT8 structure;
    UINT16 size;
    UINT8 recordLength;
    UINT8 records;
};
// In the first row the descriptor 42 21 00 1E 0A gives structure 2, record length 0x1E = 30 and 10
// records, and the size 01 2C is 300. In the row running past the template, the object needs 7
// octets with its tag and length but the template has 5.
const EfFcpCase kEfFcpCases[] = {
    {"linear fixed: 10 records of 30, 300 octets",
     {0x62, 0x0B, 0x82, 0x05, 0x42, 0x21, 0x00, 0x1E, 0x0A, 0x80, 0x02, 0x01, 0x2C}, 2, 300, 30, 10},
    {"transparent: a 2-octet descriptor has no records",
     {0x62, 0x08, 0x82, 0x02, 0x41, 0x21, 0x80, 0x02, 0x00, 0x09}, 1, 9, 0, 0},
    {"a size of 3 octets reads as 0",
     {0x62, 0x05, 0x80, 0x03, 0x00, 0x01, 0x00}, 0xA5, 0, 0xA5, 0xA5},
    {"other objects skipped, the 0x81 length forms included", LongFormFcp(), 0xA5, 0x100, 0xA5, 0xA5},
    {"a size past 32767 stays positive",
     {0x62, 0x04, 0x80, 0x02, 0xFF, 0xF0}, 0xA5, 0xFFF0, 0xA5, 0xA5},
    {"an object running past the template is not read",
     {0x62, 0x05, 0x82, 0x05, 0x42, 0x21, 0x00, 0x1E, 0x0A}, 0xA5, 0xA5A5, 0xA5, 0xA5},
    {"an object after a broken length is not read",
     {0x62, 0x09, 0xA5, 0x82, 0x01, 0x02, 0x82, 0x02, 0x41, 0x21, 0x00}, 0xA5, 0xA5A5, 0xA5, 0xA5},
};

TEST(UsimEfFcp, ReadsSizeAndStructureWithinTheTemplate) {
    for (const EfFcpCase& c : kEfFcpCases) {
        SCOPED_TRACE(c.what);
        // Poisoned anew for each case, so no field keeps a value from the case before.
        CFW_UsimEfStatus s = kPoison;
        CFW_UsimDecodeEFFcp(Answer(c.fcp).data(), &s);
        EXPECT_EQ(s.efStructure, c.structure);
        EXPECT_EQ(s.fileSize, c.size);
        EXPECT_EQ(s.recordLength, c.recordLength);
        EXPECT_EQ(s.numberOfRecords, c.records);
        EXPECT_EQ(s.fileId, 0x5A5A);   // not the decoder's
    }
}

TEST(UsimEfFcp, LeavesTheRecordAloneWithoutATemplate) {
    // The first answer has the wrong tag, the second a template of length 0. Both hold a
    // well-formed size object of 300 that must not be picked up.
    for (const Bytes& fcp : {Bytes{0x6F, 0x04, 0x80, 0x02, 0x01, 0x2C}, Bytes{0x62, 0x00, 0x80, 0x02, 0x01, 0x2C}}) {
        CFW_UsimEfStatus s = kPoison;
        CFW_UsimDecodeEFFcp(Answer(fcp).data(), &s);
        EXPECT_EQ(s.efStructure, kPoison.efStructure);
        EXPECT_EQ(s.fileSize, kPoison.fileSize);
        EXPECT_EQ(s.recordLength, kPoison.recordLength);
    }
}

TEST(UsimEfFcp, StopsAtTheEndOfTheAnswer) {
    // A template claiming 255 octets in a 256-octet answer: the descriptor straddling the end
    // is not read, and nothing past the answer is touched (ASan watches the heap copy).
    Bytes fcp{0x62, 0x81, 0xFF};
    // The zeros fill octets 3 to 252. Taken as objects of tag 00 and length 00 they are 125 pairs,
    // so the walk arrives exactly at the descriptor in octet 253, whose five octets of content
    // would run to octet 259.
    fcp.resize(CFW_USIM_ANSWER_MAX - 3, 0);
    fcp.insert(fcp.end(), {0x82, 0x05, 0x42});
    // Allocated at exactly the size of an answer, so that a read one octet too far leaves the
    // block.
    auto* heap = new UINT8[CFW_USIM_ANSWER_MAX];
    std::memcpy(heap, fcp.data(), CFW_USIM_ANSWER_MAX);
    CFW_UsimEfStatus s = kPoison;
    CFW_UsimDecodeEFFcp(heap, &s);
    delete[] heap;
    EXPECT_EQ(s.efStructure, 0xA5);
}

// The application's FCP with a PIN status template of the given objects.
Bytes DfFcp(const Bytes& pinTemplate)
{
    // Both lengths are written as one octet in the short form, which holds up to 127. With the six
    // octets added here, a PIN template may have at most 121.
    Bytes t{0x82, 0x02, 0x78, 0x21, 0xC6, static_cast<UINT8>(pinTemplate.size())};
    t.insert(t.end(), pinTemplate.begin(), pinTemplate.end());
    Bytes fcp{0x62, static_cast<UINT8>(t.size())};
    fcp.insert(fcp.end(), t.begin(), t.end());
    return fcp;
}

CFW_UsimPin Decode(const Bytes& pinTemplate)
{
    // Starts from zero, so a flag that is set afterwards comes from the template.
    CFW_UsimPin pin{};
    EXPECT_TRUE(CFW_UsimDecodeDFFcp(Answer(DfFcp(pinTemplate)).data(), &pin));
    return pin;
}

TEST(UsimPinTemplate, MarksEachKeyReferenceByItsBitInThePinStatus) {
    // PS_DO 0x80: the first reference (PIN1 of application 1) enabled, the second (its PIN2) not.
    const CFW_UsimPin pin = Decode({0x90, 0x01, 0x80, 0x83, 0x01, 0x01, 0x83, 0x01, 0x81});
    EXPECT_EQ(pin.pin1, CFW_USIM_PIN1_APP1);
    EXPECT_TRUE(pin.pinAppStatus[0].enabled);
    EXPECT_TRUE(pin.pinAppStatus[0].used);
    EXPECT_TRUE(pin.pinAppStatus[0].secretCodeInitialised);
    EXPECT_EQ(pin.usimSpecificData.applicationPin, CFW_USIM_PIN1_APP1);
    EXPECT_TRUE(pin.usimSpecificData.pinStatus.enabled);
    EXPECT_EQ(pin.usimSpecificData.localPin, CFW_USIM_PIN2_APP1);
    EXPECT_FALSE(pin.usimSpecificData.pin2Status.enabled);
    // Used though not enabled: without a usage qualifier a reference counts as used.
    EXPECT_TRUE(pin.usimSpecificData.pin2Status.used);
}

TEST(UsimPinTemplate, UsageQualifierAppliesToTheNextReferenceOnly) {
    // 95 01 00: the universal PIN is not used for verification; the PIN after it is again.
    const CFW_UsimPin pin = Decode({0x90, 0x01, 0xC0, 0x95, 0x01, 0x00, 0x83, 0x01, 0x11, 0x83, 0x01, 0x02});
    EXPECT_TRUE(pin.UniversalPinSupportedByCard);
    EXPECT_TRUE(pin.UniversalPin.enabled);
    EXPECT_FALSE(pin.UniversalPin.used);
    EXPECT_EQ(pin.pin1, CFW_USIM_PIN1_APP2);
    EXPECT_TRUE(pin.pinAppStatus[1].used);
    EXPECT_TRUE(pin.pinAppStatus[1].enabled);
}

// Ten key references: ADM1 eight times, then PIN1 and the second PIN.
Bytes TenReferences(const Bytes& psDo)
{
    Bytes t{0x90, static_cast<UINT8>(psDo.size())};
    t.insert(t.end(), psDo.begin(), psDo.end());
    // These eight use up the first status octet. Reference 0A has no PIN record, so they take bits
    // without marking a PIN, and references 01 and 81 fall to the top two bits of the second
    // octet.
    for (int i = 0; i < 8; ++i) { t.insert(t.end(), {0x83, 0x01, 0x0A}); }
    t.insert(t.end(), {0x83, 0x01, 0x01, 0x83, 0x01, 0x81});
    return t;
}

TEST(UsimPinTemplate, ReferencesBeyondTheEighthTakeTheNextPinStatusOctet) {
    struct Case { const char* what; Bytes psDo; bool pin1; bool pin2; };
    // In the first case even 0xFF does not help: its eight bits are spent on the first eight
    // references, and a missing second octet reads as zeros.
    const Case cases[] = {
        {"one octet: the ninth and tenth count as disabled", {0xFF}, false, false},
        {"second octet 0x80: the ninth enabled", {0x00, 0x80}, true, false},
        {"second octet 0x40: the tenth enabled", {0x00, 0x40}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CFW_UsimPin pin = Decode(TenReferences(c.psDo));
        EXPECT_EQ(pin.pin1, CFW_USIM_PIN1_APP1);
        EXPECT_EQ(static_cast<bool>(pin.pinAppStatus[0].enabled), c.pin1);
        EXPECT_EQ(static_cast<bool>(pin.usimSpecificData.pin2Status.enabled), c.pin2);
    }
}

TEST(UsimPinTemplate, IgnoresTemplatesWithoutPinStatusFirstAndCutOnes) {
    CFW_UsimPin pin{};
    // Set beforehand, so that CFW_USIM_NO_PIN below shows that the decoder resets the field and
    // does not just leave it empty.
    pin.pin1 = CFW_USIM_PIN1_APP3;
    // A key reference before the PS_DO: the template is skipped, PIN1 forgotten.
    ASSERT_TRUE(CFW_UsimDecodeDFFcp(Answer(DfFcp({0x83, 0x01, 0x01, 0x90, 0x01, 0x80})).data(), &pin));
    EXPECT_EQ(pin.pin1, CFW_USIM_NO_PIN);
    EXPECT_FALSE(pin.pinAppStatus[0].secretCodeInitialised);
    // The template claims more than the FCP holds: the key reference cut off is not read.
    Bytes fcp = DfFcp({0x90, 0x01, 0x80, 0x83, 0x01, 0x01});
    // Shortens the FCP from 12 octets to 11 while the PIN template still claims its 6. The octet
    // that falls outside is the value of the key reference.
    fcp[1] = static_cast<UINT8>(fcp[1] - 1);
    ASSERT_TRUE(CFW_UsimDecodeDFFcp(Answer(fcp).data(), &pin));
    EXPECT_EQ(pin.pin1, CFW_USIM_NO_PIN);
    // The return value tells whether the answer starts with an FCP template: an empty one still
    // counts, another tag does not.
    EXPECT_FALSE(CFW_UsimDecodeDFFcp(Answer({0x6F, 0x00}).data(), &pin));
    EXPECT_TRUE(CFW_UsimDecodeDFFcp(Answer({0x62, 0x00}).data(), &pin));
}

TEST(UsimPinTemplate, IgnoresReferencesWithoutAPinRecord) {
    for (UINT8 ref : {0x00, 0x10, 0x0A, 0x0E, 0x89, 0x8F, 0x8A}) {
        SCOPED_TRACE(ref);
        CFW_UsimPin pin{};
        // Both flags are TRUE, so a write to a PIN record would leave something other than zero,
        // and the comparison of the whole structure would find it.
        CFW_UsimSetPinStatus(ref, TRUE, TRUE, &pin);
        const CFW_UsimPin none{};
        EXPECT_EQ(std::memcmp(&pin, &none, sizeof pin), 0);
    }
}

// rc is 0 for a decoded record and 21 for one without an application template. In the other
// fields, 0 and empty mean absent.
struct DirCase {
    const char* what;
    Bytes record;
    UINT32 rc;
    Bytes aid;
    UINT16 type;
    Bytes label;
};
// In the first row the length 0F covers 9 octets for the AID object and 6 for the label. The type
// is the AID's sixth and seventh octets, 10 02, and is given only if the five before them are A0
// 00 00 00 87.
const DirCase kDirCases[] = {
    {"USIM with label",
     {0x61, 0x0F, 0x4F, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02, 0x50, 0x04, 0x55, 0x53, 0x49, 0x4D, 0xFF},
     0, {0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02}, 0x1002, {0x55, 0x53, 0x49, 0x4D}},
    {"another provider: no application type",
     {0x61, 0x09, 0x4F, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x63, 0x10, 0x02},
     0, {0xA0, 0x00, 0x00, 0x00, 0x63, 0x10, 0x02}, 0, {}},
    {"an AID under 7 octets has no application type",
     {0x61, 0x08, 0x4F, 0x06, 0xA0, 0x00, 0x00, 0x00, 0x87, 0x10}, 0, {0xA0, 0x00, 0x00, 0x00, 0x87, 0x10}, 0, {}},
    {"a label ends at its first 0xFF",
     {0x61, 0x06, 0x50, 0x04, 0x41, 0x42, 0xFF, 0xFF}, 0, {}, 0, {0x41, 0x42}},
    {"an AID over 16 octets keeps 16",
     {0x61, 0x13, 0x4F, 0x11, 0xA0, 0, 0, 0, 0x87, 0x10, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     0, {0xA0, 0, 0, 0, 0x87, 0x10, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x1002, {}},
    {"a label past the template's end is not read",
     {0x61, 0x05, 0x4F, 0x01, 0xA0, 0x50, 0x04, 0x41, 0x42, 0x43, 0x44}, 0, {0xA0}, 0, {}},
    {"a label past the record's end is not read",
     {0x61, 0x08, 0x4F, 0x01, 0xA0, 0x50, 0x04, 0x41}, 0, {0xA0}, 0, {}},
    {"an empty record", {0xFF, 0xFF, 0xFF}, 21, {}, 0, {}},
};

TEST(UsimEfDir, ReadsAidAndLabelOfOneApplication) {
    for (const DirCase& c : kDirCases) {
        SCOPED_TRACE(c.what);
        CFW_UsimAid aid;
        CFW_UsimAidLabel label;
        // Filled with a pattern, so that a missing AID or label must be written as length 0 and
        // cannot pass by being left alone.
        std::memset(&aid, 0xA5, sizeof aid);
        std::memset(&label, 0xA5, sizeof label);
        ASSERT_EQ(CFW_UsimDecodeEfDirRecord(c.record.data(), static_cast<UINT16>(c.record.size()), &aid, &label), c.rc);
        // After a failure the two structures are not looked at.
        if (c.rc != 0) { continue; }
        EXPECT_EQ(Bytes(aid.data, aid.data + aid.length), c.aid);
        EXPECT_EQ(label.applicationType, c.type);
        EXPECT_EQ(Bytes(label.data, label.data + label.length), c.label);
    }
}

TEST(UsimEfDir, LabelKeepsAtMost32Octets) {
    // The label claims 0x22 = 34 octets, two more than are kept; with its tag and length it makes
    // up the 0x24 = 36 of the template.
    Bytes record{0x61, 0x24, 0x50, 0x22};
    record.resize(record.size() + 0x22, 'L');
    CFW_UsimAid aid;
    CFW_UsimAidLabel label;
    ASSERT_EQ(CFW_UsimDecodeEfDirRecord(record.data(), static_cast<UINT16>(record.size()), &aid, &label), 0u);
    EXPECT_EQ(label.length, 32);
}

TEST(AdnAlphaId, LengthByCodingNeverPastItsRoom) {
    struct Case { const char* what; Bytes data; INT16 room; INT16 length; };
    // For 0x81 the second octet counts characters, and three octets come before them: 2 + 3 = 5. A
    // count of 0x20 would give 35 and is cut to the room of 4. After 0x80 the characters are pairs
    // starting at octet 1, so in the last row 00 FF, FF 00 and 42 FF hold no end mark.
    const Case cases[] = {
        {"GSM alphabet up to the first 0xFF", {'A', 'B', 'C', 0xFF, 0xFF}, 5, 3},
        {"GSM alphabet filling its room", {'A', 'B', 'C'}, 3, 3},
        {"UCS2 with 0x81: count + 3", {0x81, 0x02, 0x10, 0x41, 0x42, 0xFF}, 6, 5},
        {"UCS2 with 0x82: count + 4", {0x82, 0x01, 0x00, 0x20, 0x41, 0xFF}, 6, 5},
        {"0x81 with a count past the room", {0x81, 0x20, 0x10, 0x41}, 4, 4},
        {"UCS2 with 0x80 ends at an 0xFFFF character", {0x80, 0x00, 0x41, 0xFF, 0xFF, 0xFF}, 6, 3},
        {"0x80 ignores an 0xFFFF pair at an even position", {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x42, 0xFF}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One variable serves both ways: it goes in as the room and comes out as the length.
        INT16 length = c.room;
        CFW_GetAdnAlphaIdLength(c.data.data(), &length);
        EXPECT_EQ(length, c.length);
    }
}

TEST(UsimDataLength, ShortAndLongFormsOnly) {
    // octets is how many the length field itself takes up, 0 if its form is not supported. 81 7F
    // takes two octets yet gives length 0, as 0x7F belongs in the short form.
    struct Case { Bytes data; UINT8 octets; UINT8 length; };
    const Case cases[] = {{{0x7F}, 1, 0x7F}, {{0x81, 0x80}, 2, 0x80}, {{0x81, 0x7F}, 2, 0}, {{0x82, 0x01, 0x00}, 0, 0}};
    for (const Case& c : cases) {
        // The pattern shows that the length is written even when the form is refused.
        UINT8 length = 0xA5;
        EXPECT_EQ(CFW_UsimDecodeDataLength(&length, c.data.data()), c.octets);
        EXPECT_EQ(length, c.length);
    }
}

}  // namespace

#include "cfw_errors.h"
#include "cfw_sim_core.h"

namespace {

// A USIM whose application PIN is enabled and used, PIN2 disabled.
CFW_UsimPin EnabledPin1()
{
    // The two flags are used, then enabled, so PIN2 counts as used but switched off.
    CFW_UsimPin pin{};
    CFW_UsimSetPinStatus(CFW_USIM_PIN1_APP1, TRUE, TRUE, &pin);
    CFW_UsimSetPinStatus(CFW_USIM_PIN2_APP1, TRUE, FALSE, &pin);
    return pin;
}

// The state before the card's first counter answer: statuses unknown, counters and limits 0.
SIM_CHV_PARAM UnknownChv()
{
    SIM_CHV_PARAM chv{};
    chv.nPin1Status = CFW_SIM_PIN_UNKNOWN;
    chv.nPin2Status = CFW_SIM_PIN_UNKNOWN;
    chv.nPuk1Status = CFW_SIM_PUK_UNKNOWN;
    chv.nPuk2Status = CFW_SIM_PUK_UNKNOWN;
    chv.nCHVAuthen = CFW_SIM_AUTH_UNKNOWN;
    return chv;
}

TEST(UsimCounters, FirstQuerySetsLimitsAndPinState) {
    // word packs the attempts left, one nibble each: PUK2, PIN2, PUK1 and PIN1 from the top. 0
    // means that the answer held no counter.
    struct Case { const char* what; UINT8 sw1, sw2; UINT32 word; UINT16 authen; UINT8 pin1Max; };
    // 63 Cx leaves x attempts and 69 83 leaves none. 63 C5 puts 5 in the lowest nibble and raises
    // the limit from 3 to 5. 63 D1 has no C in the upper half, so nothing is taken from it.
    const Case cases[] = {
        {"three left", 0x63, 0xC3, 0xA3A3, CFW_SIM_AUTH_PIN1REQ, 3},
        {"five left raise the limit", 0x63, 0xC5, 0xA3A5, CFW_SIM_AUTH_PIN1REQ, 5},
        {"none left: PUK1 needed", 0x69, 0x83, 0xA3A0, CFW_SIM_AUTH_PUK1REQ, 3},
        {"63 C0: none left", 0x63, 0xC0, 0xA3A0, CFW_SIM_AUTH_PUK1REQ, 3},
        {"no counter", 0x90, 0x00, 0, CFW_SIM_AUTH_UNKNOWN, 0},
        {"63 D1 is no counter", 0x63, 0xD1, 0, CFW_SIM_AUTH_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SIM_CHV_PARAM chv = UnknownChv();
        CFW_UsimPin pin = EnabledPin1();
        api_SimVerifyCHVCnf_t cnf{c.sw1, c.sw2};
        EXPECT_EQ(CFW_USimInitPinStatus(&cnf, &chv, &pin, CFW_SIM_0), c.word);
        EXPECT_EQ(chv.nCHVAuthen, c.authen);
        EXPECT_EQ(chv.nPin1Max, c.pin1Max);
        // Without a counter the statuses are not checked, as there is no answer to set them from.
        if (c.word != 0) {
            EXPECT_EQ(chv.nPin1Status, CFW_SIM_PIN_ENABLED);
            EXPECT_EQ(chv.nPin2Status, CFW_SIM_PIN_DISABLED);
            EXPECT_EQ(chv.nPuk1Status, CFW_SIM_PUK_INITIALISED);
        }
    }
    // PIN1 disabled in the FCP: nothing is required.
    SIM_CHV_PARAM chv = UnknownChv();
    CFW_UsimPin pin{};
    CFW_UsimSetPinStatus(CFW_USIM_PIN1_APP1, TRUE, FALSE, &pin);
    api_SimVerifyCHVCnf_t cnf{0x63, 0xC3};
    // The counters are the same as with PIN1 enabled; what differs is the state, since a disabled
    // PIN need not be asked for.
    EXPECT_EQ(CFW_USimInitPinStatus(&cnf, &chv, &pin, CFW_SIM_0), 0xA3A3u);
    EXPECT_EQ(chv.nCHVAuthen, CFW_SIM_AUTH_PIN1DISABLE);
}

TEST(UsimCounters, LaterAnswersUpdateOneCounter) {
    SIM_CHV_PARAM chv = UnknownChv();
    CFW_UsimPin pin = EnabledPin1();
    api_SimVerifyCHVCnf_t first{0x63, 0xC3};
    // Must come first: it sets the limits and the other counters that the later answers change one
    // at a time.
    ASSERT_NE(CFW_USimInitPinStatus(&first, &chv, &pin, CFW_SIM_0), 0u);
    api_SimVerifyCHVCnf_t wrongPin{0x63, 0xC2};
    // Only the lowest nibble moves, from 3 to 2. The calls below build on this state, so their
    // order matters.
    EXPECT_EQ(CFW_USimParsePinStatus(&wrongPin, &chv, 1, CFW_SIM_0), 0xA3A2u);
    EXPECT_EQ(chv.nCHVAuthen, CFW_SIM_AUTH_PIN1REQ);
    EXPECT_EQ(CFW_USimParsePinStatus(&wrongPin, &chv, 3, CFW_SIM_0), 0u);   // no such PIN
    api_SimVerifyCHVCnf_t puk{0x63, 0xC7};
    // The 7 goes into PUK1's nibble while PIN1 keeps its 2, which gives 0xA372.
    EXPECT_EQ(CFW_USimParsePukStatus(&puk, &chv, 1, CFW_SIM_0), 0xA372u);
    api_SimVerifyCHVCnf_t pukTooMany{0x63, 0xCB};
    // 0xCB would mean 11 attempts, more than the 10 a PUK starts with, so the answer is turned
    // down.
    EXPECT_EQ(CFW_USimParsePukStatus(&pukTooMany, &chv, 1, CFW_SIM_0), 0u);
    EXPECT_EQ(chv.nPuk1Remain, 7);                                        // unchanged
    // PIN1 verified and PIN2 asked for: PIN2's counters decide.
    chv.nPin1Status = CFW_SIM_PIN_VERIFIED;
    chv.bCHV2VerifyReq = 1;
    api_SimVerifyCHVCnf_t noPin2{0x69, 0x83};
    // PIN2's nibble drops to 0 and the rest stays, 0xA072. With PIN1 verified, the state now
    // follows PIN2 and asks for its PUK.
    EXPECT_EQ(CFW_USimParsePinStatus(&noPin2, &chv, 2, CFW_SIM_0), 0xA072u);
    EXPECT_EQ(chv.nCHVAuthen, CFW_SIM_AUTH_PUK2REQ);
    CFW_UsimPin* mine = nullptr;
    EXPECT_EQ(CFW_CfgUSimGetPinParam(&mine, CFW_SIM_1), 0u);
    EXPECT_EQ(mine, &gUsimPin[CFW_SIM_1]);
    // Index 2 lies behind the two slots and is refused.
    EXPECT_EQ(CFW_CfgUSimGetPinParam(&mine, 2), ERR_CFW_INVALID_PARAMETER);
}

}  // namespace

#include <random>

namespace {

// The contents are random, so the decoded values cannot be predicted; what is checked is that the
// stored lengths fit their arrays.
TEST(UsimDecoders, RandomAnswersStayInsideTheirBuffers) {
    // Seeded: answers that start like an FCP or an application template, with random lengths
    // and contents, in a heap buffer of exactly one answer (ASan sees any read past it).
    std::mt19937 rng(143);
    for (int i = 0; i < 2000; ++i) {
        auto* answer = new UINT8[CFW_USIM_ANSWER_MAX];
        for (UINT32 j = 0; j < CFW_USIM_ANSWER_MAX; ++j) { answer[j] = static_cast<UINT8>(rng()); }
        static constexpr UINT8 kStarts[] = {0x62, 0x61};
        answer[0] = kStarts[rng() % 2];
        // About a third of the answers get the long length form, where the next octet can claim up
        // to 255 and so reach past the end of the buffer.
        if (rng() % 3 == 0) { answer[1] = 0x81; }
        // From 0 up to and including the full buffer, so empty and full records both can occur.
        const UINT16 recordLength = static_cast<UINT16>(rng() % (CFW_USIM_ANSWER_MAX + 1));
        CFW_UsimEfStatus ef{};
        CFW_UsimPin pin{};
        CFW_UsimAid aid{};
        CFW_UsimAidLabel label{};
        // Each answer goes through all three decoders whatever its first octet, so wrong tags are
        // tried along with right ones.
        CFW_UsimDecodeEFFcp(answer, &ef);
        (void)CFW_UsimDecodeDFFcp(answer, &pin);
        (void)CFW_UsimDecodeEfDirRecord(answer, recordLength, &aid, &label);
        EXPECT_LE(aid.length, sizeof aid.data);
        EXPECT_LE(label.length, sizeof label.data);
        delete[] answer;
    }
}

}  // namespace
