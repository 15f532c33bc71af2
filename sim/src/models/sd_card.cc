/*
 * Emulates an SD or MMC card whose contents live in an image file made of 512-byte blocks. A
 * command passes through logging and fault injection first, then through a decoder that checks it
 * against the card's state, and a data command arms a transfer that later block calls carry out
 * one block at a time. The host has to power the card, identify it and select it before data
 * commands are answered. Errors are remembered between calls and appear in a later status word.
 * Injected faults act on commands and on blocks through separate counters.
 */
#include "sim/models/sd_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {
constexpr std::uint32_t kVoltageWindow = 0x00FF8000u;
constexpr std::uint32_t kPowerUpDone = 1u << 31, kHighCapacity = 1u << 30;
constexpr std::uint32_t kSdRca = 0xB368u;
constexpr unsigned kBusyPolls = 2;           // a card needs a few polls before its power-up is done
constexpr std::size_t kLogLimit = 100000;

// Bits hi..lo of a 128-bit register held bits 127-96 first.
void Put(std::array<std::uint32_t, 4>& r, unsigned hi, unsigned lo, std::uint32_t value)
{
    for (unsigned bit = lo; bit <= hi; ++bit) {
        // The word index runs backwards because bits 127-96 come first. A field may cross words:
        // for bits 69..48, bits 69-64 land in word 1 and bits 63-48 in word 2.
        const unsigned word = 3 - bit / 32, shift = bit % 32;
        if ((value >> (bit - lo)) & 1u) { r[word] |= 1u << shift; } else { r[word] &= ~(1u << shift); }
    }
}
}  // namespace

// Returns null with `error` filled on failure. The descriptor is closed on the failing paths, and
// on success it passes to the card, whose destructor closes it.
std::unique_ptr<SdCard> SdCard::Open(const std::string& path, SdCardKind kind, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_LARGEFILE);
    struct stat64 st {};
    if (fd < 0 || ::fstat64(fd, &st) != 0) {
        if (fd >= 0) { ::close(fd); }
        error = "card image " + path + ": cannot be opened";
        return nullptr;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(st.st_size);
    // Zero is tested separately because 0 % 512 is 0 and an empty image would otherwise pass.
    if (bytes == 0 || bytes % 512 != 0) {
        ::close(fd);
        error = "card image " + path + ": not a whole number of 512-byte blocks";
        return nullptr;
    }
    return std::unique_ptr<SdCard>(new SdCard(fd, bytes, kind));
}

SdCard::SdCard(int fd, std::uint64_t bytes, SdCardKind kind) : fd_(fd), bytes_(bytes), kind_(kind) {}

SdCard::~SdCard() { ::close(fd_); }

// Resets the protocol state; the image, the command log and the fault counters are kept. CMD0 uses
// it as its reset too.
void SdCard::PowerOff()
{
    powered_ = false;
    state_ = State::Idle;
    app_ = false;
    rca_ = 0;
    blockLen_ = 512;
    busyPolls_ = 0;
}

std::uint32_t SdCard::Status() const
{
    // The state's enum value goes out in the bits from 9 up, so renumbering the enum changes what
    // the host reads.
    return pendingError_ | (static_cast<std::uint32_t>(state_) << 9) | kReadyForData | (app_ ? kAppCmd : 0u);
}

SdCard::Response SdCard::Short(std::uint32_t word) const
{
    Response r;
    r.answered = true;
    r.words[0] = word;
    return r;
}

SdCard::Response SdCard::Command(unsigned index, std::uint32_t arg)
{
    const bool app = app_;
    // Bit 31 marks an application command, so ACMD41 is logged as 0x80000029. Commands to an
    // absent or unpowered card are logged too; past the limit, new entries are dropped.
    if (log_.size() < kLogLimit) { log_.push_back({index | (app ? 0x80000000u : 0u), arg}); }
    if (!present_ || !powered_) { return {}; }
    // A timed-out command never reaches Execute: the state does not move and app_ stays set, so a
    // repeated application command is still taken as one.
    if (failCommands_ > 0 && fault_ == SdFault::Timeout) {
        --failCommands_;
        return {};
    }
    // The CMD55 prefix covers one command. It is cleared before Execute so that CMD55 itself can
    // set it again.
    app_ = false;
    Response r = Execute(index, arg, app);
    // The command has already taken effect here and just its response is spoilt. Unanswered
    // commands do not use up the count.
    if (failCommands_ > 0 && r.answered) {
        --failCommands_;
        r.crcError = true;
    }
    return r;
}

