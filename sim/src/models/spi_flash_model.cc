#include "sim/models/spi_flash_model.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sim/chip.h"
#include "sim/memory.h"
#include "spi_flash.h"

namespace sim {
namespace {

constexpr std::uint32_t kPageBytes = 256;
constexpr std::uint32_t kSecurityRegisterBytes = 256;

enum : std::uint8_t {
    kOpReadStatus1 = 0x05, kOpReadStatus2 = 0x35, kOpReadStatus3 = 0x15,
    kOpWriteStatus = 0x01, kOpWriteStatus2 = 0x31, kOpWriteStatus3 = 0x11,
    kOpVolatileWriteEnable = 0x50, kOpWriteEnable = 0x06, kOpReadId = 0x9F,
    kOpResetEnable = 0x66, kOpReset = 0x99, kOpDeepPowerDown = 0xB9, kOpReleasePowerDown = 0xAB,
    kOpHighPerformance = 0xA3, kOpPageProgram = 0x02,
    kOpErase4k = 0x20, kOpErase32k = 0x52, kOpErase64k = 0xD8, kOpChipErase = 0xC7, kOpChipErase2 = 0x60,
    kOpSuspend = 0x75, kOpResume = 0x7A,
    kOpSecurityRead = 0x48, kOpSecurityProgram = 0x42, kOpSecurityErase = 0x44,
};

bool IsStatusRead(std::uint8_t op) { return op == kOpReadStatus1 || op == kOpReadStatus2 || op == kOpReadStatus3; }
bool TakesAddress(std::uint8_t op)
{
    return op == kOpPageProgram || op == kOpErase4k || op == kOpErase32k || op == kOpErase64k ||
           op == kOpSecurityProgram || op == kOpSecurityErase;
}

constexpr std::uint32_t kFailBits = SPI_FLASH_SR3_PROGRAM_FAIL | SPI_FLASH_SR3_ERASE_FAIL;

struct Range {
    std::uint32_t begin;
    std::uint32_t end;     // exclusive; begin == end: nothing
};

// The area the block-protect bits protect on a part of `size` bytes, as the common 32 Mbit parts
// decode them: BP2-BP0 choose 1/64 to 1/2 of the part (4 to 32 KB with BP4), 0 none and 7 all;
// BP3 counts from the bottom instead of the top; the complement bit protects the rest instead.
Range ProtectedRange(std::uint16_t status, std::uint32_t size)
{
    const std::uint32_t bp = (status & SPI_FLASH_SR_BP_MASK) >> SPI_FLASH_SR_BP_SHIFT;
    const std::uint32_t level = bp & 7;
    Range r {0, 0};
    if (level == 7) {
        r = {0, size};
    } else if (level != 0) {
        const std::uint32_t bytes = (bp & 0x10) != 0 ? (level >= 4 ? 0x8000u : 0x1000u << (level - 1))
                                                     : (size / 64) << (level - 1);
        r = (bp & 0x08) != 0 ? Range {0, bytes} : Range {size - bytes, size};
    }
    if ((status & SPI_FLASH_SR_CMP) == 0) { return r; }
    if (r.begin == r.end) { return {0, size}; }
    if (r.end - r.begin == size) { return {0, 0}; }
    return r.begin == 0 ? Range {r.end, size} : Range {0, r.begin};
}

// The window's fault handler runs on whatever stack the read ran on, a firmware task's fibre
// among them, where the address sanitizer's picture of the stack is stale: what it calls is not
// instrumented.
#define HX_WINDOW_FAULT_PATH __attribute__((no_sanitize_address))

// The flash window, cached and uncached: readable, or no access at all.
HX_WINDOW_FAULT_PATH void ProtectWindow(bool open)
{
    for (std::uint32_t base : {kFlash.cached, kFlash.cached | kUncachedBit}) {
        mprotect(reinterpret_cast<void*>(static_cast<std::uintptr_t>(base)), kFlash.size,
                 open ? PROT_READ : PROT_NONE);
    }
}

// Changing the whole window's protection costs the host far more than a flash operation's other
// work (under emulation ~0.7 ms a call, most of it per page), and a file write is many page
// programs in a row with only a few reads of the window between them. So the whole window closes
// when an operation starts, and afterwards only the pages read are opened: the first read of a
// page faults, the handler opens that page and lets the read run again, and the next operation
// closes just those pages. Past a few pages the whole window opens at once. A read while the flash
// is busy, or a write to the window, still faults for good, as before.
constexpr unsigned kMaxOpenPages = 16;
volatile sig_atomic_t windowReadable = 1;   // the flash is idle: a read of the window may go on
volatile sig_atomic_t windowAllOpen = 1;    // every page of the window is mapped readable
volatile sig_atomic_t openPageCount = 0;
std::uintptr_t openPages[kMaxOpenPages];    // the pages opened one by one since the last close
std::uintptr_t pageBytes = 4096;
struct sigaction previousHandler {};

HX_WINDOW_FAULT_PATH bool InWindow(std::uintptr_t address)
{
    for (std::uint32_t base : {kFlash.cached, kFlash.cached | kUncachedBit}) {
        if (address >= base && address - base < kFlash.size) { return true; }
    }
    return false;
}

HX_WINDOW_FAULT_PATH bool PageOpen(std::uintptr_t page)
{
    for (sig_atomic_t i = 0; i < openPageCount; ++i) {
        if (openPages[i] == page) { return true; }
    }
    return false;
}

HX_WINDOW_FAULT_PATH void OnWindowFault(int, siginfo_t* info, void*)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t page = address & ~(pageBytes - 1);
    if (windowReadable != 0 && windowAllOpen == 0 && InWindow(address) && !PageOpen(page)) {
        if (openPageCount < static_cast<sig_atomic_t>(kMaxOpenPages)) {
            mprotect(reinterpret_cast<void*>(page), pageBytes, PROT_READ);
            openPages[openPageCount] = page;
            openPageCount = openPageCount + 1;
        } else {
            ProtectWindow(true);
            windowAllOpen = 1;
            openPageCount = 0;
        }
        return;   // the read runs again
    }
    // Not a read this model deferred: the fault goes to whoever handled it before (a crash, or
    // the sanitizer's report), as it would have without this handler.
    sigaction(SIGSEGV, &previousHandler, nullptr);
}

// True when the handler is in place; without it a closed page could not be opened by a read, so
// the window then opens whole again after each operation, as it did before pages opened lazily.
bool TakeWindowFaults()
{
    static const bool installed = [] {
        pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        // The fault comes on the firmware task's stack, where the kernel's signal frame alone
        // (the processor's whole register state) outweighs many a task's budget: it is taken on
        // a stack of its own, as the chip's memory controller needs none of the task's.
        stack_t current {};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            static std::uint8_t faultStack[64 * 1024];
            stack_t own {};
            own.ss_sp = faultStack;
            own.ss_size = sizeof faultStack;
            (void)sigaltstack(&own, nullptr);
        }
        struct sigaction action {};
        action.sa_sigaction = OnWindowFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGSEGV, &action, &previousHandler) == 0;
    }();
    return installed;
}

