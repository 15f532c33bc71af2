/*
 * Drives the channel coder through its registers, one job at a time. Each operation writes its
 * parameters and buffer addresses, then the command that starts the unit, and waits until the busy
 * bit clears before it reads a result or returns. The registers are shared by all operations, so a
 * job must end before the next one is set up.
 */
#include "spal_cap.h"

#include "bb_accel.h"
#include "spal_wait.h"

namespace {

// A null pointer becomes address 0, which is what punctAddr receives for a code without
// puncturing.
UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

// The generator can have 40 bits, so bits 32 and up go into the second register.
void LoadCrc(const SPAL_CRC_T* crc)
{
    hwp_bbCap->crcLen = crc->len;
    hwp_bbCap->crcPolyLow = static_cast<UINT32>(crc->poly);
    hwp_bbCap->crcPolyHigh = static_cast<UINT32>(crc->poly >> 32);
}

// The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
UINT64 Result()
{
    const UINT32 low = hwp_bbCap->resultLow;
    return (UINT64{hwp_bbCap->resultHigh} << 32) | low;
}

// The wait is bounded: after SPAL_UNIT_POLLS polls the text becomes the stop reason and the debug
// interrupt is triggered.
void WaitIdle()
{
    spal_WaitIdle("channel coder status: busy", [] { return (hwp_bbCap->status & BB_CAP_BUSY) == 0; });
}

UINT64 RunCrc(UINT32 command, const SPAL_CRC_T* crc, const UINT32* in, UINT16 nbBits)
{
    LoadCrc(crc);
    hwp_bbCap->nbBits = nbBits;
    hwp_bbCap->srcAddr = Addr(in);
    hwp_bbCap->command = command;
    WaitIdle();
    return Result();
}

}  // namespace

extern "C" UINT64 spal_CapEncodeCrc(const SPAL_CRC_T* crc, const UINT32* in, UINT16 nbBits)
{
    return RunCrc(BB_CAP_CMD_CRC_ENC, crc, in, nbBits);
}

extern "C" UINT64 spal_CapDecodeCrc(const SPAL_CRC_T* crc, const UINT32* in, UINT16 nbBits)
{
    return RunCrc(BB_CAP_CMD_CRC_DEC, crc, in, nbBits);
}

extern "C" UINT16 spal_CapConvoluate(const SPAL_CONV_CODE_T* code, const UINT32* in, UINT16 nbBits, UINT32* out)
{
    // Loaded on every call, since the previous job may have used a code with another polynomial
    // set.
    for (UINT32 i = 0; i < BB_POLY_QTY; ++i) { hwp_bbCap->poly[i] = code->polySet[i]; }
    hwp_bbCap->codeCfg = code->codeCfg;
    hwp_bbCap->polySel = code->polySel;
    hwp_bbCap->punctAddr = Addr(code->punct);
    hwp_bbCap->nbBits = nbBits;
    hwp_bbCap->srcAddr = Addr(in);
    hwp_bbCap->dstAddr = Addr(out);
    hwp_bbCap->command = BB_CAP_CMD_CONV;
    WaitIdle();
    return static_cast<UINT16>(hwp_bbCap->resultLow);
}

extern "C" void spal_CapConvSrc(UINT16 protBits, UINT8 parityBits, UINT16 totalBits, const UINT32* in,
                                const UINT32* parity, UINT32* out)
{
    // The mask keeps protBits out of the parity and total fields above it.
    hwp_bbCap->srcCfg = (protBits & BB_CAP_SRC_PROT_MASK) | (UINT32{parityBits} << BB_CAP_SRC_PARITY_SHIFT) |
                        (UINT32{totalBits} << BB_CAP_SRC_TOTAL_SHIFT);
    hwp_bbCap->srcAddr = Addr(in);
    hwp_bbCap->parityAddr = Addr(parity);
    hwp_bbCap->dstAddr = Addr(out);
    hwp_bbCap->command = BB_CAP_CMD_CONV_SRC;
    WaitIdle();
}

extern "C" BOOL spal_CapFireCorrection(const SPAL_CRC_T* fire, UINT32* block, UINT16 nbBits)
{
    LoadCrc(fire);
    hwp_bbCap->nbBits = nbBits;
    // The block is corrected in place, so its address goes only into dstAddr; nbBits leaves out
    // the 40 parity bits.
    hwp_bbCap->dstAddr = Addr(block);
    hwp_bbCap->command = BB_CAP_CMD_FIRE;
    WaitIdle();
    return hwp_bbCap->resultLow != 0 ? TRUE : FALSE;
}

extern "C" BOOL spal_CapBusy(void)
{
    return (hwp_bbCap->status & BB_CAP_BUSY) ? TRUE : FALSE;
}
