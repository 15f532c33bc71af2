// Start-up: the calibration area is checked part by part (RF, audio); a part that is missing,
// of another version, of other RF chips or damaged is replaced by the defaults, and paramStatus
// says which parts were loaded. The pointers' getter and the registration for the host tools
// live here too; the drivers below reach the daemon only through the hooks it registers with
// them (calib_register.cc).
#include "calib_copy.h"
#include "calib_fcs.h"
#include "hal_assert.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

namespace {

enum class RfResult { Default, ForeignChips, Calibrated };

constexpr UINT32 kMinorMask = 0xFFu;
constexpr UINT32 kFirstMinorWithCrc = 4;

bool RfTagKnown(UINT32 tag) { return (tag & CALIB_RF_TAG_MASK) == CALIB_RF_TAG_BASE && (tag & kMinorMask) <= CALIB_MINOR_VERSION; }
UINT32 Minor(UINT32 tag) { return tag & kMinorMask; }

bool NamesMatch(const CALIB_BUFFER_T& area)
{
    return area.xcv.palcust.name == rfd_XcvCalibGetDefault()->palcust.name &&
           area.pa.palcust.name == rfd_PaCalibGetDefault()->palcust.name &&
           area.sw.palcust.name == rfd_SwCalibGetDefault()->palcust.name;
}

RfResult LoadRf(const CALIB_BUFFER_T& area)
{
    CalibRecords& host = g_calibRam.host;
    if (!RfTagKnown(area.versionTag)) {
        calib_LoadRfDefaults(host);
        return RfResult::Default;
    }
    if (!NamesMatch(area)) {
        calib_LoadRfDefaults(host);
        return RfResult::ForeignChips;
    }
    // A damaged RF part would put wrong timings and powers on the air: the defaults are safer.
    if (calib_CheckRfCrc() != 0) {
        calib_LoadRfDefaults(host);
        return RfResult::Default;
    }
    calib_memcpy(&host.opInfo, &area.opInfo, sizeof host.opInfo);
    calib_memcpy(&host.xcv, &area.xcv, sizeof host.xcv);
    calib_memcpy(&host.pa, &area.pa, sizeof host.pa);
    calib_memcpy(&host.sw, &area.sw, sizeof host.sw);
    // The whole baseband record: 2.4 kept the GPADC references among the audio bytes.
    calib_memcpy(&host.bb, &area.bb, sizeof host.bb);
    if (Minor(area.versionTag) == 4) { calib_ConvertStructV2p4(&host.bb); }
    return RfResult::Calibrated;
}

// The layout the audio part was written in: the one its own version word names when it names
// one (a burn of either part leaves the other's layout as it was), else the RF part's.
UINT32 AudioLayout(const CALIB_BUFFER_T& area)
{
    if (RfTagKnown(area.audioVersionTag)) { return area.audioVersionTag; }
    return area.versionTag;
}

// Layouts 2.2 and older stored the audio gains in places this firmware cannot read back: such
// an audio part is taken as absent.
bool LoadAudio(const CALIB_BUFFER_T& area)
{
    const UINT32 layout = AudioLayout(area);
    const bool layoutKnown = RfTagKnown(layout);
    if (area.audioExpand1VersionTag != CALIB_AUDIO_TAG || (layoutKnown && Minor(layout) <= 2)) {
        calib_SetAudioBufferToDefault();
        return false;
    }
    CalibRecords& host = g_calibRam.host;
    calib_memcpy(&host.bb.audio, &area.bb.audio, sizeof host.bb.audio);
    calib_memcpy(&host.iirParam, &area.iirParam, sizeof host.iirParam);
    calib_memcpy(&g_calibRam.audioVoc, &area.audio_voc, sizeof g_calibRam.audioVoc);
    calib_memcpy(&g_calibRam.audioMusic, &area.audio_music, sizeof g_calibRam.audioMusic);
    if (layoutKnown && Minor(layout) <= 5) { calib_ConvertStructV2p5(&host.bb); }
    return true;
}

CALIB_PARAM_STATUS_T Status(RfResult rf, bool audio)
{
    switch (rf) {
    case RfResult::Calibrated: return audio ? CALIB_PARAM_CALIBRATED : CALIB_PARAM_RF_CALIBRATED;
    case RfResult::ForeignChips: return audio ? CALIB_PARAM_AUDIO_CALIBRATED_RF_MIS : CALIB_PARAM_DEFAULT_RF_MIS;
    case RfResult::Default: break;
    }
    return audio ? CALIB_PARAM_AUDIO_CALIBRATED : CALIB_PARAM_DEFAULT;
}

void SetPointers()
{
    CALIB_CALIBRATION_T& c = g_calibCalibration;
    c.opInfo = &g_calibRam.working.opInfo;
    c.xcv = &g_calibRam.working.xcv;
    c.pa = &g_calibRam.working.pa;
    c.sw = &g_calibRam.working.sw;
    c.bb = &g_calibRam.working.bb;
    c.hstOpInfo = &g_calibRam.host.opInfo;
    c.hstXcv = &g_calibRam.host.xcv;
    c.hstPa = &g_calibRam.host.pa;
    c.hstSw = &g_calibRam.host.sw;
    c.hstBb = &g_calibRam.host.bb;
    c.flash = calib_Area();
    c.iirParam = &g_calibRam.working.iirParam;
    c.hstIIRParam = &g_calibRam.host.iirParam;
    c.audio_voc = &g_calibRam.audioVoc;
    c.audio_music = &g_calibRam.audioMusic;
}

}  // namespace

extern "C" {

const HAL_MAP_VERSION_T g_calibMapVersion = {
    0xFFFFFFFFu, CALIB_VERSION_NUMBER, 20181218u, "Calibration Daemon v(2).(8) Branch: none",
};

void calib_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_CALIB, &g_calibMapVersion, &g_calibCalibration);
}

CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g_calibCalibration; }

void calib_DaemonInit(void)
{
    CALIB_CALIBRATION_T& c = g_calibCalibration;
    c.codeVersion = CALIB_VERSION_NUMBER;
    c.paramStatus = CALIB_PARAM_INIT_ERROR;
    c.command = CALIB_CMD_NOT_ACCESSIBLE;
    c.stubCtx = nullptr;
    c.stubNsftCtx = nullptr;
    const CALIB_BUFFER_T& area = *calib_Area();
    const RfResult rf = LoadRf(area);
    const bool audio = LoadAudio(area);
    c.paramStatus = Status(rf, audio);
    SetPointers();
    calib_UpdateBuffer();
}

UINT8 calib_CheckRfCrc(void)
{
    const CALIB_BUFFER_T& area = *calib_Area();
    if (Minor(area.versionTag) < kFirstMinorWithCrc) {
        (void)hal_HstSendEvent(CALIB_EVENT_RF_NO_CRC);
        return 0;
    }
    const bool match = calib_RfFcs(&area) == area.rfCrc;
    (void)hal_HstSendEvent(match ? CALIB_EVENT_RF_CRC_OK : CALIB_EVENT_RF_CRC_BAD);
    return match ? 0 : 1;
}

void calib_CheckCalibVersion(void) {}
void calib_DaemonTracePrint(void) {}
void calib_DaemonSetContext(VOID* ctx) { g_calibCalibration.stubCtx = ctx; }
void calib_DaemonSetNsftContext(VOID* ctx) { g_calibCalibration.stubNsftCtx = ctx; }

}
