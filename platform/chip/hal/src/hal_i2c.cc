// The I2C master driver: polled byte commands, each waited for until the caller's time-out.
#include "hal_i2c.h"

#include "hal_assert.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_timers.h"
#include "i2c.h"

extern "C" {
// Set when a bus's first open gets its stop through. hal_I2cClose leaves it set, so a later open
// skips the enable and that first stop.
BOOL g_halI2cOpened[HAL_I2C_BUS_ID_QTY] = {FALSE, FALSE, FALSE};
// Held for the length of one call, not from open to close. It keeps a second caller off the bus
// and also decides when the shared clock runs.
BOOL g_halI2cInUse[HAL_I2C_BUS_ID_QTY] = {FALSE, FALSE, FALSE};
HAL_I2C_BPS_T g_halI2cBps[HAL_I2C_BUS_ID_QTY] = {HAL_I2C_BPS_100K, HAL_I2C_BPS_100K, HAL_I2C_BPS_100K};
}

namespace {
constexpr UINT32 kOpenTimeoutTicks = 163;     // about 10 ms
// Read in step with kClearCmds by hal_I2cOpen: the start goes with the first byte, the stop with
// the fourth.
constexpr UINT32 kClearBytes[] = {0xFE, 0xFF, 0xFF, 0xFF};
constexpr UINT32 kClearCmds[] = {HAL_I2C_CMD_START | HAL_I2C_CMD_WRITE, HAL_I2C_CMD_WRITE, HAL_I2C_CMD_WRITE,
                                 HAL_I2C_CMD_WRITE | HAL_I2C_CMD_STOP};

struct BusMark { BOOL used; HAL_I2C_BPS_T bps; };
BusMark g_marked[HAL_I2C_BUS_ID_QTY] = {};
// Which buses want the pads' supply; they share one, so SwitchSupply must look at all of them.
BOOL g_powered[HAL_I2C_BUS_ID_QTY] = {};
struct clk* g_halI2cClk = nullptr;

HWP_I2C_MASTER_T* Regs(UINT32 id) { return hwp_i2cMaster(id); }

// The board's word for a bus, or the mark the SDK gave it.
bool BoardUsed(UINT32 id, HAL_I2C_BPS_T& bps)
{
    // A mark wins over the board's configuration, for the rate as well.
    if (g_marked[id].used) {
        bps = g_marked[id].bps;
        return true;
    }
    if (g_halCfg == nullptr) { return false; }
    const HAL_CFG_I2C_T& c = g_halCfg->i2cCfg;
    // Both arrays are in bus ID order and indexed without a check, so the caller must have checked
    // the range of `id`.
    const BOOL used[] = {c.i2cUsed, c.i2c2Used, c.i2c3Used};
    const UINT8 rate[] = {c.i2cBps, c.i2c2Bps, c.i2c3Bps};
    bps = static_cast<HAL_I2C_BPS_T>(rate[id]);
    return used[id] != FALSE;
}

struct clk* Clock()
{
    // A failed lookup is tried again at the next call. Take and Release do without the clock while
    // it is null.
    if (g_halI2cClk == nullptr) { g_halI2cClk = hal_ClkGet(HAL_FourCC("I2C ")); }
    return g_halI2cClk;
}

// The answer holds only inside the caller's critical section, which Take and Release both provide.
bool AnyInUse()
{
    for (BOOL b : g_halI2cInUse) {
        if (b) { return true; }
    }
    return false;
}

// Takes the bus; the shared clock runs while any bus is taken.
bool Take(UINT32 id)
{
    // Test and mark share one critical section; otherwise two callers could both find the bus
    // free.
    CriticalSection cs;
    if (g_halI2cInUse[id]) { return false; }
    // Asked before this bus is marked: afterwards AnyInUse would count the bus itself and the
    // clock would never be enabled.
    if (!AnyInUse() && Clock() != nullptr) { (void)hal_ClkEnable(Clock()); }
    g_halI2cInUse[id] = TRUE;
    return true;
}

void Release(UINT32 id)
{
    CriticalSection cs;
    // Cleared before AnyInUse is asked, or this bus would keep the clock running by itself.
    g_halI2cInUse[id] = FALSE;
    if (!AnyInUse() && Clock() != nullptr) { hal_ClkDisable(Clock()); }
}

void SwitchSupply(UINT32 id, BOOL on)
{
    bool othersOn = false;
    {
        CriticalSection cs;
        // A repeated open or close changes nothing, so the power driver is called only on a real
        // change.
        if (g_powered[id] == on) { return; }
        g_powered[id] = on;
        for (UINT32 b = 0; b < HAL_I2C_BUS_ID_QTY; ++b) { othersOn = othersOn || (b != id && g_powered[b]); }
    }
    // With buses 0 and 1 powered, closing 0 stops here because 1 still needs the supply; closing 1
    // then switches it off. Opening a second bus stops here too.
    if (othersOn) { return; }
    // The pads' supply is the power driver's: without it there is none to switch.
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("I2C supply"); pmd != nullptr) { pmd->enableI2cPower(on); }
}

