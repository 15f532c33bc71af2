// The audio family on a flash volume, against a double of the multimedia layer that keeps what
// it was asked and lets the test play the media task's part (the end of playing, the pieces of a
// recording). The device manager's gain and volume requests, which wait for its task, and the
// call state are stood in for at link time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_audio.h"
#include "api_fs.h"
#include "mci.h"
#include "sdk_fixture.h"
#include "sdk_platform.h"
#include "sdk_ram_volume.h"
#include "sdk_slots.h"
#include "sffs.h"

namespace {

// What the multimedia layer was asked, and what it answers.
struct MciDouble {
    int plays = 0;
    HANDLE playFile = 0;
    mci_type_enum playType = MCI_TYPE_NONE;
    MCI_AUDIO_PLAY_CALLBACK_T playEnd = nullptr;
    UINT32 playResult = MCI_ERR_NO;
    int stops = 0;
    int recordStarts = 0;
    HANDLE recordFile = 0;
    mci_type_enum recordFormat = MCI_TYPE_NONE;
    UINT8 recordQuality = 0;
    MCI_AUDIO_FILE_RECORD_CALLBACK_T recordEnd = nullptr;
    MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T recordPieces = nullptr;
    int recordStops = 0;
    std::vector<int> presets;
};
MciDouble g_mci;

// The device manager's requests and the call state.
std::vector<int> g_micGains;
std::vector<int> g_volumes;
UINT32 g_callStatus;

// What the application's callbacks received.
std::vector<int> g_playResults;
std::vector<int> g_recordResults;

}  // namespace

extern "C" {

UINT32 __wrap_MCI_AudioPlay(INT32, HANDLE fileHandle, mci_type_enum type, MCI_AUDIO_PLAY_CALLBACK_T callback, INT32)
{
    ++g_mci.plays;
    g_mci.playFile = fileHandle;
    g_mci.playType = type;
    g_mci.playEnd = callback;
    return g_mci.playResult;
}
UINT32 __wrap_MCI_AudioPause(void) { return MCI_ERR_NO; }
UINT32 __wrap_MCI_AudioResume(HANDLE) { return MCI_ERR_NO; }
UINT32 __wrap_MCI_AudioStop(void)
{
    ++g_mci.stops;
    return MCI_ERR_NO;
}
UINT32 __wrap_MCI_AudioGetPlayInformation(MCI_PlayInf*) { return MCI_ERR_NO; }
// The multimedia layer takes every preset and answers 1, whatever it is.
UINT32 __wrap_MCI_AudioSetEQ(AUDIO_EQ eq)
{
    g_mci.presets.push_back(eq);
    return 1;
}
UINT32 __wrap_MCI_AudioRecordStart(HANDLE fhd, mci_type_enum format, UINT8 quality, MCI_AUDIO_FILE_RECORD_CALLBACK_T callback,
                            MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T usercallback)
{
    ++g_mci.recordStarts;
    g_mci.recordFile = fhd;
    g_mci.recordFormat = format;
    g_mci.recordQuality = quality;
    g_mci.recordEnd = callback;
    g_mci.recordPieces = usercallback;
    return MCI_ERR_NO;
}
UINT32 __wrap_MCI_AudioRecordStop(void)
{
    ++g_mci.recordStops;
    return MCI_ERR_NO;
}

BOOL __wrap_DM_SetMicGain(UINT8 gain)
{
    g_micGains.push_back(gain);
    return TRUE;
}
BOOL __wrap_DM_SetAudioVolume(UINT8 volume)
{
    g_volumes.push_back(volume);
    return TRUE;
}
UINT32 __wrap_CFW_CcGetCallStatus(CFW_SIM_ID) { return g_callStatus; }

}  // extern "C"

