// The memory card's LUN through the real card driver and the SD card model: the host model
// exports LUN 1 to a file, offered only while a charger is reported; fsck.fat finds it clean and mtools read
// the file put on the card; a file the host adds with mcopy and writes back with WRITE(10) is on
// the card's image with the same bytes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "card_supply.h"
#include "hal_ifc.h"
#include "mcd_m.h"
#include "sim/models/sd_card.h"
#include "tgt_mcd_cfg.h"
#include "uctls_m.h"
#include "usb_service_fixture.h"
#include "usb_storage_doubles.h"

namespace {
const TGT_MCD_CONFIG_T kSlot {{0, HAL_GPIO_TYPE_NONE}, FALSE, FALSE};
}  // namespace

// The board's slot, without a card-detect pin.
extern "C" const TGT_MCD_CONFIG_T* tgt_GetMcdConfig(void) { return &kSlot; }

namespace {

using usb_test::BotHost;
using usb_test::Bytes;
using usb_test::Shell;

constexpr unsigned kEp = 2;
constexpr std::uint64_t kCardBytes = 2ull << 20;

Bytes Load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class UmssCardTest : public usb_test::UsbServiceTest {
protected:
    UmssCardTest() : dir(::testing::TempDir() + "umss_card"), image(dir + "/card.img")
    {
        usb_test::ResetStorage(0, 0);
        card_test::UseCardSupplyOf(&chip.Model<sim::PmuModel>());
    }
    ~UmssCardTest() override
    {
        board.sdCard = nullptr;
        card_test::UseCardSupplyOf(nullptr);
    }
    // The card driver's state is the boot's (its semaphore is made once): one kernel, one test.
    void RunWithCard(const std::function<void()>& body)
    {
        RunInTask([&] {
            hal_IfcOpen();
            body();
            (void)mcd_Close(MCD_CARD_ID_0);
        });
    }
    void InsertCard()
    {
        std::string error;
        card = sim::SdCard::Open(image, sim::SdCardKind::SdV2, error);
        ASSERT_NE(card, nullptr) << error;
        board.sdCard = card.get();
    }

    std::string dir, image;
    std::unique_ptr<sim::SdCard> card;
};

TEST_F(UmssCardTest, TheCardsLunIsOfferedWithAChargerExportedCleanAndAFileTheHostAddsReachesTheCard)
{
    ASSERT_EQ(Shell("rm -rf " + dir + " && mkdir -p " + dir + " && truncate -s " + std::to_string(kCardBytes) + " " + image +
                    " && mkfs.fat " + image + " >/dev/null && echo 'on the card' > " + dir + "/card.txt && mcopy -i " +
                    image + " " + dir + "/card.txt ::/CARD.TXT"),
              0);
    InsertCard();
    const std::string exported = dir + "/lun1.img";
    RunWithCard([&] {
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UMSS));
        BotHost bot(*this, kEp, kEp);
        usb_test::Storage().chargerPlugged = false;
        EXPECT_FALSE(bot.ExportLun(1, exported)) << "no charger: the card stays the module's";
        usb_test::Storage().chargerPlugged = true;
        ASSERT_TRUE(bot.ExportLun(1, exported));
        EXPECT_EQ(Load(exported), Load(image));
        std::string out;
        EXPECT_EQ(Shell("fsck.fat -n " + exported, &out), 0) << out;
        EXPECT_EQ(Shell("mtype -i " + exported + " ::/CARD.TXT", &out), 0);
        EXPECT_EQ(out, "on the card\n");

        // A file the PC adds: the blocks mcopy changed go back with WRITE(10).
        const Bytes before = Load(exported);
        ASSERT_EQ(Shell("head -c 30000 /dev/urandom > " + dir + "/pc.bin && mcopy -i " + exported + " " + dir + "/pc.bin ::/PC.BIN"), 0);
        const Bytes after = Load(exported);
        ASSERT_EQ(after.size(), before.size());
        constexpr std::size_t kChunk = 16 * 512;
        for (std::size_t at = 0; at < after.size(); at += kChunk) {
            if (std::equal(after.begin() + at, after.begin() + at + kChunk, before.begin() + at)) { continue; }
            EXPECT_EQ(bot.Write10(1, static_cast<std::uint32_t>(at / 512), Bytes(after.begin() + at, after.begin() + at + kChunk)).status, 0)
                << at / 512;
        }
    });
    std::string out;
    EXPECT_EQ(Shell("fsck.fat -n " + image, &out), 0) << out;
    EXPECT_EQ(Shell("mcopy -n -i " + image + " ::/PC.BIN " + dir + "/back.bin && cmp " + dir + "/pc.bin " + dir + "/back.bin", &out), 0)
        << out;
}

}  // namespace
