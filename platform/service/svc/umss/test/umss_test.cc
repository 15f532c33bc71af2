// Mass storage through the driver, the controller model and the host model acting as a PC's
// Bulk-Only class driver: the transport's edge cases, the mended reset recovery and range
// checks, commands of every kind from a seeded generator, and a FAT image read and written by
// the host that fsck.fat and mtools check.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "uctls_m.h"
#include "umss_m.h"
#include "usb_service_fixture.h"
#include "usb_storage_doubles.h"

namespace {

using usb_test::BotHost;
using usb_test::BotResult;
using usb_test::Bytes;
using usb_test::Shell;

// The same number serves both directions: the fixture sends on bulk-out endpoint 2 and receives on
// bulk-in endpoint 2.
constexpr unsigned kEp = 2;
constexpr std::uint32_t kFlashBlocks = 2048;   // 1 MB
constexpr std::uint32_t kCardBlocks = 4096;

class UmssTest : public usb_test::UsbServiceTest {
protected:
    // Each test builds a new fixture, so the storage doubles are reset to these sizes before every
    // test and nothing a test plants in them carries over.
    UmssTest() : storage(usb_test::ResetStorage(kFlashBlocks, kCardBlocks)) {}

    // Runs `body` with the device enumerated in mass-storage mode.
    void WithStorage(const std::function<void(BotHost&)>& body)
    {
        // A failed ASSERT inside a lambda leaves only that lambda. If enumeration fails, `body` is
        // not run, but the statements after WithStorage in the test still are.
        RunInTask([&] {
            ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UMSS));
            BotHost bot(*this, kEp, kEp);
            body(bot);
        });
    }

    // Builds a SCSI command block exactly as long as the list given, keeping the low byte of each
    // value. Multi-byte fields must be written out by the caller, most significant byte first.
    static Bytes Cdb(std::initializer_list<int> bytes)
    {
        Bytes b;
        for (int v : bytes) { b.push_back(static_cast<std::uint8_t>(v)); }
        return b;
    }

    // Asks for 18 bytes both in the command block and in the wrapper. Reading the sense clears it,
    // so call this once, straight after the command that failed and on the same LUN.
    BotResult RequestSense(BotHost& bot, std::uint8_t lun = 0)
    {
        return bot.Command(lun, Cdb({0x03, 0, 0, 0, 18, 0}), 18, true);
    }

    // Gives the sense as key/code/qualifier in hex, taken from the low half of byte 2 and from
    // bytes 12 and 13. Values 0x05, 0x21 and 0x00 become "5/21/0". A reply under 14 bytes lacks
    // the qualifier and gives "none", which matches no expected text.
    static std::string Sense(const BotResult& r)
    {
        if (r.data.data.size() < 14) { return "none"; }
        char text[16];
        std::snprintf(text, sizeof text, "%x/%02x/%x", r.data.data[2] & 0xF, r.data.data[12], r.data.data[13]);
        return text;
    }

    usb_test::StorageDoubles& storage;
};

TEST_F(UmssTest, GetMaxLunAndInquiryShorterThanAskedWithItsStallAndResidue)
{
    WithStorage([&](BotHost& bot) {
        EXPECT_EQ(bot.GetMaxLun(), 1) << "flash and memory card";
        // The command block allows 5 bytes while the wrapper announces 36, so the device ends the
        // data stage early and reports 36 - 5 = 31 bytes as residue.
        const BotResult r = bot.Command(0, Cdb({0x12, 0, 0, 0, 5, 0}), 36, true);
        EXPECT_EQ(r.data.data.size(), 5u);
        // The last byte is the inquiry's additional length, 36 - 5 = 31. It describes the full
        // reply, so it stays 31 although only 5 bytes are sent; that it equals the residue is a
        // coincidence.
        EXPECT_EQ(r.data.data, Bytes({0, 0x80, 0, 1, 31}));
        EXPECT_TRUE(r.statusStalled) << "the short data stage ends in a halt the host clears";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.residue, 31u);
        const BotResult whole = bot.Command(0, Cdb({0x12, 0, 0, 0, 36, 0}), 36, true);
        // Bytes 8 to 35 are fixed-width, space-padded fields: 8 characters of vendor, 16 of
        // product and 4 of revision. The spaces in the expected text therefore count.
        EXPECT_EQ(std::string(whole.data.data.begin() + 8, whole.data.data.end()), "TarviselUMSS            1.00");
    });
    // tshark's usbms and scsi dissectors read what went over the wire.
    EXPECT_NE(Tshark("scsi.inquiry.product_id", "scsi.inquiry.product_id").find("UMSS"), std::string::npos);
    // The filter keeps just status wrappers with a residue of 31, which is what the short inquiry
    // above leaves.
    EXPECT_NE(Tshark("usbms.dCSWDataResidue", "usbms.dCSWDataResidue == 31").find("31"), std::string::npos);
}

