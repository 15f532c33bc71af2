// A memory card over an image file: an SD card of the first version, an SD card of version 2
// (standard capacity or SDHC) or an MMC, answering the card's command set from its state (idle,
// ready, identification, stand-by, transfer) and reading and writing the image block by block.
// The world acts on it: taking it out (at once or after some written blocks), cutting its
// supply (back to idle), and making its next commands or data blocks fail.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class SdCardKind { SdV1, SdV2, Sdhc, Mmc };
enum class SdFault { Timeout, Crc };   // no response at all, or a response with a bad CRC

class SdCard {
public:
    // Status bits of a card's R1 response.
    static constexpr std::uint32_t kOutOfRange = 1u << 31, kAddressError = 1u << 30,
                                   kBlockLenError = 1u << 29, kReadyForData = 1u << 8, kAppCmd = 1u << 5;
    enum class State : std::uint32_t { Idle = 0, Ready = 1, Ident = 2, Standby = 3, Transfer = 4, Data = 5, Receive = 6 };

    // Null with a message when the file cannot be opened or is not a whole number of blocks.
    static std::unique_ptr<SdCard> Open(const std::string& path, SdCardKind kind, std::string& error);
    ~SdCard();
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    struct Response {
        bool answered = false;
        bool crcError = false;
        std::array<std::uint32_t, 4> words {};   // a short response in words[0]; a long one bits 127-96 first
    };
    // A command on the command line; `app` after an accepted CMD55.
    Response Command(unsigned index, std::uint32_t arg);

    // The data phase of the last read or write command, one block at a time: false when the card
    // does not send or take the block (no transfer running, past the end, removed, a data fault).
    bool ReadBlock(std::uint8_t* out);
    bool WriteBlock(const std::uint8_t* data);
    // The host's data path ended: the card goes back to the transfer state.
    void EndTransfer();
    std::uint32_t BlockLength() const { return blockLen_; }

    // The world.
    void Remove() { present_ = false; }
    void Insert() { present_ = true; state_ = State::Idle; }
    bool Present() const { return present_; }
    void RemoveAfterWrites(unsigned blocks) { removeAfter_ = blocks; }
    void PowerOff();                                   // back to idle, silent until powered
    void PowerOn() { powered_ = true; }
    void FailCommands(SdFault fault, unsigned count) { fault_ = fault; failCommands_ = count; }
    void FailData(unsigned blocks) { failData_ = blocks; }

    SdCardKind Kind() const { return kind_; }
    std::uint64_t Bytes() const { return bytes_; }
    State GetState() const { return state_; }
    // Every command the card received, as index (bit 31 for an application command) and argument.
    struct Logged { std::uint32_t index; std::uint32_t arg; };
    const std::vector<Logged>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    SdCard(int fd, std::uint64_t bytes, SdCardKind kind);
    bool IsSd() const { return kind_ != SdCardKind::Mmc; }
    std::uint32_t Status() const;
    Response Short(std::uint32_t word) const;
    Response Execute(unsigned index, std::uint32_t arg, bool app);
    Response StartData(unsigned index, std::uint32_t arg);
    std::array<std::uint32_t, 4> Cid() const;
    std::array<std::uint32_t, 4> Csd() const;

    int fd_;
    std::uint64_t bytes_;
    SdCardKind kind_;
    State state_ = State::Idle;
    bool present_ = true;
    bool powered_ = true;
    bool app_ = false;                 // the next command is an application command
    bool hcsAsked_ = false;
    unsigned busyPolls_ = 0;
    std::uint32_t rca_ = 0;
    std::uint32_t blockLen_ = 512;
    std::uint32_t pendingError_ = 0;   // reported in the next status
    std::uint64_t nextBlock_ = 0;      // of the running data phase, in 512-byte units
    bool multi_ = false;
    bool dataDone_ = false;
    unsigned removeAfter_ = 0;         // 0: not planned
    SdFault fault_ = SdFault::Timeout;
    unsigned failCommands_ = 0;
    unsigned failData_ = 0;
    std::vector<Logged> log_;
};

}  // namespace sim