// Readable now, for the host's own reads (the chip is gone or powered off).
void OpenWindow()
{
    windowReadable = 1;
    if (windowAllOpen == 0) {
        ProtectWindow(true);
        windowAllOpen = 1;
        openPageCount = 0;
    }
}

// The window as the flash's state wants it: closed at once while busy, opened page by page after.
void SetWindow(bool readable)
{
    windowReadable = readable ? 1 : 0;
    if (readable) {
        if (!TakeWindowFaults()) { OpenWindow(); }
        return;
    }
    if (windowAllOpen != 0) {
        ProtectWindow(false);
        windowAllOpen = 0;
    }
    for (sig_atomic_t i = 0; i < openPageCount; ++i) {
        mprotect(reinterpret_cast<void*>(openPages[i]), pageBytes, PROT_NONE);
    }
    openPageCount = 0;
}

}  // namespace

SpiFlashModel::SpiFlashModel(Chip& chip)
    : RegisterBlock("SPI flash controller", REG_SPI_FLASH_BASE, 0x1000), chip_(chip), events_(chip.Events()),
      badSectors_(kFlash.size / kSectorBytes, false)
{
    // The registers from the one after the command to the FIFO control only keep the
    // controller's books (the status polled, the bytes read, the page's bytes queued, the FIFOs
    // flushed before each command): answered in place.
    AnswerInPlace(offsetof(HWP_SPI_FLASH_T, blockSize), offsetof(HWP_SPI_FLASH_T, ahbCtrl) - offsetof(HWP_SPI_FLASH_T, blockSize));
    tx_.reserve(SPI_FLASH_TX_FIFO_BYTES);   // so a queued byte never allocates
    TakeWindowFaults();
    windowAllOpen = 0;   // whatever an earlier chip left, the whole window opens
    OpenWindow();
}

