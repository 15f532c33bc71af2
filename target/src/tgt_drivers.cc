// The board registers its drivers with the chip support, which names none of them.
#include "tgt_drivers.h"

#include "calib_m.h"
#include "hal_drivers.h"
#include "memd_m.h"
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
    // The physical layer is not opened: its start handshake waits for the BCPU program, which is
    // not built ("The BCPU program on the simulated chip (1 of 2)"), so hal_Open traces it as
    // left out.
    hal_RegisterPalOpen(nullptr);
}
