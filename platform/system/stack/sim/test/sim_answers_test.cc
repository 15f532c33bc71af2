// The answer to reset, status words, FCP templates and phonebook reference records, many of
// them as the SIM card model gives them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <vector>

#include "sim/models/sim_card.h"
#include "sim_file_table.h"
#include "sim_t0.h"
#include "sim_usim.h"
#include "sxs_io.h"

// Checks the decoders of the SIM stack against hand-written bytes and against answers that the
// card model produces. H turns readable hex into bytes, and PoweredDefaultCard gives a test its
// own supplied card, which must still be reset before it is used. The phonebook test is the one
// that works on global tables, so it refills both SIMs' copies before it decodes. The trace
// function is replaced by an empty one here, so refused records print nothing.
extern "C" void sxs_fprintf(u32, const ascii*, ...) {}

namespace {

std::vector<u8> H(const char* hex) { return sim::HexBytes(hex); }

// Stands in for the check of the first ATR byte: 3B and 3F return FALSE, and another value, such
// as the 23 in Verdicts, returns TRUE, which leads to an error.
BOOL DirectOrInverse(u8 ts) { return ts == 0x3B || ts == 0x3F ? FALSE : TRUE; }

sim::SimCard PoweredDefaultCard()
{
    sim::SimCardDescription d;
    std::string error;
    sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error);
    sim::SimCard card(d);
    // Supplied before it is returned, so that a test can call Reset at once.
    card.Supply(sim::SimSupply::ClassC);
    return card;
}

TEST(SimAtr, TheTestCardAsksForTheEnhancedPpsAndIsAUicc)
{
    sim::SimCard card = PoweredDefaultCard();
    const sim::Bytes atr = card.Reset();
    SimATRPara_t para{};
    EXPECT_EQ(sim_AnalyzeATR(atr.data(), static_cast<u16>(atr.size()), &para, DirectOrInverse), SIM_ATR_ENHANCED_PPS);
    EXPECT_EQ(para.TA1, 0x94);
    EXPECT_EQ(para.CategoryInd, 1);
    EXPECT_EQ(para.DfSelectByPath, 1);
    EXPECT_EQ(para.EfDirPresent, 1);
    u8 pps[4];
    sim_EnhancedPps(para.TA1, pps);
    // The last byte is the XOR of the others: FF ^ 10 ^ 94 = 7B. The 10 announces that one
    // parameter byte, the TA1 value, follows.
    EXPECT_EQ(std::vector<u8>(pps, pps + 4), H("FF10947B"));
    // The card takes it and runs at F 512, D 8.
    sim::Bytes echo;
    // The card takes one byte at a time, so echo ends up holding the answer to the last one.
    for (u8 b : pps) { echo = card.Receive(b); }
    EXPECT_EQ(echo, H("FF10947B"));
    EXPECT_EQ(card.Rate(), (std::pair<std::uint16_t, std::uint8_t>{512, 8}));
}

// The second byte of these answers tells what follows: its high nibble flags the interface bytes,
// its low nibble counts the historical ones. So 10 brings TA1, where 11 needs no PPS and 13 asks
// for the standard one, and 02 promises two historical bytes where only one comes. For 80 01 the
// check byte is 80 ^ 01 = 81.
TEST(SimAtr, Verdicts)
{
    struct Case {
        const char* atr;
        SimAtrResult_t result;
        u8 wi;
    } cases[] = {
        {"3B 00", SIM_ATR_ACCEPTED, 0},
        {"3B 10 11", SIM_ATR_ACCEPTED, 0},
        {"3B 10 13", SIM_ATR_STANDARD_PPS, 0},
        {"3B 20 05", SIM_ATR_ERROR, 0},                  // TB1 with its low bits set
        {"3B 40 07", SIM_ATR_ERROR, 0},                  // TC1 other than 0 or 255
        {"3B 80 40 14", SIM_ATR_ACCEPTED, 0x14},         // TC2: the waiting integer
        {"3B 80 40 00", SIM_ATR_ERROR, 0},               // a waiting integer of 0
        {"3B 80 20 00", SIM_ATR_ERROR, 0},               // TB2
        {"3B 02 41", SIM_ATR_ERROR, 0},                  // a historical byte missing
        {"3B 80 01 80", SIM_ATR_ERROR, 0},               // T=1 announced: TCK expected, wrong
        {"3B 80 01 81", SIM_ATR_ACCEPTED, 0},            // ... and right
        {"23 00", SIM_ATR_ERROR, 0},                     // TS read in the wrong convention
        {"", SIM_ATR_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atr);
        const std::vector<u8> atr = H(c.atr);
        SimATRPara_t para{};
        EXPECT_EQ(sim_AnalyzeATR(atr.data(), static_cast<u16>(atr.size()), &para, DirectOrInverse), c.result);
        // The waiting integer is compared for accepted answers only; the 0 in the other rows is a
        // filler.
        if (c.result == SIM_ATR_ACCEPTED) { EXPECT_EQ(para.WorkWaitingInteger, c.wi); }
    }
}

