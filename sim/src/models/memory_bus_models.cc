/*
 * Simulates three blocks on the memory side: the PSRAM controller, the page spy and the system
 * IFC, which moves data between memory and peripherals. The first two mainly keep register values
 * and count events such as bus holds. In the IFC, a write to an enabled standard channel calls the
 * peripheral connected for its request, which can then draw addresses one by one through NextByte.
 * The RF SPI channel instead notifies rfSpiFeed_, and its bytes are pulled out in runs by
 * TakeRfSpiBytes.
 */
#include "sim/models/memory_bus_models.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ifc.h"
#include "mem_ctrl.h"
#include "page_spy.h"
#include "sim/memory.h"

namespace sim {

MemCtrlModel::MemCtrlModel(Chip&) : RegisterBlock("PSRAM controller", REG_MEM_CTRL_BASE, 0x1000) {}

std::uint32_t MemCtrlModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_MEM_CTRL_T, cre):     return cre_ ? 1u : 0u;
    case offsetof(HWP_MEM_CTRL_T, dqsCtrl): return dqs_;
    case offsetof(HWP_MEM_CTRL_T, clkCtrl): return clk_;
    // Shortcut: the calibration is done as soon as it is started.
    case offsetof(HWP_MEM_CTRL_T, calib):   return calibrated_ ? MEM_CTRL_CALIB_DONE : 0u;
    case offsetof(HWP_MEM_CTRL_T, cfg34):   return cfg34_;
    default:                                return Unmapped(offset);
    }
}

void MemCtrlModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_MEM_CTRL_T, cre):
        // Only a change from 0 to 1 is counted; writing 1 again is not another raise.
        if ((value & 1u) && !cre_) { ++creRaises_; }
        cre_ = (value & 1u) != 0;
        break;
    case offsetof(HWP_MEM_CTRL_T, dqsCtrl): dqs_ = value; break;
    case offsetof(HWP_MEM_CTRL_T, clkCtrl): clk_ = value; break;
    case offsetof(HWP_MEM_CTRL_T, calib):   calibrated_ = (value & MEM_CTRL_CALIB_START) != 0; break;
    case offsetof(HWP_MEM_CTRL_T, cfg34):   cfg34_ = value; break;
    default:                                Unmapped(offset, "write"); break;
    }
}

PageSpyModel::PageSpyModel(Chip&) : RegisterBlock("page spy", REG_PAGE_SPY_BASE, 0x1000) {}

bool PageSpyModel::BusHeld() const { return (enabled_ & PAGE_SPY_BUS_HOLD) != 0; }

std::uint32_t PageSpyModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_PAGE_SPY_T, enable)) { return enabled_; }
    if (offset == offsetof(HWP_PAGE_SPY_T, status)) { return 0; }   // nothing traps: no access is watched
    if (offset >= offsetof(HWP_PAGE_SPY_T, page) && offset < sizeof(HWP_PAGE_SPY_T)) {
        const Page& p = pages_[(offset - offsetof(HWP_PAGE_SPY_T, page)) / sizeof(HWP_PAGE_SPY_PAGE_T)];
        // The remainder is taken of the whole offset, not of the offset within the array, so it
        // names the right field only while the page array starts at a multiple of the record size.
        switch (offset % sizeof(HWP_PAGE_SPY_PAGE_T)) {
        case 0: return p.start;
        case 4: return p.end;
        default: break;
        }
    }
    return Unmapped(offset);
}

void PageSpyModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset == offsetof(HWP_PAGE_SPY_T, enable)) {
        // Counts the moment the hold begins. It must come before enabled_ is updated, or BusHeld
        // would already be true.
        if ((value & PAGE_SPY_BUS_HOLD) && !BusHeld()) { ++busHolds_; }
        enabled_ |= value;
        return;
    }
    // Ones written here clear bits, as ones written to enable set them; zeros change nothing in
    // either register.
    if (offset == offsetof(HWP_PAGE_SPY_T, disable)) { enabled_ &= ~value; return; }
    if (offset >= offsetof(HWP_PAGE_SPY_T, page) && offset < sizeof(HWP_PAGE_SPY_T)) {
        Page& p = pages_[(offset - offsetof(HWP_PAGE_SPY_T, page)) / sizeof(HWP_PAGE_SPY_PAGE_T)];
        switch (offset % sizeof(HWP_PAGE_SPY_PAGE_T)) {
        case 0: p.start = value; return;
        case 4: p.end = value; return;
        default: break;
        }
    }
    Unmapped(offset, "write");
}