TEST_F(UmssTest, CapacitiesAndTheLastBlockAndOnePast)
{
    WithStorage([&](BotHost& bot) {
        const BotResult cap = bot.Command(0, Cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 8, true);
        // READ CAPACITY gives the address of the last block, not the count: 2048 - 1 = 0x7FF,
        // followed by the block size 0x200 = 512, both big-endian.
        EXPECT_EQ(cap.data.data, Bytes({0, 0, 0x07, 0xFF, 0, 0, 0x02, 0}));
        const BotResult fmt = bot.Command(0, Cdb({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}), 12, true);
        // READ FORMAT CAPACITIES gives the count itself, 0x800 = 2048, after a 4-byte header whose
        // last byte is the 8 bytes that follow. The block size takes the final three bytes.
        EXPECT_EQ(fmt.data.data, Bytes({0, 0, 0, 8, 0, 0, 0x08, 0, 0, 0, 0x02, 0}));

        storage.flash.bytes[(kFlashBlocks - 1) * 512 + 7] = 0x5A;
        const BotResult last = bot.Read10(0, kFlashBlocks - 1, 1);
        ASSERT_EQ(last.data.data.size(), 512u);
        EXPECT_EQ(last.data.data[7], 0x5A);
        EXPECT_EQ(last.status, 0) << "the CSW, not a zero-length packet, follows a whole data stage";
        EXPECT_EQ(last.residue, 0u);

        // Valid addresses are 0 to 2047, so 2048 is the first one refused. The sense 5/21 means an
        // illegal request with the block address out of range.
        const BotResult past = bot.Read10(0, kFlashBlocks, 1);
        EXPECT_TRUE(past.dataStalled);
        EXPECT_EQ(past.status, 1);
        EXPECT_EQ(past.residue, 0u);
        EXPECT_EQ(Sense(RequestSense(bot)), "5/21/0");
        EXPECT_EQ(Sense(RequestSense(bot)), "0/00/0") << "the sense is cleared once read";
    });
}

// The range check holds for addresses near the top of 32 bits: 0xFFFFFFFF + 2 - 1 wraps to 0.
TEST_F(UmssTest, ARangeThatWrapsAroundIsRefusedAndACountOfZeroMovesNothing)
{
    WithStorage([&](BotHost& bot) {
        // Zeroed after enumeration, so the count covers just the commands of this test. It is not
        // zeroed again, hence the last check also covers the refused commands.
        storage.flashHookCalls = 0;
        // The same range goes out as READ(10), 0x28, and as WRITE(10), 0x2A, because both
        // directions have to refuse it before storage is touched.
        for (const Bytes& cdb : {Cdb({0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}), Cdb({0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0})}) {
            const bool read = cdb[0] == 0x28;
            const BotResult r = bot.Command(0, cdb, 1024, read, Bytes(1024, 0xEE));
            EXPECT_EQ(r.status, 1) << int(cdb[0]);
            EXPECT_EQ(Sense(RequestSense(bot)), "5/21/0");
        }
        EXPECT_EQ(storage.flashHookCalls, 0u) << "no block hook reached";
        const BotResult none = bot.Command(0, Cdb({0x28, 0, 0, 0, 0, 5, 0, 0, 0, 0}), 0, true);
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(storage.flashHookCalls, 0u);
    });
}

TEST_F(UmssTest, FortyBlocksGoOutInBufferSizedChunksAndComeBackWritten)
{
    WithStorage([&](BotHost& bot) {
        Bytes data(40 * 512);
        // `i * 7` alone repeats every 256 bytes and would make all blocks alike. Adding the block
        // number shifts each of the 40 blocks by a different amount, so a swapped or repeated
        // chunk shows up.
        for (std::size_t i = 0; i < data.size(); ++i) { data[i] = static_cast<std::uint8_t>(i * 7 + i / 512); }
        const BotResult w = bot.Write10(0, 100, data);
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.residue, 0u);
        // Looks straight into the flash double, since a write and a read that were wrong in the
        // same way would cancel out in the comparison below.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), storage.flash.bytes.begin() + 100 * 512));
        const BotResult r = bot.Read10(0, 100, 40);
        EXPECT_EQ(r.data.data, data);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.residue, 0u);
    });
}

