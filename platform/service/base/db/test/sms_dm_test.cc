// The SMS store: its file across starts, the record ranges of the two SIMs, listings, refused
// calls that change nothing, and damaged records left alone.
#include <gtest/gtest.h>

#include "sms_dm_fixture.h"

namespace {

TEST_F(SmsDmTest, WithoutAFileTheStoreStartsEmptyAndTheNextStartKeepsWhatWasStored)
{
    InRun([] {
        Boot();
        // Byte 0 of an added record is never 0, so the mask 0xFF matches whatever is used.
        EXPECT_EQ(Listed(0xFF, CFW_SIM_0), std::vector<UINT16>{});
        EXPECT_EQ(Add(Sms(0x01, 1), CFW_SIM_1), 50);
        EXPECT_EQ(RunWriteBacks(), 1) << "the creation and the add in one write";
        const std::vector<std::uint8_t> file = FileBytes();
        ASSERT_EQ(file.size(), sizeof(SMS_DM_NV));
        EXPECT_EQ(file, Image());
        // The file is little-endian: 0x20171106 is stored as 06 11 17 20. The cast makes the sum
        // unsigned, like the version it is compared with.
        EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | static_cast<UINT32>(file[3]) << 24, SMS_DM_VERSION);
    });
    AfterPowerCycle([] {
        RestartRoot();
        ASSERT_EQ(SMS_DM_Init(), 0);
        EXPECT_EQ(RunWriteBacks(), 0) << "a good file is not rewritten";
        // SMS_DM_Init either fills the image from the file or empties it, so finding record 50
        // shows that the file was accepted, not that RAM was left over.
        EXPECT_EQ(Read(50), Sms(0x01, 1));
        EXPECT_EQ(Listed(0xFF, CFW_SIM_1), std::vector<UINT16>{50});
    });
}

