/*
 * Keeps the state of a camera register block: plain registers live in regs_, while the interrupt
 * causes and the reset and power-down lines have fields of their own. Raise latches causes and a
 * write to irqClear drops them. Both end in UpdateLine, so the interrupt line stays high as long
 * as one cause is left.
 */
#include "sim/models/camera_model.h"

#include <cstddef>

#include "camera.h"
#include "sim/chip.h"
#include "sim/models/intc_model.h"

namespace sim {

CameraModel::CameraModel(Chip& chip) : RegisterBlock("camera", REG_CAMERA_BASE, 0x1000), chip_(chip) {}

bool CameraModel::ResetLevelHigh() const
{
    // The inequality acts as an exclusive or: asserted and active low gives a low level, released
    // and active low a high one.
    return rstAsserted_ != ((regs_[0] & CAMERA_CTRL_RST_ACTIVE_LOW) != 0);
}

bool CameraModel::PowerDownLevelHigh() const
{
    return pdnAsserted_ != ((regs_[0] & CAMERA_CTRL_PDN_ACTIVE_LOW) != 0);
}

std::uint32_t CameraModel::Read(std::uint32_t offset)
{
    if (offset >= sizeof(HWP_CAMERA_T)) { return Unmapped(offset); }
    switch (offset) {
    case offsetof(HWP_CAMERA_T, irqCause): return cause_;
    case offsetof(HWP_CAMERA_T, irqClear):
    case offsetof(HWP_CAMERA_T, lineSet):
    case offsetof(HWP_CAMERA_T, lineClr):  return 0;
    default:                               return regs_[offset / 4];
    }
}

void CameraModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset >= sizeof(HWP_CAMERA_T) || offset == offsetof(HWP_CAMERA_T, irqCause)) {
        Unmapped(offset, "write");
        return;
    }
    switch (offset) {
    case offsetof(HWP_CAMERA_T, irqClear):
        cause_ &= ~value;
        UpdateLine();
        return;
    case offsetof(HWP_CAMERA_T, lineSet):
    case offsetof(HWP_CAMERA_T, lineClr): {
        const bool set = offset == offsetof(HWP_CAMERA_T, lineSet);
        // One write may move both lines; a line whose bit is 0 keeps its state.
        if (value & CAMERA_LINE_RST) { rstAsserted_ = set; }
        if (value & CAMERA_LINE_PDN) { pdnAsserted_ = set; }
        return;
    }
    default:
        regs_[offset / 4] = value;
        return;
    }
}

void CameraModel::Raise(std::uint32_t causes)
{
    // Causes above the low four bits are dropped.
    cause_ |= causes & 0xFu;
    UpdateLine();
}

void CameraModel::UpdateLine()
{
    chip_.Model<IntcModel>().SetLevel(CAMERA_IRQ_LINE, cause_ != 0);
}

}  // namespace sim
