// The interrupt handlers of the line table. Each belongs to its block's driver; the references
// are weak, so a driver that is not part of the build leaves its line without a handler, as
// the unused lines are. These are the weak references the chip support keeps on purpose: a
// line's handler is the driver's to give, and an unhandled line is a state the dispatcher knows
// (it masks the line). Drivers above the chip support register instead (hal_drivers.h). The
// firmware's weak symbols are listed, each with its reason, in cmake/weak_symbols.cmake.
#pragma once

#include "cs_types.h"

#define HAL_LINE_HANDLER(name) extern "C" void name(UINT8 interruptId) __attribute__((weak))

HAL_LINE_HANDLER(hal_TcuIrqHandler);
HAL_LINE_HANDLER(hal_FintIrqHandler);
HAL_LINE_HANDLER(hal_ComregsIrqHandler);
HAL_LINE_HANDLER(hal_VocIrqHandler);
HAL_LINE_HANDLER(hal_DmaIrqHandler);
HAL_LINE_HANDLER(hal_GpioIrqHandler);
HAL_LINE_HANDLER(hal_KeyIrqHandler);
HAL_LINE_HANDLER(hal_TimTimersIrqHandler);
HAL_LINE_HANDLER(hal_TimTickIrqHandler);
HAL_LINE_HANDLER(hal_TimRtcIrqHandler);
HAL_LINE_HANDLER(hal_SpiIrqHandler);
HAL_LINE_HANDLER(hal_UartIrqHandler);
HAL_LINE_HANDLER(hal_SimIrqHandler);
HAL_LINE_HANDLER(hal_RfspiIrqHandler);
HAL_LINE_HANDLER(hal_LpsIrqHandler);
HAL_LINE_HANDLER(hal_AifIrqHandler);
HAL_LINE_HANDLER(hal_UsbIrqHandler);
HAL_LINE_HANDLER(hal_GoudaIrqHandler);
HAL_LINE_HANDLER(hal_SdioIrqHandler);
HAL_LINE_HANDLER(hal_CameraIrqHandler);
HAL_LINE_HANDLER(pmd_IrqHandler);

#undef HAL_LINE_HANDLER
