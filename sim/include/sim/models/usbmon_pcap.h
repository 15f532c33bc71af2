// A capture of USB transfers in the Linux usbmon format (pcap link type 220, the 64-byte
// memory-mapped header), so that tshark's usb dissector reads what the host model saw: one
// submission record and one completion record for each transfer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "sim/time.h"

namespace sim {

enum class UsbXfer : std::uint8_t { Iso = 0, Interrupt = 1, Control = 2, Bulk = 3 };

struct UsbmonRecord {
    std::uint64_t id = 0;            // pairs a submission with its completion
    char event = 'S';                // 'S' submitted, 'C' completed
    UsbXfer xfer = UsbXfer::Control;
    std::uint8_t endpoint = 0;       // bit 7: IN
    std::uint8_t device = 0;
    const std::uint8_t* setup = nullptr;   // 8 bytes on a control submission
    std::int32_t status = 0;         // completion: 0 or a negative error (-32: stalled)
    std::uint32_t length = 0;        // requested (submission) or moved (completion)
    std::span<const std::uint8_t> data;    // the bytes the record carries
};

class UsbmonPcap {
public:
    UsbmonPcap() = default;
    ~UsbmonPcap();
    UsbmonPcap(const UsbmonPcap&) = delete;
    UsbmonPcap& operator=(const UsbmonPcap&) = delete;

    bool Open(const std::string& path);   // false when the file cannot be written
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    void Write(Time at, const UsbmonRecord& record);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace sim
