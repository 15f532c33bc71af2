// What the IFC driver's two halves share: the hardware's free channel and the control word.
#pragma once

#include "cs_types.h"
#include "hal_ifc.h"
#include "ifc.h"

// The first channel the hardware reports free, or HAL_UNKNOWN_CHANNEL.
inline UINT8 hal_IfcFreeChannel()
{
    const UINT32 free = hwp_ifc->getCh & 0xFu;
    return free < IFC_STD_CHAN_QTY ? static_cast<UINT8>(free) : HAL_UNKNOWN_CHANNEL;
}

inline UINT32 hal_IfcControlWord(UINT32 requestId, UINT32 mode)
{
    return mode | (requestId << IFC_CONTROL_REQ_SHIFT) | IFC_CONTROL_ENABLE | IFC_CONTROL_CH_RD_HW;
}
