// The switch-off path: what must be stopped, saved and told before the module restarts or
// powers down.
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_nw.h"
#include "cfw_nv.h"
#include "dm.h"
#include "dm_power_state.h"
#include "hal_assert.h"
#include "hal_sys.h"
#include "pmd_m.h"
#include "sxs_io.h"
#include "tm.h"
#include "vds_cache.h"

namespace {

constexpr UINT32 kResetEvent = 0xAABB1212u;
constexpr UINT32 kSwitchOffEvent = 0xDEADD0FFu;
constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
// Soft-reset values kept in the configuration for the next start.
constexpr UINT8 kSoftResetAfterKeyPowerOn = 3;
constexpr UINT8 kSoftResetOtherwise = 2;

void MemoryCardPowerOff() { pmd_EnablePower(PMD_POWER_SDMMC, FALSE); }

}  // namespace

extern "C" void DM_Reset(void)
{
    (void)hal_HstSendEvent(kResetEvent);
    MemoryCardPowerOff();
    hal_SysRestart();
}

extern "C" void DM_DeviceSwithOff(BOOL bReset)
{
    // The network first: its detach waits for the stack, which still needs everything below.
    if (const UINT32 r = CFW_NwDeRegisterEX(); r != ERR_SUCCESS) { sxs_fprintf(kTrace, "DM: network detach failed: 0x%x", r); }
    (void)TM_PowerOff();
    MemoryCardPowerOff();
    const UINT8 softReset = dm::PowerOnCause() == DM_POWRN_ON_CAUSE_KEY ? kSoftResetAfterKeyPowerOn : kSoftResetOtherwise;
    if (CFW_CfgSetSoftReset(softReset) == ERR_SUCCESS) {
        // The record's own write-back waits for an idle system, which never comes before the
        // power goes: write it now, or the value is lost.
        nv_Writeback(nullptr);
    } else {
        sxs_fprintf(kTrace, "DM: soft-reset value not stored");
    }
    dm::SetPowerOnCause(0);
    // Last: the steps above may still have written to the store.
    if (const INT32 flushed = VDS_CacheFlushAll(); flushed != 0) {
        sxs_fprintf(kTrace, "DM: flash store cache not flushed: %d", flushed);
    }
    if (bReset) { hal_SysRestart(); }
    (void)hal_HstSendEvent(kSwitchOffEvent);
    hal_SysShutdown();
}
