// Burning the working records into the calibration area. A partial burn (RF or audio) keeps the
// other part: the area is copied to RAM first, since it is erased as a whole. The data go first,
// each tag and the frame-check sequence only after the data they vouch for, so an interrupted or
// failed burn never leaves a tag over data that are not there. The sequence is computed from the
// data meant to be written, so that a program that left a bit wrong shows at the next start.
#include <cstddef>

#include "calib_burn.h"
#include "calib_copy.h"
#include "calib_fcs.h"
#include "cos.h"
#include "memd_m.h"
#include "rfd_xcv.h"

namespace {

constexpr UINT32 kSectorSize = 0x1000;

template <typename T>
bool BurnField(const CALIB_BUFFER_T* area, const T& field, const T& data)
{
    const UINT32 offset = static_cast<UINT32>(reinterpret_cast<const UINT8*>(&field) - reinterpret_cast<const UINT8*>(area));
    return burn(CALIB_FLASH_OFFSET + offset, const_cast<UINT8*>(reinterpret_cast<const UINT8*>(&data)), sizeof(T)) == TRUE;
}

// The tags and the RF part's sequence, after everything they cover.
bool BurnTags(UINT32 rfTag, UINT32 audioTag, UINT32 rfCrc, UINT32 audioVersionTag)
{
    const CALIB_BUFFER_T* area = calib_Area();
    return BurnField(area, area->audioExpand1VersionTag, audioTag) && BurnField(area, area->versionTag, rfTag) &&
           BurnField(area, area->rfCrc, rfCrc) && BurnField(area, area->audioVersionTag, audioVersionTag);
}

// A partial burn: the area's copy with one part replaced by the working records.
bool BurnCopy(CALIB_BUFFER_T& copy, CalibBurn what)
{
    const CalibRecords& working = g_calibRam.working;
    if (what == CalibBurn::Rf) {
        copy.versionTag = CALIB_VERSION_NUMBER;
        calib_memcpy(&copy.opInfo, &working.opInfo, sizeof copy.opInfo);
        calib_memcpy(&copy.xcv, &working.xcv, sizeof copy.xcv);
        calib_memcpy(&copy.pa, &working.pa, sizeof copy.pa);
        calib_memcpy(&copy.sw, &working.sw, sizeof copy.sw);
        calib_memcpy(&copy.bb.times, &working.bb.times, sizeof copy.bb.times);
        calib_memcpy(&copy.bb.gpadc, &working.bb.gpadc, sizeof copy.bb.gpadc);
        copy.rfCrc = calib_RfFcs(&copy);
    } else {
        calib_memcpy(&copy.bb.audio, &working.bb.audio, sizeof copy.bb.audio);
        calib_memcpy(&copy.iirParam, &working.iirParam, sizeof copy.iirParam);
        calib_memcpy(&copy.audio_voc, &g_calibRam.audioVoc, sizeof copy.audio_voc);
        calib_memcpy(&copy.audio_music, &g_calibRam.audioMusic, sizeof copy.audio_music);
        copy.audioExpand1VersionTag = CALIB_AUDIO_TAG;
        copy.audioVersionTag = CALIB_VERSION_NUMBER;
    }
    const CALIB_BUFFER_T* area = calib_Area();
    const UINT32 from = offsetof(CALIB_BUFFER_T, opInfo);
    const UINT32 to = offsetof(CALIB_BUFFER_T, audioVersionTag);
    return burn(CALIB_FLASH_OFFSET + from, reinterpret_cast<UINT8*>(&copy) + from, to - from) == TRUE &&
           BurnField(area, area->iirParam, copy.iirParam) && BurnField(area, area->audio_voc, copy.audio_voc) &&
           BurnField(area, area->audio_music, copy.audio_music) &&
           BurnTags(copy.versionTag, copy.audioExpand1VersionTag, copy.rfCrc, copy.audioVersionTag);
}

bool BurnPart(CalibBurn what)
{
    CALIB_BUFFER_T* copy = static_cast<CALIB_BUFFER_T*>(CSW_Malloc(sizeof(CALIB_BUFFER_T)));
    // Without the copy the other part could not be written back: the area is left as it is.
    if (copy == nullptr) { return false; }
    calib_memcpy(copy, calib_Area(), sizeof(CALIB_BUFFER_T));
    const bool ok = calib_EraseArea() && BurnCopy(*copy, what);
    (void)CSW_Free(copy);
    return ok;
}

bool BurnEverything()
{
    if (!calib_EraseArea()) { return false; }
    const CALIB_BUFFER_T* area = calib_Area();
    const CalibRecords& working = g_calibRam.working;
    return BurnField(area, area->opInfo, working.opInfo) && BurnField(area, area->xcv, working.xcv) &&
           BurnField(area, area->pa, working.pa) && BurnField(area, area->sw, working.sw) &&
           BurnField(area, area->bb, working.bb) && BurnField(area, area->iirParam, working.iirParam) &&
           BurnField(area, area->audio_voc, g_calibRam.audioVoc) && BurnField(area, area->audio_music, g_calibRam.audioMusic) &&
           BurnTags(CALIB_VERSION_NUMBER, CALIB_AUDIO_TAG, calib_RfFcsOfRecords(CALIB_VERSION_NUMBER, working),
                    CALIB_VERSION_NUMBER);
}

}  // namespace

bool calib_EraseArea()
{
    if (g_Calib_OnSite) {
        for (UINT32 at = CALIB_FLASH_OFFSET; at < CALIB_FLASH_OFFSET + CALIB_FLASH_SIZE; at += kSectorSize) {
            if (memd_CacheErase(at, at + kSectorSize, 0) != MEMD_ERR_NO) { return false; }
        }
        return true;
    }
    return memd_FlashErase(CALIB_FLASH_OFFSET, CALIB_FLASH_OFFSET + CALIB_FLASH_SIZE) == MEMD_ERR_NO;
}

bool calib_BurnArea(CalibBurn what)
{
    return what == CalibBurn::Everything ? BurnEverything() : BurnPart(what);
}

extern "C" BOOL burn(UINT32 flashAddr, UINT8* data, UINT32 len)
{
    if (len == 0) { return TRUE; }
    UINT32 written = 0;
    const MEMD_ERR_T err = g_Calib_OnSite ? memd_CacheWrite(flashAddr, len, &written, data)
                                          : memd_FlashWrite(flashAddr, len, &written, data);
    return err == MEMD_ERR_NO && written == len;
}