namespace {

void OnPlayEnd(AUDIO_Error_t result) { g_playResults.push_back(result); }
void OnRecordEnd(AUDIO_Error_t result) { g_recordResults.push_back(result); }

// The flash volume mounted at "/" with one file to play.
void MountWithASong()
{
    ASSERT_EQ(sffsVfsMkfs(sdk_test::RamVolume()), 0);
    ASSERT_EQ(sffsVfsMount("/", sdk_test::RamVolume(), 4, false), 0);
    const int32_t fd = API_FS_Open("/song.amr", O_WRONLY | O_CREAT, 0);
    ASSERT_GT(fd, 0);
    uint8_t amr[] = "#!AMR\n<";
    ASSERT_EQ(API_FS_Write(fd, amr, 7), 7);
    ASSERT_EQ(API_FS_Close(fd), 0);
}

// A descriptor no longer open answers a close with an error.
bool IsClosed(int32_t fd) { return API_FS_Close(fd) < 0; }

std::string Contents(const char* name)
{
    const int32_t fd = API_FS_Open(name, O_RDONLY, 0);
    if (fd < 0) { return "<none>"; }
    char buffer[64] {};
    const int32_t n = API_FS_Read(fd, reinterpret_cast<uint8_t*>(buffer), sizeof buffer);
    (void)API_FS_Close(fd);
    return std::string(buffer, size_t(n > 0 ? n : 0));
}

// Each case a boot of its own: the family as the SDK's start leaves it, the doubles afresh.
class SdkAudioFamilyTest : public SdkTest {
protected:
    SdkAudioFamilyTest()
    {
        sdk_test::ResetRamVolume();
        sdk::StartAudioAfresh();
        g_mci = MciDouble{};
        g_micGains.clear();
        g_volumes.clear();
        g_callStatus = 0;
        g_playResults.clear();
        g_recordResults.clear();
    }
};

TEST_F(SdkAudioFamilyTest, PlayIsRefusedDuringACallAndWhilePlaying)
{
    InTask([] {
        MountWithASong();
        // The call is checked before the file is looked for: a missing file is not reported.
        g_callStatus = 0x01;
        EXPECT_EQ(AUDIO_Play("/missing.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_BUSY_CALLING);
        EXPECT_EQ(g_mci.plays, 0);
        g_callStatus = 0;
        EXPECT_EQ(AUDIO_Play("/missing.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_CANNOT_OPEN_FILE);

        EXPECT_EQ(AUDIO_Play("/song.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_NO);
        EXPECT_EQ(g_mci.playType, MCI_TYPE_AMR);
        EXPECT_GT(INT32(g_mci.playFile), 0);
        EXPECT_EQ(AUDIO_Play("/song.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_BUSY);
        EXPECT_EQ(g_mci.plays, 1);
    }, sim::Seconds(5));
}

// However a play ends, its file is closed and the family takes the next play.
struct PlayEnd {
    const char* what;
    UINT32 startResult;         // the multimedia layer's answer to the play
    void (*end)();              // what ends it afterwards, if anything
    AUDIO_Error_t returned;
    std::vector<int> told;      // the application's callback
};

const PlayEnd kPlayEnds[] = {
    {"the end of the file", MCI_ERR_NO, [] { g_mci.playEnd(MCI_ERR_END_OF_FILE); }, AUDIO_ERROR_NO,
     {AUDIO_ERROR_END_OF_FILE}},
    {"a play the layer refuses", MCI_ERR_INVALID_FORMAT, nullptr, AUDIO_ERROR_INVALID_FORMAT, {}},
    {"the application's stop", MCI_ERR_NO, [] { EXPECT_EQ(AUDIO_Stop(), AUDIO_ERROR_NO); }, AUDIO_ERROR_NO, {}},
};

TEST_F(SdkAudioFamilyTest, EveryEndOfPlayClosesTheFileAndFreesTheFamily)
{
    InTask([] {
        MountWithASong();
        for (const PlayEnd& c : kPlayEnds) {
            SCOPED_TRACE(c.what);
            g_playResults.clear();
            g_mci.playResult = c.startResult;
            EXPECT_EQ(AUDIO_Play("/song.amr", AUDIO_TYPE_AMR, OnPlayEnd), c.returned);
            const int32_t fd = INT32(g_mci.playFile);
            if (c.end != nullptr) {
                EXPECT_GE(API_FS_GetFileSize(fd), 0) << "closed while playing";
                c.end();
            }
            EXPECT_EQ(g_playResults, c.told);
            EXPECT_TRUE(IsClosed(fd));
        }
        g_mci.playResult = MCI_ERR_NO;
        EXPECT_EQ(AUDIO_Play("/song.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_NO);
    }, sim::Seconds(5));
}

// A restart in the middle of a play and a recording: the SDK's start of the next boot leaves its
// application free to play and record (nothing of the previous start is still marked busy).
TEST_F(SdkAudioFamilyTest, ARestartDuringAPlayAndARecordingLeavesTheFamilyFree)
{
    InTask([] {
        MountWithASong();
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            Platform_ApiMainTaskCreate();   // the SDK's start at each boot
            EXPECT_EQ(AUDIO_Play("/song.amr", AUDIO_TYPE_AMR, OnPlayEnd), AUDIO_ERROR_NO);
            const int32_t fd = API_FS_Open(start == 0 ? "/rec0.amr" : "/rec1.amr", O_RDWR | O_CREAT | O_TRUNC, 0);
            ASSERT_GT(fd, 0);
            EXPECT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR122, fd, OnRecordEnd, nullptr), AUDIO_ERROR_NO);
        }
    }, sim::Seconds(5));
}

TEST_F(SdkAudioFamilyTest, AnAmrRecordingStartsWithItsHeaderAndTakesEachPiece)
{
    InTask([] {
        MountWithASong();
        const int32_t fd = API_FS_Open("/rec.amr", O_RDWR | O_CREAT | O_TRUNC, 0);
        ASSERT_GT(fd, 0);
        ASSERT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR122, fd, OnRecordEnd, nullptr), AUDIO_ERROR_NO);
        EXPECT_EQ(g_mci.recordFormat, MCI_TYPE_AMR);
        EXPECT_EQ(g_mci.recordQuality, AUDIO_RECORD_MODE_AMR122);
        EXPECT_EQ(INT32(g_mci.recordFile), fd);
        EXPECT_EQ(g_micGains, std::vector<int>{1});   // the microphone unmuted
        EXPECT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR122, fd, OnRecordEnd, nullptr),
                  AUDIO_ERROR_BUSY);

        // The media task hands the encoded frames over; the family appends them to the file.
        ASSERT_NE(g_mci.recordPieces, nullptr);
        uint8_t frame[] = {0x3C, 0x91, 0x17};
        UINT32 consumed = 99;
        g_mci.recordPieces(frame, sizeof frame, &consumed);
        EXPECT_EQ(consumed, sizeof frame);
        g_mci.recordEnd(MCI_ERR_NO);
        EXPECT_EQ(g_recordResults, std::vector<int>{AUDIO_ERROR_NO});
        EXPECT_TRUE(AUDIO_RecordStop());
        EXPECT_FALSE(AUDIO_RecordStop());
        EXPECT_EQ(g_mci.recordStops, 1);
        ASSERT_EQ(API_FS_Close(fd), 0);
        EXPECT_EQ(Contents("/rec.amr"), std::string("#!AMR\n\x3C\x91\x17"));
    }, sim::Seconds(5));
}

std::vector<uint8_t> g_appPieces;
void OnPiece(unsigned char* buffer, unsigned int length, unsigned int* consumed)
{
    g_appPieces.assign(buffer, buffer + length);
    *consumed = length;
}

TEST_F(SdkAudioFamilyTest, PiecesGoToTheApplicationsCallbackAndAFailedWriteIsReported)
{
    InTask([] {
        MountWithASong();
        uint8_t frame[] = {0x3C, 0x91};
        UINT32 consumed = 99;

        // With a data callback of its own, the application gets the pieces and the file only the header.
        int32_t fd = API_FS_Open("/a.amr", O_RDWR | O_CREAT | O_TRUNC, 0);
        ASSERT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR475, fd, OnRecordEnd, OnPiece), AUDIO_ERROR_NO);
        g_mci.recordPieces(frame, sizeof frame, &consumed);
        EXPECT_EQ(g_appPieces, std::vector<uint8_t>(frame, frame + sizeof frame));
        EXPECT_EQ(consumed, sizeof frame);
        EXPECT_TRUE(AUDIO_RecordStop());
        ASSERT_EQ(API_FS_Close(fd), 0);
        EXPECT_EQ(Contents("/a.amr"), "#!AMR\n");

        // A piece the file does not take is reported to the application, none of it consumed.
        fd = API_FS_Open("/b.amr", O_RDWR | O_CREAT | O_TRUNC, 0);
        ASSERT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR475, fd, OnRecordEnd, nullptr), AUDIO_ERROR_NO);
        ASSERT_EQ(API_FS_Close(fd), 0);
        g_mci.recordPieces(frame, sizeof frame, &consumed);
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(g_recordResults, std::vector<int>{AUDIO_ERROR_FILE_OPERATE});
        EXPECT_TRUE(AUDIO_RecordStop());
    }, sim::Seconds(5));
}

