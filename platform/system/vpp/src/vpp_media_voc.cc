// The media programs' shared steps: their open, their images' DMA words and their records.
#include "vpp_media_voc.h"

#include <cstring>

#include "vpp_speech_voc.h"

namespace vpp::media {

void CopyFromVoc(void* record, UINT32 w, UINT32 words)
{
    auto* out = static_cast<UINT8*>(record);
    for (UINT32 i = 0; i < words; ++i) {
        const INT16 v = GetWord(w + i);
        std::memcpy(out + 2 * i, &v, 2);
    }
}

HAL_ERR_T OpenProgram(MediaImage main, UINT32 bytes, HAL_VOC_IRQ_HANDLER_T vocIrqHandler)
{
    HAL_VOC_CFG_T cfg {};
    cfg.vocCode = MediaImageAddress(main);
    cfg.vocCodeSize = bytes;
    cfg.pcVal = 0;
    cfg.needOpenDoneIrq = FALSE;
    cfg.irqMask.voc = vocIrqHandler != nullptr ? 1 : 0;
    cfg.vocIrqHandler = vocIrqHandler;
    cfg.enableFlashAccess = FALSE;
    return hal_VocOpen(&cfg);
}

void SetImage(UINT32 w, MediaImage image) { SetDma(w, MediaImageAddress(image), HAL_VOC_DMA_READ); }

// The VoC word of a field of a record copied there from its start.
UINT32 RecordWord(const void* field, const void* record)
{
    return static_cast<UINT32>(static_cast<const UINT8*>(field) - static_cast<const UINT8*>(record)) / 2;
}

}  // namespace vpp::media
