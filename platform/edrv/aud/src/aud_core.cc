// The audio driver's core: the interface rules between playing, recording and tones, the device
// configuration from the board's table, and the audio mutex around every request.
#include <initializer_list>

#include "aud_codec_common.h"
#include "aud_m.h"
#include "hal_assert.h"
#include "hal_aud.h"
#include "hal_critical_section.h"
#include "sxr_sbx.h"
#include "tgt_aud_cfg.h"

namespace {
constexpr SND_ITF_T kNone = AUD_ITF_NONE;
constexpr u8 kNoMutex = 0xFF;

struct Core {
    SND_ITF_T play = kNone;
    SND_ITF_T record = kNone;
    SND_ITF_T tone = kNone;
    SND_ITF_T curOutput = kNone;
    bool loudspeakerWithEarpiece = false;
    AUD_TEST_MODE_MALLOC_FUNC_T testMalloc = nullptr;
    AUD_TEST_MODE_FREE_FUNC_T testFree = nullptr;
    u8 mutex = kNoMutex;
};
Core g_aud;

// The audio mutex, created on first use.
class AudLock {
public:
    AudLock()
    {
        {
            CriticalSection cs;
            if (g_aud.mutex == kNoMutex) { g_aud.mutex = sxr_NewMutex(); }
        }
        user_ = sxr_TakeMutex(g_aud.mutex);
    }
    ~AudLock() { sxr_ReleaseMutex(g_aud.mutex, user_); }
    AudLock(const AudLock&) = delete;
    AudLock& operator=(const AudLock&) = delete;

private:
    u8 user_;
};

const AUD_ITF_CFG_T& Board(SND_ITF_T itf)
{
    if (itf >= AUD_ITF_QTY) { hal_DbgAssert("View GDB"); }
    return tgt_GetAudConfig()[itf];
}

bool Running(SND_ITF_T v) { return v != kNone; }
bool Other(SND_ITF_T v, SND_ITF_T itf) { return v != kNone && v != itf; }
bool CodecGroup(SND_ITF_T itf) { return itf <= AUD_ITF_LOUD_SPEAKER; }

// Streams and set-up on the interfaces above the codec's take the speaker of the current output.
AUD_DEVICE_CFG_T DeviceCfg(SND_ITF_T itf, const AUD_LEVEL_T* level, bool followOutput)
{
    const AUD_ITF_CFG_T& b = Board(itf);
    AUD_DEVICE_CFG_T cfg = {b.spkSel, b.spkType, b.micSel, level};
    if (followOutput && itf > AUD_ITF_LOUD_SPEAKER && CodecGroup(g_aud.curOutput)) {
        cfg.spkSel = Board(g_aud.curOutput).spkSel;
    }
    if (g_aud.loudspeakerWithEarpiece && cfg.spkSel == AUD_SPK_LOUD_SPEAKER) { cfg.spkSel = AUD_SPK_LOUD_SPEAKER_EAR_PIECE; }
    return cfg;
}

AUD_CLOCK_VOTE_T g_clockVote;

void VoteClock(bool fast)
{
    if (g_clockVote != nullptr) { g_clockVote(fast ? TRUE : FALSE); }
}

// The audio player's clock vote is the sounding tone's: withdrawn once no tone sounds (after a
// stop, and after a start that was refused or failed, which would otherwise hold the system
// clock at 104 MHz for good).
void WithdrawToneVoteUnless(bool toneSounds)
{
    if (!toneSounds) { VoteClock(false); }
}

// A tone on the interface of a stream request is stopped first through the driver.
AUD_ERR_T StopToneFor(SND_ITF_T itf)
{
    if (g_aud.tone != itf) { return AUD_ERR_NO; }
    const AUD_ITF_CFG_T& b = Board(itf);
    if (b.tone == nullptr) { return AUD_ERR_NO_ITF; }
    const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, nullptr, false);
    const AUD_ERR_T err = b.tone(itf, HAL_AIF_SILENCE, &cfg, FALSE);
    if (err == AUD_ERR_NO) { g_aud.tone = kNone; }
    return err;
}
}  // namespace