// The rows cover the verdict and the rewriting of the status. 60 12 and 93 00 come out as 90 00,
// 91 00 announces 256 bytes to fetch rather than none, and 12 34 is kept with flag 0 but becomes
// FF FF with flag 1.
TEST(SimStatusWords, Classification)
{
    struct Case {
        u8 sw1, sw2, flag;
        SimAnswerState_t answer;
        u8 outSw1, outSw2, getResponse;
        u16 fetch;
    } cases[] = {
        {0x90, 0x00, 0, RIGHT, 0x90, 0x00, 0, 0},      {0x60, 0x12, 0, RIGHT, 0x90, 0x00, 0, 0},
        {0x91, 0x11, 0, RIGHT, 0x91, 0x11, 0, 0x11},   {0x91, 0x00, 0, RIGHT, 0x91, 0x00, 0, 256},
        {0x9F, 0x16, 0, RIGHT, 0x9F, 0x16, 0x16, 0},   {0x93, 0x00, 0, RIGHT, 0x90, 0x00, 0, 0},
        {0x69, 0x83, 0, RIGHT, 0x69, 0x83, 0, 0},      {0x69, 0x82, 0, ERROR_NO_RETRY, 0x69, 0x82, 0, 0},
        {0x6A, 0x82, 0, ERROR_NO_RETRY, 0x6A, 0x82, 0, 0}, {0x6A, 0x86, 0, ERROR_RETRY, 0x6A, 0x86, 0, 0},
        {0x92, 0x40, 0, ERROR_RETRY, 0x92, 0x40, 0, 0}, {0x92, 0x00, 0, ERROR_NO_RETRY, 0x92, 0x00, 0, 0},
        {0x98, 0x04, 0, ERROR_NO_RETRY, 0x98, 0x04, 0, 0}, {0xFF, 0xFF, 0, ERROR_RETRY, 0xFF, 0xFF, 0, 0},
        {0x12, 0x34, 0, ERROR_RETRY, 0x12, 0x34, 0, 0}, {0x12, 0x34, 1, ERROR_RETRY, 0xFF, 0xFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.sw1} << ' ' << int{c.sw2});
        // No row expects 0x55, so a length the function forgot to write would fail the comparison.
        SimStatus_t s{c.sw1, c.sw2, 0x55, 0};
        EXPECT_EQ(sim_TestSW1SW2(&s, c.flag), c.answer);
        EXPECT_EQ(s.Sw1, c.outSw1);
        EXPECT_EQ(s.Sw2, c.outSw2);
        EXPECT_EQ(s.GetResponseLength, c.getResponse);
        EXPECT_EQ(s.FetchLength, c.fetch);
    }
}