// Mended: a CBW without the signature or not 31 bytes long gets no answer; the endpoints stall,
// and the host's reset recovery brings the device back.
TEST_F(UmssTest, AnInvalidCbwGetsNoAnswerAndTheResetRecoveryBringsTheDeviceBack)
{
    WithStorage([&](BotHost& bot) {
        // Both wrappers carry a valid TEST UNIT READY and are spoiled in one respect each: the
        // first in its signature, the second by a 32nd byte.
        Bytes wrongSignature = BotHost::Cbw(1, 0, true, 0, Cdb({0x00, 0, 0, 0, 0, 0}));
        wrongSignature[0] = 'X';
        Bytes tooLong = BotHost::Cbw(2, 0, true, 0, Cdb({0x00, 0, 0, 0, 0, 0}));
        tooLong.push_back(0);
        for (const Bytes& cbw : {wrongSignature, tooLong}) {
            // The bulk-out transfer itself succeeds; the refusal becomes visible when the host
            // asks for the status and meets a stall. Recovery inside the loop lets the second
            // wrapper start from a working device.
            EXPECT_EQ(BulkOut(kEp, cbw).status, 0);
            EXPECT_EQ(BulkIn(kEp, 13).status, sim::UsbTransferResult::kStalled) << "no CSW";
            EXPECT_TRUE(bot.ResetRecovery());
            const BotResult ready = bot.Command(0, Cdb({0x00, 0, 0, 0, 0, 0}), 0, true);
            EXPECT_EQ(ready.status, 0) << "the device answers again";
        }
    });
}

TEST_F(UmssTest, TheCardIsOfferedOnlyWhileAChargerIsPluggedAndItsErrorsReachTheSense)
{
    WithStorage([&](BotHost& bot) {
        storage.card.bytes[3 * 512] = 0xC4;
        const BotResult r = bot.Read10(1, 3, 1);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.data.data.size(), 512u);
        EXPECT_EQ(r.data.data[0], 0xC4);

        // The injected error stays in force for later card accesses until it is set back to
        // MCD_ERR_NO, which must happen before the charger case so that the sense there comes from
        // the charger alone.
        storage.cardError = MCD_ERR_DMA_BUSY;
        EXPECT_EQ(bot.Read10(1, 3, 1).status, 1);
        EXPECT_EQ(Sense(RequestSense(bot, 1)), "2/04/0") << "busy: not ready";
        storage.cardError = MCD_ERR_CARD_TIMEOUT;
        EXPECT_EQ(bot.Read10(1, 3, 1).status, 1);
        EXPECT_EQ(Sense(RequestSense(bot, 1)), "3/11/0");
        EXPECT_EQ(storage.cardStatus, MCD_STATUS_NOTOPEN_PRESENT) << "closed, to be opened at the next check";
        storage.cardError = MCD_ERR_NO;

        // Only the charger changes here: the card double is still in place, yet LUN 1 reports its
        // medium as missing.
        storage.chargerPlugged = false;
        EXPECT_EQ(bot.Command(1, Cdb({0x00, 0, 0, 0, 0, 0}), 0, true).status, 1);
        EXPECT_EQ(Sense(RequestSense(bot, 1)), "2/3a/0") << "medium not present";
        EXPECT_EQ(bot.Command(5, Cdb({0x00, 0, 0, 0, 0, 0}), 0, true).status, 1) << "a LUN the board does not have";
    });
}

