/*
 * Models three register blocks beside the BCPU: the communication registers, the A5 cipher and the
 * debug trigger. Causes raised by the BCPU gather in ComregsModel, which turns the unmasked ones
 * into two interrupt controller lines and also counts frames for the snapshot. The cipher latches
 * key and count, then fills both streams on the start command, so these must be written first. A
 * debug trigger is passed straight on to BcpuModel.
 */
#include "sim/models/bcpu_side_models.h"

#include <cstddef>

#include "a5_cipher.h"
#include "a5_keystream.h"
#include "bcpu_debug.h"
#include "comregs.h"
#include "sim/chip.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/intc_model.h"
#include "sim/models/tcu_model.h"

namespace sim {

namespace {
constexpr std::uint32_t kTrioSnapshots = 3;
constexpr std::uint32_t kPlainSnapshots = 4;   // a 2-bit counter outside trio mode
}

// The snapshot counter moves on at every TCU wrap, before the BCPU sees the frame start.
ComregsModel::ComregsModel(Chip& chip) : RegisterBlock("communication registers", REG_COMREGS_BASE, 0x1000), chip_(chip)
{
    // The snapshot read and the causes cleared every frame: the books and the interrupt lines.
    AnswerInPlace(0, Size());
    chip.Model<TcuModel>().AddWrapListener([this] {
        // Bit 0 of the configuration selects counting 0 to 2, otherwise 0 to 3. A switch to trio
        // mode while the counter is 3 takes effect at the next wrap: (3 + 1) % 3 gives 1.
        snapshot_ = (snapshot_ + 1) % ((snapshotCfg_ & 1u) ? kTrioSnapshots : kPlainSnapshots);
    });
}

void ComregsModel::RaiseCause(unsigned slot, std::uint8_t bits)
{
    // Causes accumulate until cleared through causeClr; raising one that is already set changes
    // nothing but the log.
    cause_ |= std::uint32_t{bits} << (slot == 0 ? 0 : COMREGS_SLOT1_SHIFT);
    // Once full, the log keeps its earliest entries and drops new ones; the cause itself is still
    // raised.
    if (raises_.size() < kRaiseLogLimit) { raises_.push_back({chip_.Now(), slot, bits}); }
    UpdateLines();
}

void ComregsModel::UpdateLines()
{
    // Both levels are worked out anew from cause and mask, so this must follow every change to
    // either. A masked cause stays latched and raises its line as soon as it is unmasked.
    const std::uint32_t pending = cause_ & mask_;
    chip_.Model<IntcModel>().SetLevel(COMREGS_SLOT0_LINE, (pending & COMREGS_SLOT_BITS) != 0);
    chip_.Model<IntcModel>().SetLevel(COMREGS_SLOT1_LINE, ((pending >> COMREGS_SLOT1_SHIFT) & COMREGS_SLOT_BITS) != 0);
}

std::uint32_t ComregsModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_COMREGS_T, snapshot):    return snapshot_;
    case offsetof(HWP_COMREGS_T, snapshotCfg): return snapshotCfg_;
    // Shows unmasked causes only; a masked one is hidden here but not lost.
    case offsetof(HWP_COMREGS_T, cause):       return cause_ & mask_;
    case offsetof(HWP_COMREGS_T, maskSet):     return mask_;
    case offsetof(HWP_COMREGS_T, causeClr):    return 0;
    default:                                   return Unmapped(offset);
    }
}

void ComregsModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    // Returns without updating the lines, which do not depend on it.
    case offsetof(HWP_COMREGS_T, snapshotCfg): snapshotCfg_ = value; return;
    case offsetof(HWP_COMREGS_T, maskSet):     mask_ |= value; break;
    case offsetof(HWP_COMREGS_T, maskClr):     mask_ &= ~value; break;
    case offsetof(HWP_COMREGS_T, causeClr):    cause_ &= ~value; break;   // write 1 to clear
    default:                                   Unmapped(offset, "write"); return;
    }
    UpdateLines();
}

A5CipherModel::A5CipherModel(Chip&) : RegisterBlock("A5 cipher", REG_A5_CIPHER_BASE, 0x1000) {}