// Rounds down: 10 ms gives 163840 / 1000 = 163 ticks. The product needs 64 bits, since from 262144
// ms on it no longer fits in 32.
UINT32 MsToTicks(UINT32 ms) { return static_cast<UINT32>(static_cast<UINT64>(ms) * 16384u / 1000u); }

enum class Step { Done, Nack, Timeout };

// One command: waits until no byte is on the bus, gives the byte and the command, and waits for
// "done" until `ticks` have passed since the step began.
Step Command(UINT32 id, UINT32 byte, UINT32 cmd, UINT32 ticks)
{
    HWP_I2C_MASTER_T* r = Regs(id);
    // One start serves both waits, so `ticks` limits the whole step. The unsigned difference stays
    // right when the tick counter wraps.
    const UINT32 start = hal_TimGetUpTime();
    while ((r->status & I2C_MASTER_STATUS_TIP) != 0) {
        if (hal_TimGetUpTime() - start >= ticks) { return Step::Timeout; }
    }
    // Clears the previous command's "done"; left set, it would end the wait below before this byte
    // has moved.
    r->irqClr = I2C_MASTER_IRQ_CLR_DONE;
    // The byte has to be in place before the command that sends it.
    r->txrxBuffer = byte;
    r->cmd = cmd;
    UINT32 status = 0;
    // The status that showed "done" is kept, so the acknowledge is judged from the same reading.
    while (((status = r->status) & I2C_MASTER_STATUS_DONE) == 0) {
        if (hal_TimGetUpTime() - start >= ticks) { return Step::Timeout; }
    }
    r->irqClr = I2C_MASTER_IRQ_CLR_DONE;
    // A missing acknowledge counts only for writes: on a read it is the master that answers the
    // byte.
    return (cmd & HAL_I2C_CMD_WRITE) != 0 && (status & I2C_MASTER_STATUS_NACK) != 0 ? Step::Nack : Step::Done;
}

// Ends the transfer on the bus: a stop condition, waited for within the same limit.
void Stop(UINT32 id, UINT32 ticks) { (void)Command(id, 0, HAL_I2C_CMD_STOP, ticks); }

// A failed step's result; the stop frees the bus for the next transfer whatever the failure.
HAL_ERR_T Fail(UINT32 id, Step step, UINT32 ticks)
{
    // The stop has its own full `ticks`, so a step that timed out can keep the caller for about
    // twice the limit.
    Stop(id, ticks);
    return step == Step::Timeout ? HAL_ERR_RESOURCE_TIMEOUT : HAL_ERR_COMMUNICATION_FAILED;
}

void CheckOpened(UINT32 id)
{
    // The range is tested first, so the array is not indexed with a bad ID.
    if (id >= HAL_I2C_BUS_ID_QTY || !g_halI2cOpened[id]) { hal_DbgAssert("I2C resource not active: %d", static_cast<int>(id)); }
}

// Begins a transfer: the bus taken and idle. HAL_ERR_NO, or 2 with nothing left taken.
HAL_ERR_T Begin(UINT32 id)
{
    CheckOpened(id);
    if (!Take(id)) { return HAL_ERR_RESOURCE_BUSY; }
    // Read after Take, which has enabled the shared clock if no other bus was using it.
    if ((Regs(id)->status & (I2C_MASTER_STATUS_BUSY | I2C_MASTER_STATUS_TIP)) != 0) {
        Release(id);
        return HAL_ERR_RESOURCE_BUSY;
    }
    return HAL_ERR_NO;
}

HAL_ERR_T End(UINT32 id, HAL_ERR_T result)
{
    // A call that took the bus must give it back on every path, or later calls would be answered
    // busy.
    Release(id);
    return result;
}

