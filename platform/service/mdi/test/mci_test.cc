// The MCI_ calls and the layer under them: what is refused without effect, the clock vote at each
// start and end, the video types, the module states' conflicts and the private pool.
#include <cstdio>
#include <vector>

#include "cos.h"
#include "csw_clock.h"
#include "hal_overlay.h"
#include "dm_mic_doubles.h"
#include "mdi_fixture.h"
#include "vfs.h"

// The pool's releases, in order (the OS layer's free wrapped at link time).
std::vector<void*> g_freed;
extern "C" BOOL __real_COS_Free(PVOID p);
extern "C" BOOL __wrap_COS_Free(PVOID p)
{
    g_freed.push_back(p);
    return __real_COS_Free(p);
}

namespace mdi_test {
namespace {

constexpr std::uint32_t k78M = CSW_SYS_FREQ_78M, k32K = CSW_SYS_FREQ_32K;

void Tone(const char* name, double seconds)
{
    // 16-bit mono at 8000 Hz: 16000 bytes a second.
    Bytes b {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
             0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const auto n = std::uint32_t(seconds * 16000);
    for (int i = 0; i < 4; ++i) { b[40 + i] = std::uint8_t(n >> (8 * i)); }
    for (std::uint32_t i = 0; i < n; ++i) { b.push_back(std::uint8_t(i % 2 == 1 ? 0x10 : i)); }
    g_files[name] = b;
}

struct Seen {
    std::vector<UINT32> results;
    std::vector<BOOL> music;   // the device manager's music flag after each call
    std::vector<INT32> progress;
};
Seen g_seen;

TEST(MciTest, RequestsWithoutAPlayerAreRefusedWithoutEffect)
{
    g_files.clear();
    Tone("a.wav", 0.2);
    g_seen = {};
    const MediaRun run = RunMedia([] {
        const int fd = Open("a.wav");
        MCI_PlayInf info {};
        auto& r = g_seen.results;
        r.push_back(MCI_AudioPause());
        r.push_back(MCI_AudioResume(HANDLE(fd)));
        r.push_back(MCI_AudioGetPlayInformation(&info));
        for (mci_type_enum type : {MCI_TYPE_AMR_WB, MCI_TYPE_PCM_8K, MCI_TYPE_MIDI}) {
            r.push_back(MCI_AudioPlay(0, HANDLE(fd), type, OnFinished, 0));
        }
        r.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_NONE, OnFinished, 0));
        // While a file plays, a NULL information pointer is refused too.
        r.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0));
        r.push_back(MCI_AudioGetPlayInformation(nullptr));
        r.push_back(MCI_AudioStop());
        r.push_back(MCI_AudioStop());   // nothing installed: harmless
        (void)vfs_close(fd);
    });
    const UINT32 no = MCI_ERR_ACTION_NOT_ALLOWED;
    EXPECT_EQ(g_seen.results, (std::vector<UINT32> {no, no, no, no, no, no, MCI_ERR_BAD_FORMAT, 0, no, 0, 0}));
    // Pause and resume without a player still end with the vote withdrawn; the refused types
    // vote nothing; the bad type's vote is withdrawn at once.
    EXPECT_EQ(run.votes, (std::vector<std::uint32_t> {k32K, k78M, k32K, k78M, k32K, k78M, k32K, k32K}));
    EXPECT_TRUE(run.finished.empty());
    EXPECT_EQ(lily_getLilyActiveState(), LILY_MODULE_START);
}

