// Register access outside the frame's queue: immediate writes and reads, and the debugger's
// register window served from the idle task.
#include "hal_critical_section.h"
#include "hal_rfspi.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"
#include "sxs_idle.h"

namespace {
// A debugger posts a request as one word: the flag in a top bit, the 18-bit register value in the
// low bits, and the register's address as the index into the shadow.
constexpr UINT32 kWriteRequest = 1u << 31;
constexpr UINT32 kReadRequest = 1u << 30;
constexpr UINT32 kValueMask = 0x3FFFF;
bool g_rfdXcvRegCheckRegistered = false;
bool g_rfdXcvRegShadowCleared = false;
// The shadow has its own words: the start of uncached PSRAM holds the boot's own data.
volatile UINT32 g_rfdXcvRegShadow[RFD_XCV_REG_SHADOW_QTY];
}  // namespace

extern "C" {

volatile UINT32* g_rfdXcvRegValue = g_rfdXcvRegShadow;
UINT32 g_rfdXcvRegForceWriteError = 0;
UINT32 g_rfdXcvRegForceReadError = 0;

void xcvBuildSpiCmd(UINT8* cmd, UINT32 address, UINT32 data)
{
    // The frame is sent from the top bit down, so the address sits in bits 22-30 and the data in
    // bits 4-21; bit 31 stays 0 for a write. Register 0x19 with data 0x11 gives 0x06400110, sent
    // as 06 40 01 10.
    const UINT32 word = (address & 0x1FFu) << 22 | (data & kValueMask) << 4;
    for (UINT32 i = 0; i < 4; ++i) { cmd[i] = static_cast<UINT8>(word >> (24 - 8 * i)); }
}

BOOL xcvReadReg(UINT32 address, UINT32* output)
{
    // Bit 31 marks a read. The address ends at bit 22, so the first two bytes hold the whole
    // command.
    const UINT32 word = (address & 0x1FFu) << 22 | 0x80000000u;
    const UINT8 cmd[4] = {static_cast<UINT8>(word >> 24), static_cast<UINT8>(word >> 16), 0, 0};
    UINT8 answer[4] = {};
    hal_RfspiDigRfRead(cmd, answer);
    *output = (answer[0] | UINT32{answer[1]} << 8 | UINT32{answer[2]} << 16) & kValueMask;
    return TRUE;
}

BOOL rfd_XcvRegForceWrite(UINT32 addr, UINT32 data)
{
    // Taken before the availability check, so that no other user can claim the SPI between the
    // check and the transfer.
    CriticalSection cs;
    if (!hal_RfspiImmReadWriteAvail()) { return FALSE; }
    rfd_XcvRegForceWriteSingle(addr, data);
    return TRUE;
}

BOOL rfd_XcvRegForceRead(UINT32 addr, UINT32* pData)
{
    if (pData == nullptr) { return FALSE; }
    CriticalSection cs;
    if (!hal_RfspiImmReadWriteAvail()) { return FALSE; }
    return xcvReadReg(addr, pData);
}

void rfd_XcvRegForceWriteSingle(UINT32 addr, UINT32 data)
{
    // There is no availability check here: the caller must know that the SPI can take an immediate
    // write, or go through rfd_XcvRegForceWrite.
    UINT8 cmd[4];
    xcvBuildSpiCmd(cmd, addr, data);
    hal_RfspiImmWrite(cmd, sizeof cmd);
}

void rfd_RegisterXcvRegCheckFunc(void)
{
    if (g_rfdXcvRegCheckRegistered) { return; }
    // A refused registration leaves the flag false, so the next rfd_XcvOpen tries again.
    g_rfdXcvRegCheckRegistered = sxs_RegisterDebugIdleHookFunc(rfd_XcvRegCheck) != FALSE;
}

void rfd_XcvRegValueInit(void)
{
    for (UINT32 i = 0; i < RFD_XCV_REG_SHADOW_QTY; ++i) { g_rfdXcvRegValue[i] = 0; }
}

void rfd_XcvRegCheck(void)
{
    // The first pass zeroes the shadow before it looks for requests; a request posted earlier is
    // lost.
    if (!g_rfdXcvRegShadowCleared) {
        rfd_XcvRegValueInit();
        g_rfdXcvRegShadowCleared = true;
    }
    for (UINT32 addr = 0; addr < RFD_XCV_REG_SHADOW_QTY; ++addr) {
        UINT32 word = g_rfdXcvRegValue[addr];
        if (word & kWriteRequest) {
            if (!rfd_XcvRegForceWrite(addr, word & kValueMask)) { ++g_rfdXcvRegForceWriteError; }
            // Cleared even after a failure: a failed write is counted, not retried.
            word &= ~kWriteRequest;
        }
        // Served after the write, so a word with both flags reads back what was just written. The
        // read flag stays set, and the register is read again on each pass.
        if (word & kReadRequest) {
            UINT32 value = 0;
            if (rfd_XcvRegForceRead(addr, &value)) {
                word = (word & ~kValueMask) | value;
            } else {
                ++g_rfdXcvRegForceReadError;
            }
        }
        g_rfdXcvRegValue[addr] = word;
    }
}

}
