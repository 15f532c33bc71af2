// The SPI flash controller and the 4 MB serial NOR flash behind it. Programming only clears
// bits (a page program wraps inside its 256-byte page), erasing sets 4, 32 or 64 KB to 0xFF,
// and both take the part's typical time, during which the status register shows WIP and the
// memory-mapped window cannot be read. Program and erase can be suspended and resumed.
//
// The flash contents are sim::Memory's flash, so they survive the chip. The model keeps a log
// of every command and of every program and erase, and can cut the power at the k-th program
// or erase from a chosen moment, cleanly after it or in its middle (torn: a prefix of the page
// programmed, an erase that left bits at 0). A cut ends the run with StopReason::PowerOff.
//
// Faults of a wearing part can be injected at the k-th program or erase: one that reports its
// failure in status register 3 after doing part of its work, one that reports success but
// leaves a bit it should have changed, and a 4 KB sector that goes bad (from then on every
// program or erase there reports failure and changes nothing in it). The block-protect bits of
// the status register are enforced as the parts do: a program or erase of a protected area, or
// a chip erase while any area is protected, is refused (nothing changes, the failure is
// reported at once).
//
// The window is made unreadable (no access at all) while mapped reads are disabled or the part
// is busy, so a driver that reads the flash during a command faults at once instead of reading
// what the real controller would return: garbage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/time.h"

namespace sim {

class Chip;

class SpiFlashModel : public RegisterBlock {
public:
    struct Command {
        Time at;
        std::uint8_t opcode;
        bool hasAddress;
        std::uint32_t address;                 // the address form's address, else 0
        std::uint32_t txSize;                  // data bytes sent after opcode and address
        std::array<std::uint8_t, 4> txHead;    // the first of them
        std::uint32_t rxSize;                  // bytes read back
    };
    enum class OpKind : std::uint8_t { Program, Erase, StatusWrite, SecurityProgram, SecurityErase };
    struct Operation {
        OpKind kind;
        std::uint32_t address;   // first byte affected
        std::uint32_t size;      // bytes programmed or erased
        Time start;
        Time end;                // 0 while running (or when the power was cut in it)
        std::uint32_t suspends;
        bool failed;             // reported a failure (injected, bad sector or protected)
    };
    struct CutPlan {
        std::uint32_t afterOps = 1;   // the k-th program or erase from now, counting from 1
        bool torn = false;            // cut in its middle instead of right after it
        std::uint32_t seed = 1;       // chooses how much of a torn operation happened
    };
    enum class Fault : std::uint8_t {
        Reported,     // does part of its work, then reports failure
        WrongBits,    // completes and reports success with one bit it should have changed unchanged
        BadBlock,     // its 4 KB sector goes bad: it and every later program or erase there fail
        Hangs,        // never ends: the part stays busy (WIP set) until the run ends
    };
    struct FaultPlan {
        std::uint32_t afterOps = 1;   // the k-th program or erase from now, counting from 1
        Fault fault = Fault::Reported;
        std::uint32_t seed = 1;       // chooses the bytes and bits affected
    };
    static constexpr std::uint32_t kSectorBytes = 0x1000;

    // Identification of a GigaDevice 32 Mbit part: manufacturer, memory type, capacity 2^22.
    static constexpr std::array<std::uint8_t, 3> kGigaDevice32M {0xC8, 0x40, 0x16};
    static constexpr std::array<std::uint8_t, 3> kWinbond32M {0xEF, 0x40, 0x16};

    // Typical times of such a part.
    static constexpr Time kProgramFirstByte = 30 * kMicrosecond;
    static constexpr Time kProgramNextByte = 5 * kMicrosecond / 2;
    static constexpr Time kErase4k = 45 * kMillisecond;
    static constexpr Time kErase32k = 120 * kMillisecond;
    static constexpr Time kErase64k = 150 * kMillisecond;
    static constexpr Time kChipErase = 10 * kUnitsPerSecond;
    static constexpr Time kStatusWrite = 10 * kMillisecond;
    static constexpr Time kSuspendLatency = 20 * kMicrosecond;
    static constexpr Time kBitTime = kUnitsPerSecond / 52'000'000;   // serial clock 52 MHz

    explicit SpiFlashModel(Chip& chip);
    ~SpiFlashModel() override;

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint64_t NextChange(std::uint32_t offset) const override;

