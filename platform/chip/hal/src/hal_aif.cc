// The audio interface driver. Stream start and stop run in critical sections: the channels'
// interrupt handler reads the same handler records.
#include "hal_aif.h"

#include <algorithm>

#include "aif.h"
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "iomux.h"
#include "sys_ctrl.h"
#include "sys_irq.h"

namespace {
// hal_AifOpen sets these bits and hal_AifClose clears them, in both cases with a read-modify-write
// so that the register's other clock enables survive.
constexpr UINT32 kAifClocks = 0x1Cu;          // clock-enable bits 2-4
// StopChannel writes this once neither stream runs any more.
constexpr UINT32 kIdleControl = 0x0500u;
constexpr UINT32 kParallelControl = 0x0500u;
constexpr UINT32 kStereoControl = 0x1500u;
constexpr UINT32 kSerialControl = 0x0A00u;             // serial in and out
constexpr UINT32 kSerialInParallelOutControl = 0x1900u;
constexpr UINT32 kSerialWord = 0x10u;
// kSerialWord with bit 13 added, the base word for mono data on a stereo link.
constexpr UINT32 kMonoOnStereoWord = 0x2010u;
constexpr UINT32 kPowerLcd = 12;                       // the power driver's id of the pads' supply
constexpr UINT32 kPadSerialFunction = 3u;              // bits 0-1 of the serial pins' pads
constexpr UINT32 kBufferCfg = 14;
constexpr UINT32 kSideToneMask = 0xFu;

// Everything the driver remembers between calls. hal_AifOpen fills it, the stream calls update it,
// and the interrupt handler reads the handler records.
struct AifDriver {
    // Set as the last step of a successful open. A second hal_AifOpen before hal_AifClose gets
    // HAL_ERR_RESOURCE_BUSY.
    bool opened = false;
    bool playing = false;
    bool recording = false;
    bool serial = false;   // an outside codec's link: its pads' supply is on while open
    // The mode word chosen at open. It is only stored there; play, record and tone build the
    // control register from it.
    UINT32 control = 0;
    HAL_AIF_XFER_HANDLER_T handlers[2] {};   // 0 record, 1 play
};
AifDriver g_aif;
// Null until clkInitAIF has run.
struct clk* g_aifClk = nullptr;

// Runs one write with the system controller's registers unlocked. The critical section spans
// unlock, write and lock, so nothing else can lock the registers again halfway. It takes a plain
// function pointer, so a lambda passed here cannot capture; callers hand values over in static
// variables.
void Unlocked(void (*write)())
{
    CriticalSection cs;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    write();
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// The strobe divider of a rate at the codec's clock.
UINT32 StrobeDivider(UINT32 rate)
{
    // Each divider times its rate gives 12,288,000: 8000 x 1536, 16000 x 768, 48000 x 256. The
    // rates 11025, 22050 and 44100 do not divide that evenly and share the entry of 12000, 24000
    // and 48000.
    switch (rate) {
    case 8000:  return 1536;
    case 11025:
    case 12000: return 1024;
    case 16000: return 768;
    case 22050:
    case 24000: return 512;
    case 32000: return 384;
    case 44100:
    case 48000: return 256;
    default:
        hal_DbgAssert("Invalid sample rate: %d", rate);
        return 0;
    }
}

// The serial-in, parallel-out interfaces count as serial too, since they need the pads, their
// supply and the bit clock.
bool IsSerial(HAL_AIF_IF_T itf) { return itf != HAL_AIF_IF_PARALLEL && itf != HAL_AIF_IF_PARALLEL_STEREO; }

// Does nothing when the power driver's hooks, or this one hook, are absent.
void EnableSerialSupply(BOOL on)
{
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("AIF serial pads"); pmd != nullptr && pmd->enablePower != nullptr) {
        pmd->enablePower(kPowerLcd, on);
    }
}

// The serial word's ratio field: bit clocks per frame clock, within the range of the mode.
UINT32 RatioField(const HAL_AIF_SERIAL_CFG_T& cfg)
{
    // Both ranges land on the field's 0 to 31. In voice mode 16 gives 0 and 47 gives 31. In audio
    // mode the ratio is halved first, so 32 gives 0, 64 gives 16 and 94 gives 31; an odd ratio
    // rounds down, 33 giving the same field as 32.
    const UINT32 ratio = cfg.bckLrckRatio;
    if (cfg.mode == HAL_SERIAL_MODE_VOICE) {
        if (ratio < 16 || ratio > 47) { hal_DbgAssert("HAL: AIF: In voice mode, ratio is from %d to %d, %d unsupported", 16, 47, ratio); }
        return ratio - 16;
    }
    if (ratio < 32 || ratio > 94) { hal_DbgAssert("HAL: AIF: In audio mode, ratio is from %d to %d, %d unsupported", 32, 94, ratio); }
    return ratio / 2 - 16;
}

// The serial word of an outside codec's link: `base` carries the mono-on-stereo choice.
UINT32 SerialWord(HAL_AIF_IF_T itf, const HAL_AIF_SERIAL_CFG_T& cfg, UINT32 base)
{
    // The mode is ORed into the low bits without a mask, so this check alone bounds it. The cast
    // turns a negative value into a large one, which fails as well.
    if (static_cast<UINT32>(cfg.mode) > HAL_SERIAL_MODE_DAI) { hal_DbgAssert("Improper serial mode"); }
    if (cfg.rxDelay > 3) { hal_DbgAssert("Improper delay for serial Rx"); }
    if (cfg.txMode > 2) { hal_DbgAssert("Improper mode for serial Tx"); }
    UINT32 word = base | static_cast<UINT32>(cfg.mode);
    // Bit 2 or bit 3 selects the numbered serial ports; the plain serial interfaces leave both
    // clear.
    if (itf == HAL_AIF_IF_SERIAL_1 || itf == HAL_AIF_IF_SERIAL_1_IN_PARALLEL_OUT) { word |= 1u << 2; }
    if (itf == HAL_AIF_IF_SERIAL_2 || itf == HAL_AIF_IF_SERIAL_2_IN_PARALLEL_OUT) { word |= 1u << 3; }
    word |= (cfg.aifIsMaster ? 1u << 4 : 0u) | (cfg.lsbFirst ? 1u << 5 : 0u) | (cfg.polarity ? 1u << 6 : 0u);
    word |= (cfg.rxDelay & 3u) << 8 | (cfg.txDelay & 1u) << 10 | (cfg.txMode & 3u) << 12 | (cfg.rxMode & 1u) << 14;
    // The ratio sits in bits 16-20: an audio ratio of 64 becomes 16 and adds 0x100000.
    word |= (RatioField(cfg) & 0x1Fu) << 16;
    word |= (cfg.invertBck ? 1u << 24 : 0u) | (cfg.outputHalfCycleDelay ? 1u << 25 : 0u) |
            (cfg.inputHalfCycleDelay ? 1u << 26 : 0u) | (cfg.enableBckOutGating ? 1u << 28 : 0u);
    return word;
}

// The bit clock's divider from the audio PLL for a frame rate and ratio.
UINT32 BitClockDivider(const HAL_AIF_SERIAL_CFG_T& cfg)
{
    // Divides a quarter of the PLL rate by the bit rate and truncates. With a PLL at 49,152,000
    // Hz, for example, 48000 frames of 64 bit clocks need 3,072,000 Hz, and 12,288,000 / 3,072,000
    // gives 4.
    struct clk* apll = hal_ClkGet(HAL_FourCC("APLL"));
    if (apll == nullptr) { hal_DbgAssert("Clk APLL not found!"); }
    const UINT32 perFrame = cfg.fs * cfg.bckLrckRatio;
    // A zero frame rate or ratio has to be caught here, before it becomes the divisor.
    if (perFrame == 0) { hal_DbgAssert("hal_AifOpen: serial frame rate %d", cfg.fs); }
    return (hal_ClkGetRate(apll) / 4 / perFrame) & SYS_CTRL_AIF_BCK_MASK;
}

// The null test comes first, so this answers false before clkInitAIF too.
bool ClockActive() { return g_aifClk != nullptr && hal_ClkIsEnabled(g_aifClk); }

// Sets up a channel for a stream; HAL_ERR_RESOURCE_BUSY while the channel runs.
HAL_ERR_T SetUpChannel(UINT32 index, const HAL_AIF_STREAM_T* stream)
{
    // A stream without a buffer succeeds without touching the channel, its handlers or its
    // interrupt mask. The callers then switch the interface on but start no transfer.
    if (stream->startAddress == nullptr) { return HAL_ERR_NO; }
    HWP_BB_IFC_CH_T& ch = hwp_bbIfc->ch[index];
    if (ch.status & AIF_IFC_ENABLE) { return HAL_ERR_RESOURCE_BUSY; }
    const auto address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(stream->startAddress));
    if (address & 3u) { hal_DbgAssert("BB IFC transfer start address not aligned: 0x%x", address); }
    // The length goes to the size register unchanged and must be a multiple of 32: 320 passes, 336
    // does not.
    if (stream->length % 32u != 0) { hal_DbgAssert("BB IFC transfer size not mult. of 32-bits"); }
    ch.startAddr = address;
    ch.size = stream->length;
    // The handlers are in place before their causes are unmasked, and a cause without a handler
    // stays masked. The channel is not started here; that is left to the caller, which may want to
    // defer it.
    g_aif.handlers[index] = {stream->halfHandler, stream->endHandler};
    ch.intMask = (stream->halfHandler != nullptr ? AIF_IFC_CAUSE_HALF : 0u) | (stream->endHandler != nullptr ? AIF_IFC_CAUSE_END : 0u);
    return HAL_ERR_NO;
}

