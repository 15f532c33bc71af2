/*
 * Runs the VoC's programs as host code behind its registers and control page. A code load, allowed
 * only while the core is halted and out of reset, copies an image into image_ when its event
 * fires. The start command on the control page then picks a program by the image's id, and event
 * commands latch wake-ups that run its frames one at a time. A frame's work happens at once, while
 * its interrupt waits for an event in the chip's queue. Register writes, load completion, frame
 * ends and resets all meet in cause_ and mask_, from which UpdateIrq() derives the interrupt line.
 */
#include "sim/models/voc_model.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"
#include "voc.h"

namespace sim {
namespace {
// The code-load DMA moves a 32-bit word per 26 MHz cycle after a fixed start.
constexpr Time kLoadStart = 2 * kMicrosecond;

// Data words are used in place at their bus address, so word 3 is the halfword at HX_VOC_RAM_BASE
// + 6. There is no range check: the callers pass only words below kPageFirst.
std::uint16_t* DataWord(std::uint32_t w)
{
    return reinterpret_cast<std::uint16_t*>(static_cast<std::uintptr_t>(HX_VOC_RAM_BASE + 2u * w));
}
}  // namespace

// The VoC's control page: word pairs as 32-bit registers, the even word in the low half.
class VocModel::ControlPage : public RegisterBlock {
public:
    explicit ControlPage(VocModel& voc) : RegisterBlock("VoC control page", REG_VOC_CTRL_PAGE_BASE, 0x1000), voc_(voc) {}
    std::uint32_t Read(std::uint32_t offset) override
    {
        const std::uint32_t w = kPageFirst + offset / 2;
        return voc_.page_[w - kPageFirst] | static_cast<std::uint32_t>(voc_.page_[w + 1 - kPageFirst]) << 16;
    }
    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        const std::uint32_t w = kPageFirst + offset / 2;
        // The odd word goes first, so if the even word is a command, it acts with its neighbour
        // already stored. A 32-bit write always touches both words.
        voc_.PageWrite(w + 1, static_cast<std::uint16_t>(value >> 16));
        voc_.PageWrite(w, static_cast<std::uint16_t>(value));
    }

private:
    VocModel& voc_;
};

// The view of the VoC that a running program gets. SetWord() stores straight into page_ and
// bypasses PageWrite(), so a program that writes the control or event-clear word triggers no
// command.
class VocModel::Core : public VocCore {
public:
    explicit Core(VocModel& voc) : voc_(voc) {}
    std::uint16_t Word(std::uint32_t w) const override
    {
        // Word numbers wrap at 16 bits: 0x10004 is word 4.
        w &= 0xFFFF;
        return w < kPageFirst ? *DataWord(w) : voc_.page_[w - kPageFirst];
    }
    void SetWord(std::uint32_t w, std::uint16_t value) override
    {
        w &= 0xFFFF;
        if (w < kPageFirst) {
            *DataWord(w) = value;
        } else {
            voc_.page_[w - kPageFirst] = value;
        }
    }
    void Fault(std::string_view text) override { voc_.chip_.Fault(text); }
    void Trace(const std::string& text) override
    {
        if (voc_.trace_.size() < kTraceLines) { voc_.trace_.push_back(text); }
    }
    // Turns a DMA word into a host pointer to the named bytes, or faults and returns null, which
    // the caller has to test for.
    std::uint8_t* Dma(std::uint32_t dmaWord, std::uint32_t bytes, bool write) override
    {
        if (write && (dmaWord & VOC_DMA_WRITE) == 0) {
            voc_.chip_.Fault("VoC program writes through a read DMA word");
            return nullptr;
        }
        const std::uint32_t physical = dmaWord & VOC_DMA_ADDRESS_MASK;
        const BusAccess access = write ? BusAccess::Write : BusAccess::Read;
        std::uint8_t* first = BusMemoryAt(physical, access);
        // First and last byte are looked up separately and must lie bytes - 1 apart in host
        // memory, so a range that runs out of one memory into another is refused. With zero bytes
        // only the start is looked up.
        std::uint8_t* last = bytes == 0 ? first : BusMemoryAt(physical + bytes - 1, access);
        if (first == nullptr || last != first + (bytes == 0 ? 0 : bytes - 1)) {
            voc_.chip_.Fault("VoC DMA word names no memory");
            return nullptr;
        }
        return first;
    }

private:
    VocModel& voc_;
};

VocModel::VocModel(Chip& chip)
    : RegisterBlock("VoC control", REG_VOC_CTRL_BASE, 0x1000),
      chip_(chip),
      pageBlock_(std::make_unique<ControlPage>(*this)),
      core_(std::make_unique<Core>(*this))
{
    chip.GetBus().Attach(pageBlock_.get());
    chip.Model<SysCtrlModel>().OnVocReset([this](bool inReset) { OnReset(inReset); });
}