TEST_F(SmsDmTest, AShortFileOrOneOfAnotherVersionIsReplacedByAnEmptyStore)
{
    struct Case { const char* what; std::size_t size; UINT32 version; };
    const Case kCases[] = {
        {"one byte short", sizeof(SMS_DM_NV) - 1, SMS_DM_VERSION},
        {"another version", sizeof(SMS_DM_NV), SMS_DM_VERSION + 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case starts on a blank flash, so the second cannot meet the file left by the first.
        EraseOnHost(kFsOffset, kFsSize);
        InRun([&c] {
            BringUpRoot();
            SMS_DM_NV image {};
            image.version = c.version;
            // One used record gives the store something to drop; an image without records would
            // look empty even if it had been wrongly kept.
            image.smsRec[0].recStatus = SMS_DM_REC_USED;
            image.smsRec[0].data[0] = 0x01;
            // The short case writes 18,603 bytes with the right version, so the length check alone
            // refuses it; the other case has the full length and fails on the version.
            ASSERT_EQ(vfs_sfile_write(SMS_DM_FILE_NAME, &image, c.size), static_cast<ssize_t>(c.size));
            ASSERT_EQ(SMS_DM_Init(), 0);
            EXPECT_TRUE(os_doubles::Traced("sms_dm_nv.bin unusable"));
            // By the time the file is refused, record 0 has already been read into the RAM image.
            // It disappears because the store clears the whole image, not just the version.
            EXPECT_EQ(Listed(0xFF, CFW_SIM_0), std::vector<UINT16>{}) << "records of another layout are dropped";
            EXPECT_EQ(RunWriteBacks(), 1);
            SMS_DM_NV empty {};
            empty.version = SMS_DM_VERSION;
            const auto* e = reinterpret_cast<const std::uint8_t*>(&empty);
            EXPECT_EQ(FileBytes(), std::vector<std::uint8_t>(e, e + sizeof empty));
        });
    }
}

TEST_F(SmsDmTest, EachSimFillsOnlyItsOwnRangeAndADeletedRecordIsTheNextTaken)
{
    InRun([] {
        Boot();
        // The counter is both the seed and the expected index: the lowest free record is taken, so
        // an empty range fills in order from 0 to 49.
        for (UINT16 i = 0; i < SMS_DM_RECORDS_PER_SIM; ++i) { ASSERT_EQ(Add(Sms(0x01, i), CFW_SIM_0), i); }
        UINT16 index = 0xAAAA;
        Data d = Sms(0x01, 99);
        const std::vector<std::uint8_t> before = Image();
        EXPECT_EQ(SMS_DM_Add(&index, d.data(), CFW_SIM_0), ERR_SMS_DM_SPACE_FULL);
        EXPECT_EQ(index, 0xAAAA) << "a full range leaves the index as it was";
        EXPECT_EQ(Image(), before);
        // SIM 0 being full does not matter to SIM 1, whose search starts at 50 × 1.
        EXPECT_EQ(Add(Sms(0x01, 100), CFW_SIM_1), 50);

        // Record 3 becomes the one free record in 0 to 49, so the next add has to land there.
        EXPECT_EQ(SMS_DM_Delete(3), 0);
        EXPECT_EQ(SMS_DM_Read(3, d.data()), ERR_SMS_DM_INDEX_NOT_USED);
        EXPECT_EQ(Add(Sms(0x02, 101), CFW_SIM_0), 3);
        EXPECT_EQ(Read(3), Sms(0x02, 101));
        Data fresh = Sms(0x04, 102);
        EXPECT_EQ(SMS_DM_OverWrite(3, fresh.data()), 0);
        EXPECT_EQ(Read(3), fresh);
        // The neighbour still holds its first content, so reusing and overwriting record 3 did not
        // run past its 184 bytes.
        EXPECT_EQ(Read(4), Sms(0x01, 4));
    });
}

TEST_F(SmsDmTest, AListingGivesTheSimsUsedRecordsSharingAStatusBitInAscendingOrder)
{
    InRun([] {
        Boot();
        // These land in records 0 to 4 in this order, which the expected lists below count on.
        const UINT8 statuses[] = {0x01, 0x02, 0x03, 0x04, 0x01};
        for (UINT8 s : statuses) { (void)Add(Sms(s, s), CFW_SIM_0); }
        (void)Add(Sms(0x01, 7), CFW_SIM_1);
        // Deleting leaves the data in place, so byte 0 of record 4 is still 0x01. Its recStatus
        // alone keeps it out of the listings.
        ASSERT_EQ(SMS_DM_Delete(4), 0);
        EXPECT_EQ(Listed(0x01, CFW_SIM_0), (std::vector<UINT16>{0, 2}));
        // 0x06 shares a bit with 0x02, 0x03 and 0x04 but not with 0x01: one common bit is enough,
        // the whole mask need not match.
        EXPECT_EQ(Listed(0x06, CFW_SIM_0), (std::vector<UINT16>{1, 2, 3}));
        EXPECT_EQ(Listed(0xFF, CFW_SIM_0), (std::vector<UINT16>{0, 1, 2, 3}));
        EXPECT_EQ(Listed(0x01, CFW_SIM_1), std::vector<UINT16>{50});
        EXPECT_EQ(Listed(0x00, CFW_SIM_0), std::vector<UINT16>{});
        EXPECT_EQ(Listed(0xFF, 2), std::vector<UINT16>{}) << "no third SIM";
        EXPECT_EQ(SMS_DM_GetIndexByStatus(nullptr, 0xFF, CFW_SIM_0), 0);
    });
}

TEST_F(SmsDmTest, RefusedCallsChangeNothingAndScheduleNoWrite)
{
    InRun([] {
        Boot();
        (void)Add(Sms(0x01, 1), CFW_SIM_0);
        (void)RunWriteBacks();
        Data d = Sms(0x01, 2);
        Data zero = Sms(0x00, 3);
        UINT16 index = 0xAAAA;
        struct Case { const char* what; INT32 got; INT32 want; };
        // Taken before the table below, because the calls run while that table is being built, not
        // in the loop that checks them.
        const std::vector<std::uint8_t> before = Image();
        // Record 0 is in use, so in the NULL cases the pointer is the one thing wrong. The
        // free-record cases use valid indexes and pointers, which gets them past the argument
        // checks to the record's own status.
        const Case kCases[] = {
            {"read index 100", SMS_DM_Read(100, d.data()), ERR_SMS_DM_INVALID_PARAMETER},
            {"read into NULL", SMS_DM_Read(0, nullptr), ERR_SMS_DM_INVALID_PARAMETER},
            {"read a free record", SMS_DM_Read(1, d.data()), ERR_SMS_DM_INDEX_NOT_USED},
            {"overwrite index 100", SMS_DM_OverWrite(100, d.data()), ERR_SMS_DM_INVALID_PARAMETER},
            {"overwrite from NULL", SMS_DM_OverWrite(0, nullptr), ERR_SMS_DM_INVALID_PARAMETER},
            {"overwrite a free record", SMS_DM_OverWrite(99, d.data()), ERR_SMS_DM_INDEX_NOT_USED},
            {"delete index 65535", SMS_DM_Delete(0xFFFF), ERR_SMS_DM_INVALID_PARAMETER},
            {"delete a free record", SMS_DM_Delete(49), ERR_SMS_DM_INDEX_NOT_USED},
            {"add with status 0", SMS_DM_Add(&index, zero.data(), CFW_SIM_0), ERR_SMS_DM_INVALID_PARAMETER},
            {"add without an index", SMS_DM_Add(nullptr, d.data(), CFW_SIM_0), ERR_SMS_DM_INVALID_PARAMETER},
            {"add from NULL", SMS_DM_Add(&index, nullptr, CFW_SIM_0), ERR_SMS_DM_INVALID_PARAMETER},
            {"add for SIM 2", SMS_DM_Add(&index, d.data(), 2), ERR_SMS_DM_INVALID_PARAMETER},
        };
        for (const Case& c : kCases) { EXPECT_EQ(c.got, c.want) << c.what; }
        EXPECT_EQ(index, 0xAAAA);
        EXPECT_EQ(Image(), before);
        // The earlier add was written out before the refused calls, so a write-back found here
        // could come from them alone.
        EXPECT_EQ(RunWriteBacks(), 0);
    });
}

TEST_F(SmsDmTest, BeforeItsStartTheStoreRefusesEveryCall)
{
    InRun([] {
        BringUpRoot();
        // The flag is a global that an earlier test in the same process may have left set.
        g_SMS_DM_InitFlag = 0;
        Data d = Sms(0x01, 1);
        UINT16 index = 0xAAAA;
        EXPECT_EQ(SMS_DM_Add(&index, d.data(), CFW_SIM_0), ERR_SMS_DM_NOT_INITIALISED);
        // Index 100 would be an invalid parameter in a running store, so this error shows which
        // check comes first.
        EXPECT_EQ(SMS_DM_Read(100, d.data()), ERR_SMS_DM_NOT_INITIALISED) << "checked before the index";
        EXPECT_EQ(SMS_DM_OverWrite(0, d.data()), ERR_SMS_DM_NOT_INITIALISED);
        EXPECT_EQ(SMS_DM_Delete(0), ERR_SMS_DM_NOT_INITIALISED);
        // A listing has no error code: an unstarted store looks like one without matches, and the
        // caller's array stays untouched.
        EXPECT_EQ(SMS_DM_GetIndexByStatus(&index, 0xFF, CFW_SIM_0), 0);
        EXPECT_EQ(index, 0xAAAA);
        EXPECT_EQ(RunWriteBacks(), 0);
    });
}

TEST_F(SmsDmTest, ADamagedRecordIsReportedAndNeitherServedNorReused)
{
    InRun([] {
        BringUpRoot();
        SMS_DM_NV image {};
        image.version = SMS_DM_VERSION;
        // 0x00FF is neither free (0x0000) nor used (0xFFFF). Byte 0 is set as in a good record, so
        // a looser test of the status would let it into the listing.
        image.smsRec[0].recStatus = 0x00FF;
        image.smsRec[0].data[0] = 0x01;
        image.smsRec[1].recStatus = SMS_DM_REC_USED;
        image.smsRec[1].data[0] = 0x01;
        ASSERT_EQ(vfs_sfile_write(SMS_DM_FILE_NAME, &image, sizeof image), static_cast<ssize_t>(sizeof image));
        ASSERT_EQ(SMS_DM_Init(), 0);
        EXPECT_TRUE(os_doubles::Traced("record 0 damaged (status 0x00ff)"));
        EXPECT_EQ(RunWriteBacks(), 0) << "the file is kept: the other records are good";
        Data d {};
        EXPECT_EQ(SMS_DM_Read(0, d.data()), ERR_SMS_DM_RECORD_DAMAGED);
        EXPECT_EQ(SMS_DM_OverWrite(0, d.data()), ERR_SMS_DM_RECORD_DAMAGED);
        EXPECT_EQ(SMS_DM_Delete(0), ERR_SMS_DM_RECORD_DAMAGED);
        EXPECT_EQ(Listed(0xFF, CFW_SIM_0), std::vector<UINT16>{1});
        // Record 0 is damaged and record 1 used, so the search for an exactly free record goes on
        // to 2.
        EXPECT_EQ(Add(Sms(0x01, 5), CFW_SIM_0), 2) << "a damaged record is not free";
        EXPECT_EQ(g_sms_dm_nv.smsRec[0].recStatus, 0x00FF);
    });
}

TEST_F(SmsDmTest, TenAddsBeforeTheWriteBackRunsMakeOneWriteHoldingAllTen)
{
    InRun([] {
        Boot();
        (void)RunWriteBacks();
        // Counted after the first write-back, since blocks allocated by then may rightly stay
        // allocated; what matters is that the count returns to this value.
        const int blocks = os_doubles::g.cosBlocks;
        // Even numbers go to SIM 0 as records 0 to 4, odd ones to SIM 1 as records 50 to 54.
        for (UINT16 i = 0; i < 10; ++i) { (void)Add(Sms(0x01, i), i % 2); }
        EXPECT_EQ(os_doubles::g.posted.size(), 1u);
        EXPECT_EQ(RunWriteBacks(), 1);
        // The image is copied when the callback runs, not when it is posted, so the single write
        // holds the later adds too.
        EXPECT_EQ(FileBytes(), Image());
        EXPECT_EQ(os_doubles::g.cosBlocks, blocks) << "the copy is freed";
    });
}

TEST_F(SmsDmTest, WithoutMemoryForTheCopyTheWriteBackIsSkippedAndTheNextChangeWritesAll)
{
    InRun([] {
        Boot();
        (void)RunWriteBacks();
        (void)Add(Sms(0x01, 1), CFW_SIM_0);
        // Set after the add, so the failure hits the write-back's copy.
        os_doubles::g.cosMallocsLeft = 0;
        // The callback counts as run even though it wrote nothing. Having run, it is no longer
        // pending, which lets the next change post it again.
        EXPECT_EQ(RunWriteBacks(), 1);
        EXPECT_TRUE(os_doubles::Traced("no memory for the write-back"));
        os_doubles::g.cosMallocsLeft = -1;
        (void)Add(Sms(0x01, 2), CFW_SIM_0);
        EXPECT_EQ(RunWriteBacks(), 1);
        EXPECT_EQ(FileBytes(), Image());
        // The skipped write lost nothing: record 0 stayed in RAM and went out together with record
        // 1.
        EXPECT_EQ(Listed(0xFF, CFW_SIM_0), (std::vector<UINT16>{0, 1}));
    });
}

}  // namespace