SdCard::Response SdCard::Execute(unsigned index, std::uint32_t arg, bool app)
{
    const bool selected = state_ == State::Transfer || state_ == State::Data || state_ == State::Receive;
    if (app) {
        switch (index) {
        case 6:    // bus width
            // A refused application command leaves this switch and is tried as the plain command;
            // index 6 has no plain case, so it gets no response.
            if (state_ != State::Transfer || (arg != 0 && arg != 2)) { break; }
            return Short(Status() | kAppCmd);
        case 22: case 23:
            if (state_ != State::Transfer) { break; }
            return Short(index == 22 ? 0u : (Status() | kAppCmd));
        case 41:
            if (state_ != State::Idle) { break; }
            hcsAsked_ = (arg & kHighCapacity) != 0;
            // An SDHC card asked by a host that does not know high capacity never gets ready.
            if (++busyPolls_ < kBusyPolls || (kind_ == SdCardKind::Sdhc && !hcsAsked_)) { return Short(kVoltageWindow); }
            // With two polls needed, the first leaves busyPolls_ at 1 and answers without the
            // power-up bit, and the second gets here.
            state_ = State::Ready;
            return Short(kVoltageWindow | kPowerUpDone | (kind_ == SdCardKind::Sdhc ? kHighCapacity : 0u));
        default: break;
        }
        // Any other application command is taken as the plain command.
    }
    // Taken before the pending error is cleared and before the state changes, so a response built
    // from it reports the error and the state in which the command arrived.
    const std::uint32_t before = Status();
    pendingError_ = 0;
    switch (index) {
    case 0:
        PowerOff();
        // PowerOff also dropped the supply flag, but a reset card still has its supply and must
        // answer the next command.
        powered_ = true;
        return {};
    case 1:
        if (IsSd() || state_ != State::Idle) { return {}; }
        if (++busyPolls_ < kBusyPolls) { return Short(kVoltageWindow); }
        state_ = State::Ready;
        return Short(kVoltageWindow | kPowerUpDone);
    case 2:
        if (state_ != State::Ready) { return {}; }
        state_ = State::Ident;
        { Response r; r.answered = true; r.words = Cid(); return r; }
    case 3:
        if (state_ != State::Ident && state_ != State::Standby) { return {}; }
        state_ = State::Standby;
        if (IsSd()) {
            rca_ = kSdRca;
            // An SD card publishes its own address in the upper half, with the low 13 status bits
            // below; an MMC card takes the address the host sends.
            return Short(rca_ << 16 | (before & 0x1FFFu));
        }
        rca_ = arg >> 16;
        return Short(before);
    case 4:
        return {};
    case 7:
        // Addressing another card deselects this one without a response. An address of 0 never
        // selects, since it means none has been assigned.
        if ((arg >> 16) != rca_ || rca_ == 0) {
            if (selected) { state_ = State::Standby; }
            return {};
        }
        if (state_ != State::Standby && state_ != State::Transfer) { return {}; }
        state_ = State::Transfer;
        return Short(before);
    case 8:
        // Older SD cards and MMC stay silent, which is how a host tells them apart. Others echo
        // the low 12 bits, so 0x1AA comes back as 0x1AA.
        if (kind_ == SdCardKind::SdV1 || kind_ == SdCardKind::Mmc || state_ != State::Idle) { return {}; }
        return Short(arg & 0xFFFu);
    case 9:
        if (state_ != State::Standby || (arg >> 16) != rca_) { return {}; }
        { Response r; r.answered = true; r.words = Csd(); return r; }
    case 12:
        if (state_ == State::Data || state_ == State::Receive) { state_ = State::Transfer; }
        return Short(before);
    case 13:
        // The comparison relies on the enum listing the identification states before Standby.
        if ((arg >> 16) != rca_ || state_ < State::Standby) { return {}; }
        return Short(before);
    case 16:
        if (state_ != State::Transfer) { return {}; }
        if (arg == 0 || arg > 512 || (kind_ == SdCardKind::Sdhc && arg != 512)) {
            pendingError_ = kBlockLenError;
            return Short(before | kBlockLenError);
        }
        blockLen_ = arg;
        return Short(before);
    case 17: case 18: case 24: case 25:
        if (state_ != State::Transfer) { return {}; }
        return StartData(index, arg);
    case 32: case 33: case 38:
        if (state_ != State::Transfer) { return {}; }
        return Short(before);
    case 55:
        if (!IsSd()) { return {}; }
        // Before identification the card has no address, so an idle card accepts any argument.
        if (state_ != State::Idle && (arg >> 16) != rca_) { return {}; }
        app_ = true;
        return Short(Status());
    default:
        return {};
    }
}

SdCard::Response SdCard::StartData(unsigned index, std::uint32_t arg)
{
    const std::uint32_t before = Status();
    // High-capacity cards are addressed in blocks, the others in bytes: argument 0x2000 is block
    // 8192 on the former and block 16 on the latter.
    const std::uint64_t block = kind_ == SdCardKind::Sdhc ? arg : arg / 512u;
    if (kind_ != SdCardKind::Sdhc && (arg % blockLen_ != 0 || blockLen_ != 512)) {
        pendingError_ = kAddressError;
        return Short(before | kAddressError);
    }
    // Just the first block is checked here; a multi-block transfer is checked again at each block
    // as it advances.
    if (block >= bytes_ / 512) {
        pendingError_ = kOutOfRange;
        return Short(before | kOutOfRange);
    }
    nextBlock_ = block;
    multi_ = index == 18 || index == 25;
    dataDone_ = false;
    state_ = (index == 17 || index == 18) ? State::Data : State::Receive;
    return Short(before);
}