SpiFlashModel::~SpiFlashModel()
{
    OpenWindow();   // the next chip (or the test itself) reads the flash again
}

void SpiFlashModel::CutPowerAt(const CutPlan& plan)
{
    cut_ = plan;
    opsSinceCutArmed_ = 0;
    random_.seed(plan.seed);
}

void SpiFlashModel::InjectFault(const FaultPlan& plan)
{
    faults_.emplace_back(opCount_ + plan.afterOps, plan);
}

void SpiFlashModel::MarkBadSector(std::uint32_t address)
{
    badSectors_[(address & (kFlash.size - 1)) / kSectorBytes] = true;
}

bool SpiFlashModel::SectorIsBad(std::uint32_t address) const
{
    return badSectors_[(address & (kFlash.size - 1)) / kSectorBytes];
}

std::vector<std::uint32_t> SpiFlashModel::BadSectors() const
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = 0; s < badSectors_.size(); ++s) {
        if (badSectors_[s]) { out.push_back(s * kSectorBytes); }
    }
    return out;
}

bool SpiFlashModel::Wip() const
{
    return phase_ == Phase::Running || phase_ == Phase::Suspending;
}

void SpiFlashModel::UpdateWindow()
{
    const bool open = !MappedReadsDisabled() && !deepPowerDown_ && !Wip();
    if (open != windowOpen_) {
        windowOpen_ = open;
        SetWindow(open);
    }
}

void SpiFlashModel::Fail(const char* what, std::uint32_t value)
{
    char text[128];
    std::snprintf(text, sizeof text, "SPI flash: %s (0x%X)", what, static_cast<unsigned>(value));
    chip_.Fault(text);
}

std::uint64_t SpiFlashModel::NextChange(std::uint32_t offset) const
{
    if (offset == offsetof(HWP_SPI_FLASH_T, status) && Busy()) { return shiftEnd_; }
    return kNever;
}

std::uint32_t SpiFlashModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_SPI_FLASH_T, blockSize): return blockSize_;
    case offsetof(HWP_SPI_FLASH_T, status):    return Busy() ? SPI_FLASH_BUSY : 0;
    case offsetof(HWP_SPI_FLASH_T, rxData):    return rxWord_;
    case offsetof(HWP_SPI_FLASH_T, config):    return config_;
    case offsetof(HWP_SPI_FLASH_T, ahbCtrl):   return ahbCtrl_;
    default:                                   return Unmapped(offset);
    }
}

void SpiFlashModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_SPI_FLASH_T, cmdAddr):
        if (Busy()) { return Fail("command written while the controller is busy", value); }
        Execute(value);
        break;
    case offsetof(HWP_SPI_FLASH_T, blockSize): blockSize_ = value; break;
    case offsetof(HWP_SPI_FLASH_T, txFifo):
        if (tx_.size() == SPI_FLASH_TX_FIFO_BYTES) { return Fail("transmit FIFO overflow", value); }
        tx_.push_back(static_cast<std::uint8_t>(value));
        break;
    case offsetof(HWP_SPI_FLASH_T, config):    config_ = value; break;
    case offsetof(HWP_SPI_FLASH_T, fifoCtrl):
        if (value != SPI_FLASH_FIFO_TX_ONLY && value != SPI_FLASH_FIFO_RX) { return Fail("unknown FIFO control", value); }
        tx_.clear();   // both values flush the FIFOs before a command
        break;
    case offsetof(HWP_SPI_FLASH_T, ahbCtrl):
        ahbCtrl_ = value;
        UpdateWindow();
        break;
    default:
        Unmapped(offset, "write");
        break;
    }
}

void SpiFlashModel::Reply(std::initializer_list<std::uint8_t> bytes)
{
    // The bytes shift in from the top: the last byte read ends in bits 24-31.
    std::uint32_t word = 0;
    for (std::uint8_t b : bytes) { word = (word >> 8) | (std::uint32_t{b} << 24); }
    rxWord_ = word;
}

void SpiFlashModel::RequireWriteEnable(const char* what)
{
    if ((status_ & SPI_FLASH_SR_WEL) == 0) { Fail(what, 0); }
}

void SpiFlashModel::Execute(std::uint32_t word)
{
    const bool hasAddress = (word & 0xFFu) != 0;
    const std::uint8_t op = static_cast<std::uint8_t>(hasAddress ? word : word >> 8);
    const std::uint32_t address = hasAddress ? word >> 8 : 0;
    const bool reads = !hasAddress && (word & SPI_FLASH_CMD_READ) != 0;
    const std::uint32_t rx = reads ? (blockSize_ & SPI_FLASH_RX_COUNT_MASK) >> SPI_FLASH_RX_COUNT_SHIFT : 0;
    if (reads && (rx < 1 || rx > 4)) { return Fail("read count out of 1..4", rx); }
    if (reads && (config_ & SPI_FLASH_READ_WIDTH_MASK) != SPI_FLASH_READ_WIDTH[rx - 1]) {
        return Fail("read width does not match the read count", config_);
    }
    if (hasAddress != TakesAddress(op) && op != kOpHighPerformance) { return Fail("address form of the wrong command", word); }
    const bool answers = IsStatusRead(op) || op == kOpReadId || op == kOpSecurityRead;
    if (answers != reads) { return Fail("read flag does not match the command", word); }
    if (deepPowerDown_ && op != kOpReleasePowerDown) { return Fail("command in deep power-down", op); }
    if (Wip() && !IsStatusRead(op) && op != kOpSuspend) { return Fail("command while the flash is busy", op); }
    if (phase_ == Phase::Suspended && !IsStatusRead(op) && op != kOpResume) {
        return Fail("command while an operation is suspended", op);
    }

    const std::uint32_t bytes = 1 + (hasAddress ? 3 : 0) + static_cast<std::uint32_t>(tx_.size()) + rx;
    shiftEnd_ = events_.Now() + Time{bytes} * 8 * kBitTime;
    if (logCommands_) {
        Command c {events_.Now(), op, hasAddress, address, static_cast<std::uint32_t>(tx_.size()), {}, rx};
        for (std::size_t i = 0; i < c.txHead.size() && i < tx_.size(); ++i) { c.txHead[i] = tx_[i]; }
        commands_.push_back(c);
    }
    const bool resetArmed = resetEnabled_;
    resetEnabled_ = false;

    switch (op) {
    case kOpReadStatus1: Reply({static_cast<std::uint8_t>((status_ & 0xFE) | (Wip() ? 1 : 0))}); break;
    case kOpReadStatus2:
        Reply({static_cast<std::uint8_t>(((status_ >> 8) & 0x7F) | (phase_ == Phase::Suspended ? 0x80 : 0))});
        break;
    case kOpReadStatus3: Reply({status3_}); break;
    case kOpReadId:      Reply({id_[0], id_[1], id_[2]}); break;
    case kOpSecurityRead: SecurityRead(); break;
    case kOpWriteEnable: status_ |= SPI_FLASH_SR_WEL; break;
    case kOpVolatileWriteEnable: volatileStatusNext_ = true; break;
    case kOpWriteStatus:  WriteStatus(1); break;
    case kOpWriteStatus2: WriteStatus(2); break;
    case kOpWriteStatus3: WriteStatus(3); break;
    case kOpResetEnable: resetEnabled_ = true; break;
    case kOpReset:
        if (!resetArmed) { return Fail("reset without reset enable", op); }
        status_ &= static_cast<std::uint16_t>(~SPI_FLASH_SR_WEL);
        volatileStatusNext_ = false;
        break;
    case kOpDeepPowerDown: deepPowerDown_ = true; UpdateWindow(); break;
    case kOpReleasePowerDown: deepPowerDown_ = false; UpdateWindow(); break;
    case kOpHighPerformance: break;
    case kOpSuspend: Suspend(); break;
    case kOpResume: Resume(); break;
    case kOpPageProgram:
    case kOpSecurityProgram: {
        RequireWriteEnable("program without write enable");
        if (tx_.empty()) { return Fail("program without data", address); }
        const std::uint32_t n = static_cast<std::uint32_t>(tx_.size());
        const Time duration = kProgramFirstByte + Time{n - 1} * kProgramNextByte;
        if (op == kOpPageProgram && Refused(OpKind::Program, address & ~(kPageBytes - 1), kPageBytes)) { break; }
        StartOperation(op == kOpPageProgram ? OpKind::Program : OpKind::SecurityProgram, address, n, duration, tx_);
        break;
    }
    case kOpErase4k:   Erase(address, 0x1000, kErase4k); break;
    case kOpErase32k:  Erase(address, 0x8000, kErase32k); break;
    case kOpErase64k:  Erase(address, 0x10000, kErase64k); break;
    case kOpChipErase:
    case kOpChipErase2: Erase(0, kFlash.size, chipEraseTime_); break;
    case kOpSecurityErase:
        RequireWriteEnable("security erase without write enable");
        StartOperation(OpKind::SecurityErase, address & ~0xFFu, kSecurityRegisterBytes, kErase4k, {});
        break;
    default:
        return Fail("unknown opcode", op);
    }
    tx_.clear();
}