IfcModel::IfcModel(Chip&) : RegisterBlock("system IFC", REG_IFC_BASE, 0x1000)
{
    // Reads only report the channels' books, and the RF SPI channel's writes only keep them (the
    // FIFO it feeds takes its bytes at once); the other channels' writes start transfers.
    AnswerInPlace(offsetof(HWP_IFC_T, rfSpi), sizeof(HWP_IFC_T) - offsetof(HWP_IFC_T, rfSpi));
    AnswerReadsInPlace(0, Size());
}

std::uint32_t IfcModel::ReadRfSpi(std::uint32_t offset)
{
    switch (offset - offsetof(HWP_IFC_T, rfSpi)) {
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, control):   return rfSpi_.enabled ? IFC_CONTROL_ENABLE : 0u;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, status):    return (rfSpi_.enabled ? IFC_STATUS_ENABLED : 0u) | IFC_STATUS_FIFO_EMPTY;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, startAddr): return rfSpi_.start;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, endAddr):   return rfSpi_.end;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, tc):        return rfSpi_.tc;
    default:                                           return Unmapped(offset);
    }
}

// Programming the start address points the channel back at the buffer's beginning; a count
// written adds to what remains (the firmware appends while earlier bytes still stream); stopping
// the channel drops what remains.
void IfcModel::WriteRfSpi(std::uint32_t offset, std::uint32_t value)
{
    switch (offset - offsetof(HWP_IFC_T, rfSpi)) {
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, control):
        // Disable wins when both bits are written. The start and end addresses survive, while the
        // count drops to zero and the position returns to the start.
        if (value & IFC_CONTROL_DISABLE) { rfSpi_ = RfSpiChannel{false, rfSpi_.start, rfSpi_.end, 0, rfSpi_.start}; }
        else if (value & IFC_CONTROL_ENABLE) { rfSpi_.enabled = true; }
        break;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, startAddr): rfSpi_.start = value; rfSpi_.pos = value; break;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, endAddr):   rfSpi_.end = value; break;
    case offsetof(HWP_IFC_RFSPI_CHANNEL_T, tc):        rfSpi_.tc += value; break;
    default:                                           Unmapped(offset, "write"); return;
    }
    // Runs after each accepted write, whichever register it was, so the receiver must cope with a
    // channel that is still disabled or has no count.
    if (rfSpiFeed_) { rfSpiFeed_(); }
}

// The bytes up to the buffer's end come as one run, copied at once where the run lies in one
// piece of memory (a buffer across two memories goes a byte at a time, as the channel reads it).
std::size_t IfcModel::TakeRfSpiBytes(std::span<std::uint8_t> out)
{
    // With a buffer from 0x100 to 0x110, the position at 0x10C, a count of 10 and room for 32, the
    // first run is 4 bytes up to the end, the position wraps to 0x100, and a second run of 6 makes
    // 10 in all.
    if (!rfSpi_.enabled) { return 0; }
    std::size_t taken = 0;
    while (taken < out.size() && rfSpi_.tc != 0) {
        // A position at or past the end still yields one byte, so the loop always advances; the
        // wrap below then brings it back to the start.
        const std::uint32_t toEnd = rfSpi_.end > rfSpi_.pos ? rfSpi_.end - rfSpi_.pos : 1u;
        std::uint32_t run = std::min({rfSpi_.tc, toEnd, static_cast<std::uint32_t>(out.size() - taken)});
        const std::uint8_t* first = DmaDataAt(rfSpi_.pos, BusAccess::Read);
        // An address with no memory behind it ends the transfer early. The bytes already copied
        // are reported, and the rest of the count stays in the channel.
        if (first == nullptr) { break; }
        // The run may be copied whole only if its last byte lies at the matching distance from its
        // first in host memory.
        if (run > 1 && DmaDataAt(rfSpi_.pos + run - 1, BusAccess::Read) != first + (run - 1)) { run = 1; }
        std::memcpy(&out[taken], first, run);
        taken += run;
        rfSpi_.tc -= run;
        rfSpi_.pos += run;
        if (rfSpi_.pos >= rfSpi_.end) { rfSpi_.pos = rfSpi_.start; }
    }
    return taken;
}

void IfcModel::Start(unsigned channel, std::uint32_t request, std::uint32_t address, std::uint32_t count)
{
    // Sets the channel up directly and does not call the connected peripheral, unlike a guest's
    // write to the same registers. Other control bits are cleared, and a channel out of range
    // throws through at().
    Channel& c = channels_.at(channel);
    c.control = IFC_CONTROL_ENABLE | (request << IFC_CONTROL_REQ_SHIFT);
    c.start = address;
    c.tc = count;
}

