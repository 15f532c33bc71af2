// The SPI family (slots 290-301) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool SPI_Init(SPI_ID_t spiN, SPI_Config_t spiConfig) { return sdk::NotSupported("SPI", "SPI_Init", false); }

extern "C" bool SPI_Close(SPI_ID_t spiN) { return sdk::NotSupported("SPI", "SPI_Close", false); }

extern "C" uint32_t SPI_Write(SPI_ID_t spiN, const uint8_t* data, uint32_t length)
{
    return sdk::NotSupported("SPI", "SPI_Write", uint32_t{0});
}

extern "C" uint32_t SPI_Read(SPI_ID_t spiN, uint8_t* data, uint32_t length)
{
    return sdk::NotSupported("SPI", "SPI_Read", uint32_t{0});
}

extern "C" bool SPI_IsTxDone(SPI_ID_t spiN) { return sdk::NotSupported("SPI", "SPI_IsTxDone", false); }

extern "C" bool SPI_IsTxDmaDone(SPI_ID_t spiN) { return sdk::NotSupported("SPI", "SPI_IsTxDmaDone", false); }

extern "C" bool SPI_IsRxDmaDone(SPI_ID_t spiN) { return sdk::NotSupported("SPI", "SPI_IsRxDmaDone", false); }

extern "C" void SPI_ClearTxDmaDone(SPI_ID_t spiN) { sdk::NotSupported("SPI", "SPI_ClearTxDmaDone"); }

extern "C" void SPI_ClearRxDmaDone(SPI_ID_t spiN) { sdk::NotSupported("SPI", "SPI_ClearRxDmaDone"); }

extern "C" void SPI_FlushFIFOs(SPI_ID_t spiN) { sdk::NotSupported("SPI", "SPI_FlushFIFOs"); }

extern "C" void SPI_SetIrqHandler(SPI_ID_t spiN, SPI_Irq_Handler_t handler)
{
    sdk::NotSupported("SPI", "SPI_SetIrqHandler");
}

extern "C" void SPI_SetIrqMask(SPI_ID_t spiN, SPI_Irq_Flags_t irqMask) { sdk::NotSupported("SPI", "SPI_SetIrqMask"); }