void SpiFlashModel::Erase(std::uint32_t address, std::uint32_t size, Time duration)
{
    RequireWriteEnable("erase without write enable");
    const std::uint32_t start = address & ~(size - 1) & (kFlash.size - 1);
    if (!Refused(OpKind::Erase, start, size)) { StartOperation(OpKind::Erase, start, size, duration, {}); }
}

// A program or erase of a protected area is ignored by the part: nothing changes, the write
// enable latch drops and the failure shows in status register 3 at once. A chip erase is
// refused while any area is protected.
bool SpiFlashModel::Refused(OpKind kind, std::uint32_t address, std::uint32_t size)
{
    const Range p = ProtectedRange(status_, kFlash.size);
    const bool hit = size == kFlash.size ? p.begin != p.end : address < p.end && p.begin < address + size;
    if (!hit) { return false; }
    operations_.push_back({kind, address, size, events_.Now(), events_.Now(), 0, true});
    status3_ = static_cast<std::uint8_t>((status3_ & ~kFailBits) |
                                         (kind == OpKind::Program ? SPI_FLASH_SR3_PROGRAM_FAIL : SPI_FLASH_SR3_ERASE_FAIL));
    status_ &= static_cast<std::uint16_t>(~SPI_FLASH_SR_WEL);
    if (CountAndCut()) { CutPower(); }
    return true;
}

