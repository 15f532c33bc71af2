// The DMA engine computes the sequence; while it is held by another pass, or when the part is
// not one run of memory, the kernel's software computation gives the same value.
#include "calib_fcs.h"

#include <cstddef>

#include "hal_critical_section.h"
#include "hal_dma.h"
#include "sxr_tls.h"

namespace {

constexpr u32 kFcsPreset = 0xFFFFFFFFu;

UINT32 Word(const UINT8 fcs[3]) { return fcs[0] | static_cast<UINT32>(fcs[1]) << 8 | static_cast<UINT32>(fcs[2]) << 16; }

template <typename T>
u32 Feed(u32 reg, const T& record, BOOL final)
{
    return sxr_ComputeFcsM(sizeof(T), reinterpret_cast<const u8*>(&record), reg, final);
}

}  // namespace

UINT32 calib_RfFcs(const CALIB_BUFFER_T* buffer)
{
    const UINT8* rf = reinterpret_cast<const UINT8*>(&buffer->versionTag);
    UINT8 fcs[3] = {};
    {
        // No other pass may run between the computation and the reading of its result.
        CriticalSection cs;
        const HAL_DMA_FCS_CFG_T cfg {rf, static_cast<UINT16>(CALIB_RF_CRC_SIZE), nullptr};
        if (hal_DmaFcsStart(&cfg) == HAL_ERR_NO) {
            hal_DmaReadFcs(fcs);
            return Word(fcs);
        }
    }
    sxr_ComputeFcs(CALIB_RF_CRC_SIZE, rf, fcs);
    return Word(fcs);
}

UINT32 calib_RfFcsOfRecords(UINT32 tag, const CalibRecords& records)
{
    static_assert(offsetof(CALIB_BUFFER_T, opInfo) - offsetof(CALIB_BUFFER_T, versionTag) == sizeof(UINT32) &&
                      sizeof(UINT32) + sizeof(CALIB_OP_INFO_T) + sizeof(CALIB_XCV_T) + sizeof(CALIB_PA_T) + sizeof(CALIB_SW_T) ==
                          CALIB_RF_CRC_SIZE,
                  "the RF part is the tag and these four records");
    u32 reg = Feed(kFcsPreset, tag, FALSE);
    reg = Feed(reg, records.opInfo, FALSE);
    reg = Feed(reg, records.xcv, FALSE);
    reg = Feed(reg, records.pa, FALSE);
    return Feed(reg, records.sw, TRUE);
}