extern "C" AUD_ERR_T aud_StreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level)
{
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (Other(g_aud.record, itf) || Running(g_aud.play) || Other(g_aud.tone, itf)) { return AUD_ERR_RESOURCE_BUSY; }
    if (b.play == nullptr) { return AUD_ERR_NO_ITF; }
    if (const AUD_ERR_T err = StopToneFor(itf); err != AUD_ERR_NO) { return err; }
    const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, level, true);
    const AUD_ERR_T err = b.play(itf, stream, &cfg);
    if (err == AUD_ERR_NO) { g_aud.play = itf; }
    return err;
}

extern "C" AUD_ERR_T aud_StreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level)
{
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (Running(g_aud.record) || Other(g_aud.play, itf) || Other(g_aud.tone, itf)) { return AUD_ERR_RESOURCE_BUSY; }
    if (b.record == nullptr) { return AUD_ERR_NO_ITF; }
    const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, level, true);
    const AUD_ERR_T err = b.record(itf, stream, &cfg);
    if (err == AUD_ERR_NO) { g_aud.record = itf; }
    return err;
}

extern "C" AUD_ERR_T aud_StreamStop(SND_ITF_T itf)
{
    if (itf == kNone) { return AUD_ERR_NO; }
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (!Running(g_aud.record) && !Running(g_aud.play) && !Running(g_aud.tone)) { return AUD_ERR_NO; }
    if (Other(g_aud.record, itf) || Other(g_aud.play, itf) || Other(g_aud.tone, itf)) { return AUD_ERR_RESOURCE_BUSY; }
    if (b.stop == nullptr) { return AUD_ERR_NO_ITF; }
    if (const AUD_ERR_T err = StopToneFor(itf); err != AUD_ERR_NO) { return err; }
    const AUD_ERR_T err = b.stop(itf);
    if (err == AUD_ERR_NO) {
        g_aud.record = kNone;
        g_aud.play = kNone;
        g_aud.curOutput = kNone;
    }
    return err;
}

extern "C" AUD_ERR_T aud_StreamPause(SND_ITF_T itf, BOOL pause)
{
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (!Running(g_aud.record) && !Running(g_aud.play) && !Running(g_aud.tone)) { return AUD_ERR_NO; }
    if (Other(g_aud.record, itf) || Other(g_aud.play, itf) || Other(g_aud.tone, itf)) { return AUD_ERR_RESOURCE_BUSY; }
    if (b.pause == nullptr) { return AUD_ERR_NO_ITF; }
    return b.pause(itf, pause);
}

extern "C" AUD_ERR_T aud_Setup(SND_ITF_T itf, const AUD_LEVEL_T* level)
{
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (!Running(g_aud.record) && !Running(g_aud.play) && !Running(g_aud.tone)) { return AUD_ERR_NO; }
    // Moving between the codec's own interfaces is a change of output, not a conflict.
    for (SND_ITF_T running : {g_aud.record, g_aud.play, g_aud.tone}) {
        if (Other(running, itf) && !(CodecGroup(running) && CodecGroup(itf))) { return AUD_ERR_RESOURCE_BUSY; }
    }
    if (b.setup == nullptr) { return AUD_ERR_NO_ITF; }
    const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, level, true);
    const AUD_ERR_T err = b.setup(itf, &cfg);
    if (err == AUD_ERR_NO) {
        for (SND_ITF_T* running : {&g_aud.record, &g_aud.play, &g_aud.tone}) {
            if (Running(*running)) { *running = itf; }
        }
    }
    return err;
}

extern "C" void aud_RegisterClockVote(AUD_CLOCK_VOTE_T vote) { g_clockVote = vote; }

extern "C" AUD_ERR_T aud_ToneStart(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_LEVEL_T* level)
{
    VoteClock(true);
    AUD_ERR_T err = AUD_ERR_NO;
    bool toneLeft = false;
    {
        AudLock lock;
        const AUD_ITF_CFG_T& b = Board(itf);
        if (Other(g_aud.record, itf) || Other(g_aud.play, itf) || Running(g_aud.tone)) {
            err = AUD_ERR_RESOURCE_BUSY;
        } else if (b.tone == nullptr) {
            err = AUD_ERR_NO_ITF;
        } else {
            const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, level, false);
            err = b.tone(itf, tone, &cfg, TRUE);
            if (err == AUD_ERR_NO) { g_aud.tone = itf; }
        }
        toneLeft = Running(g_aud.tone);
    }
    WithdrawToneVoteUnless(toneLeft);
    return err;
}