void SpiFlashModel::WriteStatus(std::uint8_t firstRegister)
{
    if (tx_.empty()) { return Fail("status write without data", firstRegister); }
    // The new value: register 1 then register 2 for opcode 0x01, one register otherwise.
    std::vector<std::uint8_t> value {static_cast<std::uint8_t>(status_), static_cast<std::uint8_t>(status_ >> 8), status3_};
    value[firstRegister - 1] = tx_[0];
    if (firstRegister == 1 && tx_.size() > 1) { value[1] = tx_[1]; }
    if (volatileStatusNext_) {            // volatile bits change at once, without a write cycle
        volatileStatusNext_ = false;
        status_ = static_cast<std::uint16_t>((status_ & 0x8003) | ((value[1] & 0x7F) << 8) | (value[0] & 0xFC));
        status3_ = static_cast<std::uint8_t>((value[2] & ~kFailBits) | (status3_ & kFailBits));
        return;
    }
    RequireWriteEnable("status write without write enable");
    StartOperation(OpKind::StatusWrite, 0, 0, kStatusWrite, value);
}

void SpiFlashModel::SecurityRead()
{
    if (tx_.size() != 4) { return Fail("security read without address and dummy byte", static_cast<std::uint32_t>(tx_.size())); }
    const std::uint32_t address = (std::uint32_t{tx_[0]} << 16) | (std::uint32_t{tx_[1]} << 8) | tx_[2];
    const std::uint32_t reg = (address >> 12) & 3;
    if (reg == 0) { return Fail("security register address", address); }
    const std::uint32_t n = (blockSize_ & SPI_FLASH_RX_COUNT_MASK) >> SPI_FLASH_RX_COUNT_SHIFT;
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        word = (word >> 8) | (std::uint32_t{security_[reg - 1][(address + i) & 0xFF]} << 24);
    }
    rxWord_ = word;
}

void SpiFlashModel::StartOperation(OpKind kind, std::uint32_t address, std::uint32_t size, Time duration,
                                   std::vector<std::uint8_t> data)
{
    pending_ = Pending {kind, std::move(data), address & (kFlash.size - 1), size, 0, operations_.size(), false, {}};
    operations_.push_back({kind, pending_->address, size, events_.Now(), 0, 0, false});
    phase_ = Phase::Running;
    opEnd_ = events_.Now() + duration;
    opEvent_ = events_.At(opEnd_, [this] { Complete(); });
    UpdateWindow();
    if (kind != OpKind::Program && kind != OpKind::Erase) { return; }
    status3_ &= static_cast<std::uint8_t>(~kFailBits);
    const bool cut = CountAndCut();
    for (auto f = faults_.begin(); f != faults_.end(); ++f) {
        if (f->first != opCount_) { continue; }
        pending_->fault = f->second;
        if (f->second.fault == Fault::BadBlock) { MarkBadSector(pending_->address); }
        if (f->second.fault == Fault::Hangs) { Hang(); }
        faults_.erase(f);
        break;
    }
    if (!cut) { return; }
    if (cut_->torn) { Tear(); } else { pending_->cutWhenDone = true; }
}

// Counts one more program or erase of the array; true when the planned cut falls on it.
bool SpiFlashModel::CountAndCut()
{
    ++opCount_;
    return cut_ && ++opsSinceCutArmed_ == cut_->afterOps;
}

std::uint32_t SpiFlashModel::FlashOffset(const std::uint8_t* cell) const
{
    return static_cast<std::uint32_t>(cell - Memory::Instance().FlashForModel());
}

bool SpiFlashModel::TouchesBadSector() const
{
    const Pending& p = *pending_;
    if (p.kind != OpKind::Program && p.kind != OpKind::Erase) { return false; }
    const std::uint32_t first = p.kind == OpKind::Program ? p.address & ~(kPageBytes - 1) : p.address;
    const std::uint32_t last = p.kind == OpKind::Program ? first + kPageBytes - 1 : p.address + p.size - 1;
    for (std::uint32_t s = first / kSectorBytes; s <= last / kSectorBytes; ++s) {
        if (badSectors_[s]) { return true; }
    }
    return false;
}