VocModel::~VocModel()
{
    // Both events' callbacks capture this, so neither may stay queued once the model is gone.
    chip_.Events().Cancel(loadEvent_);
    chip_.Events().Cancel(frameEvent_);
}

std::uint32_t VocModel::ClockHz() const
{
    // The low four bits select the rate, and an index past the table takes its last entry.
    // RunNextFrame() asks once per frame, so a clock change affects only later frames.
    const std::uint32_t index = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkVoc)) & 0xFu;
    return SYS_CTRL_CLK_RATES[std::min(index, SYS_CTRL_CLK_INDEX_QTY - 1)];
}

std::uint32_t VocModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_VOC_CTRL_T, cause):      return cause_ | loadStatus_;
    case offsetof(HWP_VOC_CTRL_T, mask):       return mask_;
    case offsetof(HWP_VOC_CTRL_T, causeClear): return 0;
    case offsetof(HWP_VOC_CTRL_T, loadSize):   return loadSize_ | (loadBusy_ ? VOC_LOAD_RUN : 0u);
    case offsetof(HWP_VOC_CTRL_T, loadCfg):    return loadCfg_;
    case offsetof(HWP_VOC_CTRL_T, loadSource): return loadSource_;
    case offsetof(HWP_VOC_CTRL_T, loadBusy):   return loadBusy_ ? VOC_LOAD_BUSY : 0u;
    case offsetof(HWP_VOC_CTRL_T, halt):       return halted_ ? 1u : 0u;
    default:                                   return Unmapped(offset);
    }
}

void VocModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_VOC_CTRL_T, cause):
        // Writing a one clears that cause: 3 pending and 1 written leaves 2. The load status
        // shares this register for reading but has its own clear bit.
        cause_ &= ~(value & VOC_CAUSE_ALL);
        if (value & VOC_LOAD_STATUS_CLEAR) { loadStatus_ = 0; }
        break;
    case offsetof(HWP_VOC_CTRL_T, mask):       mask_ = value & VOC_CAUSE_ALL; break;
    case offsetof(HWP_VOC_CTRL_T, causeClear): cause_ &= ~(value & VOC_CAUSE_ALL); break;
    case offsetof(HWP_VOC_CTRL_T, loadCfg):    loadCfg_ = value; break;
    case offsetof(HWP_VOC_CTRL_T, loadSource): loadSource_ = value; break;
    case offsetof(HWP_VOC_CTRL_T, halt):
        // Writing 0 does not release the core; halted_ falls only when a program starts.
        if (value & 1u) {
            Stop();
            halted_ = true;
        }
        break;
    case offsetof(HWP_VOC_CTRL_T, loadSize):
        loadSize_ = value & 0xFFFFu;
        if ((value & VOC_LOAD_RUN) == 0) {   // the run bit cleared: an unfinished load is dropped
            chip_.Events().Cancel(loadEvent_);
            loadBusy_ = false;
            break;
        }
        if (!halted_ || chip_.Model<SysCtrlModel>().VocInReset()) {
            chip_.Fault("VoC code load while the core is not halted or held in reset");
            break;
        }
        loadBusy_ = true;
        // One cycle per four bytes: a 4096-byte image takes 2 us plus 1024 cycles. The source is
        // read only when the event fires, so it has to stay intact until then.
        loadEvent_ = chip_.Events().After(kLoadStart + (loadSize_ / 4) * kCycle26M, [this] { LoadDone(); });
        break;
    default: Unmapped(offset, "write"); return;
    }
    UpdateIrq();
}

void VocModel::LoadDone()
{
    loadEvent_ = EventQueue::kNone;
    loadBusy_ = false;
    const std::uint8_t* source = BusMemoryAt(loadSource_, BusAccess::Read);
    // The last byte must follow from the first in host memory, as in Core::Dma(). A refused load
    // leaves the earlier image_ in place and raises no cause.
    const std::uint8_t* end = loadSize_ == 0 ? nullptr : BusMemoryAt(loadSource_ + loadSize_ - 1, BusAccess::Read);
    if (source == nullptr || end != source + loadSize_ - 1 || loadSize_ < sizeof(VocImageHeader)) {
        chip_.Fault("VoC code load from no memory, or of no image");
        return;
    }
    image_.assign(source, source + loadSize_);
    VocImageHeader header;
    std::memcpy(&header, image_.data(), sizeof(header));
    loadedId_ = header.programId;
    ++loads_;
    loadStatus_ |= VOC_LOAD_FINISHED;
    cause_ |= VOC_CAUSE_LOAD_DONE;
    UpdateIrq();
}

void VocModel::OnReset(bool inReset)
{
    // Only entering reset acts. The core is still halted after release, which lets a code load
    // follow directly; image_ survives.
    if (!inReset) { return; }
    Stop();
    chip_.Events().Cancel(loadEvent_);
    loadBusy_ = false;
    halted_ = true;
    cause_ = loadStatus_ = 0;
    UpdateIrq();
}