TEST(MciTest, AVideoTypePlaysNothingAndKeepsItsVoteUntilStop)
{
    g_files.clear();
    Tone("a.wav", 0.1);
    g_seen = {};
    const MediaRun run = RunMedia([] {
        const int fd = Open("a.wav");
        g_seen.results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_JPG, OnFinished, 0));
        COS_Sleep(200);
        MCI_PlayInf info {-1, 0};
        g_seen.results.push_back(MCI_AudioGetPlayInformation(&info));
        g_seen.progress.push_back(info.PlayProgress);
        g_seen.results.push_back(MCI_AudioStop());
        (void)vfs_close(fd);
    });
    EXPECT_EQ(g_seen.results, (std::vector<UINT32> {0, 0, 0}));
    EXPECT_EQ(g_seen.progress, std::vector<INT32> {0});
    EXPECT_EQ(run.votes, (std::vector<std::uint32_t> {k78M, k32K}));
    EXPECT_TRUE(run.sink.empty());
}

// Every end of a play withdraws the vote: its finish, a stop, a pause; a resume votes again.
// The clock vote and the device manager's music flag follow every start and end.
TEST(MciTest, ClockVotesAreWithdrawnAtEveryEnd)
{
    g_files.clear();
    Tone("long.wav", 2.0);
    Tone("short.wav", 0.1);
    g_seen = {};
    const MediaRun run = RunMedia([] {
        const int s = Open("short.wav");
        g_seen.results.push_back(MCI_AudioPlay(0, HANDLE(s), MCI_TYPE_WAV, OnFinished, 0));
        g_seen.music.push_back(g_musicPlaying);
        EXPECT_TRUE(WaitFinished());
        g_seen.music.push_back(g_musicPlaying);
        (void)vfs_close(s);
        const int l = Open("long.wav");
        g_seen.results.push_back(MCI_AudioPlay(0, HANDLE(l), MCI_TYPE_WAV, OnFinished, 0));
        g_seen.music.push_back(g_musicPlaying);
        COS_Sleep(500);
        MCI_PlayInf info {};
        g_seen.results.push_back(MCI_AudioPause());
        g_seen.music.push_back(g_musicPlaying);
        g_seen.results.push_back(MCI_AudioGetPlayInformation(&info));
        g_seen.progress.push_back(info.PlayProgress);
        COS_Sleep(300);
        g_seen.results.push_back(MCI_AudioResume(HANDLE(l)));
        g_seen.music.push_back(g_musicPlaying);
        COS_Sleep(200);
        g_seen.results.push_back(MCI_AudioStop());
        g_seen.music.push_back(g_musicPlaying);
        (void)vfs_close(l);
    });
    EXPECT_EQ(g_seen.results, (std::vector<UINT32> {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run.finished, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
    // Playing, ended; playing, paused, resumed, stopped.
    EXPECT_EQ(g_seen.music, (std::vector<BOOL> {TRUE, FALSE, TRUE, FALSE, TRUE, FALSE}));
    EXPECT_EQ(run.votes, (std::vector<std::uint32_t> {k78M, k32K, k78M, k32K, k78M, k32K}));
    // Half a second in: one or two halves of 4096 bytes (0.256 s each) of a 32044-byte file.
    ASSERT_EQ(g_seen.progress.size(), 1u);
    EXPECT_GE(g_seen.progress[0], (44 + 4096) * 10000 / 32044);
    EXPECT_LE(g_seen.progress[0], (44 + 8192) * 10000 / 32044);
    EXPECT_EQ(lily_getLilyActiveState(), LILY_MODULE_START);
    EXPECT_EQ(mmc_MemOutstanding(), 0);
}

// The speech path's overlay shares the media overlay's location: while it is loaded (a call, a
// speech recording) a play is refused as busy and leaves nothing behind.
TEST(MciTest, APlayWhileTheSpeechPathHoldsTheOverlayIsBusy)
{
    g_files.clear();
    Tone("a.wav", 0.1);
    g_seen = {};
    const MediaRun run = RunMedia([] {
        const int fd = Open("a.wav");
        EXPECT_EQ(hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_NO);
        g_seen.results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0));
        EXPECT_EQ(mmc_MemOutstanding(), 0);
        EXPECT_EQ(mmc_GetCurrMode(), MMC_MODE_IDLE);
        EXPECT_EQ(hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_NO);
        (void)vfs_lseek(fd, 0, SEEK_SET);
        g_seen.results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0));
        EXPECT_TRUE(WaitFinished());
        (void)vfs_close(fd);
    });
    EXPECT_EQ(g_seen.results, (std::vector<UINT32> {MCI_ERR_BUSY, MCI_ERR_NO}));
    EXPECT_EQ(run.finished, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
    EXPECT_EQ(run.votes, (std::vector<std::uint32_t> {k78M, k32K, k78M, k32K}));
}