    void SetIdentification(const std::array<std::uint8_t, 3>& id) { id_ = id; }
    // A part with another chip-erase time: a driver polls the whole erase, so tests of it use a
    // short one.
    void SetChipEraseTime(Time t) { chipEraseTime_ = t; }
    void CutPowerAt(const CutPlan& plan);
    bool PowerWasCut() const { return powerCut_; }
    void InjectFault(const FaultPlan& plan);             // several may be planned at once
    void MarkBadSector(std::uint32_t address);           // the 4 KB sector holding the flash offset
    bool SectorIsBad(std::uint32_t address) const;
    std::vector<std::uint32_t> BadSectors() const;       // their first offsets
    void LogCommands(bool on) { logCommands_ = on; }

    const std::vector<Command>& Commands() const { return commands_; }
    const std::vector<Operation>& Operations() const { return operations_; }
    std::uint16_t StatusRegister() const { return status_; }   // register 2 << 8 | register 1
    bool MappedReadsDisabled() const { return (ahbCtrl_ & 0x10u) != 0; }

private:
    enum class Phase : std::uint8_t { Idle, Running, Suspending, Suspended };
    struct Pending {              // the program or erase under way
        OpKind kind;
        std::vector<std::uint8_t> data;   // program: the page bytes, in address order from addr
        std::uint32_t address;
        std::uint32_t size;
        Time remaining;           // while suspended
        std::size_t logIndex;
        bool cutWhenDone;
        std::optional<FaultPlan> fault;   // injected into this operation
    };

    void Execute(std::uint32_t word);
    bool Busy() const { return events_.Now() < shiftEnd_; }
    bool Wip() const;
    void Reply(std::initializer_list<std::uint8_t> bytes);
    void RequireWriteEnable(const char* what);
    void StartOperation(OpKind kind, std::uint32_t address, std::uint32_t size, Time duration,
                        std::vector<std::uint8_t> data);
    void Erase(std::uint32_t address, std::uint32_t size, Time duration);
    bool Refused(OpKind kind, std::uint32_t address, std::uint32_t size);
    bool CountAndCut();
    void Complete();
    bool ApplyFault(const FaultPlan& plan);
    void Hang();
    std::uint32_t FlashOffset(const std::uint8_t* cell) const;
    bool TouchesBadSector() const;
    void Suspend();
    void Resume();
    void WriteStatus(std::uint8_t firstRegister);
    void ApplyEffect(std::uint32_t wholeBytes, std::uint8_t partialMask, double eraseFraction);
    std::uint8_t* Target(std::uint32_t index);
    void ApplyPart();
    void Tear();
    void CutPower();
    void Fail(const char* what, std::uint32_t value);
    void UpdateWindow();
    void SecurityRead();

    Chip& chip_;
    EventQueue& events_;
    std::array<std::uint8_t, 3> id_ = kGigaDevice32M;
    Time chipEraseTime_ = kChipErase;
    // Controller.
    std::uint32_t blockSize_ = 0;
    std::uint32_t config_ = 0;
    std::uint32_t ahbCtrl_ = 0;
    std::uint32_t rxWord_ = 0;
    std::vector<std::uint8_t> tx_;
    Time shiftEnd_ = 0;
    // The part.
    std::uint16_t status_ = 0;
    std::uint8_t status3_ = 0;
    bool volatileStatusNext_ = false;
    bool resetEnabled_ = false;
    bool deepPowerDown_ = false;
    Phase phase_ = Phase::Idle;
    std::optional<Pending> pending_;
    Time opEnd_ = 0;                 // Running: completion; Suspending: when WIP drops
    EventQueue::Handle opEvent_ = EventQueue::kNone;
    std::array<std::array<std::uint8_t, 256>, 3> security_ {};
    // Logs and cuts.
    bool logCommands_ = true;
    std::vector<Command> commands_;
    std::vector<Operation> operations_;
    std::optional<CutPlan> cut_;
    std::uint32_t opsSinceCutArmed_ = 0;
    bool powerCut_ = false;
    std::mt19937 random_;
    // Faults.
    std::uint32_t opCount_ = 0;                       // programs and erases of the array so far
    std::vector<std::pair<std::uint32_t, FaultPlan>> faults_;   // by the opCount_ they strike at
    std::vector<bool> badSectors_;
    bool windowOpen_ = true;
};

}  // namespace sim
