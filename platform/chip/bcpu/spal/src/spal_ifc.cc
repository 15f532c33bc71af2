/*
 * Feeds the transmit FIFO of the radio interface: reset, modulator enable, and a transfer whose
 * address and count are set before the start command.
 */
#include "spal_ifc.h"

#include "bb_accel.h"

extern "C" void spal_IfcTxFifoReset(void)
{
    hwp_bbRfIf->txFifoCtrl = BB_RF_IF_TX_FIFO_RESET;
}

extern "C" void spal_IfcTxModEnable(void)
{
    hwp_bbRfIf->ctrl |= BB_RF_IF_MOD_ENABLE;
}

extern "C" void spal_IfcTxFifoSetup(const UINT32* words, UINT16 n)
{
    hwp_bbRfIf->txFifoAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(words));
    hwp_bbRfIf->txFifoCount = n;
    hwp_bbRfIf->txFifoCtrl = BB_RF_IF_TX_FIFO_START;
}
