// The VoC driver on the VoC's model, with the model's test program (a scaled copy between two
// main-memory buffers) as the loaded image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_fixture.h"
#include "hal_sys.h"
#include "hal_voc.h"
#include "sim/models/voc_model.h"
#include "voc.h"

namespace voc_test {

// The image in PSRAM, where the code-load DMA reaches it; the buffers beside it.
constexpr UINT32 kImageAddress = HX_PSRAM_BASE + 0x100000u;
constexpr UINT32 kImageSize = 64;
constexpr UINT32 kInAddress = HX_PSRAM_BASE + 0x101000u;
constexpr UINT32 kOutAddress = HX_PSRAM_BASE + 0x102000u;
constexpr UINT16 kSamples = 160;

const INT32* Image() { return reinterpret_cast<const INT32*>(static_cast<uintptr_t>(kImageAddress)); }
// Goes through the uncached view, so the processor and the VoC's DMA see the same samples without
// cache upkeep.
INT16* Samples(UINT32 address) { return reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(address))); }

std::vector<HAL_VOC_IRQ_STATUS_T> g_irqs;
std::vector<sim::Time> g_irqTimes;
// Record gets no context argument, so the fixture lends it the chip here: set before any Run,
// cleared by the destructor.
sim::Chip* g_chip = nullptr;
void Record(HAL_VOC_IRQ_STATUS_T* status)
{
    g_irqs.push_back(*status);
    g_irqTimes.push_back(g_chip->Now());
}

class VocTest : public HalTest {
protected:
    VocTest()
    {
        g_irqs.clear();
        g_irqTimes.clear();
        g_chip = &chip;
        doubles::g.systRate = HAL_SYS_FREQ_52M;   // the clock tree has its clocks
        const sim::VocImageHeader header {sim::kVocScaledCopyId, 1};
        std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(HX_Uncached(kImageAddress))), 0, kImageSize);
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(HX_Uncached(kImageAddress))), &header, sizeof(header));
        cfg.vocCode = Image();
        cfg.vocCodeSize = kImageSize;
        cfg.pcVal = 0x40;
        cfg.eventMask.wakeupIfc0 = 1;
        // Both sources are enabled, but the driver calls the handler only when the program's cause
        // is among those raised, as the DMA test below shows.
        cfg.irqMask.voc = 1;
        cfg.irqMask.dmaVoc = 1;
        cfg.vocIrqHandler = Record;
    }
    ~VocTest() override { g_chip = nullptr; }

    sim::VocModel& Voc() { return chip.Model<sim::VocModel>(); }
    // The start of the HAL's VoC part.
    static void Init()
    {
        // The clock comes first; clkInitVOC stops fatally when the tree offers none, which is why
        // the constructor sets systRate beforehand.
        clkInitVOC();
        hal_VocInit();
    }

    HAL_VOC_CFG_T cfg {};
};