// Applies an operation that an injected fault strikes; true when the part reports the failure.
bool SpiFlashModel::ApplyFault(const FaultPlan& plan)
{
    Pending& p = *pending_;
    const bool program = p.kind == OpKind::Program;
    random_.seed(plan.seed);
    switch (plan.fault) {
    case Fault::Reported:
        ApplyPart();
        return true;
    case Fault::WrongBits: {
        // One cell that should change keeps its value: a bit a program clears, or one at 0 that
        // an erase sets. An operation that changes nothing has nothing to spoil.
        std::uniform_int_distribution<std::uint32_t> start(0, p.size - 1);
        const std::uint32_t first = start(random_);
        std::uint8_t* victim = nullptr;
        std::uint8_t bit = 0;
        for (std::uint32_t n = 0; n < p.size && victim == nullptr; ++n) {
            const std::uint32_t i = (first + n) % p.size;
            std::uint8_t* b = Target(i);
            const std::uint8_t changing = static_cast<std::uint8_t>(program ? *b & ~p.data[i] : ~*b);
            if (changing != 0) {
                victim = b;
                bit = static_cast<std::uint8_t>(changing & -changing);
            }
        }
        ApplyEffect(p.size, 0, 1.0);
        if (victim != nullptr) { *victim = static_cast<std::uint8_t>(program ? *victim | bit : *victim & ~bit); }
        return false;
    }
    case Fault::BadBlock:
        ApplyEffect(p.size, 0, 1.0);   // the bad sector's cells are left as they were
        return true;
    case Fault::Hangs:                 // never completes
        return true;
    }
    return true;
}

std::uint8_t* SpiFlashModel::Target(std::uint32_t index)
{
    const Pending& p = *pending_;
    switch (p.kind) {
    case OpKind::Program:         // a page program wraps inside its page
        return Memory::Instance().FlashForModel() + ((p.address & ~(kPageBytes - 1)) | ((p.address + index) & (kPageBytes - 1)));
    case OpKind::Erase:
        return Memory::Instance().FlashForModel() + p.address + index;
    default: {
        const std::uint32_t reg = ((p.address >> 12) & 3);
        if (reg == 0) { return nullptr; }
        return &security_[reg - 1][(p.address + index) & 0xFF];
    }
    }
}

// Applies the operation: programs clear the bits of the first `wholeBytes` bytes and those of
// `partialMask` in the next one; erases set each 0 bit with probability `eraseFraction` (1: all).
void SpiFlashModel::ApplyEffect(std::uint32_t wholeBytes, std::uint8_t partialMask, double eraseFraction)
{
    Pending& p = *pending_;
    if (p.kind == OpKind::StatusWrite) {
        status_ = static_cast<std::uint16_t>((status_ & 0x8003) | ((p.data[1] & 0x7F) << 8) | (p.data[0] & 0xFC));
        status3_ = static_cast<std::uint8_t>((p.data[2] & ~kFailBits) | (status3_ & kFailBits));
        return;
    }
    const bool program = p.kind == OpKind::Program || p.kind == OpKind::SecurityProgram;
    const bool array = p.kind == OpKind::Program || p.kind == OpKind::Erase;
    if (p.kind == OpKind::Erase && eraseFraction >= 1.0) {     // whole sectors: up to the whole part
        for (std::uint32_t at = p.address; at < p.address + p.size; at += kSectorBytes) {
            if (!SectorIsBad(at)) { std::memset(Memory::Instance().FlashForModel() + at, 0xFF, kSectorBytes); }
        }
        return;
    }
    std::bernoulli_distribution bit(eraseFraction);
    for (std::uint32_t i = 0; i < p.size; ++i) {
        std::uint8_t* b = Target(i);
        if (b == nullptr) { return; }
        if (array && SectorIsBad(FlashOffset(b))) { continue; }     // a bad sector keeps what it holds
        if (program && i < wholeBytes) { *b &= p.data[i]; }
        else if (program && i == wholeBytes) { *b &= static_cast<std::uint8_t>(~(~p.data[i] & partialMask)); }
        else if (!program && eraseFraction >= 1.0) { *b = 0xFF; }
        else if (!program) {
            for (int k = 0; k < 8; ++k) {
                if (bit(random_)) { *b = static_cast<std::uint8_t>(*b | (1u << k)); }
            }
        }
    }
}

