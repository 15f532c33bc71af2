// The board registers its drivers with the chip support, which names none of them.
#include "tgt_drivers.h"

#include "calib_m.h"
#include "hal_drivers.h"
#include "memd_m.h"
#include "pal_init.h"
#include "pmd_m.h"
#include "rfd_xcv.h"
#include "tgt_board.h"
#include "tgt_memd_cfg.h"
#include "tgt_pmd_cfg.h"

namespace {
PMD_BOARD_T g_pmdBoard;

void OpenFlash() { memd_FlashOpen(tgt_GetMemdFlashConfig()); }
}  // namespace

extern "C" void tgt_RegisterDrivers(void)
{
    g_pmdBoard = {tgt_GetPmdConfig(), tgt_GetPmdBattCapCurve, tgt_GetUsbDownloadByMicDet};
    pmd_Register(&g_pmdBoard);
    calib_Register();
    hal_RegisterXcvReadChipId(rfd_XcvReadChipId);
    hal_RegisterFlashOpen(OpenFlash);
    hal_RegisterPalOpen(pal_Open);
}
