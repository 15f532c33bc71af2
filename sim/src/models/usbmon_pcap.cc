/*
 * Writes USB traffic records to a pcap capture file. Open truncates the file and starts it with
 * the 24-byte global header, Write appends one packet per record, and Close ends it. The three
 * share file_, where null means no capture is open, so a Write outside Open and Close does
 * nothing.
 */
#include "sim/models/usbmon_pcap.h"

#include <cstring>

namespace sim {
namespace {
constexpr std::uint32_t kLinkUsbLinuxMmapped = 220;
constexpr std::uint32_t kHeaderBytes = 64;

// Copies in host byte order, which a pcap reader detects from the magic number. The type named at
// each call fixes the field's width.
template <class T>
void Put(std::uint8_t* at, T value) { std::memcpy(at, &value, sizeof value); }
}  // namespace

UsbmonPcap::~UsbmonPcap() { Close(); }

bool UsbmonPcap::Open(const std::string& path)
{
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) { return false; }
    std::uint8_t header[24] {};
    Put<std::uint32_t>(header + 0, 0xA1B2C3D4u);
    Put<std::uint16_t>(header + 4, 2);
    Put<std::uint16_t>(header + 6, 4);
    Put<std::uint32_t>(header + 16, 65535);
    Put<std::uint32_t>(header + 20, kLinkUsbLinuxMmapped);
    std::fwrite(header, 1, sizeof header, file_);
    return true;
}

void UsbmonPcap::Close()
{
    if (file_ != nullptr) { std::fclose(file_); }
    file_ = nullptr;
}

void UsbmonPcap::Write(Time at, const UsbmonRecord& r)
{
    if (file_ == nullptr) { return; }
    const std::uint64_t sec = at / kUnitsPerSecond;
    const std::uint32_t usec = static_cast<std::uint32_t>((at % kUnitsPerSecond) / kMicrosecond);
    std::uint8_t h[kHeaderBytes] {};
    Put<std::uint64_t>(h + 0, r.id);
    h[8] = static_cast<std::uint8_t>(r.event);
    h[9] = static_cast<std::uint8_t>(r.xfer);
    h[10] = r.endpoint;
    h[11] = r.device;
    Put<std::uint16_t>(h + 12, 1);                                // bus 1
    h[14] = r.setup != nullptr ? 0 : '-';                         // setup present
    // Zero says that data follows. Without data, endpoint bit 7 picks the direction: 0x81 gives
    // '<' (in), 0x01 gives '>' (out).
    h[15] = !r.data.empty() ? 0 : (r.endpoint & 0x80 ? '<' : '>');
    Put<std::int64_t>(h + 16, static_cast<std::int64_t>(sec));
    Put<std::int32_t>(h + 24, static_cast<std::int32_t>(usec));
    Put<std::int32_t>(h + 28, r.event == 'S' ? -115 : r.status);   // a submission is "in progress"
    Put<std::uint32_t>(h + 32, r.length);
    Put<std::uint32_t>(h + 36, static_cast<std::uint32_t>(r.data.size()));
    if (r.setup != nullptr) { std::memcpy(h + 40, r.setup, 8); }
    std::uint8_t rec[16] {};
    // Counts the usbmon header but not the 16-byte record header: 8 data bytes give 72.
    const std::uint32_t caplen = kHeaderBytes + static_cast<std::uint32_t>(r.data.size());
    Put<std::uint32_t>(rec + 0, static_cast<std::uint32_t>(sec));
    Put<std::uint32_t>(rec + 4, usec);
    Put<std::uint32_t>(rec + 8, caplen);
    Put<std::uint32_t>(rec + 12, caplen);
    std::fwrite(rec, 1, sizeof rec, file_);
    std::fwrite(h, 1, sizeof h, file_);
    if (!r.data.empty()) { std::fwrite(r.data.data(), 1, r.data.size(), file_); }
    // Flushed per record, so packets already written survive a run that ends without Close.
    std::fflush(file_);
}

}  // namespace sim