TEST_F(VocTest, OpenWithoutProgramSucceedsOnlyWhileTheCoreIsHalted)
{
    cfg.vocCode = nullptr;
    Run([this] {
        Init();
        // Without a program there is nothing to load, and success is HAL_ERR_NO; with one, the
        // tests below expect HAL_ERR_RESOURCE_RESET.
        EXPECT_EQ(hal_VocOpen(&cfg), HAL_ERR_NO);
        EXPECT_EQ(hal_VocOpen(&cfg), HAL_ERR_RESOURCE_BUSY);   // a second open while not closed
        hal_VocClose();
        EXPECT_FALSE(hal_VocStateActive());
    });
    // Holds all bits of halt at zero, so the open has to give up by itself; the Returned check at
    // the end proves that it does not wait for ever.
    Voc().StickBits(offsetof(HWP_VOC_CTRL_T, halt), ~0u, 0);   // a core that does not halt
    const sim::RunResult r = Run([this] {
        EXPECT_EQ(hal_VocOpen(&cfg), HAL_ERR_RESOURCE_BUSY);
        EXPECT_TRUE(hal_VocStateActive());                       // failed, not closed
        EXPECT_EQ(hal_VocWakeup(HAL_VOC_START), HAL_ERR_RESOURCE_NOT_ENABLED);
        hal_VocClose();                                          // a failed open closes cleanly
        EXPECT_FALSE(hal_VocStateActive());
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(VocTest, SameProgramIsLoadedAgainAfterAClosePolledOrByInterrupt)
{
    for (const BOOL byIrq : {FALSE, TRUE}) {
        SCOPED_TRACE(byIrq);
        // Selects how the load ends: polled, the program is ready when the open returns; by
        // interrupt, the open returns during the load and a wake-up is refused until the interrupt
        // has come.
        cfg.needOpenDoneIrq = byIrq;
        const UINT32 loadsBefore = Voc().Loads();
        Run([this, byIrq] {
            Init();
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(hal_VocOpen(&cfg), HAL_ERR_RESOURCE_RESET);
                if (byIrq) {
                    EXPECT_EQ(hal_VocWakeup(HAL_VOC_START), HAL_ERR_RESOURCE_NOT_ENABLED);   // still loading
                    WaitForInterrupt();
                }
                EXPECT_EQ(hal_VocWakeup(HAL_VOC_START), HAL_ERR_NO);
                hal_VocClose();
            }
        });
        // One load per round: after a close, the second open loads the same program again instead
        // of reusing what is there. A difference is taken because the model's count runs on across
        // both cases.
        EXPECT_EQ(Voc().Loads() - loadsBefore, 2u);
        EXPECT_EQ(Voc().LoadedProgramId(), sim::kVocScaledCopyId);
        EXPECT_TRUE(Voc().Halted());
        EXPECT_TRUE(g_irqs.empty());   // the load's interrupt is the driver's alone
    }
}

TEST_F(VocTest, DmaAddressWords)
{
    struct Case {
        UINT32 address;
        HAL_VOC_DMA_DIR_T dir;
        HAL_VOC_DMA_TRANSFER_T transfer;
        UINT32 word;
    };
    // Bits 0 and 1 are dropped, bit 30 is set for a write, and bit 31 stays set for a single
    // transfer but is cleared for a burst. 0x82012347 as a single write becomes 0x82012344, then
    // 0xC2012344; 0xA2012344 as a burst read becomes 0x82012344, then 0x02012344. Null stays null,
    // without direction or transfer bits.
    const Case cases[] = {
        {0x82012347u, HAL_VOC_DMA_WRITE, HAL_VOC_DMA_SINGLE, 0xC2012344u},
        {0xA2012344u, HAL_VOC_DMA_READ, HAL_VOC_DMA_BURST, 0x02012344u},   // the uncached view: bits 28-29 go
        {0x81C00010u, HAL_VOC_DMA_READ, HAL_VOC_DMA_SINGLE, 0x81C00010u},
        {0, HAL_VOC_DMA_WRITE, HAL_VOC_DMA_SINGLE, 0},
    };
    Run([&] {
        for (const Case& c : cases) {
            auto* p = reinterpret_cast<INT32*>(static_cast<uintptr_t>(c.address));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(hal_VocGetDmaiPointer(p, c.dir, c.transfer, HAL_VOC_DMA_B2S_SIGNED)), c.word)
                << std::hex << c.address;
        }
    });
    EXPECT_ASSERTED(Run([] {
        hal_VocGetDmaiPointer(reinterpret_cast<INT32*>(static_cast<uintptr_t>(HX_FLASH_BASE + 0x100u)), HAL_VOC_DMA_READ,
                              HAL_VOC_DMA_BURST, HAL_VOC_DMA_B2S_NO);
    }), "Voc can not access flash!(GetDmaiPointer)");
}

TEST_F(VocTest, ProgramRunsFramesAtTheCostOfTheVocClock)
{
    for (const HAL_SYS_VOC_FREQ_T rate : {HAL_SYS_VOC_FREQ_T {HAL_SYS_FREQ_78M}, HAL_SYS_VOC_FREQ_T {178285714}}) {
        SCOPED_TRACE(rate);
        g_irqs.clear();
        g_irqTimes.clear();
        // Runs from -8000 to 7900 in steps of 100, so both signs occur and each half is exact,
        // with no rounding to allow for.
        for (UINT16 i = 0; i < kSamples; ++i) { Samples(kInAddress)[i] = static_cast<INT16>(i * 100 - 8000); }
        std::vector<sim::Time> wakes;
        Run([&] {
            Init();
            (void)hal_SysSetVocClock(rate);
            ASSERT_EQ(hal_VocOpen(&cfg), HAL_ERR_RESOURCE_RESET);
            auto* words = static_cast<UINT16*>(hal_VocGetPointer(0));
            const auto in = reinterpret_cast<uintptr_t>(
                hal_VocGetDmaiPointer(reinterpret_cast<INT32*>(kInAddress), HAL_VOC_DMA_READ, HAL_VOC_DMA_BURST, HAL_VOC_DMA_B2S_NO));
            const auto out = reinterpret_cast<uintptr_t>(
                hal_VocGetDmaiPointer(reinterpret_cast<INT32*>(kOutAddress), HAL_VOC_DMA_WRITE, HAL_VOC_DMA_BURST, HAL_VOC_DMA_B2S_NO));
            // Written before the start, as the program takes them from its own memory: each 32-bit
            // address low half first, then the sample count, the scale (128 gives the half checked
            // below) and the frame count, which is read back as words[6].
            const UINT16 params[] = {static_cast<UINT16>(in), static_cast<UINT16>(in >> 16), static_cast<UINT16>(out),
                                     static_cast<UINT16>(out >> 16), kSamples, 128, 0};
            std::memcpy(words, params, sizeof(params));
            EXPECT_EQ(hal_VocWakeup(HAL_VOC_START), HAL_ERR_NO);
            // Started: a second start is refused and leaves the start words alone.
            VOC_CtrlWordPair(VOC_WORD_START_PC) = 0x1234;
            EXPECT_EQ(hal_VocWakeup(HAL_VOC_START), HAL_ERR_RESOURCE_BUSY);
            EXPECT_EQ(VOC_CtrlWordPair(VOC_WORD_START_PC) & 0xFFFFu, 0x1234u);
            for (int frame = 0; frame < 3; ++frame) {
                wakes.push_back(chip.Now());
                EXPECT_EQ(hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_0), HAL_ERR_NO);
                // One wake-up is answered by one interrupt; waiting for it keeps the frames apart,
                // so wakes[i] and g_irqTimes[i] form a pair.
                while (g_irqs.size() <= static_cast<std::size_t>(frame)) { WaitForInterrupt(); }
            }
            EXPECT_EQ(words[6], 3);   // the program's frame count
            hal_VocClose();
        });
        // A failed ASSERT inside the lambda leaves only the lambda, so this count also stops the
        // test before entries that do not exist are read.
        ASSERT_EQ(g_irqTimes.size(), 3u);
        // Cycles to simulated time: two per sample, 320 for 160 samples, on top of the fixed part;
        // multiplying before dividing by the clock keeps the precision.
        const sim::Time cost = static_cast<sim::Time>(sim::kVocScaledCopyCyclesPerFrame + 2 * kSamples) *
                               sim::kUnitsPerSecond / Voc().ClockHz();
        EXPECT_EQ(Voc().ClockHz(), rate);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(g_irqs[i].voc);
            // The interrupt comes the frame's cost after the wake-up, give or take the
            // dispatcher's few register accesses.
            EXPECT_GE(g_irqTimes[i] - wakes[i], cost);
            EXPECT_LT(g_irqTimes[i] - wakes[i], cost + 200 * sim::EventQueue::kStep);
        }
        for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(Samples(kOutAddress)[i], (i * 100 - 8000) / 2) << i; }
    }
}

