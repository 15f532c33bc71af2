// This board's flash and PSRAM settings and the PSRAM timing table.
#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "tgt_memd_cfg.h"

namespace {
constexpr MEMD_FLASH_CONFIG_T g_tgtMemdFlashCfg {{0x100A2206u, 0x00010011u}};

constexpr MEMD_RAM_CONFIG_T g_tgtMemdRamCfg[TGT_MEMD_RAM_CONFIG_QTY] = {
    {{0x11080108u, 0x20000015u}}, {{0x11080108u, 0x20000015u}}, {{0x11080108u, 0x20000015u}},
    {{0x10080008u, 0x20000015u}}, {{0x10080008u, 0x20000015u}},
};

// Key: core-voltage code (| 0x80 on the DC-DC buck); memory-clock index 2 is 52 MHz, 9 is 156 MHz.
constexpr DDR_TIMING_T g_ddr_table[TGT_DDR_CONFIG_QTY] = {
    {0x07, 2, {0x77, 0x773030, 15, 0}},
    {0x06, 9, {0x2B, 0x2B1010, 15, 0}},
    {0x86, 2, {0x77, 0x773030, 15, 0}},
    {0x8C, 9, {0x31, 0x311010, 15, 0}},
};
constexpr UINT32 kDdrConfigEvent = 4;
}  // namespace

extern "C" const MEMD_FLASH_CONFIG_T* tgt_GetMemdFlashConfig(void) { return &g_tgtMemdFlashCfg; }

// The boot-sector structure survives resets in SRAM that nobody initialises at power-on: an
// id outside the table falls back to the first entry instead of reading past it.
extern "C" const MEMD_RAM_CONFIG_T* tgt_GetMemdRamConfig(void)
{
    const UINT8 id = boot_BootSectorGetEbcRamId();
    return &g_tgtMemdRamCfg[id < TGT_MEMD_RAM_CONFIG_QTY ? id : 0];
}

extern "C" const DDR_TIMING_T* tgt_GetDDRConfig(UINT16* configNum)
{
    *configNum = TGT_DDR_CONFIG_QTY;
    mon_Event(kDdrConfigEvent);
    return g_ddr_table;
}
