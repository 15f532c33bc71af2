// The configuration services: range strings, the blank-blind compare, operator names, and the
// settings they keep in RAM and in the NV record.
#include <gtest/gtest.h>

#include <string>

#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "nv_fixture.h"

namespace {

// These functions need neither a loaded record nor the flash, hence a plain TEST without the
// fixture.
TEST(CfgChecks, RangeStringsAndNames)
{
    // Each row gives a value, a range string and the expected result. Lists and dashes are
    // inclusive, so 2 lies within "0-2" and 3 does not. The last three strings are malformed (no
    // upper end, a letter, a wrong separator) and give 22, distinct from the answer for a value
    // out of range.
    const struct { UINT32 v; const char* range; UINT32 result; } kCases[] = {
        {99, "0,1,2,3,4,5,6,7,99", 0}, {8, "0,1,2,3,4,5,6,7,99", ERR_CFW_INVALID_COMMAND},
        {3, "0-2", ERR_CFW_INVALID_COMMAND}, {2, "0-2", 0}, {4, "0,1,4", 0}, {64, "1,2,4,8,16,32,64", 0},
        {1, "0-", 22}, {1, "a", 22}, {1, "0;1", 22},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CFW_CfgNumRangeCheck(c.v, reinterpret_cast<const UINT8*>(c.range)), c.result) << c.v << " " << c.range;
    }
    EXPECT_EQ(CFW_Cfg_strcmp("China Mobile", "ChinaMobile"), 0);
    // With blanks skipped this compares 'A' with 'B' and is negative. A compare that counted the
    // blank would turn it round, since a blank sorts before 'A'.
    EXPECT_LT(CFW_Cfg_strcmp("ChinaA", "China B"), 0);
    EXPECT_EQ(CFW_Cfg_strcmp(nullptr, "a"), 1);

    UINT8* name = nullptr;
    // One digit per byte: 4 6 0 is the country code and 0 0 the network code, with 0x0F filling
    // the unused third network digit.
    const UINT8 mobile[6] = {4, 6, 0, 0, 0, 0x0F}, unknown[6] = {9, 9, 9, 0, 1, 0x0F};
    ASSERT_EQ(CFW_CfgNwGetOperatorName(mobile, &name), ERR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "ChinaMobile");
    EXPECT_EQ(CFW_CfgNwGetOperatorName(unknown, &name), ERR_CFW_NOT_EXIST_OPERATOR_ID);
    // The earlier lookup left name pointing at "ChinaMobile"; a failed one must clear it so that
    // no stale name is used.
    EXPECT_EQ(name, nullptr);
    UINT8* id = nullptr;
    ASSERT_EQ(CFW_CfgNwGetOperatorId(&id, reinterpret_cast<const UINT8*>("China Mobile")), ERR_SUCCESS);
    // The identifier is six raw bytes with zeros among the digits, so both sides are compared by
    // length. A C-string compare would stop at the third byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 6), std::string(reinterpret_cast<const char*>(mobile), 6));
    EXPECT_EQ(CFW_CfgNwGetOperatorId(&id, reinterpret_cast<const UINT8*>("Nobody")), ERR_CFW_NOT_EXIST_OPERATOR_NAME);
    ASSERT_EQ(CFW_CfgNwGetOperatorInfo(&id, &name, 0), ERR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "ChinaMobile");
    EXPECT_EQ(CFW_CfgNwGetOperatorInfo(&id, &name, 100000), ERR_CFW_NOT_EXIST_OPERATOR_ID);
    const UINT8 punjab[6] = {4, 0, 4, 0, 2, 0x0F};
    UINT8* company = nullptr;
    ASSERT_EQ(CFW_CfgNwGetCompanyName(punjab, &company), ERR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(company), "Punjab");
}