bool SdCard::ReadBlock(std::uint8_t* out)
{
    if (!present_ || !powered_ || state_ != State::Data || dataDone_ || nextBlock_ >= bytes_ / 512) { return false; }
    // An injected failure leaves nextBlock_ where it was, so the same block is still the next one.
    if (failData_ > 0) {
        --failData_;
        return false;
    }
    const std::int64_t at = static_cast<std::int64_t>(nextBlock_ * 512);
    if (::pread64(fd_, out, 512, at) != 512) { return false; }
    ++nextBlock_;
    if (!multi_) { dataDone_ = true; }
    return true;
}

bool SdCard::WriteBlock(const std::uint8_t* data)
{
    if (!present_ || !powered_ || state_ != State::Receive || dataDone_) { return false; }
    if (nextBlock_ >= bytes_ / 512) {
        // The host learns of running off the end from the status of a later command; a read past
        // the end just fails.
        pendingError_ = kOutOfRange;
        return false;
    }
    if (failData_ > 0) {
        --failData_;
        return false;
    }
    const std::int64_t at = static_cast<std::int64_t>(nextBlock_ * 512);
    if (::pwrite64(fd_, data, 512, at) != 512) { return false; }
    ++nextBlock_;
    if (!multi_) { dataDone_ = true; }
    // The last permitted write still succeeds; the card is gone from the next access on.
    if (removeAfter_ > 0 && --removeAfter_ == 0) { present_ = false; }
    return true;
}

void SdCard::EndTransfer()
{
    if (state_ == State::Data || state_ == State::Receive) { state_ = State::Transfer; }
    dataDone_ = false;
}

std::array<std::uint32_t, 4> SdCard::Cid() const
{
    std::array<std::uint32_t, 4> r {};
    Put(r, 127, 120, IsSd() ? 0x03u : 0x15u);          // manufacturer
    Put(r, 119, 104, 0x5344u);                          // OEM "SD"
    Put(r, 103, 72, 0x48583431u);                       // "HX41"
    Put(r, 71, 64, 0x20u);                              // revision 2.0
    Put(r, 63, 56, 0x10u);
    Put(r, 55, 24, 0x12345678u);                        // serial number
    Put(r, 19, 8, 0x1A6u);                              // made in June 2026
    Put(r, 0, 0, 1);
    return r;
}

std::array<std::uint32_t, 4> SdCard::Csd() const
{
    std::array<std::uint32_t, 4> r {};
    Put(r, 119, 112, 0x0Eu);                 // TAAC
    Put(r, 103, 96, 0x32u);                  // 25 MHz
    Put(r, 95, 84, 0x5B5u);                  // command classes
    Put(r, 46, 46, 1);                       // erase by block
    Put(r, 45, 39, 0x7Fu);
    Put(r, 28, 26, 2);
    Put(r, 25, 22, 9);                       // 512-byte writes
    Put(r, 0, 0, 1);
    if (kind_ == SdCardKind::Sdhc) {
        Put(r, 127, 126, 1);
        Put(r, 83, 80, 9);
        // The size is counted in units of 512 KiB, less one: 4 GiB is 8192 units, stored as 8191.
        Put(r, 69, 48, static_cast<std::uint32_t>(bytes_ / (512u * 1024u)) - 1u);
        return r;
    }
    if (kind_ == SdCardKind::Mmc) { Put(r, 125, 122, 4); }   // MMC 4.x
    // 512-byte blocks up to 512 MB, then 1024 and 2048 (as cards of 1 and 2 GB report).
    unsigned readBlLen = 9;
    std::uint64_t units = bytes_ / (512u * 512u);    // 512-byte blocks × the largest multiplier 512
    // At 1 GiB there are 4096 units, halved to 2048 with block length exponent 10; at 2 GiB, 8192
    // become 2048 with exponent 11. The product, and so the reported capacity, is unchanged.
    while (units > 2048 && readBlLen < 11) {
        ++readBlLen;
        units /= 2;
    }
    Put(r, 83, 80, readBlLen);
    // An image under 256 KiB has no whole unit; the guard keeps 0 - 1 from wrapping.
    Put(r, 73, 62, static_cast<std::uint32_t>(units == 0 ? 0 : units - 1));
    Put(r, 61, 50, 0x3FFu);
    Put(r, 49, 47, 7);                       // multiplier 512
    return r;
}

}  // namespace sim
