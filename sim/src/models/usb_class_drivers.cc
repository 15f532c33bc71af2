/*
 * Drives USB mass-storage and serial functions from the host side through the control and bulk
 * transfers of a port object. Storage commands go through Command, which sends a command wrapper,
 * moves the data if there is some, then reads a status wrapper; the read, write and export methods
 * build command blocks for it. A running tag ties a status to its command. The serial class turns
 * a call into one transfer and hands back that transfer's status.
 */
#include "sim/models/usb_class_drivers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller must know that four bytes exist from the given position, as nothing is checked here.
// The top byte is made unsigned before its shift because it reaches bit 31.
std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) { b[at + i] = static_cast<std::uint8_t>(v >> (8 * i)); }
}

std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Address and count go in high byte first: block 0x00012345 becomes 00 01 23 45.
Bytes Rw10(std::uint8_t opcode, std::uint32_t lba, std::uint16_t count)
{
    return {opcode, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
            static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

}  // namespace

bool UsbTransferPort::ClearHalt(std::uint8_t ep)
{
    return ControlTransfer({0x02, 1, 0, ep, 0}, {}).status == 0;
}

Bytes UsbBulkOnlyHost::Cbw(std::uint32_t tag, std::uint32_t length, bool toHost, std::uint8_t lun, const Bytes& cdb)
{
    Bytes b(31, 0);
    PutLe32(b, 0, kCbwSignature);
    PutLe32(b, 4, tag);
    PutLe32(b, 8, length);
    b[12] = toHost ? 0x80 : 0;
    b[13] = lun;
    b[14] = static_cast<std::uint8_t>(cdb.size());
    // Command bytes that are not supplied stay zero from the fill above; the wrapper has room for
    // 16.
    std::memcpy(b.data() + 15, cdb.data(), std::min<std::size_t>(cdb.size(), 16));
    return b;
}

UsbBotResult UsbBulkOnlyHost::Command(std::uint8_t lun, const Bytes& cdb, std::uint32_t length, bool toHost, const Bytes& out)
{
    UsbBotResult r;
    r.tag = ++tag_;
    r.cbw = port_.BulkOutTransfer(out_, Cbw(r.tag, length, toHost, lun, cdb));
    // With no wrapper delivered there is no data or status stage to run, so the status field keeps
    // its initial value.
    if (r.cbw.status != 0) { return r; }
    if (length != 0) {
        r.data = toHost ? port_.BulkInTransfer(in_, length) : port_.BulkOutTransfer(out_, out);
        if (r.data.status == UsbTransferResult::kStalled) {
            // The halt must go before the status read: after a stalled IN stage, the status
            // wrapper comes through that same endpoint.
            r.dataStalled = true;
            (void)port_.ClearHalt(static_cast<std::uint8_t>(toHost ? (0x80 | in_) : out_));
        }
    }
    r.csw = port_.BulkInTransfer(in_, 13);
    if (r.csw.status == UsbTransferResult::kStalled) {   // a halt met at the status stage: clear, read again
        r.statusStalled = true;
        (void)port_.ClearHalt(static_cast<std::uint8_t>(0x80 | in_));
        r.csw = port_.BulkInTransfer(in_, 13);
    }
    // A CSW of another tag is not this command's: the host treats it as invalid.
    if (r.csw.status == 0 && r.csw.data.size() == 13 && Le32(r.csw.data, 0) == kCswSignature && Le32(r.csw.data, 4) == r.tag) {
        r.residue = Le32(r.csw.data, 8);
        r.status = r.csw.data[12];
    }
    return r;
}

UsbBotResult UsbBulkOnlyHost::Read10(std::uint8_t lun, std::uint32_t lba, std::uint16_t count, std::uint32_t blockSize)
{
    return Command(lun, Rw10(0x28, lba, count), count * blockSize, true);
}

// The block size must not be zero. 1024 bytes in blocks of 512 give a count of 2.
UsbBotResult UsbBulkOnlyHost::Write10(std::uint8_t lun, std::uint32_t lba, const Bytes& data, std::uint32_t blockSize)
{
    const auto count = static_cast<std::uint16_t>(data.size() / blockSize);
    return Command(lun, Rw10(0x2A, lba, count), static_cast<std::uint32_t>(data.size()), false, data);
}

// The two halts are cleared even when the class reset fails; the results are joined only at the
// end.
bool UsbBulkOnlyHost::ResetRecovery()
{
    port_.CancelTransfers();
    const bool reset = port_.ControlTransfer({0x21, 0xFF, 0, 0, 0}, {}).status == 0;
    const bool in = port_.ClearHalt(static_cast<std::uint8_t>(0x80 | in_));
    const bool out = port_.ClearHalt(static_cast<std::uint8_t>(out_));
    return reset && in && out;
}

int UsbBulkOnlyHost::GetMaxLun()
{
    const UsbTransferResult r = port_.ControlTransfer({0xA1, 0xFE, 0, 0, 1}, {});
    return r.status == 0 && r.data.size() == 1 ? r.data[0] : -1;
}

bool UsbBulkOnlyHost::ExportLun(std::uint8_t lun, const std::string& path, std::uint16_t blocksPerCommand)
{
    const UsbBotResult cap = Command(lun, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true);
    if (cap.status != 0 || cap.data.data.size() != 8 || blocksPerCommand == 0) { return false; }
    // The device reports its last block address, hence the added one. In 64 bits 0xFFFFFFFF
    // becomes 2^32 instead of wrapping to 0.
    const std::uint64_t blocks = static_cast<std::uint64_t>(Be32(cap.data.data, 0)) + 1;
    const std::uint32_t blockSize = Be32(cap.data.data, 4);
    if (blockSize == 0) { return false; }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) { return false; }
    bool whole = true;
    for (std::uint64_t lba = 0; lba < blocks && whole; lba += blocksPerCommand) {
        // The last command takes what is left: 100 blocks at 64 per command are read as 64, then
        // 36.
        const auto count = static_cast<std::uint16_t>(std::min<std::uint64_t>(blocksPerCommand, blocks - lba));
        const UsbBotResult r = Read10(lun, static_cast<std::uint32_t>(lba), count, blockSize);
        whole = r.status == 0 && r.data.data.size() == static_cast<std::size_t>(count) * blockSize &&
                std::fwrite(r.data.data.data(), 1, r.data.data.size(), f) == r.data.data.size();
    }
    // Closing comes first in the expression, so the file is closed after a failed read too, and a
    // failed close counts as a failed export. A partial file stays on disk.
    return std::fclose(f) == 0 && whole;
}

int UsbAcmHost::SetLineCoding(std::uint32_t rate)
{
    // The rate goes low byte first: 115200 is 0x0001C200, sent as 00 C2 01 00. Then come one stop
    // bit, no parity and eight data bits.
    const Bytes coding {static_cast<std::uint8_t>(rate), static_cast<std::uint8_t>(rate >> 8),
                        static_cast<std::uint8_t>(rate >> 16), static_cast<std::uint8_t>(rate >> 24), 0, 0, 8};
    return port_.ControlTransfer({0x21, 0x20, 0, interface_, 7}, coding).status;
}

int UsbAcmHost::SetControlLineState(std::uint16_t value)
{
    return port_.ControlTransfer({0x21, 0x22, value, interface_, 0}, {}).status;
}

int UsbAcmHost::Write(const std::string& text)
{
    return port_.BulkOutTransfer(ep_, Bytes(text.begin(), text.end())).status;
}

}  // namespace sim