// Commands of every opcode, length, LUN and direction, and cut or oversized wrappers: each is
// answered or recovered from, and the device still serves a plain read afterwards.
TEST_F(UmssTest, CommandsOfEveryKindNeverStopTheDevice)
{
    WithStorage([&](BotHost& bot) {
        // A fixed seed gives the same commands on every run, so a failure can be repeated. Adding
        // or removing a draw changes all commands after it.
        std::mt19937 random(60);
        for (int i = 0; i < 150; ++i) {
            Bytes cdb(1 + random() % 16);
            for (auto& b : cdb) { b = static_cast<std::uint8_t>(random()); }
            // Every third command gets one of eight opcodes chosen by hand, as purely random bytes
            // would seldom hit them; the remaining bytes stay random.
            if (i % 3 == 0) { cdb[0] = static_cast<std::uint8_t>(std::array {0x00, 0x03, 0x12, 0x1A, 0x23, 0x25, 0x28, 0x2A}[random() % 8]); }
            const std::uint32_t length = random() % 3 == 0 ? 0 : random() % 9000;
            const bool toHost = random() % 2 == 0;
            Bytes cbw = BotHost::Cbw(0x7000 + i, length, toHost, static_cast<std::uint8_t>(random() % 9), cdb);
            // Six of the 150 wrappers are cut or zero-padded to between 0 and 63 bytes.
            if (i % 25 == 0) { cbw.resize(random() % 64); }
            constexpr std::uint32_t kPatience = 1638;   // 0.1 s, then the host gives up and recovers
            EXPECT_NE(BulkOut(kEp, cbw, kPatience).status, sim::UsbTransferResult::kGone);
            if (length != 0) {
                (void)(toHost ? BulkIn(kEp, length, kPatience) : BulkOut(kEp, Bytes(length, 0x33), kPatience));
            }
            // Data-stage results are ignored because a stall or timeout is legitimate there.
            // Anything but a complete 13-byte status means host and device may be out of step, so
            // recovery runs before the next command.
            const sim::UsbTransferResult csw = BulkIn(kEp, 13, kPatience);
            if (csw.status != 0 || csw.data.size() != 13) { EXPECT_TRUE(bot.ResetRecovery()); }
        }
        EXPECT_TRUE(bot.ResetRecovery());
        EXPECT_EQ(bot.Read10(0, 0, 2).status, 0);
    });
}

// The host reads the flash LUN into an image, fsck.fat finds it clean and mtools list the file
// the storage wrote; a file the host adds with mcopy goes back with WRITE(10).
TEST_F(UmssTest, AFatVolumeReadAndWrittenByTheHostStaysCleanForFsckAndMtools)
{
    const std::string dir = ::testing::TempDir() + "umss_fat";
    const std::string image = dir + "/flash.img";
    // mkfs.fat counts in KiB: 1024 KiB are the 2048 blocks of 512 bytes that kFlashBlocks stands
    // for.
    ASSERT_EQ(Shell("rm -rf " + dir + " && mkdir -p " + dir + " && mkfs.fat -C " + image + " 1024 >/dev/null && "
                    "echo 'written by the module' > " + dir + "/note.txt && mcopy -i " + image + " " + dir + "/note.txt ::/NOTE.TXT"), 0);
    ASSERT_TRUE(storage.flash.Load(image));
    ASSERT_EQ(storage.flash.Blocks(), kFlashBlocks);
    usb_test::Disk seen;
    WithStorage([&](BotHost& bot) {
        // Overwrites the image with what the host read over USB, so the tools below judge the
        // transferred copy.
        ASSERT_TRUE(bot.ExportLun(0, image));
        ASSERT_TRUE(seen.Load(image));
        EXPECT_EQ(seen.bytes, storage.flash.bytes);
        std::string out;
        EXPECT_EQ(Shell("fsck.fat -n " + image, &out), 0) << out;
        EXPECT_EQ(Shell("mtype -i " + image + " ::/NOTE.TXT", &out), 0);
        EXPECT_EQ(out, "written by the module\n");

        ASSERT_EQ(Shell("head -c 20000 /dev/urandom > " + dir + "/pc.bin && mcopy -i " + image + " " + dir + "/pc.bin ::/PC.BIN"), 0);
        usb_test::Disk changed;
        ASSERT_TRUE(changed.Load(image));
        // Writes back just the 16-block chunks that differ from the first export. 2048 is a
        // multiple of 16, so the last chunk ends exactly at the end of the image.
        for (std::uint32_t lba = 0; lba < kFlashBlocks; lba += 16) {
            const auto at = changed.bytes.begin() + lba * 512;
            if (std::equal(at, at + 16 * 512, seen.bytes.begin() + lba * 512)) { continue; }
            EXPECT_EQ(bot.Write10(0, lba, Bytes(at, at + 16 * 512)).status, 0) << lba;
        }
        EXPECT_EQ(storage.flash.bytes, changed.bytes);
    });
    // Replaces the host's copy with the flash contents, so the final checks judge what the device
    // stored.
    ASSERT_TRUE(storage.flash.Save(image));
    std::string out;
    EXPECT_EQ(Shell("fsck.fat -n " + image, &out), 0) << out;
    EXPECT_EQ(Shell("mcopy -n -i " + image + " ::/PC.BIN " + dir + "/back.bin && cmp " + dir + "/pc.bin " + dir + "/back.bin", &out), 0) << out;
}

}  // namespace
