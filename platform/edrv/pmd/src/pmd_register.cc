// The power driver's hooks for the chip support and the boot code, handed over with the board's
// record, so that neither names the driver.
#include "hal_drivers.h"
#include "pmd_m.h"
#include "pmd_state.h"

namespace {
// Relies on pmd_Register having stored a board with a configuration, since nothing is checked
// here.
void Open(UINT32 powerMode)
{
    pmd_Open(g_pmdBoard->config);
    pmd_SetPowerMode(powerMode);
}

// The wrappers fix an argument or turn the hook's plain number into the driver's enumeration. The
// range of a consumer's number is checked in pmd_EnablePower.
void EnableI2cPower(BOOL on) { pmd_EnablePower(PMD_POWER_I2C, on); }
void EnablePower(UINT32 id, BOOL on) { pmd_EnablePower(static_cast<PMD_POWER_ID_T>(id), on); }
UINT32 DdrCoreVoltageRequest() { return pmd_GetCoreVoltageRequest(PMD_CORE_VOLTAGE_USER_DDR); }
// The memory clock above 52 MHz needs the medium core voltage.
UINT32 DdrCoreVoltageFor(BOOL highMemClock) { return highMemClock ? PMD_CORE_VOLTAGE_MEDIUM : PMD_CORE_VOLTAGE_LOW; }

// Books the request under the DDR user, so it stays apart from the core voltage requests of
// others; the two pointers are passed through.
UINT32 SetDdrCoreVoltageDelayed(UINT32 level, UINT16* regIdx, UINT16* regData)
{
    return pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_DDR, static_cast<PMD_CORE_VOLTAGE_T>(level), regIdx, regData);
}

// The table is constant and lives as long as the program, so its address can be handed out.
constexpr HAL_PMD_HOOKS_T kHooks = {
    .setVcoreToDefaultVolt = pmd_SetVcoreToDefaultVolt,
    .open = Open,
    .isOpen = pmd_IsOpen,
    .close = pmd_Close,
    .deactivate = pmd_Deactive,
    .enableI2cPower = EnableI2cPower,
    .gpadcChannelEnabled = pmd_GpadcChannelEnabled,
    .gpadcEnableChannel = pmd_GpadcEnableChannel,
    .gpadcSetInterval = pmd_GpadcSetInterval,
    .gpadcDisable = pmd_GpadcDisable,
    .batteryGpadcChannel = pmd_GetBatteryGpadcChannel,
    .tscEnabled = pmd_TsdTscEnabled,
    .enableTsc = pmd_TsdEnableTsc,
    .ddrCoreVoltageRequest = DdrCoreVoltageRequest,
    .ddrCoreVoltageFor = DdrCoreVoltageFor,
    .setDdrCoreVoltageDelayed = SetDdrCoreVoltageDelayed,
    .ddrVcoreKey = pmd_GetVoreVoltageDDRIndex,
    .configureRfLowPower = pmd_ConfigureRfLowPower,
    .enablePower = EnablePower,
    .speakerPaPreEnable = pmd_SpeakerPaPreEnable,
    .speakerPaPostEnable = pmd_SpeakerPaPostEnable,
    .speakerPaSelectChannel = pmd_SpeakerPaSelectChannel,
    .speakerPaCpLowOutput = pmd_SpeakerPaCpLowOutput,
};
}  // namespace

extern "C" void pmd_Register(const PMD_BOARD_T* board)
{
    // Checked once here, because Open later follows these pointers without a test.
    if (board == nullptr || board->config == nullptr || board->flashSleep == nullptr || board->flashWakeup == nullptr) {
        pmd_Misuse();
    }
    // The board is stored before the hooks are handed over, so Open can't run without it. Only the
    // pointer is kept: the record must outlive the driver.
    g_pmdBoard = board;
    hal_RegisterPmdHooks(&kHooks);
}