extern "C" AUD_ERR_T aud_ToneStop(SND_ITF_T itf)
{
    AUD_ERR_T err = AUD_ERR_NO;
    bool toneLeft = false;
    {
        AudLock lock;
        const AUD_ITF_CFG_T& b = Board(itf);
        if (Other(g_aud.tone, itf)) {
            err = AUD_ERR_RESOURCE_BUSY;
        } else if (Running(g_aud.tone) && b.tone == nullptr) {
            err = AUD_ERR_NO_ITF;
        } else if (Running(g_aud.tone)) {
            const AUD_DEVICE_CFG_T cfg = DeviceCfg(itf, nullptr, false);
            err = b.tone(itf, HAL_AIF_SILENCE, &cfg, FALSE);
            if (err == AUD_ERR_NO) { g_aud.tone = kNone; }
        }
        toneLeft = Running(g_aud.tone);
    }
    WithdrawToneVoteUnless(toneLeft);
    return err;
}

extern "C" AUD_ERR_T aud_TonePause(SND_ITF_T itf, BOOL pause)
{
    AudLock lock;
    const AUD_ITF_CFG_T& b = Board(itf);
    if (!Running(g_aud.tone)) { return AUD_ERR_NO; }
    if (Other(g_aud.tone, itf)) { return AUD_ERR_RESOURCE_BUSY; }
    if (b.tonePause == nullptr) { return AUD_ERR_NO_ITF; }
    return b.tonePause(itf, pause);
}

extern "C" AUD_ERR_T aud_ToneSetup(SND_ITF_T itf)
{
    VoteClock(true);
    AudLock lock;
    (void)Board(itf);
    g_aud.tone = itf;
    return AUD_ERR_NO;
}

// Registration is the driver's start at each boot: a restart keeps the previous run's globals
// (its mutex id among them), so the state goes back to nothing running.
void aud_CoreResetState() { g_aud = Core{}; }

extern "C" void aud_SetCurOutputDevice(SND_ITF_T itf)
{
    if (CodecGroup(itf) || itf == kNone) { g_aud.curOutput = itf; }
}

extern "C" SND_ITF_T aud_GetCurOutputDevice(void) { return g_aud.curOutput; }
extern "C" void aud_LoudspeakerWithEarpiece(BOOL on) { g_aud.loudspeakerWithEarpiece = on != FALSE; }

extern "C" void aud_MuteOutputDevice(BOOL mute)
{
    AudLock lock;
    hal_AudMuteOutput(mute);
}

extern "C" void aud_ForceReceiverMicSelection(BOOL on)
{
    AudLock lock;
    hal_AudForceReceiverMicSelection(on);
}

extern "C" BOOL aud_GetForceReceiverMicSelectionFlag(void) { return hal_GetAudForceReceiverMicSelectionFlag(); }

extern "C" void aud_EnableEarpieceSetting(BOOL on)
{
    AudLock lock;
    if (on) { (void)hal_AudOpen(HAL_AUD_USER_EARPIECE, nullptr); } else { (void)hal_AudClose(HAL_AUD_USER_EARPIECE); }
}

extern "C" void aud_InitEarpieceSetting(void) { (void)hal_AudEarpieceDetectInit(); }
extern "C" void aud_EnFMRecNewPath(BOOL on) { aud_FmEnRecNewPath(on); }
extern "C" BOOL aud_GetBtNRECFlag(void) { return FALSE; }
extern "C" BOOL aud_GetMicMuteFlag(void) { return FALSE; }

extern "C" BOOL aud_TestModeRegisterMallocFreeFunc(AUD_TEST_MODE_MALLOC_FUNC_T mallocFunc, AUD_TEST_MODE_FREE_FUNC_T freeFunc)
{
    if (g_aud.testMalloc != nullptr || g_aud.testFree != nullptr) { return FALSE; }
    g_aud.testMalloc = mallocFunc;
    g_aud.testFree = freeFunc;
    return TRUE;
}