void SpiFlashModel::Complete()
{
    opEvent_ = EventQueue::kNone;
    bool failed = false;
    if (pending_->fault) { failed = ApplyFault(*pending_->fault); }
    else { ApplyEffect(pending_->size, 0, 1.0); }
    failed = failed || TouchesBadSector();
    if (failed) {
        status3_ |= pending_->kind == OpKind::Program ? SPI_FLASH_SR3_PROGRAM_FAIL : SPI_FLASH_SR3_ERASE_FAIL;
    }
    operations_[pending_->logIndex].failed = failed;
    operations_[pending_->logIndex].end = events_.Now();
    status_ &= static_cast<std::uint16_t>(~SPI_FLASH_SR_WEL);
    const bool cut = pending_->cutWhenDone;
    pending_.reset();
    phase_ = Phase::Idle;
    UpdateWindow();
    if (cut) { CutPower(); }
}

void SpiFlashModel::CutPower()
{
    powerCut_ = true;
    windowOpen_ = true;          // powered off: the host reads what the flash keeps
    OpenWindow();
    chip_.PowerOff();
}

// Part of the operation's work, as a cut or a failure in its middle leaves it: a program leaves
// a prefix of its bytes written and one byte half-written; an erase leaves some bits at 0.
void SpiFlashModel::ApplyPart()
{
    if (pending_->kind == OpKind::Program) {
        std::uniform_int_distribution<std::uint32_t> prefix(0, pending_->size - 1);
        std::uniform_int_distribution<unsigned> mask(0, 255);
        const std::uint32_t whole = prefix(random_);
        ApplyEffect(whole, static_cast<std::uint8_t>(mask(random_)), 0.0);
    } else {
        std::uniform_real_distribution<double> fraction(0.05, 0.95);
        ApplyEffect(0, 0, fraction(random_));
    }
}

// A power cut in the middle of the operation.
void SpiFlashModel::Tear()
{
    events_.Cancel(opEvent_);
    ApplyPart();
    pending_.reset();
    phase_ = Phase::Idle;
    CutPower();
}

void SpiFlashModel::Suspend()
{
    const bool suspendable = pending_ && (pending_->kind == OpKind::Program || pending_->kind == OpKind::Erase);
    if (phase_ != Phase::Running || !suspendable) { return; }    // nothing to suspend: ignored
    const Time stopAt = events_.Now() + kSuspendLatency;
    if (opEnd_ <= stopAt) { return; }                             // it ends before it could stop
    events_.Cancel(opEvent_);
    pending_->remaining = opEnd_ - stopAt;
    phase_ = Phase::Suspending;
    opEnd_ = stopAt;
    opEvent_ = events_.At(stopAt, [this] {
        opEvent_ = EventQueue::kNone;
        phase_ = Phase::Suspended;
        ++operations_[pending_->logIndex].suspends;
        UpdateWindow();
    });
}

void SpiFlashModel::Resume()
{
    if (phase_ != Phase::Suspended) { return; }   // the operation had ended: ignored
    phase_ = Phase::Running;
    opEnd_ = events_.Now() + pending_->remaining;
    opEvent_ = events_.At(opEnd_, [this] { Complete(); });
    if (pending_->fault && pending_->fault->fault == Fault::Hangs) { Hang(); }
    UpdateWindow();
}

// The running operation's end is taken away: it stays busy, before and after a suspension.
void SpiFlashModel::Hang()
{
    events_.Cancel(opEvent_);
    opEvent_ = EventQueue::kNone;
    opEnd_ = kNever;
}

}  // namespace sim