// Sends bytes with WRITE, the last also with STOP when `stopAtEnd`.
HAL_ERR_T SendBytes(UINT32 id, const UINT8* data, UINT32 length, bool stopAtEnd, UINT32 ticks)
{
    // Three bytes with `stopAtEnd` go out as WRITE, WRITE, WRITE with STOP. A length of 0 sends
    // nothing, not even the stop, which is why callers turn to StopOnly.
    for (UINT32 i = 0; i < length; ++i) {
        const bool last = i + 1 == length;
        const Step s = Command(id, data[i], HAL_I2C_CMD_WRITE | (last && stopAtEnd ? HAL_I2C_CMD_STOP : 0u), ticks);
        if (s != Step::Done) { return Fail(id, s, ticks); }
    }
    return HAL_ERR_NO;
}

HAL_ERR_T ReceiveBytes(UINT32 id, UINT8* data, UINT32 length, UINT32 ticks)
{
    for (UINT32 i = 0; i < length; ++i) {
        const bool last = i + 1 == length;
        // The last byte is refused with NACK so that the device releases the data line and the
        // stop can follow.
        const UINT32 cmd = last ? HAL_I2C_CMD_READ | HAL_I2C_CMD_STOP | HAL_I2C_CMD_NACK : HAL_I2C_CMD_READ;
        const Step s = Command(id, 0, cmd, ticks);
        if (s != Step::Done) { return Fail(id, s, ticks); }
        // Stored as it arrives: after a failure the bytes already received remain in the caller's
        // buffer.
        data[i] = static_cast<UINT8>(Regs(id)->txrxBuffer);
    }
    return HAL_ERR_NO;
}

HAL_ERR_T Address(UINT32 id, UINT32 slaveAddr, bool read, UINT32 ticks)
{
    // `slaveAddr` comes without the direction bit: 0x50 goes out as 0xA0 to write and 0xA1 to
    // read.
    const Step s = Command(id, (slaveAddr << 1) | (read ? 1u : 0u), HAL_I2C_CMD_START | HAL_I2C_CMD_WRITE, ticks);
    return s == Step::Done ? HAL_ERR_NO : Fail(id, s, ticks);
}

// After the address and nothing to move: the stop alone ends the transfer.
HAL_ERR_T StopOnly(UINT32 id, UINT32 ticks)
{
    const Step s = Command(id, 0, HAL_I2C_CMD_STOP, ticks);
    // A command without WRITE cannot end in Nack, so anything but Done is a time-out.
    return s == Step::Done ? HAL_ERR_NO : HAL_ERR_RESOURCE_TIMEOUT;
}

void CheckMem(UINT8 memSize, const UINT8* pData)
{
    // The limit of 4 is the size of the array SendMemAddress fills.
    if (memSize < 1 || memSize > 4) { hal_DbgAssert("memSize error,should be 1 ~ 4:%d", memSize); }
    if (pData == nullptr) { hal_DbgAssert("pData is NULL!"); }
}

// The register address, most significant byte first.
HAL_ERR_T SendMemAddress(UINT32 id, UINT32 memAddr, UINT8 memSize, UINT32 ticks)
{
    UINT8 bytes[4];
    // For address 0x1234 and size 2 the shifts are 8 and 0, giving 0x12 then 0x34.
    for (UINT8 i = 0; i < memSize; ++i) { bytes[i] = static_cast<UINT8>(memAddr >> (8 * (memSize - 1 - i))); }
    // No stop here: the data or a repeated start must follow in the same transfer.
    return SendBytes(id, bytes, memSize, false, ticks);
}

// A register transfer: the address, the register address, then `rest` (the data).
template <typename Rest>
HAL_ERR_T MemTransfer(UINT32 id, UINT32 slaveAddr, UINT32 memAddr, UINT8 memSize, const UINT8* pData, UINT32 timeOut, Rest rest)
{
    CheckOpened(id);
    CheckMem(memSize, pData);
    const HAL_ERR_T begun = Begin(id);
    if (begun != HAL_ERR_NO) { return begun; }
    const UINT32 ticks = MsToTicks(timeOut);
    HAL_ERR_T result = Address(id, slaveAddr, false, ticks);
    // Each phase runs only if the one before succeeded. A failed phase has already tried its stop,
    // so End only has to release the bus.
    if (result == HAL_ERR_NO) { result = SendMemAddress(id, memAddr, memSize, ticks); }
    if (result == HAL_ERR_NO) { result = rest(ticks); }
    return End(id, result);
}
}  // namespace

