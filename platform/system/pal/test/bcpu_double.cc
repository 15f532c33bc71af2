/*
 * Plays the BCPU's side of the mailbox with simulator events instead of running its program.
 * AnswerStart arms a poll that re-arms itself every 20 microseconds until the BCPU is released and
 * the start word is present; a second event then fills in the buffer pointers and the answer
 * together. poll_ holds whichever event is pending, so one handle is enough to cancel either
 * stage.
 */
#include "bcpu_double.h"

#include "hx41_map.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/sysctrl_model.h"

namespace {

constexpr sim::Time kPollPeriod = 20 * sim::kMicrosecond;
// Buffers of the BCPU program in its dual-port memory, above the mailbox.
constexpr std::uint32_t kEncBuffBase = HX_BCPU_DUALPORT_BASE + 0x1000;
constexpr std::uint32_t kBlockBufferBase = HX_BCPU_DUALPORT_BASE + 0x2000;
constexpr std::uint32_t kBufferSize = 64;

}  // namespace

// Buffers lie 64 bytes apart, so buffer 2 is at kEncBuffBase + 0x80.
std::uint8_t* BcpuDouble::EncBuff(unsigned i) { return reinterpret_cast<std::uint8_t*>(kEncBuffBase + i * kBufferSize); }

// The cached view: the firmware reads blocks through the uncached one, which aliases it.
std::uint8_t* BcpuDouble::BlockBuffer(unsigned i)
{
    return reinterpret_cast<std::uint8_t*>(HX_Cached(kBlockBufferBase) + i * kBufferSize);
}

void BcpuDouble::AnswerStart(std::uint32_t answer, sim::Time delay)
{
    // Drops a pending poll or delayed answer, so that an earlier call cannot answer with the new
    // values.
    chip_.Events().Cancel(poll_);
    answer_ = answer;
    delay_ = delay;
    started_ = false;
    poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
}

void BcpuDouble::Poll()
{
    SPC_MAILBOX_T& mbox = g_mailbox;
    if (!chip_.Model<sim::SysCtrlModel>().BcpuReleased() || mbox.spc2pal.debug[0] != SPC_START_WORD) {
        poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
        return;
    }
    poll_ = chip_.Events().After(delay_, [this] {
        SPC_MAILBOX_T& m = g_mailbox;
        for (unsigned i = 0; i < SPC_ENC_BUFF_QTY; ++i) { m.spc2pal.encBuff[i] = EncBuff(i); }
        m.spc2pal.debug[0] = answer_;
        started_ = true;
        poll_ = 0;
    });
}

void BcpuDouble::RaiseCauses(std::uint8_t causes) { chip_.Model<sim::ComregsModel>().RaiseCause(0, causes); }
