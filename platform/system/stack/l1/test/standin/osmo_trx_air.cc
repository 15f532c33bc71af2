/*
 * Turns blocks into bursts for the transceiver link and bursts back into blocks, with
 * libosmocoding doing the channel coding. On the uplink a block is coded, cut into four normal
 * bursts and handed to PlaceWhenNear, which ciphers them and holds back those whose frame is still
 * far off. On the downlink the four bursts are fetched from the link, deciphered on dedicated
 * channels and decoded; a missing burst or a failed decode gives no block. The training sequence
 * and the cipher are member state, so Connect or OpenPdch, and Cipher, must have run before the
 * blocks that depend on them.
 */
#include "osmo_trx_air.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
#include <osmocom/gsm/a5.h>
}

// The normal bursts' training sequences, from the scripted cell (its header and the link's both
// define the frame constants, so only this is declared here).
namespace sim::test {
extern const std::array<std::array<std::uint8_t, 26>, 8> kNormalTsc;
}

namespace l1_standin {
namespace {

// Data bits on each side of the training sequence. With the stealing flag next to them they make
// 58, half of kCodedBits.
constexpr unsigned kDataBits = 57;

// An access burst's first 49 bits: the extended tail (8) and the synchronisation sequence (41).
constexpr char kAccessHead[] = "00111010" "01001011011111111001100110101010001111000";

}  // namespace

// The head fills bits 0 to 48 and the 36 coded bits follow at 49 to 84. The BSIC is mixed into the
// code's parity, so a receiver expecting another cell's BSIC does not accept the burst.
sim::UplinkBurst AccessBurst(std::uint16_t ra, std::uint8_t bsic, bool elevenBit)
{
    sim::UplinkBurst burst;
    burst.access = true;
    ubit_t coded[36] = {};
    gsm0503_rach_ext_encode(coded, ra, bsic, elevenBit);
    unsigned at = 0;
    for (const char* c = kAccessHead; *c != '\0'; ++c) { burst.bits[at++] = *c == '1'; }
    std::copy(std::begin(coded), std::end(coded), burst.bits.begin() + at);
    return burst;
}

// Layout: 3 tail bits, 58 coded bits at 3 to 60, the 26 training bits at 61 to 86, 58 coded bits
// at 87 to 144. The tail and whatever follows bit 144 stay 0 from the fill.
sim::AirBurst NormalBurst(const std::uint8_t* coded, unsigned tsc)
{
    sim::AirBurst burst{};
    burst.bits.fill(0);
    std::copy_n(coded, kCodedBits / 2, burst.bits.begin() + 3);
    std::copy(sim::test::kNormalTsc[tsc & 7].begin(), sim::test::kNormalTsc[tsc & 7].end(), burst.bits.begin() + 61);
    std::copy_n(coded + kCodedBits / 2, kCodedBits / 2, burst.bits.begin() + 87);
    return burst;
}

// Reads back the two coded halves NormalBurst wrote and skips the training sequence. `soft` must
// have room for 116 values. The bits are hard decisions, so each gets full confidence, in the
// decoder's sign convention.
void SoftBits(const sim::AirBurst& burst, std::int8_t* soft)
{
    for (unsigned j = 0; j < kCodedBits / 2; ++j) {
        soft[j] = burst.bits[3 + j] != 0 ? -127 : 127;
        soft[kCodedBits / 2 + j] = burst.bits[87 + j] != 0 ? -127 : 127;
    }
}

namespace {
std::array<sim::AirBurst, 4> FourBursts(const ubit_t* coded, unsigned tsc)
{
    std::array<sim::AirBurst, 4> bursts{};
    // The coder has already interleaved the block, so burst i is simply coded bits 116 * i to 116
    // * i + 115; burst 2 starts at 232.
    for (unsigned i = 0; i < 4; ++i) { bursts[i] = NormalBurst(coded + i * kCodedBits, tsc); }
    return bursts;
}
}  // namespace

std::array<sim::AirBurst, 4> BlockBursts(const Block& block, unsigned tsc)
{
    ubit_t coded[4 * kCodedBits];
    gsm0503_xcch_encode(coded, block.data());
    return FourBursts(coded, tsc);
}

std::optional<Block> DecodeBlock(const std::array<sim::AirBurst, 4>& bursts)
{
    sbit_t soft[4 * kCodedBits];
    for (unsigned i = 0; i < 4; ++i) { SoftBits(bursts[i], soft + i * kCodedBits); }
    Block block{};
    int errors = 0, bits = 0;
    // A non-zero result means the parity check failed even after error correction. The counts of
    // corrected bits are required by the call but not used.
    if (gsm0503_xcch_decode(block.data(), soft, &errors, &bits) != 0) { return std::nullopt; }
    return block;
}

std::array<sim::AirBurst, 4> PdtchBursts(const RadioBlock& block, unsigned tsc)
{
    ubit_t coded[4 * kCodedBits];
    // The block's size is what selects the coding scheme in the encoder, and the encoder sets the
    // stealing flags to match.
    gsm0503_pdtch_encode(coded, block.octets.data(), static_cast<std::uint8_t>(block.Size()));
    return FourBursts(coded, tsc);
}

std::optional<RadioBlock> DecodePdtch(const std::array<sim::AirBurst, 4>& bursts)
{
    sbit_t soft[4 * kCodedBits];
    for (unsigned i = 0; i < 4; ++i) { SoftBits(bursts[i], soft + i * kCodedBits); }
    RadioBlock block;
    std::uint8_t usf = 0;
    int errors = 0, bits = 0;
    const int size = gsm0503_pdtch_decode(block.octets.data(), soft, &usf, &errors, &bits);
    // The decoder returns the octet count of the scheme it recognised, or a negative value on
    // failure. The position of that count in the table is the scheme index, 0 for CS-1.
    const auto cs = std::find(kRadioBlockOctets.begin(), kRadioBlockOctets.end(), size);
    if (size <= 0 || cs == kRadioBlockOctets.end()) { return std::nullopt; }
    block.cs = static_cast<std::uint8_t>(cs - kRadioBlockOctets.begin());
    return block;
}

std::unique_ptr<OsmoTrxAir> OsmoTrxAir::Open(const std::string& where, std::uint8_t bsic, std::string& error)
{
    auto sockets = sim::OpenUdpTrxSockets(where, error);
    if (sockets == nullptr) { return nullptr; }
    // A BTS that an earlier link of this test powered on waits 400 frames for that link's clock
    // before its supervisor restarts it, and only its successor provisions this link. The
    // network stage names the command that ends such a BTS at once (HX_NET_BTS_SPENT); run now,
    // with this link already listening, the successor's first commands find it.
    if (const char* spent = std::getenv("HX_NET_BTS_SPENT"); spent != nullptr && *spent != '\0') {
        const int status = std::system(spent);
        (void)status;   // no BTS to end, or none recorded: the link waits as before
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<OsmoTrxAir>(new OsmoTrxAir(std::move(sockets), bsic));
}

OsmoTrxAir::OsmoTrxAir(std::unique_ptr<sim::TrxSockets> sockets, std::uint8_t bsic)
    : link_(std::move(sockets), sim::TrxLinkConfig{}), bsic_(bsic)
{
}

// XOR is its own inverse, so the same call ciphers and deciphers. The key stream depends on the
// frame number: `fn` must be the frame the burst is really sent in, not the block's first frame.
// When osmo_a5 does not support the algorithm the burst is left as it was.
void CryptBurst(sim::AirBurst& burst, std::uint8_t algorithm, const std::array<std::uint8_t, 8>& kc, std::uint32_t fn, bool downlink)
{
    if (algorithm == 0) { return; }
    ubit_t dl[2 * kDataBits], ul[2 * kDataBits];
    if (osmo_a5(algorithm, kc.data(), fn, dl, ul) != 0) { return; }
    const ubit_t* stream = downlink ? dl : ul;
    for (unsigned j = 0; j < kDataBits; ++j) {
        burst.bits[3 + j] ^= stream[j];
        // The second half starts at 88, not 87: bits 60 and 87 are the stealing flags, which A5
        // does not cover.
        burst.bits[88 + j] ^= stream[kDataBits + j];
    }
}

// All four bursts or failure: a block is not decoded from fewer. On false, `bursts` may be partly
// filled and must not be used.
bool OsmoTrxAir::DownlinkBursts(const BlockSlot& slot, std::array<sim::AirBurst, 4>& bursts)
{
    const auto frames = BurstFrames(slot);
    for (unsigned i = 0; i < 4; ++i) {
        if (!link_.Burst(link_.DownlinkArfcn(), frames[i], slot.tn, bursts[i])) { return false; }
        // Broadcast, common control and packet channels are sent in clear, even while a cipher is
        // set for the dedicated channel; deciphering them would garble them.
        if (slot.channel != Channel::Bcch && slot.channel != Channel::Ccch && slot.channel != Channel::Cbch &&
            slot.channel != Channel::Pbcch && slot.channel != Channel::Pdch) {
            CryptBurst(bursts[i], cipher_, kc_, frames[i], true);
        }
    }
    return true;
}

std::optional<Block> OsmoTrxAir::Receive(const BlockSlot& slot)
{
    if (slot.channel == Channel::Tch) { return ReceiveTch(slot); }
    if (slot.channel == Channel::Pdch) {
        // Through this entry a PDCH carries control blocks: CS-1 only.
        const auto block = ReceivePdch(slot);
        return block && block->cs == 0 ? std::optional<Block>(block->Head()) : std::nullopt;
    }
    std::array<sim::AirBurst, 4> bursts;
    if (!DownlinkBursts(slot, bursts)) { return std::nullopt; }
    return DecodeBlock(bursts);
}

std::optional<RadioBlock> OsmoTrxAir::ReceivePdch(const BlockSlot& slot)
{
    std::array<sim::AirBurst, 4> bursts;
    // The loss is drawn only once all four bursts are there, so a block the link never had does
    // not count as lost.
    if (!DownlinkBursts(slot, bursts) || LosePdchBlock()) { return std::nullopt; }
    return DecodePdtch(bursts);
}

bool OsmoTrxAir::LosePdchBlock()
{
    // A draw from 0 to 99 below the percentage loses the block: at 5, the values 0 to 4 do. At 0
    // nothing is drawn, so the random sequence does not advance.
    if (pdchLossPercent_ == 0 || std::uniform_int_distribution<unsigned>(0, 99)(lossDraw_) >= pdchLossPercent_) { return false; }
    ++lostPdchBlocks_;
    return true;
}

void OsmoTrxAir::Place(std::uint32_t fn, unsigned tn, const sim::UplinkBurst& burst)
{
    // The link refuses a burst whose frame has gone. It is counted, not retried.
    if (link_.PlaceUplink(fn, tn, burst)) {
        ++uplinkBursts_;
    } else {
        ++refused_;
    }
}

void OsmoTrxAir::SendAccess(std::uint32_t fn, std::uint8_t ra) { Place(fn, 0, AccessBurst(ra, bsic_)); }

void OsmoTrxAir::SendPdchAccess(const BlockSlot& slot, std::uint16_t info, bool elevenBit)
{
    // The same access burst goes out in each of the block's four frames, at once and without
    // timing advance, unlike the normal bursts of PlaceBlock.
    for (const std::uint32_t fn : BurstFrames(slot)) { Place(fn, slot.tn, AccessBurst(info, bsic_, elevenBit)); }
}

void OsmoTrxAir::Send(const BlockSlot& slot, const Block& block)
{
    if (slot.channel == Channel::Tch) {
        SendTch(slot, block);
        return;
    }
    if (slot.channel == Channel::Pdch) {
        SendPdch(slot, RadioBlock::Cs1(block));
        return;
    }
    PlaceBlock(slot, BlockBursts(block, channel_.tsc));
}

void OsmoTrxAir::SendPdch(const BlockSlot& slot, const RadioBlock& block)
{
    // The sender is not told of a loss; only LostPdchBlocks shows it. Control blocks passed
    // through Send come this way too and can be lost alike.
    if (LosePdchBlock()) { return; }
    PlaceBlock(slot, PdtchBursts(block, channel_.tsc));
}

void OsmoTrxAir::PlaceBlock(const BlockSlot& slot, const std::array<sim::AirBurst, 4>& bursts)
{
    const auto frames = BurstFrames(slot);
    // Each burst goes with its own frame number, since ciphering and the decision to hold it back
    // are made per burst.
    for (unsigned i = 0; i < 4; ++i) { PlaceWhenNear(frames[i], slot.tn, bursts[i]); }
}

}  // namespace l1_standin