std::uint32_t IfcModel::Read(std::uint32_t offset)
{
    if (offset >= offsetof(HWP_IFC_T, rfSpi) && offset < sizeof(HWP_IFC_T)) { return ReadRfSpi(offset); }
    if (offset == offsetof(HWP_IFC_T, getCh)) {
        // Answers with the lowest channel not enabled, or the number of channels if all are taken.
        // Nothing is reserved: the same channel is offered again until its control enables it.
        unsigned free = 0;
        while (free < channels_.size() && (channels_[free].control & IFC_CONTROL_ENABLE)) { ++free; }
        return free;
    }
    if (offset >= offsetof(HWP_IFC_T, std) && offset < offsetof(HWP_IFC_T, rfSpi)) {
        const Channel& c = channels_[(offset - offsetof(HWP_IFC_T, std)) / sizeof(HWP_IFC_CHANNEL_T)];
        switch (offset % sizeof(HWP_IFC_CHANNEL_T)) {
        case offsetof(HWP_IFC_CHANNEL_T, control):   return c.control;
        case offsetof(HWP_IFC_CHANNEL_T, status):
            return ((c.control & IFC_CONTROL_ENABLE) ? IFC_STATUS_ENABLED : 0u) | (c.fifoFull ? 0u : IFC_STATUS_FIFO_EMPTY);
        case offsetof(HWP_IFC_CHANNEL_T, startAddr): return c.start;
        case offsetof(HWP_IFC_CHANNEL_T, tc):        return c.tc;
        default: break;
        }
    }
    return Unmapped(offset);
}

void IfcModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset >= offsetof(HWP_IFC_T, rfSpi) && offset < sizeof(HWP_IFC_T)) {
        WriteRfSpi(offset, value);
        return;
    }
    if (offset >= offsetof(HWP_IFC_T, std) && offset < offsetof(HWP_IFC_T, rfSpi)) {
        Channel& c = channels_[(offset - offsetof(HWP_IFC_T, std)) / sizeof(HWP_IFC_CHANNEL_T)];
        switch (offset % sizeof(HWP_IFC_CHANNEL_T)) {
        case offsetof(HWP_IFC_CHANNEL_T, control):
            // Only the enable bit goes; the address and the remaining count can still be read, and
            // no peripheral is called.
            if (value & IFC_CONTROL_DISABLE) { c.control &= ~IFC_CONTROL_ENABLE; return; }
            if (value & IFC_CONTROL_FLUSH) {
                ++flushes_;
                c.fifoFull = false;     // a flush drains the FIFO into memory
            }
            c.control = value;
            break;
        case offsetof(HWP_IFC_CHANNEL_T, startAddr): c.start = value; break;
        case offsetof(HWP_IFC_CHANNEL_T, tc):        c.tc = value; break;
        default: Unmapped(offset, "write"); return;
        }
        // The request comes from the stored control, so a write of the address or count finds the
        // peripheral too. The guest may therefore program the registers in any order, and the
        // peripheral may be called before the count is there.
        const auto peripheral = peripherals_.find((c.control >> IFC_CONTROL_REQ_SHIFT) & IFC_CONTROL_REQ_MASK);
        if ((c.control & IFC_CONTROL_ENABLE) && peripheral != peripherals_.end()) { peripheral->second(); }
        return;
    }
    Unmapped(offset, "write");
}

void IfcModel::ConnectPeripheral(std::uint32_t request, std::function<void()> serve)
{
    // A second connection for the same request replaces the first.
    peripherals_[request] = std::move(serve);
}

namespace {
// The enabled channel programmed for `request`, or null.
template <typename Channels>
auto* ServingChannel(Channels& channels, std::uint32_t request)
{
    // If two enabled channels carry the same request, the lower one serves it.
    for (auto& c : channels) {
        if ((c.control & IFC_CONTROL_ENABLE) && ((c.control >> IFC_CONTROL_REQ_SHIFT) & IFC_CONTROL_REQ_MASK) == request) {
            return &c;
        }
    }
    // The cast gives both returns the same pointer type, which auto* needs, and keeps it const
    // when called from Pending.
    return static_cast<decltype(&channels[0])>(nullptr);
}
}  // namespace

bool IfcModel::NextByte(std::uint32_t request, std::uint32_t& address)
{
    Channel* c = ServingChannel(channels_, request);
    if (c == nullptr || c->tc == 0) { return false; }
    // Hands out an address and moves no data itself. A channel at 0x200 with a count of 2 gives
    // 0x200, then 0x201, and after that the call returns false.
    address = c->start++;
    // With AUTO set, the channel frees itself on its last byte. Otherwise it stays enabled with a
    // count of zero, and a new count written to it resumes at the address reached.
    if (--c->tc == 0 && (c->control & IFC_CONTROL_AUTO)) { c->control &= ~IFC_CONTROL_ENABLE; }
    return true;
}

bool IfcModel::Pending(std::uint32_t request) const
{
    const Channel* c = ServingChannel(channels_, request);
    return c != nullptr && c->tc != 0;
}

}  // namespace sim