std::uint32_t A5CipherModel::Read(std::uint32_t offset)
{
    // The stream is a window of four words: byte offset 8 into it reads dl_[2].
    if (offset >= offsetof(HWP_A5_CIPHER_T, dlStream) && offset < offsetof(HWP_A5_CIPHER_T, dlStream) + 16) {
        return dl_[(offset - offsetof(HWP_A5_CIPHER_T, dlStream)) / 4];
    }
    if (offset >= offsetof(HWP_A5_CIPHER_T, ulStream) && offset < offsetof(HWP_A5_CIPHER_T, ulStream) + 16) {
        return ul_[(offset - offsetof(HWP_A5_CIPHER_T, ulStream)) / 4];
    }
    switch (offset) {
    case offsetof(HWP_A5_CIPHER_T, status): return busy_ ? A5_CIPHER_BUSY : 0u;
    case offsetof(HWP_A5_CIPHER_T, kcLow):  return kcLow_;
    case offsetof(HWP_A5_CIPHER_T, kcHigh): return kcHigh_;
    case offsetof(HWP_A5_CIPHER_T, count):  return count_;
    default:                                return Unmapped(offset);
    }
}

void A5CipherModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_A5_CIPHER_T, kcLow):   kcLow_ = value; break;
    case offsetof(HWP_A5_CIPHER_T, kcHigh):  kcHigh_ = value; break;
    // Masked when stored, so a read gives back only the bits the cipher uses.
    case offsetof(HWP_A5_CIPHER_T, count):   count_ = value & A5_CIPHER_COUNT_MASK; break;
    case offsetof(HWP_A5_CIPHER_T, command):
        // The algorithm comes from the same write as the start bit; without that bit the write has
        // no effect.
        if (value & A5_CIPHER_START) { Start(value & A5_CIPHER_ALGO_MASK); }
        break;
    default:                                 Unmapped(offset, "write"); break;
    }
}

// The streams are ready the moment the block starts (its computing time is not modelled).
void A5CipherModel::Start(std::uint32_t algorithm)
{
    // The key bytes run from the top of kcHigh to the bottom of kcLow: 0x01234567 and 0x89ABCDEF
    // give 01 23 45 67 89 AB CD EF.
    const std::uint8_t key[8] = {
        static_cast<std::uint8_t>(kcHigh_ >> 24), static_cast<std::uint8_t>(kcHigh_ >> 16),
        static_cast<std::uint8_t>(kcHigh_ >> 8),  static_cast<std::uint8_t>(kcHigh_),
        static_cast<std::uint8_t>(kcLow_ >> 24),  static_cast<std::uint8_t>(kcLow_ >> 16),
        static_cast<std::uint8_t>(kcLow_ >> 8),   static_cast<std::uint8_t>(kcLow_)};
    // One start fills both dl_ and ul_, which then hold until the next start whatever is written
    // to key or count. An unknown algorithm is reported and leaves the earlier streams in place.
    switch (algorithm) {
    case A5_CIPHER_ALGO_A51: a5::A51(key, count_, dl_, ul_); break;
    case A5_CIPHER_ALGO_A52: a5::A52(key, count_, dl_, ul_); break;
    case A5_CIPHER_ALGO_A53: a5::A53(key, count_, dl_, ul_); break;
    default:                 Unmapped(offsetof(HWP_A5_CIPHER_T, command), "algorithm"); break;
    }
}

BcpuDebugModel::BcpuDebugModel(Chip& chip) : RegisterBlock("BCPU debug", REG_BCPU_DEBUG_BASE, 0x1000), chip_(chip) {}

std::uint32_t BcpuDebugModel::Read(std::uint32_t offset)
{
    return Unmapped(offset);
}

void BcpuDebugModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset == offsetof(HWP_BCPU_DEBUG_T, debugIrq)) {
        if (value & BCPU_DEBUG_IRQ_TRIGGER) {
            ++debugIrqs_;
            // If the BCPU is in a plain sleep, it runs inside this call, and the write returns
            // only when it gives control back.
            chip_.Model<BcpuModel>().DebugIrq();
        }
        return;
    }
    Unmapped(offset, "write");
}

}  // namespace sim