TEST(UsimFcp, TheApplicationsTemplateFromTheCard)
{
    sim::SimCard card = PoweredDefaultCard();
    card.Reset();
    sim::Bytes out;
    // Selects the application by its 16-byte name. The card answers 61 and a length, which the GET
    // RESPONSE below sends back as its last byte.
    for (u8 b : H("00A4040410 A0000000871002FF33FF018906 0000FF")) { out = card.Receive(b); }
    ASSERT_EQ(out[0], 0x61);
    for (u8 b : H("00C00000")) { card.Receive(b); }
    out = card.Receive(out[1]);
    // The answer starts with one procedure byte and ends with two status bytes; the template lies
    // between them.
    const std::vector<u8> fcp(out.begin() + 1, out.end() - 2);

    sim_UsimCtx_t ctx{};
    EXPECT_EQ(Usim_DecodeDFFcp(&ctx, fcp.data(), static_cast<u16>(fcp.size())), USIM_DEC_COMM_OK);
    // The context started at 0, so this value comes from the template's tag 83.
    EXPECT_EQ(ctx.CurrentDF, 0x7FF0);
    EXPECT_EQ(ctx.Aid.length, 16);
    EXPECT_EQ(ctx.Aid.data[4], 0x87);
    EXPECT_EQ(ctx.FileState, USIM_ACTIVATED_STATE);
    EXPECT_EQ(ctx.ClockOffAllowed, 1);     // 71: b1 set, stop low
    EXPECT_EQ(ctx.ClockStopMode, 1);
    EXPECT_EQ(ctx.pin1, 1);
    EXPECT_TRUE(ctx.pinAppStatus[0].enabled);
    EXPECT_TRUE(ctx.pinAppStatus[0].used);
    // Reference 81 falls in the local PIN range, so it fills pin2Status and leaves pin1 at 1.
    EXPECT_EQ(ctx.usimSpecificData.localPin, 0x81);
    EXPECT_TRUE(ctx.usimSpecificData.pin2Status.enabled);
}

TEST(UsimFcp, EdgeTemplates)
{
    {
        // An AID of 20 bytes keeps its first 16.
        const std::vector<u8> fcp = H("6216 8414 A0000000871002FF33FF01890600 00FF 01020304");
        sim_UsimCtx_t ctx{};
        // The outer length 16 hex is 22, two header bytes plus the 20 of the name, so the object
        // itself fits and only the name's size is refused.
        EXPECT_EQ(Usim_DecodeDFFcp(&ctx, fcp.data(), static_cast<u16>(fcp.size())), USIM_DEC_BAD_LENGTH);
        EXPECT_EQ(ctx.Aid.length, 16);
    }
    {
        // UICC characteristics 0D: b1, b3 and b4 together allow no clock stop.
        const std::vector<u8> fcp = H("6205 A503 80010D");
        sim_UsimCtx_t ctx{};
        // Starts at 2 so that the 0 expected below proves the decoder cleared it.
        ctx.ClockStopMode = 2;
        EXPECT_EQ(Usim_DecodeDFFcp(&ctx, fcp.data(), static_cast<u16>(fcp.size())), USIM_DEC_COMM_OK);
        EXPECT_EQ(ctx.ClockOffAllowed, 0);
        EXPECT_EQ(ctx.ClockStopMode, 0);
    }
    {
        // A template that claims more than the card sent stops at what is there.
        const std::vector<u8> fcp = H("6240 8302 7F");
        sim_UsimCtx_t ctx{};
        // The template claims 64 bytes but 5 are given: the object at index 2 needs to reach 6, so
        // it is refused before the identifier is read.
        EXPECT_EQ(Usim_DecodeDFFcp(&ctx, fcp.data(), static_cast<u16>(fcp.size())), USIM_DEC_BAD_LENGTH);
        const std::vector<u8> other = H("6F00");
        EXPECT_EQ(Usim_DecodeDFFcp(&ctx, other.data(), 2), USIM_DEC_UNEXPECTED_TAG);
    }
}

