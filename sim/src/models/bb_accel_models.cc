/*
 * Models the baseband accelerator units as register blocks on the chip's bus. Writes to the
 * parameter registers are only stored; a write to a command register does the whole job at once,
 * straight on memory at the stored addresses, so the parameters must be written first. The coding
 * arithmetic lives in sim::bb, while the units here decode commands, check them and keep the
 * results. A command that is refused ends in a fault or in a report of an unmapped access.
 */
#include "sim/models/bb_accel_models.h"

#include <cstddef>
#include <cstring>

#include "bb_accel.h"
#include "bb_code.h"
#include "bb_itlv_map.h"
#include "sim/chip.h"

namespace sim {
namespace {

// The units reach memory by the 32-bit addresses the BCPU gives them.
template <typename T>
T* At(std::uint32_t address) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address)); }

void Fault(const char* text) { Chip::Current().Fault(text); }

// The polynomial registers of the Viterbi unit and the channel coder; nullptr outside them.
template <typename Block>
std::uint32_t* PolyRegister(std::uint32_t* regs, std::uint32_t offset)
{
    const std::uint32_t first = offsetof(Block, poly);
    return offset >= first && offset < first + 4 * BB_POLY_QTY ? &regs[(offset - first) / 4] : nullptr;
}

}  // namespace

// ---- Correlator
BbXcorModel::BbXcorModel() : RegisterBlock("BB correlator", REG_BB_XCOR_BASE, 0x1000) {}

std::uint32_t BbXcorModel::Read(std::uint32_t offset)
{
    switch (offset) {
    // Never busy, since the count is finished before the command write returns.
    case offsetof(HWP_BB_XCOR_T, status): return 0;
    case offsetof(HWP_BB_XCOR_T, result): return result_;
    default:                              return Unmapped(offset);
    }
}

void BbXcorModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_XCOR_T, nbBits):  nbBits_ = value; return;
    case offsetof(HWP_BB_XCOR_T, srcAddr): src_ = value; return;
    case offsetof(HWP_BB_XCOR_T, refAddr): ref_ = value; return;
    case offsetof(HWP_BB_XCOR_T, command):
        if (value != BB_XCOR_CMD_BITERROR) { Unmapped(offset, "command"); return; }
        {
            const auto* soft = At<const std::uint8_t>(src_);
            const auto* ref = At<const std::uint32_t>(ref_);
            std::uint32_t errors = 0;
            // The top bit of a soft byte is the hard decision, and the other seven bits are
            // ignored here: 0x85 against a reference bit of 0 is an error, 0x05 is not.
            for (std::uint32_t i = 0; i < nbBits_; ++i) { errors += (soft[i] >> 7) != static_cast<unsigned>(bb::Bit(ref, i)); }
            result_ = errors;
        }
        return;
    default: Unmapped(offset, "write"); return;
    }
}

// ---- Interleaver
BbItlvModel::BbItlvModel() : RegisterBlock("BB interleaver", REG_BB_ITLV_BASE, 0x1000) {}

std::uint32_t BbItlvModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_BB_ITLV_T, status)) { return done_ ? BB_ITLV_DONE : 0u; }
    return Unmapped(offset);
}

void BbItlvModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_ITLV_T, srcAddr): src_ = value; return;
    case offsetof(HWP_BB_ITLV_T, dstAddr): dst_ = value; return;
    case offsetof(HWP_BB_ITLV_T, irqClr):  if (value & BB_ITLV_DONE) { done_ = false; } return;
    case offsetof(HWP_BB_ITLV_T, command): Run(value); return;
    default:                               Unmapped(offset, "write"); return;
    }
}

void BbItlvModel::Run(std::uint32_t command)
{
    const unsigned kind = (command >> BB_ITLV_KIND_SHIFT) & 0xFu;
    const unsigned offset = (command >> BB_ITLV_OFFSET_SHIFT) & 0xFFu;
    const unsigned bits = command >> BB_ITLV_BITS_SHIFT;
    const unsigned depth = bb::ItlvDepth(kind);
    // A depth of 0 has to be refused before the modulo below divides by it. A refused command
    // leaves done_ as it was.
    if (depth == 0 || bits > 456) { Fault("BB interleaver: bad command"); return; }
    const bb::ItlvPlace* map = bb::ItlvMap(kind);
    unsigned position[BB_ITLV_MAX_BURSTS];   // buffer position of each burst of the block
    // The buffer is a ring of `depth` burst positions: offset 6 with depth 8 places bursts 0 to 3
    // at 6, 7, 0 and 1.
    for (unsigned b = 0; b < BB_ITLV_MAX_BURSTS; ++b) { position[b] = (offset + b) % depth; }
    if ((command & 1u) == BB_ITLV_OP_DITLV) {
        const auto* in = At<const std::uint8_t>(src_);
        auto* out = At<std::uint8_t>(dst_);
        // One soft byte per bit, gathered from the burst positions into block order. With the
        // positions above, a map entry of burst 3, bit 10 reads byte 10 of position 1.
        for (unsigned k = 0; k < bits; ++k) { out[k] = in[position[map[k].burst] * BB_ITLV_RX_POS_BYTES + map[k].bit]; }
    } else {
        const auto* in = At<const std::uint32_t>(src_);
        auto* out = At<std::uint32_t>(dst_);
        // The opposite direction works on packed bits, 32 to a word. They are put one at a time,
        // so bits of a position that the map does not name keep their values.
        for (unsigned k = 0; k < bits; ++k) {
            bb::PutBit(out + position[map[k].burst] * BB_ITLV_TX_POS_WORDS, map[k].bit, bb::Bit(in, k));
        }
    }
    done_ = true;
}

