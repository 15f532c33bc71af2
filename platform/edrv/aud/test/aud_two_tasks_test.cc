// Two tasks calling the driver at once under the kernel: the audio mutex keeps each request
// whole. The first task's stream start sleeps inside the front end's power-up; the second task's
// set-up, asked meanwhile, waits for it and then finds the stream running, so its level is the one
// the registers keep. Without the mutex the set-up would run into the half-started stream, find
// nothing playing and be lost.
#include <gtest/gtest.h>

#include "aud_doubles.h"
#include "aud_m.h"
#include "hal_aif.h"
#include "hal_aud.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "sim/models/misc_models.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"

namespace aud_two_tasks_test {

constexpr AUD_LEVEL_T kFirst = {3, 1, 0, 0};
constexpr AUD_LEVEL_T kSecond = {6, 1, 0, 0};
constexpr UINT32 kPlayBuffer = HX_PSRAM_BASE + 0x300000u;

struct Call { UINT32 start = 0, end = 0; AUD_ERR_T err = AUD_ERR_UNKNOWN; };
Call g_start, g_setup;

HAL_AIF_STREAM_T Stream()
{
    HAL_AIF_STREAM_T s {};
    s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(kPlayBuffer));
    s.length = 640;
    s.sampleRate = HAL_AIF_FREQ_8000HZ;
    s.channelNb = HAL_AIF_MONO;
    return s;
}

void Starter(void*)
{
    const HAL_AIF_STREAM_T s = Stream();
    g_start.start = hal_TimGetUpTime();
    g_start.err = aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &s, &kFirst);
    g_start.end = hal_TimGetUpTime();
}

void SetUpper(void*)
{
    sxr_Sleep(2);   // the starter is inside its request by now
    g_setup.start = hal_TimGetUpTime();
    g_setup.err = aud_Setup(AUD_ITF_LOUD_SPEAKER, &kSecond);
    g_setup.end = hal_TimGetUpTime();
}

TEST(AudTwoTasks, RequestsFromTwoTasksAreSerialised)
{
    aud_doubles::Reset();
    for (auto& itf : aud_doubles::g.bb.audio) {
        for (int level = 0; level < 16; ++level) { itf.audioGains.outGains[level].musicOrLsAna = static_cast<INT8>(3 * level); }
    }
    g_start = g_setup = {};
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        clkInitAIF();
        clkInitAUDIO();
        (void)sx_sim::StartTask("starter", 100, Starter);
        (void)sx_sim::StartTask("setup", 101, SetUpper);
    }, sim::Seconds(1));
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;   // the stream still plays
    EXPECT_EQ(g_start.err, AUD_ERR_NO);
    EXPECT_EQ(g_setup.err, AUD_ERR_NO);
    EXPECT_LT(g_setup.start, g_start.end) << "the set-up is asked while the start runs";
    EXPECT_GE(g_setup.end, g_start.end) << "and completes after it";
    // The set-up's level is the one left in the loudspeaker's gain.
    EXPECT_EQ(chip.Model<sim::ChipCfgModel>().AudioWord(sim::ChipCfgModel::kSpkCfg),
              hal_AudSpkGainDb2Val(3 * kSecond.spkLevel) | HAL_AUD_NO_MUTE);
}

}  // namespace aud_two_tasks_test