extern "C" void clkInitI2C(void)
{
    g_halI2cClk = hal_ClkGet(HAL_FourCC("I2C "));
    if (g_halI2cClk == nullptr) { hal_DbgAssert("Clk I2C not found!"); }
}

extern "C" void hal_I2cSetBusUsed(HAL_I2C_BUS_ID_T id, HAL_I2C_BPS_T bps)
{
    if (static_cast<UINT32>(id) >= HAL_I2C_BUS_ID_QTY) { hal_DbgAssert("I2C bus ID out of range: %d", id); }
    // Only noted here; the rate reaches the bus at its next hal_I2cOpen.
    g_marked[id] = {TRUE, bps};
}

extern "C" UINT32 hal_I2cUpdateDivider(UINT32 sysFreq)
{
    for (UINT32 id = 0; id < HAL_I2C_BUS_ID_QTY; ++id) {
        // A taken bus counts too, because hal_I2cOpen sets the divider before it marks the bus
        // opened.
        if (!g_halI2cOpened[id] && !g_halI2cInUse[id]) { continue; }
        UINT32 divider = 0;
        switch (g_halI2cBps[id]) {
        // At 26 MHz this gives 52 - 2 = 50, and the 400K case 13 - 1 = 12.
        case HAL_I2C_BPS_100K: divider = sysFreq / 500000 - 2; break;
        case HAL_I2C_BPS_400K: divider = sysFreq / 2000000 - 1; break;
        default: hal_DbgAssert("Improper baudrate for I2C[%d]: %d", static_cast<int>(id), g_halI2cBps[id]);
        }
        HWP_I2C_MASTER_T* r = Regs(id);
        // Only the divider field is replaced, so an enabled controller stays enabled.
        r->ctrl = (r->ctrl & ~(I2C_MASTER_CTRL_DIVIDER_MASK << I2C_MASTER_CTRL_DIVIDER_SHIFT)) |
                  (divider & I2C_MASTER_CTRL_DIVIDER_MASK) << I2C_MASTER_CTRL_DIVIDER_SHIFT;
    }
    return sysFreq;
}

extern "C" HAL_ERR_T hal_I2cOpen(HAL_I2C_BUS_ID_T id)
{
    if (static_cast<UINT32>(id) >= HAL_I2C_BUS_ID_QTY) { hal_DbgAssert("I2C bus ID out of range: %d", id); }
    HAL_I2C_BPS_T bps = HAL_I2C_BPS_100K;
    if (!BoardUsed(id, bps)) { hal_DbgAssert("I2C bus is not configured as used: %d", id); }
    if (!Take(id)) { return HAL_ERR_RESOURCE_BUSY; }
    // Supply and rate come before the first command, which already drives the bus.
    SwitchSupply(id, TRUE);
    HWP_I2C_MASTER_T* r = Regs(id);
    // The rate is taken at every open, so a bus opened again at another rate runs at it.
    g_halI2cBps[id] = bps;
    (void)hal_I2cUpdateDivider(hal_SysGetFreq());
    if (!g_halI2cOpened[id]) {
        r->ctrl = r->ctrl | I2C_MASTER_CTRL_ENABLE;
        // Marked opened only after this stop completes; after a time-out the next open starts
        // again with the enable.
        if (Command(id, 0, HAL_I2C_CMD_STOP, kOpenTimeoutTicks) == Step::Timeout) { return End(id, HAL_ERR_RESOURCE_TIMEOUT); }
        g_halI2cOpened[id] = TRUE;
    }
    // Clocks out whatever a device may still hold on the bus, and ends with a stop.
    for (UINT32 i = 0; i < 4; ++i) {
        // No acknowledge is expected for these bytes, so Nack passes and only a time-out fails the
        // open.
        if (Command(id, kClearBytes[i], kClearCmds[i], kOpenTimeoutTicks) == Step::Timeout) {
            Stop(id, kOpenTimeoutTicks);
            return End(id, HAL_ERR_RESOURCE_TIMEOUT);
        }
    }
    return End(id, HAL_ERR_NO);
}

extern "C" void hal_I2cClose(HAL_I2C_BUS_ID_T id)
{
    CheckOpened(id);
    // Gives up only this bus's claim on the supply; the controller stays enabled and the bus still
    // counts as opened.
    SwitchSupply(id, FALSE);
}

