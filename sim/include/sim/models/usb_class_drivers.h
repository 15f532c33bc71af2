// A PC's class drivers over the USB host model: Bulk-Only mass storage (CBW, data stage, CSW,
// halts cleared on the way, reset recovery, a LUN read out to an image file) and CDC-ACM (line
// coding, control line state, bulk data). They run over blocking transfers; how the caller waits
// for the host model (a task sleeping in simulated time, or the simulator running its events) is
// the caller's own, given as a `UsbTransferPort`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/models/usb_host_model.h"

namespace sim {

// Blocking transfers over the host model: each returns once the host model has the result
// (kGone when the caller's wait ran out first).
class UsbTransferPort {
public:
    virtual ~UsbTransferPort() = default;
    virtual UsbTransferResult ControlTransfer(const UsbSetupPacket& setup, std::vector<std::uint8_t> out) = 0;
    virtual UsbTransferResult BulkOutTransfer(unsigned ep, std::vector<std::uint8_t> data) = 0;
    virtual UsbTransferResult BulkInTransfer(unsigned ep, std::uint32_t length) = 0;
    // Ends the transfers still waiting, as a class driver cancels its requests when they time out.
    virtual void CancelTransfers() = 0;

    // CLEAR_FEATURE(ENDPOINT_HALT) of `ep` (bit 7: IN); whether the device accepted it.
    bool ClearHalt(std::uint8_t ep);
};

// One Bulk-Only command as the host saw it.
struct UsbBotResult {
    UsbTransferResult cbw;
    UsbTransferResult data;
    UsbTransferResult csw;
    bool dataStalled = false;
    bool statusStalled = false;   // the halt met when reading the CSW (after a short data stage)
    std::uint32_t residue = 0xFFFFFFFF;
    int status = -1;              // the CSW's status; -1 without a valid CSW of this command's tag
    std::uint32_t tag = 0;
};

class UsbBulkOnlyHost {
public:
    UsbBulkOnlyHost(UsbTransferPort& port, unsigned in, unsigned out) : port_(port), in_(in), out_(out) {}

    static constexpr std::uint32_t kCbwSignature = 0x43425355;
    static constexpr std::uint32_t kCswSignature = 0x53425355;
    static std::vector<std::uint8_t> Cbw(std::uint32_t tag, std::uint32_t length, bool toHost, std::uint8_t lun,
                                         const std::vector<std::uint8_t>& cdb);

    // One command; `out` the data the host sends (OUT commands).
    UsbBotResult Command(std::uint8_t lun, const std::vector<std::uint8_t>& cdb, std::uint32_t length, bool toHost,
                         const std::vector<std::uint8_t>& out = {});
    UsbBotResult Read10(std::uint8_t lun, std::uint32_t lba, std::uint16_t count, std::uint32_t blockSize = 512);
    UsbBotResult Write10(std::uint8_t lun, std::uint32_t lba, const std::vector<std::uint8_t>& data,
                         std::uint32_t blockSize = 512);
    // Bulk-Only Mass Storage Reset, then both halts cleared; whether all three were accepted.
    bool ResetRecovery();
    // GET MAX LUN's answer, -1 when the device gave none.
    int GetMaxLun();
    // READ CAPACITY(10) of `lun`, then every block read into `path`; whether the image is whole.
    bool ExportLun(std::uint8_t lun, const std::string& path, std::uint16_t blocksPerCommand = 64);

private:
    UsbTransferPort& port_;
    unsigned in_, out_;
    std::uint32_t tag_ = 0x1000;
};

// CDC-ACM on the host side: the control requests a terminal program sends and the data pair.
class UsbAcmHost {
public:
    UsbAcmHost(UsbTransferPort& port, unsigned dataEp, std::uint16_t interface = 0)
        : port_(port), ep_(dataEp), interface_(interface)
    {
    }
    // SET_LINE_CODING: rate, 1 stop bit, no parity, 8 data bits.
    int SetLineCoding(std::uint32_t rate);
    // SET_CONTROL_LINE_STATE with the value as the terminal's driver sends it (bit 0 DTR: the
    // port opened or closed, bit 1 RTS).
    int SetControlLineState(std::uint16_t value);
    int Write(const std::string& text);
    UsbTransferResult Read(std::uint32_t length = 512) { return port_.BulkInTransfer(ep_, length); }

private:
    UsbTransferPort& port_;
    unsigned ep_;
    std::uint16_t interface_;
};

}  // namespace sim
