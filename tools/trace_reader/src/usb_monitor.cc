#include "usb_monitor.h"

#include "hal_host_frame.h"
#include "hal_host_usb.h"

namespace trace::usb {
namespace {

constexpr std::uint8_t kBlockAccess = HAL_HOST_USB_CMD_ACCESS;   // a size given, or all the data written

Bytes Command(std::uint8_t cmd, std::uint32_t address, std::span<const std::uint8_t> rest)
{
    const std::size_t length = 5 + rest.size();
    Bytes frame {HAL_HOST_FRAME_START, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                 HAL_HOST_FLOW_USB_MONITOR, cmd};
    for (int shift = 0; shift < 32; shift += 8) { frame.push_back(static_cast<std::uint8_t>(address >> shift)); }
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

}  // namespace

Bytes Read(std::uint32_t address, std::uint16_t size, std::uint8_t rid)
{
    const std::uint8_t rest[] {rid, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    return Command(kBlockAccess, address, rest);
}

Bytes Write(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    return Command(HAL_HOST_USB_CMD_WRITE | kBlockAccess, address, bytes);
}

Bytes Restart()
{
    const std::uint8_t restart[] {1};
    return Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, HAL_HOST_USB_INT_REG_RESTART, restart);
}

Bytes HostCommand(std::uint8_t command)
{
    const std::uint8_t data[] {command};
    return Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, HAL_HOST_USB_INT_REG_HOST_CMD, data);
}

std::uint32_t Reply::Event() const
{
    return data.size() < 4 ? 0 : data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

bool ReplyReader::Next(Reply& out)
{
    for (;;) {
        while (!pending_.empty() && pending_.front() != HAL_HOST_FRAME_START) {
            pending_.pop_front();
            ++skipped_;
        }
        if (pending_.size() < HAL_HOST_FRAME_HEADER) { return false; }
        const std::size_t length = (std::size_t {pending_[1]} << 8) | pending_[2];
        // The monitor answers at most HAL_HOST_USB_MAX_READ bytes, with its id and check byte.
        if (pending_[3] != HAL_HOST_FLOW_USB_MONITOR || length < 2 || length > HAL_HOST_USB_MAX_READ + 2) {
            pending_.pop_front();
            ++skipped_;
            continue;
        }
        if (pending_.size() < HAL_HOST_FRAME_HEADER + length) { return false; }
        const auto body = pending_.begin() + HAL_HOST_FRAME_HEADER;
        out.rid = body[0];
        out.data.assign(body + 1, body + static_cast<std::ptrdiff_t>(length - 1));
        std::uint8_t check = out.rid;
        for (std::uint8_t b : out.data) { check ^= b; }
        out.checked = static_cast<std::uint8_t>(~check) == body[static_cast<std::ptrdiff_t>(length - 1)];
        pending_.erase(pending_.begin(), body + static_cast<std::ptrdiff_t>(length));
        return true;
    }
}

}  // namespace trace::usb
