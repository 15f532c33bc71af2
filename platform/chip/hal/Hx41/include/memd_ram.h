// The external PSRAM: its set-up at boot, and the memory-clock and core-voltage changes that
// must retime it while nothing else touches it.
#pragma once

#include "cs_types.h"
#include "hal_ebc.h"

#ifdef __cplusplus
extern "C" {
#endif

// A memory clock in Hz: one of the 14 divider rates.
typedef UINT32 HAL_SYS_MEM_FREQ_T;
#define HAL_SYS_MEM_FREQ_52M  52000000u
#define HAL_SYS_MEM_FREQ_156M 156000000u

typedef struct {
    UINT32 ddr_clk_ctrl;
    UINT32 ddr_dqs_ctrl;
    UINT32 mr0;
    UINT32 mr4;
} HAL_DDR_TIMING_T;

// One entry of the board's timing table, keyed by the core-voltage code (| 0x80 on the DC-DC
// buck) and the memory-clock index.
typedef struct {
    UINT8 vcore;
    UINT8 mem_clk;
    HAL_DDR_TIMING_T ddr;
} DDR_TIMING_T;

typedef struct {
    HAL_EBC_CS_CFG_T csConfig;
} MEMD_RAM_CONFIG_T;

#define MEMD_DDR_VCORE_CHANGES_MAX 8

// Everything the switch needs, in uncached internal SRAM on the chip: the switch itself may not
// touch PSRAM.
typedef struct {
    UINT16 vcore_reg_count;
    UINT16 vcore_reg_idx[MEMD_DDR_VCORE_CHANGES_MAX];
    UINT16 vcore_reg_data[MEMD_DDR_VCORE_CHANGES_MAX];
    BOOL ddr_freq_changed;
    BOOL ddr_use_fast;
    UINT32 ddr_freq;
    UINT32 mr0;
    UINT32 mr4;
    UINT32 ddr_clk_ctrl;
    UINT32 ddr_dqs_ctrl;
    UINT32 ifc_mask;              // IFC channels paused (flushing) across the switch
    UINT32 loop_count_per_1kus;   // busy-loop rounds per 1024 us
} DDR_CHANGE_PARAM_T;

#ifdef __cplusplus
static_assert(sizeof(DDR_TIMING_T) == 20, "board table entry");
#endif

// The board's timing table (4 entries on this board).
const DDR_TIMING_T* tgt_GetDDRConfig(UINT16* configNum);

void memd_RamOpen(const MEMD_RAM_CONFIG_T* cfg);
void memd_RamConfigureBurstMode(volatile UINT16* csBase, Reg32* pCRE);
HAL_SYS_MEM_FREQ_T memd_GetRamClk(void);
void memd_GetCfgDDRIndex(DDR_TIMING_T* entry);
void DDR_Init_Config(void);
UINT8 DDR_Get_Config(UINT8 vcore, HAL_SYS_MEM_FREQ_T freq);
void memd_DdrGetTiming(UINT8 vcore, HAL_SYS_MEM_FREQ_T freq, HAL_DDR_TIMING_T* timing);
// FALSE when the change is refused; clock, voltage and requests then stay as they were.
[[nodiscard]] BOOL memd_AdjustRamClk(HAL_SYS_MEM_FREQ_T ddrFreq, BOOL usePll);
[[nodiscard]] BOOL memd_ChangeDdr(UINT16 pmuRegCount, const UINT16* pmuRegIdx, const UINT16* pmuRegData, HAL_SYS_MEM_FREQ_T freq,
                                  BOOL freqChanged, BOOL usePll, const HAL_DDR_TIMING_T* timing);
[[nodiscard]] BOOL memd_ChangeVcore(UINT16 pmuRegCount, const UINT16* pmuRegIdx, const UINT16* pmuRegData,
                                    const HAL_DDR_TIMING_T* timing);
void memd_ChangeDdrProtected(const DDR_CHANGE_PARAM_T* param);

#ifdef __cplusplus
}
#endif
