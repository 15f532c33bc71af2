/*
 * Turns the host model's callback-style transfers into calls that block the calling task. Each
 * transfer goes through Await, which starts it and then polls by way of WaitFor, sleeping between
 * looks so that simulated time can advance. OpenAndConnect uses the same polling to wait for
 * enumeration.
 */
#include "usb_task_port.h"

#include <memory>

#include "hal_host_trace.h"
#include "sxr_tksd.h"
#include "uat_m.h"
#include "uctls_m.h"
#include "umss_m.h"

namespace usb_test {
namespace {

constexpr std::uint32_t kPollTicks = 16;

sim::UsbTransferResult Await(const std::function<void(sim::UsbHostModel::Done)>& start, std::uint32_t ticks)
{
    // Shared: a transfer that ends after the wait gave up still has somewhere to write.
    auto done = std::make_shared<bool>(false);
    auto got = std::make_shared<sim::UsbTransferResult>();
    // The result is stored before the flag is raised, because the waiter reads it as soon as the
    // flag is set.
    start([done, got](const sim::UsbTransferResult& r) {
        *got = r;
        *done = true;
    });
    // Giving up does not cancel the transfer; it stays with the host model.
    if (!UsbTaskPort::WaitFor([&] { return *done; }, ticks)) { return {sim::UsbTransferResult::kGone, {}}; }
    return *got;
}

}  // namespace

bool UsbTaskPort::WaitFor(const std::function<bool()>& until, std::uint32_t ticks)
{
    // The condition is tested before the first sleep, and once more before giving up. The limit
    // rounds up to whole polls: 40 ticks means looks at 0, 16, 32 and 48.
    for (std::uint32_t waited = 0; !until(); waited += kPollTicks) {
        if (waited >= ticks) { return false; }
        sxr_Sleep(kPollTicks);
    }
    return true;
}

sim::UsbTransferResult UsbTaskPort::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                            std::uint16_t index, std::uint16_t length, Bytes out)
{
    return ControlTransfer({requestType, request, value, index, length}, std::move(out));
}

sim::UsbTransferResult UsbTaskPort::ControlTransfer(const sim::UsbSetupPacket& setup, Bytes out)
{
    // Capturing by reference is enough, as Await calls the lambda before it returns.
    return Await([&](sim::UsbHostModel::Done done) { host.Control(setup, std::move(out), std::move(done)); },
                 kTransferTicks);
}

sim::UsbTransferResult UsbTaskPort::BulkOut(unsigned ep, Bytes data, std::uint32_t ticks)
{
    return Await([&](sim::UsbHostModel::Done done) { host.BulkOut(ep, std::move(data), std::move(done)); }, ticks);
}

sim::UsbTransferResult UsbTaskPort::BulkIn(unsigned ep, std::uint32_t length, std::uint32_t ticks)
{
    return Await([&](sim::UsbHostModel::Done done) { host.BulkIn(ep, length, std::move(done)); }, ticks);
}

// The mode is set before the cable is reported, so the driver opens with a complete configuration
// and uctls_ChangeMode skips its reconnect pause. The host attaches last, when the device is ready
// to answer.
bool UsbTaskPort::OpenAndConnect(unsigned mode, std::uint8_t mbx)
{
    uctls_Open(mbx, 0, 0, 0, nullptr);
    uctls_ChangeMode(static_cast<UCTLS_ID_T>(mode));
    uctls_ChargerStatus(UCTLS_CHARGER_STATUS_CONNECTED);
    host.Attach(sim::UsbPeer::Host);
    return WaitFor([&] { return host.GetState() == sim::UsbHostModel::State::Configured; });
}

// The services keep their state in globals that outlive a test, so the fixture's constructor calls
// this for each one.
void ResetUsbServices()
{
    g_halTraceDualCtx = HAL_TRACE_DUALRAM_CTX_T{};
    uctls_ResetState();
    umss_ResetState();
    uat_ResetState();
}

}  // namespace usb_test