// Record starts refused with nothing left busy: a good start follows each.
struct RecordRefusal {
    const char* what;
    AUDIO_Type_t format;
    int32_t (*fd)();
    AUDIO_Error_t expected;
    bool reachesLayer;
};

int32_t WritableFile() { return API_FS_Open("/r.amr", O_RDWR | O_CREAT | O_TRUNC, 0); }

const RecordRefusal kRecordRefusals[] = {
    {"descriptor 0", AUDIO_TYPE_AMR, [] { return int32_t(0); }, AUDIO_ERROR_INVALID_PARAMETER, false},
    {"a negative descriptor", AUDIO_TYPE_AMR, [] { return int32_t(-1); }, AUDIO_ERROR_INVALID_PARAMETER, false},
    {"a read-only file takes no header", AUDIO_TYPE_AMR, [] { return API_FS_Open("/song.amr", O_RDONLY, 0); },
     AUDIO_ERROR_FILE_OPERATE, false},
    {"ADPCM in WAV", AUDIO_TYPE_WAV_DVI_ADPCM, WritableFile, AUDIO_ERROR_BAD_FORMAT, false},
};

TEST_F(SdkAudioFamilyTest, ARefusedRecordStartLeavesNothingBusy)
{
    InTask([] {
        MountWithASong();
        for (const RecordRefusal& c : kRecordRefusals) {
            SCOPED_TRACE(c.what);
            const int starts = g_mci.recordStarts;
            const int32_t fd = c.fd();
            EXPECT_EQ(AUDIO_RecordStart(c.format, AUDIO_RECORD_MODE_AMR475, fd, OnRecordEnd, nullptr), c.expected);
            EXPECT_EQ(g_mci.recordStarts, starts + (c.reachesLayer ? 1 : 0));
            EXPECT_FALSE(AUDIO_RecordStop());
            if (fd > 0) { EXPECT_EQ(API_FS_Close(fd), 0); }
        }
        const int32_t fd = WritableFile();
        EXPECT_EQ(AUDIO_RecordStart(AUDIO_TYPE_AMR, AUDIO_RECORD_MODE_AMR475, fd, OnRecordEnd, nullptr), AUDIO_ERROR_NO);
    }, sim::Seconds(5));
}

TEST_F(SdkAudioFamilyTest, VolumeAboveFifteenIsRefused)
{
    InTask([] {
        EXPECT_FALSE(AUDIO_SpeakerSetVolume(16));
        EXPECT_FALSE(AUDIO_SpeakerSetVolume(255));
        EXPECT_TRUE(AUDIO_SpeakerSetVolume(15));
        EXPECT_EQ(g_volumes, std::vector<int>{15});
    });
}

TEST_F(SdkAudioFamilyTest, EqualiserPresetsAreTakenAndOthersRefused)
{
    InTask([] {
        struct { AUDIO_EQ_t eq; AUDIO_Error_t result; } cases[] = {
            {AUDIO_EQ_NORMAL, AUDIO_ERROR_NO},
            {AUDIO_EQ_ROCK, AUDIO_ERROR_NO},
            {AUDIO_EQ_MAX, AUDIO_ERROR_INVALID_PARAMETER},
        };
        for (const auto& c : cases) { EXPECT_EQ(AUDIO_SetEQ(c.eq), c.result) << int(c.eq); }
        EXPECT_EQ(g_mci.presets, (std::vector<int>{AUDIO_EQ_NORMAL, AUDIO_EQ_ROCK}));
    });
}

}  // namespace
