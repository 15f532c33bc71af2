// Playing from the memory card: a card formatted by mkfs.fat holding an MP3, a WAV and an AMR
// file copied by mcopy, mounted at "/t" through the card driver and FAT. Each file plays as the
// same bytes play from the test's in-memory file system, the MP3 as mpg123 decodes it and the WAV
// as sox does. A card pulled in the middle of a play ends it with the player's read-error code,
// and the player is released: the next play runs to its end, from the card once it is back.
#include <cstdlib>
#include <string>
#include <vector>

#include "cos.h"
#include "csw_clock.h"
#include "drv_tflash.h"
#include "fatfs_vfs.h"
#include "hal_clk.h"
#include "hal_ifc.h"
#include "hal_voc.h"
#include "mdi_fixture.h"
#include "sim/chip.h"
#include "sim/models/pmu_model.h"
#include "sim/models/sd_card.h"
#include "tflash_device.h"
#include "tgt_mcd_cfg.h"
#include "vfs.h"

// The board's slot: no card-detect pin. The memory clock's control, which a transfer from PSRAM
// asks for: nothing to change here.
extern "C" const TGT_MCD_CONFIG_T* tgt_GetMcdConfig(void)
{
    static const TGT_MCD_CONFIG_T slot {{0, HAL_GPIO_TYPE_NONE}, FALSE, FALSE};
    return &slot;
}
extern "C" BOOL hal_SysRequestDdrHighFreq(BOOL) { return FALSE; }

namespace mdi_test {
namespace {

constexpr std::size_t kWavLeadSilence = 4096;   // the WAV player's cleared output buffer plays first

struct Media {
    const char* name;
    mci_type_enum type;
    const char* make;   // a shell command writing FILE in DIR
};
// Each longer than its player's first read, so that the card is read during the play.
const Media kMedia[] = {
    {"song.mp3", MCI_TYPE_DAF,
     "sox -D -n -r 44100 -c 2 -b 16 DIR/src.wav synth 4 sine 440 sine 1250 vol 0.5 && lame --quiet -b 192 DIR/src.wav FILE"},
    {"tune.wav", MCI_TYPE_WAV, "sox -D -n -r 44100 -c 2 -b 16 FILE synth 1.5 sine 330 sine 2000 vol 0.4"},
    {"talk.amr", MCI_TYPE_AMR, "sox -D -n -r 8000 -c 1 -t amr-nb -C 7 FILE synth 8 sine 300 sine 1200 vol 0.4"},
};

struct Played {
    UINT32 result;
    std::vector<MCI_ERR_T> finished;
    Sink sink;
    std::vector<std::uint32_t> votes;
    INT32 modeAfter;
};
std::vector<Played> g_played;
sim::SdCard* g_card = nullptr;

// In the application task: plays PATH to its end, the card pulled after `pullMs` when given.
void Play(const std::string& path, mci_type_enum type, int pullMs = 0)
{
    const int fd = vfs_open(path.c_str(), VFS_O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    const UINT32 result = MCI_AudioPlay(0, HANDLE(fd), type, OnFinished, 0);
    if (result == MCI_ERR_NO) {
        if (pullMs > 0) {
            COS_Sleep(pullMs);
            g_card->Remove();
        }
        EXPECT_TRUE(WaitFinished(30000)) << path;
    }
    (void)vfs_close(fd);
    g_played.push_back({result, TakeFinished(), TakeSink(), TakeVotes(), mmc_GetCurrMode()});
}

class CardPlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sox", "lame", "mpg123", "mkfs.fat", "mcopy"}) {
            if (!Have(tool)) { GTEST_SKIP() << tool << " missing"; }
        }
        dir_ = TempDir();
        g_files.clear();
        g_played.clear();
        image_ = dir_ + "/card.img";
        ASSERT_EQ(Shell("truncate -s 16M " + image_ + " && mkfs.fat -F 16 -n MEDIA " + image_ + " >/dev/null"), 0);
        for (const Media& m : kMedia) {
            const std::string path = dir_ + "/" + m.name;
            std::string make = m.make;
            for (std::size_t at; (at = make.find("FILE")) != std::string::npos;) { make.replace(at, 4, path); }
            for (std::size_t at; (at = make.find("DIR")) != std::string::npos;) { make.replace(at, 3, dir_); }
            ASSERT_EQ(Shell(make), 0) << make;
            ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + image_ + " " + path + " ::/" + m.name), 0);
            g_files[m.name] = ReadHostFile(path);
        }
        std::string error;
        card_ = sim::SdCard::Open(image_, sim::SdCardKind::Sdhc, error);
        ASSERT_NE(card_, nullptr) << error;
        g_card = card_.get();
        g_slotCard = card_.get();
    }
    void TearDown() override
    {
        g_slotCard = nullptr;
        g_card = nullptr;
        (void)std::system(("rm -rf " + dir_).c_str());
    }
    static int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }
    std::string dir_, image_;
    std::unique_ptr<sim::SdCard> card_;
};

// In the application task, as the module's start does for the card: nothing of an earlier start
// (an earlier case's) kept, the card's DMA, its supply on, FAT at "/t".
void MountCard()
{
    static const UINT16 kCardPath[] = {'/', 't', 0};
    (void)fat_mount(0, kCardPath, 0);   // the volume an earlier case left, which the start's FS_PowerOn drops
    DRV_TFlashStartAfresh();
    tflash_device_start_afresh();
    fatfs_vfs_start_afresh();
    hal_IfcOpen();
    sim::PmuModel& pmu = sim::Chip::Current().Model<sim::PmuModel>();
    pmu.Write(sim::PmuModel::kLdoActive1, std::uint16_t(pmu.Register(sim::PmuModel::kLdoActive1) & ~sim::PmuModel::kMmcOff));
    block_device_t* dev = tflash_device_create(nullptr);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(fatfs_vfs_mount("/t", dev), 0);
}