TEST_F(VocTest, InterruptOfTheVocsOwnDmaAloneDoesNotReachTheHandler)
{
    cfg.vocCode = nullptr;
    Run([this] {
        Init();
        ASSERT_EQ(hal_VocOpen(&cfg), HAL_ERR_NO);
        // No program runs here; the model is told to raise the cause itself, so exactly the wanted
        // combination is pending.
        Voc().RaiseCause(VOC_CAUSE_DMA);
        WaitForInterrupt();
        EXPECT_TRUE(g_irqs.empty());
        EXPECT_EQ(hwp_vocCtrl->cause & VOC_CAUSE_ALL, 0u);   // acknowledged all the same
        Voc().RaiseCause(VOC_CAUSE_DMA | VOC_CAUSE_PROGRAM);
        WaitForInterrupt();
        ASSERT_EQ(g_irqs.size(), 1u);
        EXPECT_TRUE(g_irqs[0].voc);
        EXPECT_TRUE(g_irqs[0].dmaVoc);
        hal_VocClose();
    });
}

TEST_F(VocTest, MisuseIsFatal)
{
    struct Case {
        const char* message;
        std::function<void(HAL_VOC_CFG_T&)> act;
    };
    const Case cases[] = {
        {"Voc can not access flash!(VocOpen)", [](HAL_VOC_CFG_T& c) {
             c.vocCode = reinterpret_cast<const INT32*>(static_cast<uintptr_t>(HX_FLASH_BASE + 0x1000u));
             (void)hal_VocOpen(&c);
         }},
        {"Clk VOC not found!", [](HAL_VOC_CFG_T&) {
             // Init has already run with a valid rate. The rate stays zero from here on, and Init
             // needs one, so this case has to come last.
             doubles::g.systRate = 0;   // a clock tree without the VoC's clock
             clkInitVOC();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        HAL_VOC_CFG_T copy = cfg;
        EXPECT_ASSERTED(Run([&] {
            Init();
            c.act(copy);
        }), c.message);
    }
}

}  // namespace voc_test