// The caller clears its own playing or recording flag first. The last step reads both flags to
// decide whether the interface goes idle, and would leave it running if the flag were still set.
void StopChannel(UINT32 index)
{
    HWP_BB_IFC_CH_T& ch = hwp_bbIfc->ch[index];
    ch.ctrl = AIF_IFC_DISABLE;
    ch.intMask = 0;
    g_aif.handlers[index] = {};
    if (!g_aif.playing && !g_aif.recording) { hwp_aif->ctrl = kIdleControl; }
}
}  // namespace

// Has to run before hal_AifOpen, which enables g_aifClk without a null test.
extern "C" void clkInitAIF(void)
{
    g_aifClk = hal_ClkGet(HAL_FourCC("AIF "));
    if (g_aifClk == nullptr) { hal_DbgAssert("Clk AIF not found!"); }
}

extern "C" void hal_AIFSetTxStb(HAL_AIF_FREQ_T rate)
{
    static UINT32 word;
    // The divider is masked to its field before the run bit is added.
    word = (StrobeDivider(rate) & SYS_CTRL_AIF_STROBE_MASK) | SYS_CTRL_AIF_STROBE_RUN;
    Unlocked([] { hwp_sysCtrl->cfgClkAifStrobe = word; });
}

// Brings the block up in order: pads and their supply for a serial link, clock and reset,
// dividers, then the interface's own registers. Nothing plays or records until a stream call
// writes the control register.
extern "C" HAL_ERR_T hal_AifOpen(const HAL_AIF_CONFIG_T* config)
{
    if (config == nullptr) { hal_DbgAssert("hal_AifOpen: no configuration"); }
    if (g_aif.opened) { return HAL_ERR_RESOURCE_BUSY; }
    if (static_cast<UINT32>(config->interface) > HAL_AIF_IF_SERIAL_2_IN_PARALLEL_OUT) {
        hal_DbgAssert("hal_AifOpen: no interface %d", config->interface);
    }
    // Only the interfaces with a parallel output and stereo control word use this; plain parallel
    // and plain serial take kSerialWord whatever the channel count.
    const UINT32 monoBase = config->channelNb == HAL_AIF_MONO ? kMonoOnStereoWord : kSerialWord;
    UINT32 control = 0, serial = 0;
    switch (config->interface) {
    case HAL_AIF_IF_PARALLEL:
        control = kParallelControl;
        serial = kSerialWord;
        break;
    case HAL_AIF_IF_PARALLEL_STEREO:
        control = kStereoControl;
        serial = monoBase;
        break;
    case HAL_AIF_IF_SERIAL:
    case HAL_AIF_IF_SERIAL_1:
    case HAL_AIF_IF_SERIAL_2:
        if (config->serialCfg == nullptr) { hal_DbgAssert("hal_AifOpen in serial mode without serial config"); }
        control = kSerialControl;
        serial = SerialWord(config->interface, *config->serialCfg, kSerialWord);
        break;
    // The range check above leaves only the serial-in, parallel-out interfaces for this case.
    default:
        if (config->serialCfg == nullptr) { hal_DbgAssert("hal_AifOpen in serial mode without serial config"); }
        control = kSerialInParallelOutControl;
        serial = SerialWord(config->interface, *config->serialCfg, monoBase);
        break;
    }
    // Kept in the driver state because hal_AifClose gets no configuration and must know whether to
    // drop the pads' supply.
    g_aif.serial = IsSerial(config->interface);
    if (g_aif.serial) {
        for (UINT32 offset : IOMUX_AIF_SERIAL_PADS) { hwp_iomux->pad[IomuxIndex(offset)] = hwp_iomux->pad[IomuxIndex(offset)] | kPadSerialFunction; }
        EnableSerialSupply(TRUE);
    }
    (void)hal_ClkEnable(g_aifClk);
    // The block gets its clocks and leaves reset before the first write to its own registers
    // below.
    Unlocked([] {
        hwp_sysCtrl->clkEnable = hwp_sysCtrl->clkEnable | kAifClocks;
        hwp_sysCtrl->resetClr = SYS_CTRL_RESET_AIF;
    });
    hal_AIFSetTxStb(config->sampleRate);
    if (g_aif.serial) {
        static UINT32 bitClock;
        bitClock = BitClockDivider(*config->serialCfg);
        Unlocked([] { hwp_sysCtrl->cfgClkAifBclk = bitClock; });
    }
    g_aif.handlers[0] = g_aif.handlers[1] = {};
    g_aif.playing = g_aif.recording = false;
    hwp_aif->bufferCfg = kBufferCfg;
    hwp_aif->serialCtrl = serial;
    g_aif.control = control;
    // Both lines are set up once per open, after the handler records were emptied. Each channel's
    // intMask then picks the causes for its stream.
    hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_AIF_RECORD | 1u << SYS_IRQ_LINE_AIF_PLAY;
    g_aif.opened = true;
    return HAL_ERR_NO;
}