TEST(UsimPbr, TheReferenceRecordGivesThePhonebookFiles)
{
    Usim_InitPbkTables(0);
    Usim_InitPbkTables(1);
    // Inside the A8 template, C0 names 4F3A and C4 names 4F15. For record 1 with flag 0 these go
    // to rows 148 + 3 = 151 and 148 + 12 = 160, and the closing FF makes the call return TRUE.
    const std::vector<u8> record = H("A80A C0034F3A01 C4034F1502 FFFF");
    EXPECT_TRUE(Usim_DecodePbrRecord(record.data(), static_cast<u16>(record.size()), 1, 0, 0));
    // The high byte comes from the file table, since the decoder writes only the low one.
    EXPECT_EQ(Usim_ADNAddress[0][151 - SIM_PBK_FIRST_ROW].EfAddress[0], 0x4F);
    EXPECT_EQ(Usim_ADNAddress[0][151 - SIM_PBK_FIRST_ROW].EfAddress[1], 0x3A);
    EXPECT_EQ(Usim_ADNAddress[0][160 - SIM_PBK_FIRST_ROW].EfAddress[1], 0x15);
    EXPECT_EQ(Usim_ADNPath[0][160 - SIM_PBK_FIRST_ROW][5], 0x15);
    EXPECT_EQ(Usim_ADNPath[0][160 - SIM_PBK_FIRST_ROW][1], 0x10);   // under DF TELECOM
    EXPECT_EQ(Usim_ADNAddress[1][151 - SIM_PBK_FIRST_ROW].EfAddress[1], 0x00);   // the other SIM untouched
    // The second record fills the second set, under the application with flag 1.
    EXPECT_TRUE(Usim_DecodePbrRecord(record.data(), static_cast<u16>(record.size()), 2, 1, 0));
    // Record 2 moves C0 one row on, to 152, and flag 1 adds the 28 rows of the first phonebook,
    // which gives 180.
    EXPECT_EQ(Usim_ADNAddress[0][152 + 28 - SIM_PBK_FIRST_ROW].EfAddress[1], 0x3A);
    EXPECT_EQ(Usim_ADNPath[0][152 + 28 - SIM_PBK_FIRST_ROW][1], 0xFF);
    // Unknown tags, cut objects, bad record numbers, flags and SIMs stop it.
    const std::vector<u8> unknown = H("A803 D0034F3A01");
    // D0 lies above CB, the last tag the decoder takes.
    EXPECT_FALSE(Usim_DecodePbrRecord(unknown.data(), static_cast<u16>(unknown.size()), 1, 0, 0));
    const std::vector<u8> cut = H("A805 C0054F");
    // The object at index 2 needs at least four bytes, but the data ends after three.
    EXPECT_FALSE(Usim_DecodePbrRecord(cut.data(), static_cast<u16>(cut.size()), 1, 0, 0));
    EXPECT_FALSE(Usim_DecodePbrRecord(record.data(), static_cast<u16>(record.size()), 3, 0, 0));
    EXPECT_FALSE(Usim_DecodePbrRecord(record.data(), static_cast<u16>(record.size()), 1, 2, 0));
    EXPECT_FALSE(Usim_DecodePbrRecord(record.data(), static_cast<u16>(record.size()), 1, 0, 2));
}

// The directory column is the file's immediate parent, while the path leaves out the master file:
// a file under 3F00 has a path of two bytes, and one under 5F50 has six.
TEST(SimFileTable, RowsNameTheirFilesAndRowsPastTheTableAreRefused)
{
    struct Case {
        u8 row;
        u16 df, ef;
        std::vector<u8> path;
    } cases[] = {
        {API_SIM_EF_ADN, 0x7F10, 0x6F3A, H("7F106F3A")},
        {API_SIM_EF_LOCI, 0x7F20, 0x6F7E, H("7F206F7E")},
        {API_SIM_EF_ICCID, 0x3F00, 0x2FE2, H("2FE2")},
        {API_SIM_EF_IMG, 0x5F50, 0x4F20, H("7F105F504F20")},
        {API_USIM_EF_IMSI, 0x7FFF, 0x6F07, H("7FFF6F07")},
        {API_USIM_EF_KC, 0x5F3B, 0x4F20, H("7FFF5F3B4F20")},
        {API_USIM_EF_GB_PBR, 0x5F3A, 0x4F30, H("7F105F3A4F30")},
        {API_USIM_EF_PUID, 0x5F3A, 0x4F24, H("7FFF5F3A4F24")},
        {API_USIM_EF_DIR, 0x3F00, 0x2F00, H("2F00")},
        {212, 0x7FFF, 0x6FE8, H("7FFF6FE8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.row});
        EXPECT_TRUE(sim_FileRowValid(c.row));
        const EfAddress_t& a = sim_ElementaryFileAddress[c.row];
        EXPECT_EQ(a.DfAddress[0] << 8 | a.DfAddress[1], c.df);
        EXPECT_EQ(a.EfAddress[0] << 8 | a.EfAddress[1], c.ef);
        // Only the bytes counted by sim_FilePathLength are compared, so what follows a short path
        // does not matter.
        EXPECT_EQ(std::vector<u8>(sim_FilePath[c.row], sim_FilePath[c.row] + sim_FilePathLength[c.row]), c.path);
    }
    // Row 212, the last case above, is also the last valid one.
    EXPECT_FALSE(sim_FileRowValid(213));
    EXPECT_FALSE(sim_FileRowValid(255));
}

}  // namespace