void VocModel::PageWrite(std::uint32_t w, std::uint16_t value)
{
    if (w == VOC_WORD_EVENT_CLEAR) {
        for (unsigned event = 0; event < 2; ++event) {
            // Either of an event's two bits drops it: 0x01 or 0x10 clears event 0, 0x02 or 0x20
            // event 1.
            if ((value & ((1u << event) | (1u << (4 + event)))) != 0) { latched_ &= ~(1u << event); }
        }
    }
    if (w != VOC_WORD_CONTROL) {
        page_[w - kPageFirst] = value;
        return;
    }
    switch (value) {
    case VOC_CONTROL_START: {
        // A second start is ignored, so the running program keeps its state.
        if (running_) { return; }
        const VocImageHeader* header = image_.size() >= sizeof(VocImageHeader)
                                           ? reinterpret_cast<const VocImageHeader*>(image_.data()) : nullptr;
        const auto programs = VocPrograms();
        const auto entry = std::find_if(programs.begin(), programs.end(), [&](const VocProgramEntry& e) {
            return header != nullptr && e.programId == header->programId;
        });
        if (entry == programs.end() || chip_.Model<SysCtrlModel>().VocInReset()) {
            chip_.Fault("VoC start without a known program loaded");
            return;
        }
        program_ = entry->make();
        halted_ = false;
        running_ = true;
        // The flag is set before Start(), so the program already sees itself running. The command
        // value itself is never stored in the page.
        page_[VOC_WORD_CONTROL - kPageFirst] = VOC_CONTROL_RUNNING;
        program_->Start(*core_, image_);
        return;
    }
    case VOC_CONTROL_STOP:   Stop(); return;
    case VOC_CONTROL_EVENT0: Wake(0); return;
    case VOC_CONTROL_EVENT1: Wake(1); return;
    default:                 return;
    }
}

// Events latch; a frame runs when the mask lets one of the latched events through.
void VocModel::Wake(unsigned event)
{
    // An event for a stopped core is lost, not kept for the next start.
    if (!running_) { return; }
    latched_ |= 1u << event;
    // During a frame the event just stays latched; the frame's end calls RunNextFrame() again and
    // finds it.
    if (!frameBusy_) { RunNextFrame(); }
}

bool VocModel::WakesUp() const
{
    // Each event has two enable bits, of which one is enough: mask 0x10 lets event 0 through, mask
    // 0x02 event 1.
    const unsigned mask = page_[VOC_WORD_EVENT_MASK - kPageFirst];
    for (unsigned event = 0; event < 2; ++event) {
        if ((latched_ & (1u << event)) != 0 && (mask & ((1u << event) | (1u << (4 + event)))) != 0) { return true; }
    }
    return false;
}

void VocModel::RunNextFrame()
{
    if (!running_ || !WakesUp()) { return; }
    // The frame takes every latched event, masked ones included, once an enabled one has woken it.
    const unsigned events = latched_;
    latched_ = 0;
    frameBusy_ = true;
    // The frame's work is done at once and its interrupt comes after its cost: firmware that
    // waits for the interrupt, as it must, sees the chip's timing.
    const VocProgram::FrameResult r = program_->Frame(*core_, events);
    // Cycles become simulated time at the present clock: 26000 cycles at 26 MHz are 1 ms.
    const Time cost = static_cast<Time>(r.cycles) * kUnitsPerSecond / ClockHz();
    frameEvent_ = chip_.Events().After(cost, [this, raise = r.raiseIrq, drop = r.dropAtEnd] {
        frameEvent_ = EventQueue::kNone;
        frameBusy_ = false;
        // Events that came in during the frame and that the program asked to drop go before the
        // next wake-up test, so they start no further frame.
        latched_ &= ~drop;
        ++framesRun_;
        if (raise) {
            cause_ |= VOC_CAUSE_PROGRAM;
            UpdateIrq();
        }
        RunNextFrame();
    });
}

// Ends the program and its state; stopping twice does no harm. A frame in progress has already
// done its memory writes but will raise no interrupt. image_ stays, so the same program can start
// again without a new load.
void VocModel::Stop()
{
    chip_.Events().Cancel(frameEvent_);
    frameBusy_ = false;
    latched_ = 0;
    running_ = false;
    program_.reset();
    page_[VOC_WORD_CONTROL - kPageFirst] &= static_cast<std::uint16_t>(~VOC_CONTROL_RUNNING);
}

void VocModel::RaiseCause(std::uint32_t bits)
{
    cause_ |= bits & VOC_CAUSE_ALL;
    UpdateIrq();
}

// The line is a level: it stays up until the causes are cleared or masked. Call this after any
// change to cause_ or mask_.
void VocModel::UpdateIrq() { chip_.Model<IntcModel>().SetLevel(SYS_IRQ_LINE_VOC, (cause_ & mask_) != 0); }

}  // namespace sim