TEST(MciTest, ExitingTheModeFreesThePoolNewestFirst)
{
    static std::vector<void*> blocks;
    static std::vector<void*> freed;
    blocks.clear();
    const MediaRun run = RunMedia([] {
        mmc_EntryMode(MMC_MODE_PLAY, MCI_TYPE_WAV);
        for (int size : {16, 4000, 100}) { blocks.push_back(mmc_MemMalloc(size)); }
        EXPECT_EQ(mmc_MemMalloc(0), nullptr);                // nothing counted for a failure
        EXPECT_EQ(mmc_MemMalloc(50 * 1024 * 1024), nullptr);
        EXPECT_EQ(mmc_MemOutstanding(), 3);
        g_freed.clear();
        mmc_ExitMode();
        freed = g_freed;
        EXPECT_EQ(mmc_GetCurrMode(), MMC_MODE_IDLE);
        EXPECT_EQ(mmc_GetAudioSelector(), nullptr);
        EXPECT_EQ(mmc_MemOutstanding(), 0);
    });
    EXPECT_EQ(freed, (std::vector<void*> {blocks[2], blocks[1], blocks[0]}));
}

TEST(MciTest, TaskSlotsAndTheEqualiser)
{
    EXPECT_EQ(SetMCITaskHandle(COSMBOXID(8), 1), FALSE);
    EXPECT_EQ(GetMCITaskHandle(COSMBOXID(8)), 0u);
    EXPECT_EQ(SetMCITaskHandle(MBOX_ID_IMAGE, 7), TRUE);
    EXPECT_EQ(GetMCITaskHandle(MBOX_ID_IMAGE), 7u);
    EXPECT_EQ(MCI_AudioSetEQ(BASS), 1u);
}

void SetActive(UINT16 active)
{
    lily_exitModule(0xFFFF);
    (void)lily_changeToState(1);
    for (UINT16 bit = 2; bit != 0; bit = UINT16(bit << 1)) {
        if ((active & bit) != 0) { ASSERT_EQ(lily_changeToState(bit), STA_RES_OK); }
    }
    if ((active & 1) == 0) { lily_exitModule(1); }
}

// The module states' conflict rules, from the bitmask at start (1) and with other bits set.
TEST(LilyStateTest, ConflictRulesFollowTheActiveModules)
{
    struct Case {
        UINT16 active, module;
        bool conflict;
    };
    const Case cases[] = {
        {1, 2, false},   {1 | 4, 2, true},   {0, 4, true},     {1, 4, false},    {32, 8, false},
        {0, 16, true},   {1, 1024, false},   {0, 32, true},    {4, 32, false},   {8, 32, false},
        {0, 2048, true}, {1, 4096, false},   {0, 128, false},  {0, 3, false},
    };
    for (const Case& c : cases) {
        SetActive(c.active);
        ASSERT_EQ(lily_getLilyActiveState(), c.active);
        EXPECT_EQ(checkModuleConflict(c.module) != FALSE, c.conflict) << c.active << " " << c.module;
        EXPECT_EQ(lily_changeToState(c.module), c.conflict ? STA_RES_FAIL : STA_RES_OK);
    }
    lily_exitModule(0xFFFF);
    (void)lily_changeToState(1);
    (void)lily_changeToState(256);
    EXPECT_EQ(lily_getModuleState(256), 0) << "only the low 8 bits are read";
    EXPECT_EQ(lily_getModuleState(1), 1);
    lily_exitModule(256);
}

}  // namespace
}  // namespace mdi_test
