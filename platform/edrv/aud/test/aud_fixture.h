// The audio driver on the simulated chip's audio models, with a calibration record whose gains
// tell the levels apart and the HAL's doubles of the clock tree and the power driver.
#pragma once

#include <gtest/gtest.h>

#include "aud_codec_common.h"
#include "aud_doubles.h"
#include "aud_m.h"
#include "hal_aud_state.h"
#include "hal_fixture.h"
#include "hx41_map.h"
#include "sim/models/aif_model.h"
#include "sim/models/misc_models.h"

class AudDriverTest : public HalTest {
protected:
    static constexpr UINT32 kPlayBuffer = HX_PSRAM_BASE + 0x300000u;
    static constexpr UINT32 kRecordBuffer = HX_PSRAM_BASE + 0x301000u;

    AudDriverTest()
    {
        doubles::g.systRate = 52000000;
        Run([] {
            clkInitAIF();
            clkInitAUDIO();
            // Whatever an earlier test left running stops, as at a fresh start.
            for (SND_ITF_T itf : {0u, 1u, 2u, 4u}) { (void)aud_ToneStop(itf); (void)aud_StreamStop(itf); }
            aud_LoudspeakerWithEarpiece(FALSE);
            aud_SetCurOutputDevice(AUD_ITF_NONE);
            hal_AifClose();
        });
        aud_doubles::Reset();
        g_halAud = {};
        g_halAbb = HAL_ABB_STATE_AT_RESET;
        g_audCodec = AUD_CODEC_COMMON_AT_START;
        for (auto& itf : aud_doubles::g.bb.audio) {
            for (int level = 0; level < 16; ++level) {
                itf.audioGains.outGains[level] = {static_cast<INT8>(level), static_cast<INT8>(level - 20), -3,
                                                  static_cast<INT8>(level + 2), static_cast<INT8>(level - 10), -44, {0, 0}};
            }
            itf.audioGains.inGainsCall = {12, 4, 0, 0};
            itf.audioGains.inGainsRecord = {6, 0, 0, 0};
        }
        aud_doubles::g.audioPlayerVotes.clear();
    }

    static HAL_AIF_STREAM_T Stream(UINT32 address, HAL_AIF_FREQ_T rate = HAL_AIF_FREQ_8000HZ, bool voice = true)
    {
        HAL_AIF_STREAM_T s {};
        s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(address));
        s.length = 640;
        s.sampleRate = rate;
        s.channelNb = HAL_AIF_MONO;
        s.voiceQuality = voice;
        return s;
    }
    sim::ChipCfgModel& ChipCfg() { return chip.Model<sim::ChipCfgModel>(); }
};