// ---- Viterbi unit
BbVitacModel::BbVitacModel() : RegisterBlock("BB Viterbi", REG_BB_VITAC_BASE, 0x1000) {}

std::uint32_t BbVitacModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_BB_VITAC_T, status)) { return 0; }
    if (std::uint32_t* poly = PolyRegister<HWP_BB_VITAC_T>(poly_, offset)) { return *poly; }
    return Unmapped(offset);
}

void BbVitacModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_VITAC_T, codeCfg):   codeCfg_ = value; return;
    case offsetof(HWP_BB_VITAC_T, polySel):   polySel_ = value; return;
    case offsetof(HWP_BB_VITAC_T, nbBits):    nbBits_ = value; return;
    case offsetof(HWP_BB_VITAC_T, punctAddr): punct_ = value; return;
    case offsetof(HWP_BB_VITAC_T, srcAddr):   src_ = value; return;
    case offsetof(HWP_BB_VITAC_T, dstAddr):   dst_ = value; return;
    case offsetof(HWP_BB_VITAC_T, command): {
        bb::ConvCode code;
        if (value != BB_VITAC_CMD_DECODE || !bb::MakeConvCode(codeCfg_, polySel_, poly_, code)) {
            Fault("BB Viterbi: bad command or code");
            return;
        }
        // nbBits leaves out the tail, so the decoder runs nbBits + k - 1 steps; above 1024 steps,
        // as with 1021 bits at k 5, it returns without writing. Punctured bits take no byte in the
        // source. The decoder's work arrays are static, so two decodes must not overlap in time.
        bb::ViterbiDecode(code, At<const std::uint8_t>(src_), nbBits_, punct_ ? At<const std::uint32_t>(punct_) : nullptr,
                          At<std::uint32_t>(dst_));
        return;
    }
    default:
        if (std::uint32_t* poly = PolyRegister<HWP_BB_VITAC_T>(poly_, offset)) { *poly = value; return; }
        Unmapped(offset, "write");
        return;
    }
}

// ---- Channel coder
BbCapModel::BbCapModel() : RegisterBlock("BB channel coder", REG_BB_CAP_BASE, 0x1000) {}

std::uint32_t BbCapModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_BB_CAP_T, status):     return 0;
    case offsetof(HWP_BB_CAP_T, resultLow):  return static_cast<std::uint32_t>(result_);
    case offsetof(HWP_BB_CAP_T, resultHigh): return static_cast<std::uint32_t>(result_ >> 32);
    default:                                 return Unmapped(offset);
    }
}

void BbCapModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_CAP_T, crcLen):      crcLen_ = value; return;
    case offsetof(HWP_BB_CAP_T, crcPolyLow):  crcPoly_ = (crcPoly_ & ~0xFFFFFFFFull) | value; return;
    // Only 8 bits are kept, which makes 40 with the low word. The polynomial's top term is left
    // out; FireCorrect adds it itself.
    case offsetof(HWP_BB_CAP_T, crcPolyHigh): crcPoly_ = (crcPoly_ & 0xFFFFFFFFull) | (std::uint64_t{value & 0xFFu} << 32); return;
    case offsetof(HWP_BB_CAP_T, nbBits):      nbBits_ = value; return;
    case offsetof(HWP_BB_CAP_T, srcAddr):     src_ = value; return;
    case offsetof(HWP_BB_CAP_T, dstAddr):     dst_ = value; return;
    case offsetof(HWP_BB_CAP_T, codeCfg):     codeCfg_ = value; return;
    case offsetof(HWP_BB_CAP_T, polySel):     polySel_ = value; return;
    case offsetof(HWP_BB_CAP_T, punctAddr):   punct_ = value; return;
    case offsetof(HWP_BB_CAP_T, srcCfg):      srcCfg_ = value; return;
    case offsetof(HWP_BB_CAP_T, parityAddr):  parity_ = value; return;
    case offsetof(HWP_BB_CAP_T, command):     Run(value); return;
    default:
        if (std::uint32_t* poly = PolyRegister<HWP_BB_CAP_T>(poly_, offset)) { *poly = value; return; }
        Unmapped(offset, "write");
        return;
    }
}