extern "C" HAL_ERR_T hal_I2C_Transmit(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, const UINT8* pData, UINT32 length, UINT32 timeOut)
{
    const HAL_ERR_T begun = Begin(id);
    if (begun != HAL_ERR_NO) { return begun; }
    // The limit applies to each step, so a long transfer may take many times `timeOut` in total.
    const UINT32 ticks = MsToTicks(timeOut);
    HAL_ERR_T result = Address(id, slaveAddr, false, ticks);
    // With length 0 the call is a probe: HAL_ERR_NO means that a device acknowledged the address.
    if (result == HAL_ERR_NO) { result = length == 0 ? StopOnly(id, ticks) : SendBytes(id, pData, length, true, ticks); }
    return End(id, result);
}

extern "C" HAL_ERR_T hal_I2C_Receive(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT8* pData, UINT32 length, UINT32 timeOut)
{
    const HAL_ERR_T begun = Begin(id);
    if (begun != HAL_ERR_NO) { return begun; }
    const UINT32 ticks = MsToTicks(timeOut);
    HAL_ERR_T result = Address(id, slaveAddr, true, ticks);
    if (result == HAL_ERR_NO) { result = length == 0 ? StopOnly(id, ticks) : ReceiveBytes(id, pData, length, ticks); }
    return End(id, result);
}

extern "C" HAL_ERR_T hal_I2C_WriteMem(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT32 memAddr, UINT8 memSize,
                                      const UINT8* pData, UINT32 length, UINT32 timeOut)
{
    return MemTransfer(id, slaveAddr, memAddr, memSize, pData, timeOut, [&](UINT32 ticks) {
        return length == 0 ? StopOnly(id, ticks) : SendBytes(id, pData, length, true, ticks);
    });
}

extern "C" HAL_ERR_T hal_I2C_ReadMem(HAL_I2C_BUS_ID_T id, UINT32 slaveAddr, UINT32 memAddr, UINT8 memSize, UINT8* pData,
                                     UINT32 length, UINT32 timeOut)
{
    return MemTransfer(id, slaveAddr, memAddr, memSize, pData, timeOut, [&](UINT32 ticks) {
        // Without a stop in between, the device keeps the register address just written and reads
        // from there.
        HAL_ERR_T result = Address(id, slaveAddr, true, ticks);   // repeated start
        if (result == HAL_ERR_NO) { result = length == 0 ? StopOnly(id, ticks) : ReceiveBytes(id, pData, length, ticks); }
        return result;
    });
}

extern "C" HAL_ERR_T hal_I2C_SendRawByte(HAL_I2C_BUS_ID_T id, UINT8 SendByte, UINT32 CmdMask, UINT32 timeOut)
{
    CheckOpened(id);
    if (!Take(id)) { return HAL_ERR_RESOURCE_BUSY; }
    HWP_I2C_MASTER_T* r = Regs(id);
    const UINT32 ticks = MsToTicks(timeOut);
    const UINT32 start = hal_TimGetUpTime();
    while ((r->status & I2C_MASTER_STATUS_TIP) != 0) {
        // The earlier byte is still moving: nothing is sent, and the result is busy rather than a
        // time-out.
        if (hal_TimGetUpTime() - start >= ticks) { return End(id, HAL_ERR_RESOURCE_BUSY); }
    }
    r->irqClr = I2C_MASTER_IRQ_CLR_DONE;
    r->txrxBuffer = SendByte;
    // Returns without waiting for "done", so a refused byte is not reported.
    r->cmd = CmdMask;
    return End(id, HAL_ERR_NO);
}

extern "C" UINT8 hal_I2C_ReadRawByte(HAL_I2C_BUS_ID_T id, UINT32 CmdMask, UINT32 timeOut)
{
    constexpr UINT8 kTimedOut = 255;
    CheckOpened(id);
    if (!Take(id)) { return HAL_ERR_RESOURCE_BUSY; }
    const Step s = Command(id, 0, CmdMask, MsToTicks(timeOut));
    // Only a time-out is told apart, as 255, a value a device may also send; a Nack still returns
    // the buffer.
    const UINT8 byte = s == Step::Timeout ? kTimedOut : static_cast<UINT8>(Regs(id)->txrxBuffer);
    Release(id);
    return byte;
}
