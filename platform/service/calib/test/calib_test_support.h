// The daemon on a simulated chip whose flash holds a calibration area prepared by the test.
#pragma once

#include <cstring>
#include <vector>

#include "calib_doubles.h"
#include "calib_m.h"
#include "flash_fixture.h"
#include "os_doubles.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "sim/models/misc_models.h"
#include "sxr_tls.h"

// The RF part's frame-check sequence, computed here with the kernel's software FCS.
inline UINT32 RfFcsOf(const CALIB_BUFFER_T& a)
{
    UINT8 fcs[3];
    sxr_ComputeFcs(CALIB_RF_CRC_SIZE, reinterpret_cast<const UINT8*>(&a.versionTag), fcs);
    return fcs[0] | static_cast<UINT32>(fcs[1]) << 8 | static_cast<UINT32>(fcs[2]) << 16;
}
inline void Seal(CALIB_BUFFER_T& a) { a.rfCrc = RfFcsOf(a); }

// A calibration of version 2.`minor` as a tool burns it, recognisably not the defaults, with
// its audio part when `audio`.
inline CALIB_BUFFER_T StoredArea(UINT32 minor, bool audio)
{
    CALIB_BUFFER_T a;
    std::memset(&a, 0xFF, sizeof a);
    a.versionTag = CALIB_RF_TAG_BASE | minor;
    a.opInfo = {20261212, CALIB_METH_AUTOMATIC};
    a.xcv = calib_doubles::XcvDefault();
    a.xcv.param[0] = 41;
    a.pa = calib_doubles::PaDefault();
    a.pa.palcust.profileG[0] = 170;
    a.sw = calib_doubles::SwDefault();
    std::memset(&a.bb, 0, sizeof a.bb);
    a.bb.times[0] = -20;
    a.bb.gpadc = {610, 790};
    if (audio) {
        a.audioExpand1VersionTag = CALIB_AUDIO_TAG;
        a.audioVersionTag = CALIB_RF_TAG_BASE | minor;   // as that version's firmware writes it
        a.bb.audio[0].audioGains.inGainsCall.ana = 9;
        a.bb.audio[0].audioGains.inGainsRecord.ana = 3;
        std::memset(&a.iirParam, 0, sizeof a.iirParam);
        a.iirParam.itf[0].freq[0] = 1000;
        std::memset(&a.audio_voc, 0, sizeof a.audio_voc);
        a.audio_voc.itf[7].words[357] = 77;
        std::memset(&a.audio_music, 0, sizeof a.audio_music);
        a.audio_music.itf[5].eq.flag = 1;
    }
    Seal(a);
    return a;
}

inline void WriteArea(const CALIB_BUFFER_T& a)
{
    FlashTest::EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    std::memcpy(FlashTest::Flash() + CALIB_FLASH_OFFSET, &a, sizeof a);
}
inline CALIB_BUFFER_T ReadArea()
{
    CALIB_BUFFER_T a;
    std::memcpy(&a, FlashTest::Flash() + CALIB_FLASH_OFFSET, sizeof a);
    return a;
}

// The event words the chip sent to the host so far.
inline std::vector<UINT32> HostEvents()
{
    std::vector<UINT32> words;
    for (const auto& e : sim::Chip::Current().Model<sim::DebugHostModel>().Events()) { words.push_back(e.word); }
    return words;
}

// The tool's command, carried out at the next frame start; the answer.
inline CALIB_COMMAND_T Command(CALIB_COMMAND_T command)
{
    g_calibCalibration.command = command;
    calib_DaemonProcess();
    return g_calibCalibration.command;
}

class CalibTest : public FlashTest {
protected:
    CalibTest() { calib_doubles::Reset(); }

    // The daemon's start after a power cycle; the event words it sent to the host.
    std::vector<UINT32> StartAfterPowerCycle()
    {
        std::vector<UINT32> events;
        EXPECT_EQ(RunAfterPowerCycle([&] {
            calib_DaemonInit();
            events = HostEvents();
        }).reason, sim::StopReason::Returned);
        return events;
    }
};

template <typename T>
bool Same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