void BbCapModel::Run(std::uint32_t command)
{
    // CrcRemainder shifts by crcLen_ - 1, so 0 has to be refused, and crcPoly_ holds no more than
    // 40 bits.
    const bool crcOk = crcLen_ >= 1 && crcLen_ <= 40;
    switch (command) {
    case BB_CAP_CMD_CRC_ENC:
        if (!crcOk) { break; }
        result_ = bb::CrcRemainder(At<const std::uint32_t>(src_), nbBits_, crcLen_, crcPoly_);
        return;
    case BB_CAP_CMD_CRC_DEC:
        if (!crcOk) { break; }
        // The received parity directly follows the nbBits data bits. XOR with the computed one
        // gives 0 when they agree; 101 against 100 leaves 001.
        result_ = bb::CrcRemainder(At<const std::uint32_t>(src_), nbBits_, crcLen_, crcPoly_) ^
                  bb::ParityField(At<const std::uint32_t>(src_), nbBits_, crcLen_);
        return;
    case BB_CAP_CMD_CONV: {
        bb::ConvCode code;
        if (!bb::MakeConvCode(codeCfg_, polySel_, poly_, code)) { break; }
        // The result is the number of bits written, tail included: 185 bits with k 5, n 2 and no
        // puncturing give 2 * 189 = 378.
        result_ = bb::ConvEncode(code, At<const std::uint32_t>(src_), nbBits_, punct_ ? At<const std::uint32_t>(punct_) : nullptr,
                                 At<std::uint32_t>(dst_));
        return;
    }
    case BB_CAP_CMD_CONV_SRC: {
        const unsigned prot = srcCfg_ & BB_CAP_SRC_PROT_MASK;
        const unsigned parity = (srcCfg_ >> BB_CAP_SRC_PARITY_SHIFT) & BB_CAP_SRC_PARITY_MASK;
        const unsigned total = srcCfg_ >> BB_CAP_SRC_TOTAL_SHIFT;
        const auto* in = At<const std::uint32_t>(src_);
        const auto* p = At<const std::uint32_t>(parity_);
        auto* out = At<std::uint32_t>(dst_);
        if (prot > total) { break; }
        unsigned o = 0;
        // Puts the parity between the protected bits and the rest: with 50 protected, 3 parity and
        // 182 in total, source bits 0-49 stay in place, the parity takes 50-52 and source bits
        // 50-181 land at 53-184. The output must not overlap the source, as writing runs ahead of
        // reading once parity is in.
        for (unsigned i = 0; i < prot; ++i) { bb::PutBit(out, o++, bb::Bit(in, i)); }
        for (unsigned i = 0; i < parity; ++i) { bb::PutBit(out, o++, bb::Bit(p, i)); }
        for (unsigned i = prot; i < total; ++i) { bb::PutBit(out, o++, bb::Bit(in, i)); }
        return;
    }
    case BB_CAP_CMD_FIRE:
        if (crcLen_ != 40) { break; }
        // Works in place on dst_, not src_, and flips the wrong bits of one error burst spanning
        // up to 12. The result is 1 also for a block that needed no correction.
        result_ = bb::FireCorrect(At<std::uint32_t>(dst_), nbBits_, crcPoly_) ? 1u : 0u;
        return;
    default:
        break;
    }
    // Reached by each break above; commands that were carried out have returned already.
    Fault("BB channel coder: bad command or parameters");
}

// ---- RF interface, transmit side
BbRfIfModel::BbRfIfModel() : RegisterBlock("BB RF interface", REG_BB_RF_IF_BASE, 0x1000) {}

std::uint32_t BbRfIfModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_BB_RF_IF_T, ctrl)) { return ctrl_; }
    return Unmapped(offset);
}

void BbRfIfModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_RF_IF_T, ctrl):        ctrl_ = value; return;
    case offsetof(HWP_BB_RF_IF_T, txFifoAddr):  addr_ = value; return;
    case offsetof(HWP_BB_RF_IF_T, txFifoCount): count_ = value; return;
    case offsetof(HWP_BB_RF_IF_T, txFifoCtrl):
        // Reset is handled before start, so a write with both bits leaves only the new words.
        if (value & BB_RF_IF_TX_FIFO_RESET) { sent_.clear(); }
        if (value & BB_RF_IF_TX_FIFO_START) {
            const auto* words = At<const std::uint32_t>(addr_);
            // The words are copied now, so later changes to the buffer do not reach sent_; count_
            // is in 32-bit words.
            sent_.insert(sent_.end(), words, words + count_);
        }
        return;
    default: Unmapped(offset, "write"); return;
    }
}

BasebandModels::BasebandModels(Chip& chip)
    : chip_(chip), xcor_(std::make_unique<BbXcorModel>()), itlv_(std::make_unique<BbItlvModel>()),
      vitac_(std::make_unique<BbVitacModel>()), cap_(std::make_unique<BbCapModel>()), rfIf_(std::make_unique<BbRfIfModel>())
{
    // The bus gets plain pointers while the unique_ptr members keep ownership, so the units must
    // live as long as the bus may reach them.
    for (RegisterBlock* b : std::initializer_list<RegisterBlock*>{xcor_.get(), itlv_.get(), vitac_.get(), cap_.get(), rfIf_.get()}) {
        chip_.GetBus().Attach(b);
    }
}

BasebandModels::~BasebandModels() = default;

}  // namespace sim