// The transfer channels are not touched here; stop the streams with hal_AifStopPlay and
// hal_AifStopRecord first. The interface's registers are written while its clocks still run.
extern "C" void hal_AifClose(void)
{
    hwp_aif->ctrl = 0;
    hwp_aif->serialCtrl = kSerialWord;
    hwp_aif->sideTone = 0;
    Unlocked([] {
        hwp_sysCtrl->cfgClkAifStrobe = 0;
        hwp_sysCtrl->clkEnable = hwp_sysCtrl->clkEnable & ~kAifClocks;
        hwp_sysCtrl->resetSet = SYS_CTRL_RESET_AIF;
    });
    // Reads the serial flag, so it must stay ahead of the line that clears it.
    if (g_aif.serial) { EnableSerialSupply(FALSE); }
    g_aif.opened = g_aif.playing = g_aif.recording = g_aif.serial = false;
    // The test keeps a close without an open from releasing a clock that was not taken.
    if (ClockActive()) { hal_ClkDisable(g_aifClk); }
}

// A busy channel returns its error before the playing flag or the control register changes, so the
// running stream is undisturbed.
extern "C" HAL_ERR_T hal_AifPlayStream(const HAL_AIF_STREAM_T* stream)
{
    if (!ClockActive()) { hal_DbgAssert("AIF Play Stream when resource not active"); }
    CriticalSection cs;
    if (const HAL_ERR_T err = SetUpChannel(AIF_IFC_PLAY, stream); err != HAL_ERR_NO) { return err; }
    // Synchronised with the record stream, the play channel starts with it.
    if (stream->startAddress != nullptr && !stream->playSyncWithRecord) { hwp_bbIfc->ch[AIF_IFC_PLAY].ctrl = AIF_IFC_ENABLE; }
    g_aif.playing = true;
    // Rebuilt from the stored mode with the output-off bit cleared, which brings the output back
    // if a recording alone had turned it off.
    hwp_aif->ctrl = (g_aif.control & ~(AIF_CTRL_ENABLE | AIF_CTRL_OUTPUT_OFF)) | AIF_CTRL_ENABLE;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_AifRecordStream(const HAL_AIF_STREAM_T* stream)
{
    if (!ClockActive()) { hal_DbgAssert("AIF Record Stream when resource not active"); }
    CriticalSection cs;
    if (const HAL_ERR_T err = SetUpChannel(AIF_IFC_RECORD, stream); err != HAL_ERR_NO) { return err; }
    if (stream->startAddress != nullptr) {
        hwp_bbIfc->ch[AIF_IFC_RECORD].ctrl = AIF_IFC_ENABLE;
        // For a synchronised pair, call hal_AifPlayStream first: it loads the play channel but
        // leaves it stopped, and this line starts it right after the record channel.
        if (stream->playSyncWithRecord) { hwp_bbIfc->ch[AIF_IFC_PLAY].ctrl = AIF_IFC_ENABLE; }
    }
    g_aif.recording = true;
    // While a stream plays, the control register is already enabled with the output on; rewriting
    // it here would silence the playback.
    if (!g_aif.playing) {
        hwp_aif->ctrl = g_aif.control | AIF_CTRL_ENABLE | AIF_CTRL_OUTPUT_OFF;
        for (int i = 0; i < 4; ++i) { hwp_aif->data = 0; }   // primes the output side
    }
    return HAL_ERR_NO;
}

extern "C" void hal_AifStopPlay(void)
{
    CriticalSection cs;
    // Cleared before StopChannel, which checks both flags.
    g_aif.playing = false;
    StopChannel(AIF_IFC_PLAY);
}

extern "C" void hal_AifStopRecord(void)
{
    CriticalSection cs;
    g_aif.recording = false;
    StopChannel(AIF_IFC_RECORD);
}

// Only the enable bit changes. Channels, handlers and the rest of the control word stay, so a
// resume needs no new stream call.
extern "C" void hal_AifPause(BOOL pause)
{
    if (pause) {
        hwp_aif->ctrl = hwp_aif->ctrl & ~AIF_CTRL_ENABLE;
    } else {
        hwp_aif->ctrl = hwp_aif->ctrl | AIF_CTRL_ENABLE;
    }
}

extern "C" HAL_ERR_T hal_AifTone(HAL_AIF_TONE_TYPE_T tone, HAL_AIF_TONE_ATTENUATION_T attenuation, BOOL start)
{
    // Stopping comes before the clock check, so it is accepted even with the clock off.
    if (!start) {
        hwp_aif->tone = 0;
        return HAL_ERR_NO;
    }
    if (!ClockActive()) { hal_DbgAssert("AIF Tone when resource not active"); }
    // DTMF: keypad position row x 4 + column in bits 4-7; comfort tones by bits 8-9.
    static constexpr UINT16 kDtmfCodes[16] = {0xD1, 0x01, 0x11, 0x21, 0x41, 0x51, 0x61, 0x81,
                                              0x91, 0xA1, 0x31, 0x71, 0xB1, 0xF1, 0xC1, 0xE1};
    static constexpr UINT16 kComfortCodes[4] = {0x003, 0x103, 0x203, 0x303};
    UINT32 code;
    // The tone's enum value is the table index, the comfort tones counting from
    // HAL_AIF_COMFORT_425. Reordering the enum means reordering the tables.
    if (tone <= HAL_AIF_DTMF_P) {
        code = kDtmfCodes[tone];
    } else if (tone <= HAL_AIF_COMFORT_1800) {
        code = kComfortCodes[tone - HAL_AIF_COMFORT_425];
    } else {
        return HAL_ERR_NO;   // silence, or no tone: nothing to play
    }
    // An interface already enabled by a stream keeps its control word; otherwise the mode stored
    // at open is loaded for the tone.
    if ((hwp_aif->ctrl & AIF_CTRL_ENABLE) == 0) { hwp_aif->ctrl = g_aif.control; }
    hwp_aif->tone = code | (static_cast<UINT32>(attenuation) & 3u) << AIF_TONE_ATT_SHIFT;
    return HAL_ERR_NO;
}

extern "C" void hal_AifTonePause(BOOL pause)
{
    if (pause) {
        // The code and attenuation stay in the register, so resuming only has to set the on bit
        // again.
        hwp_aif->tone = hwp_aif->tone & ~AIF_TONE_ON;
    } else {
        hwp_aif->tone = hwp_aif->tone | AIF_TONE_ON;
    }
}

// Values above 15 wrap: 16 is written as 0.
extern "C" void hal_AifSetSideTone(UINT32 gain) { hwp_aif->sideTone = gain & kSideToneMask; }

// Maps gain to the register's 4 bits in 3 dB steps. Below -36 gives 0, -36 gives 1, 0 gives 36 / 3
// + 1 = 13, and 6 or more gives 15. Values between steps round down, so -35 also gives 1.
extern "C" UINT32 hal_AifSideToneGainDb2Val(INT32 dB)
{
    if (dB < -36) { return 0; }
    return static_cast<UINT32>((std::min<INT32>(dB, 6) + 36) / 3 + 1);
}

extern "C" void hal_AifEnFMRecNewPath(BOOL enable)
{
    hwp_aif->fmRecPath = enable ? (hwp_aif->fmRecPath | 1u) : (hwp_aif->fmRecPath & ~1u);
}

// An id other than the record line's is served as play.
extern "C" void hal_AifIrqHandler(UINT8 interruptId)
{
    const UINT32 index = interruptId == SYS_IRQ_LINE_AIF_RECORD ? AIF_IFC_RECORD : AIF_IFC_PLAY;
    HWP_BB_IFC_CH_T& ch = hwp_bbIfc->ch[index];
    const UINT32 status = ch.status;
    // The causes are cleared before the handlers run, so one raised during a handler is not wiped
    // with them.
    ch.intClear = status & (AIF_IFC_CAUSE_HALF | AIF_IFC_CAUSE_END);
    // Works on a copy, because a handler may stop or restart its stream and so overwrite the
    // record. If both causes are pending, the end handler seen at entry still runs after the half
    // handler.
    const HAL_AIF_XFER_HANDLER_T handlers = g_aif.handlers[index];
    if ((status & AIF_IFC_CAUSE_HALF) && handlers.halfHandler != nullptr) { handlers.halfHandler(); }
    if ((status & AIF_IFC_CAUSE_END) && handlers.endHandler != nullptr) { handlers.endHandler(); }
}
