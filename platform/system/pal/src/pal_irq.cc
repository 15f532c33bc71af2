// Relays of the frame, BCPU and SIM interrupts to the handlers layer 1 registers. They run in
// interrupt context and only read the handler table and the cause words.
#include <array>
#include <bit>

#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_rfspi.h"
#include "hal_sim.h"
#include "hal_tcu.h"
#include "pal_init.h"
#include "pal_irq_relays.h"
#include "spc_mailbox.h"

PAL_HANDLERS_T g_palHandlers;

namespace {

// BCPU causes in the order layer 1 wants them: the USF and the equaliser's end are the most
// urgent (the uplink block and the next burst depend on them).
constexpr std::array<UINT8, 6> kDspCauseOrder = {
    MBOX_DSP_USF_READY, MBOX_DSP_EQUALIZATION_COMPLETE, MBOX_DSP_SCH_DECODING_COMPLETE,
    MBOX_DSP_PCH_READY, MBOX_DSP_NB_DECODING_COMPLETE, MBOX_DSP_CCH_DECODING_COMPLETE,
};

// SIM causes by bit number, in the order they are reported. Bit 4 (the expected characters came)
// is left out here: it is reported last and only without bit 7 (one character too many), since
// the exchange then failed.
constexpr std::array<UINT8, 7> kSimCauseOrder = {0, 1, 2, 3, 5, 6, 7};
constexpr UINT8 kSimDmaSuccessBit = 4;
constexpr UINT8 kSimExtraRxBit = 7;

}  // namespace

extern "C" void pal_FintIrqHandler(void)
{
    // The next frame's transceiver commands go out first: the frame has started.
    hal_RfspiFillFifo(FALSE);
    if (g_palHandlers.fintHandler != nullptr) { g_palHandlers.fintHandler(1); }
}

extern "C" void pal_DspIrqHandler(HAL_COMREGS_IRQ_STATUS_T status)
{
    if (g_palHandlers.dspHandler == nullptr) { return; }
    for (UINT8 cause : kDspCauseOrder) {
        if ((status & cause) == 0) { continue; }
        if (cause == MBOX_DSP_EQUALIZATION_COMPLETE) {
            // One equalisation interrupt per requested burst: the frame start unmasks it again
            // when the next one is due.
            hal_ComregsClrMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, MBOX_DSP_EQUALIZATION_COMPLETE);
        }
        g_palHandlers.dspHandler(cause);
    }
}

extern "C" void pal_SimIrqHandler(HAL_SIM_IRQ_STATUS_T status)
{
    if (g_palHandlers.simHandler == nullptr) { return; }
    const auto bits = std::bit_cast<UINT32>(status);
    for (UINT8 bit : kSimCauseOrder) {
        if (bits & (1u << bit)) { g_palHandlers.simHandler(bit); }
    }
    if ((bits & (1u << kSimDmaSuccessBit)) && !(bits & (1u << kSimExtraRxBit))) {
        g_palHandlers.simHandler(kSimDmaSuccessBit);
    }
}

extern "C" void pal_SetUsrVector(UINT8 interruptId, PAL_USR_HANDLER_T handler)
{
    switch (interruptId) {
    case PAL_FINT_IRQ:
        g_palHandlers.fintHandler = handler;
        hal_FintIrqSetHandler(pal_FintIrqHandler);
        break;
    case PAL_SIM_IRQ:
        g_palHandlers.simHandler = handler;
        hal_SimIrqSetHandler(pal_SimIrqHandler);
        break;
    case PAL_DSP_IRQ:
        g_palHandlers.dspHandler = handler;
        hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_0, pal_DspIrqHandler);
        break;
    default:
        hal_DbgAssert("pal_SetUsrVector: bad interrupt id %d", interruptId);
    }
}

extern "C" void pal_SetUsrVectorMsk(UINT8 interruptId, UINT32 mask)
{
    switch (interruptId) {
    case PAL_FINT_IRQ:
        if (mask != 0) {
            hal_FintIrqSetMask(TRUE);
            hal_TcuStart(0);
        } else {
            hal_FintIrqSetMask(FALSE);
            hal_TcuStop();
            hal_RfspiFlushFifo();
        }
        break;
    case PAL_DSP_IRQ:
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, static_cast<HAL_COMREGS_IRQ_STATUS_T>(mask));
        break;
    case PAL_SIM_IRQ:
        hal_SimIrqSetMask(std::bit_cast<HAL_SIM_IRQ_STATUS_T>(mask));
        break;
    default:
        hal_DbgAssert("pal_SetUsrVectorMsk: bad interrupt id %d", interruptId);
    }
}