TEST_F(NvTest, SettingsKeepTheirRangesAndTheStoredBaList)
{
    InRun([] {
        Boot();
        // Comes after Boot because the settings checked next start from the loaded record.
        ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
        UINT16 mask = 0;
        ASSERT_EQ(CFW_CfgGetIndicatorEvent(&mask, 1), ERR_SUCCESS);
        EXPECT_EQ(mask, 0xFFFF);
        UINT8 mode = 0;
        ASSERT_EQ(CFW_CfgGetNwStatus(&mode, 2), ERR_SUCCESS);
        EXPECT_EQ(mode, 1);   // the default profile turns the registration reports on
        EXPECT_EQ(CFW_CfgSetClip(2, 0), ERR_CFW_INVALID_COMMAND);
        // 255 is accepted in either of the first two places and leaves the stored word at 3, while
        // a 2 is refused further down.
        EXPECT_EQ(CFW_CfgSetSSN(255, 1, 0), ERR_SUCCESS);   // cm_public 3 by default: bit 1 stays set
        EXPECT_EQ(CFW_CfgSetSSN(0, 255, 1), ERR_SUCCESS);
        UINT32 word = 0;
        ASSERT_EQ(NV_GetCmPublic(&word), NV_OK);
        EXPECT_EQ(word, 3u);
        EXPECT_EQ(CFW_CfgSetSSN(2, 0, 0), ERR_CFW_INVALID_COMMAND);
        EXPECT_EQ(CFW_CfgSetSSN(1, 1, 1), ERR_SUCCESS);
        ASSERT_EQ(NV_GetCmPublic(&word), NV_OK);
        // The word goes from 3 to 0xF: the call for index 1 adds bits 2 and 3, and the lower two
        // bits keep their values.
        EXPECT_EQ(word, 0xFu);

        EXPECT_EQ(CFW_CfgSetNwStatus(3, 0), ERR_CFW_INVALID_COMMAND);
        EXPECT_EQ(CFW_CfgSetNwStatus(2, 3), ERR_SUCCESS);
        UINT8 n = 0;
        ASSERT_EQ(CFW_CfgGetNwStatus(&n, 3), ERR_SUCCESS);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(CFW_CfgNwSetNetWorkMode(2, 0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgSetSoftReset(5), ERR_CFW_INVALID_COMMAND);
        const UINT32 time = 12345;
        EXPECT_EQ(CFW_CfgSetTimeParam(&time), ERR_SUCCESS);
        EXPECT_EQ(CFW_CfgSetTimeParam(nullptr), ERR_CFW_INVALID_PARAMETER);

        CFW_StoredPlmnList list{{0x64, 0xF0, 0x10}, 33, {}};
        // The channels run from 500 to 532, so the first and last entries read back below show
        // that all 33 places were restored in order.
        for (UINT16 i = 0; i < 33; ++i) { list.ArfcnL[i] = static_cast<UINT16>(500 + i); }
        ASSERT_EQ(CFW_CfgSetStoredPlmnList(&list, 1), ERR_SUCCESS);
        CFW_StoredPlmnList back{};
        ASSERT_EQ(CFW_CfgGetStoredPlmnList(&back, 1), ERR_SUCCESS);
        EXPECT_EQ(back.nCount, 33);
        EXPECT_EQ(back.ArfcnL[0], 500);
        EXPECT_EQ(back.ArfcnL[32], 532);
        UINT16 last = 0;
        // Saving the list also records its last channel separately, 500 + 32 = 532, under the same
        // SIM.
        ASSERT_EQ(NV_GetNwSimStoreLast(1, &last), NV_OK);
        EXPECT_EQ(last, 532);
        // The accessor takes any value, so it can plant a count one above the 33 entries just
        // saved. The read must then fail and set nCount to 0, so that the caller does not go on
        // with the old list.
        ASSERT_EQ(NV_SetNwSimBaCount(1, 34), NV_OK);   // a damaged count
        EXPECT_EQ(CFW_CfgGetStoredPlmnList(&back, 1), ERR_CFW_READ_NV_FAILED);
        EXPECT_EQ(back.nCount, 0);
    });
}

TEST_F(NvTest, CommunicationModeDetectionAndIndicatorValues)
{
    InRun([] {
        Boot();
        ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
        // 9 is none of the expected answers, so the check after the read proves that the call
        // wrote the value.
        CFW_COMM_MODE mode = 9;
        ASSERT_EQ(CFW_CfgNwGetFM(&mode, 1), ERR_SUCCESS);
        EXPECT_EQ(mode, CFW_ENABLE_COMM);   // the default: communication on
        EXPECT_EQ(CFW_CfgNwSetFM(CFW_DISABLE_COMM, 1), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgNwGetFM(&mode, 1), ERR_SUCCESS);
        EXPECT_EQ(mode, CFW_DISABLE_COMM);
        EXPECT_EQ(CFW_CfgNwSetFM(3, 0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgNwGetFM(&mode, 2), ERR_CFW_INVALID_PARAMETER);
        // Goes past CFW_CfgNwSetFM, which refuses even 3, to put a value into the record that only
        // the reading side can catch.
        ASSERT_EQ(NV_SetNwSimFlightMode(0, 7), NV_OK);   // a damaged value
        EXPECT_EQ(CFW_CfgNwGetFM(&mode, 0), ERR_CFW_READ_NV_FAILED);
        // DISABLE was read for SIM 1 just before; the failed read for SIM 0 must not overwrite it.
        EXPECT_EQ(mode, CFW_DISABLE_COMM) << "the caller's value is left";
        UINT8 detect = 9;
        ASSERT_EQ(CFW_CfgNwGetDetectMBS(&detect), ERR_SUCCESS);
        EXPECT_EQ(detect, 0);
        EXPECT_EQ(CFW_CfgNwGetDetectMBS(nullptr), ERR_CFW_INVALID_PARAMETER);

        CFW_IND_EVENT_INFO info{};
        info.sq = 4;
        info.roam = 1;
        info.bit_err = 99;
        ASSERT_EQ(CFW_CfgSetIndicatorEventInfo(&info, 0), ERR_SUCCESS);
        CFW_IND_EVENT_INFO bad = info;
        // Only bit_err is meant to cause the refusal. The level is changed to 1 as well, so a
        // record stored in part would show up as 1 instead of 4.
        bad.bit_err = 8;
        bad.sq = 1;
        EXPECT_EQ(CFW_CfgSetIndicatorEventInfo(&bad, 0), ERR_CFW_INVALID_COMMAND);
        CFW_IND_EVENT_INFO back{};
        ASSERT_EQ(CFW_CfgGetIndicatorEventInfo(&back, 0), ERR_SUCCESS);
        EXPECT_EQ(back.sq, 4u) << "a refused record changes nothing";
        EXPECT_EQ(back.bit_err, 99u);
        EXPECT_EQ(CFW_CfgGetIndicatorEventInfo(&back, 1), ERR_SUCCESS);
        EXPECT_EQ(back.sq, 0u) << "one record per SIM";

        // Only the values the mask enables are kept: here the level (bit 1) alone.
        g_CfwNv.gen_ind_event = 1u << 1;
        // The mask was changed directly in the record, and the framework is started again to take
        // it up. With only bit 1 set, the level of 2 is kept and the call value of 1 reads back as
        // 0.
        ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
        info = CFW_IND_EVENT_INFO{};
        info.sq = 2;
        info.call = 1;
        ASSERT_EQ(CFW_CfgSetIndicatorEventInfo(&info, 1), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgGetIndicatorEventInfo(&back, 1), ERR_SUCCESS);
        EXPECT_EQ(back.sq, 2u);
        EXPECT_EQ(back.call, 0u);
    });
}

}  // namespace

namespace {

TEST_F(NvTest, CallSettingsComeFromTheRecordAndABadColpIsRefused)
{
    InRun([] {
        Boot();
        ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
        UINT8 ccwa = 9, clir = 9, colp = 9;
        ASSERT_EQ(CFW_CfgGetCallWaiting(&ccwa, 1), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgGetClir(&clir, 1), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgGetColp(&colp, 1), ERR_SUCCESS);
        EXPECT_EQ(ccwa, 1);   // the defaults: waiting on, CLIR and COLP off
        EXPECT_EQ(clir, 0);
        EXPECT_EQ(colp, 0);
        EXPECT_EQ(CFW_CfgGetCallWaiting(&ccwa, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgGetClir(nullptr, 0), ERR_CFW_INVALID_PARAMETER);

        // Written straight into the RAM record, since the accessors offer only a getter for this
        // field. The 7 put in colp next is a marker: it must survive the refused read.
        g_CfwNv.cm_colp_sim[0] = 2;   // a record that holds a value the switch cannot take
        colp = 7;
        EXPECT_EQ(CFW_CfgGetColp(&colp, 0), ERR_CFW_INVALID_COMMAND);
        EXPECT_EQ(colp, 7);
        // A valid value in the same place is read normally, so the refusal came from the value and
        // not from the SIM index.
        g_CfwNv.cm_colp_sim[0] = 1;
        ASSERT_EQ(CFW_CfgGetColp(&colp, 0), ERR_SUCCESS);
        EXPECT_EQ(colp, 1);
    });
}

TEST_F(NvTest, SmsSettingsAndParameterSets)
{
    InRun([] {
        Boot();
        EXPECT_EQ(CFW_CfgSetSmsFormat(2, 0), ERR_CFW_INVALID_COMMAND);
        // Index 3 is the last one accepted here, unlike the per-SIM settings that end at 1. A bad
        // format and a bad index also give different errors.
        EXPECT_EQ(CFW_CfgSetSmsFormat(1, 3), ERR_SUCCESS);
        EXPECT_EQ(CFW_CfgSetSmsFormat(1, 4), ERR_CFW_INVALID_PARAMETER);
        UINT8 v = 0;
        ASSERT_EQ(CFW_CfgGetSmsStorage(&v, 1), ERR_SUCCESS);
        // The default record holds 2 for both SIMs.
        EXPECT_EQ(v, 2);
        EXPECT_EQ(CFW_CfgSetSmsOverflowInd(2, 0), ERR_CFW_INVALID_COMMAND);

        CFW_SMS_STORAGE_INFO sim1{};
        sim1.usedSlot = 3;
        sim1.totalSlot = 30;
        ASSERT_EQ(CFW_CfgSetSmsStorageInfo(&sim1, 2, 1), ERR_SUCCESS);
        CFW_SMS_STORAGE_INFO got{};
        ASSERT_EQ(CFW_CfgGetSmsStorageInfo(&got, 8, 1), ERR_SUCCESS);   // 8 reads the SIM's entry too
        EXPECT_EQ(got.totalSlot, 30);

        CFW_SMS_PARAMETER p{};
        p.pid = 0x41;
        p.nNumber[0] = 0x91;
        // The result is compared with NV_OK, the accessors' success code, whereas the matching
        // read answers with ERR_SUCCESS.
        ASSERT_EQ(CFW_CfgSetDefaultSmsParam(&p, 0), NV_OK);
        CFW_SMS_PARAMETER back{};
        ASSERT_EQ(CFW_CfgGetDefaultSmsParam(&back, 0), ERR_SUCCESS);
        EXPECT_EQ(back.pid, 0x41);
        EXPECT_EQ(back.nNumber[0], 0x91);
        // Index 5 is past the last parameter set of a SIM; the record's own accessor refuses it
        // too.
        EXPECT_EQ(CFW_CfgGetSmsParam(&back, 5, 0), ERR_CFW_INVALID_COMMAND);
    });
}

TEST_F(NvTest, TheSimServiceBlocksAndTheStoredImsi)
{
    InRun([] {
        Boot();
        // The call hands out a pointer to the service's own block, not a copy. The 3 written
        // through it is therefore gone after CFW_CfgInit, and the same pointer sees the zero.
        SIM_CHV_PARAM* chv = nullptr;
        ASSERT_EQ(CFW_CfgSimGetChvParam(&chv, 1), ERR_SUCCESS);
        chv->nPin1Remain = 3;
        ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
        EXPECT_EQ(chv->nPin1Remain, 0) << "zeroed at the framework's start";
        // An index past the two SIMs gets no block (it would lie beyond the arrays).
        SIM_MISC_PARAM* misc = nullptr;
        SIM_PBK_PARAM* pbk = nullptr;
        SIM_SAT_PARAM* sat = nullptr;
        EXPECT_EQ(CFW_CfgSimGetChvParam(&chv, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgSimGetMicParam(&misc, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgSimGetPbkParam(&pbk, 255), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CfgSimGetSatParam(&sat, 2), ERR_CFW_INVALID_PARAMETER);
        // The pointers started as null and must still be null, so a caller that ignores the error
        // has no block to write into.
        EXPECT_EQ(misc, nullptr);
        EXPECT_EQ(pbk, nullptr);

        UINT8 imsi[10] = {0x08, 0x29, 0x26, 0x10, 0, 0, 0, 0x10, 0x32, 1};
        ASSERT_EQ(CFW_CfgSetIMSI(imsi, 1), ERR_SUCCESS);
        UINT8 back[10] = {};
        ASSERT_EQ(CFW_CfgGetIMSI(back, 1), ERR_SUCCESS);
        // The value contains zero bytes, so all ten are compared by length instead of as C
        // strings.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 10), std::string(reinterpret_cast<char*>(imsi), 10));
        EXPECT_EQ(CFW_CfgGetIMSI(nullptr, 1), ERR_SUCCESS) << "a NULL pointer does nothing";
        EXPECT_EQ(CFW_CfgSetIMSI(nullptr, 0), ERR_SUCCESS);
        EXPECT_EQ(CFW_CfgGetIMSI(back, 2), ERR_CFW_INVALID_PARAMETER);
    });
}

}  // namespace