void ExpectEndedAndReleased(const Played& p, MCI_ERR_T end)
{
    EXPECT_EQ(p.result, UINT32(MCI_ERR_NO));
    EXPECT_EQ(p.finished, std::vector<MCI_ERR_T> {end});
    ASSERT_FALSE(p.votes.empty());
    EXPECT_EQ(p.votes.back(), UINT32(CSW_SYS_FREQ_32K));
    EXPECT_EQ(p.modeAfter, 0);
}

TEST_F(CardPlayTest, FilesOnTheCardPlayAsTheSameFilesFromMemory)
{
    const MediaRun run = RunMedia([] {
        clkInitVOC();
        hal_VocInit();
        MountCard();
        for (const Media& m : kMedia) {
            Play(std::string("/t/") + m.name, m.type);
            Play(std::string("/m/") + m.name, m.type);
        }
    }, 1, 60);
    EXPECT_TRUE(run.quiet) << run.message;
    ASSERT_EQ(g_played.size(), 2 * std::size(kMedia));
    for (std::size_t i = 0; i < std::size(kMedia); ++i) {
        SCOPED_TRACE(kMedia[i].name);
        const Played& card = g_played[2 * i];
        const Played& memory = g_played[2 * i + 1];
        ExpectEndedAndReleased(card, MCI_ERR_END_OF_FILE);
        ExpectEndedAndReleased(memory, MCI_ERR_END_OF_FILE);
        ASSERT_FALSE(card.sink.samples.empty());
        EXPECT_EQ(card.sink.samples, memory.sink.samples);
        EXPECT_EQ(card.sink.rate, memory.sink.rate);
        EXPECT_EQ(card.sink.channels, memory.sink.channels);
    }
    // The references themselves: mpg123 within 1 LSB, sox exactly after the lead silence.
    const std::vector<std::int16_t> mp3 = DecodedBy("mpg123 -q --no-gapless -s " + dir_ + "/song.mp3");
    const std::vector<std::int16_t>& mp3Sink = g_played[0].sink.samples;
    ASSERT_GE(mp3Sink.size(), mp3.size());
    for (std::size_t i = 0; i < mp3.size(); ++i) { ASSERT_LE(std::abs(mp3Sink[i] - mp3[i]), 1) << i; }
    EXPECT_EQ(g_played[0].sink.rate, 44100u);
    EXPECT_EQ(g_played[0].sink.channels, 2u);
    const std::vector<std::int16_t> wav = DecodedBy("sox " + dir_ + "/tune.wav -t raw -e signed -b 16 -");
    const std::vector<std::int16_t>& wavSink = g_played[2].sink.samples;
    ASSERT_GE(wavSink.size(), kWavLeadSilence + wav.size());
    EXPECT_TRUE(std::equal(wav.begin(), wav.end(), wavSink.begin() + kWavLeadSilence));
    EXPECT_EQ(g_played[4].sink.rate, 8000u);
}

// Pulled while the player still has the file to read, each player ends with its read-error code;
// then the same file from memory plays to its end, and, the card inserted again in the same
// power-on, from the card too.
struct PullCase {
    std::size_t media;
    MCI_ERR_T end;
};
class CardPulledMidPlay : public CardPlayTest, public testing::WithParamInterface<PullCase> {};

TEST_P(CardPulledMidPlay, EndsWithTheReadErrorAndReleasesThePlayer)
{
    static const Media* media;
    media = &kMedia[GetParam().media];
    const MediaRun run = RunMedia([] {
        clkInitVOC();
        hal_VocInit();
        MountCard();
        Play(std::string("/t/") + media->name, media->type, 300);
        Play(std::string("/m/") + media->name, media->type);
        g_card->Insert();
        Play(std::string("/t/") + media->name, media->type);
    }, 1, 60);
    EXPECT_TRUE(run.quiet) << run.message;
    ASSERT_EQ(g_played.size(), 3u);
    ExpectEndedAndReleased(g_played[0], GetParam().end);
    ExpectEndedAndReleased(g_played[1], MCI_ERR_END_OF_FILE);
    ExpectEndedAndReleased(g_played[2], MCI_ERR_END_OF_FILE);
    // The pull cut the play short; the same file from memory, then from the card again, plays whole.
    EXPECT_LT(g_played[0].sink.samples.size(), g_played[1].sink.samples.size());
    EXPECT_EQ(g_played[2].sink.samples, g_played[1].sink.samples);
}

INSTANTIATE_TEST_SUITE_P(Players, CardPulledMidPlay,
                         testing::Values(PullCase {0, MCI_ERR_INVALID_FORMAT}, PullCase {1, MCI_ERR_END_OF_FILE},
                                         PullCase {2, MCI_ERR_END_OF_FILE}),
                         [](const testing::TestParamInfo<PullCase>& i) {
                             return std::string(kMedia[i.param.media].type == MCI_TYPE_DAF   ? "Mp3"
                                                : kMedia[i.param.media].type == MCI_TYPE_WAV ? "Wav"
                                                                                             : "Amr");
                         });

}  // namespace
}  // namespace mdi_test
