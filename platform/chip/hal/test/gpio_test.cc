/*
 * Checks the HAL's GPIO code against the simulated pins: edge, level and debounced interrupts,
 * outputs, reading a configuration back, and the refusal of pins it must not touch. A test opens a
 * pin inside a run, drives it from outside through the model and lets ticks pass so that the
 * interrupt can be served. Handlers leave their parameter in g_calls, which the test then
 * compares. That list is global and the chip keeps its state between the runs of one test, so
 * cases that loop must clear the list and leave their pin closed and low.
 */
#include <vector>

#include "gpio.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_gpio.h"
#include "sim/models/gpio_model.h"

namespace {

constexpr unsigned kGpioLine = 7;
// The id holds the pin number and its type; the same number with another type is not a GPIO to the
// HAL.
constexpr HAL_GPIO_GPIO_ID_T Gpio(UINT16 pin) { return {pin, HAL_GPIO_TYPE_IO}; }

// Global because a handler is a plain function pointer and receives nothing but its parameter.
std::vector<UINT32> g_calls;   // the parameters the pins' handlers were called with
void Record(UINT32 param) { g_calls.push_back(param); }

// The mask's fields are, in order, rising, falling, debounce and level.
HAL_GPIO_CFG_T InterruptInput(HAL_GPIO_IRQ_MASK_T mask, UINT32 param)
{
    return {HAL_GPIO_DIRECTION_INPUT, FALSE, mask, Record, param};
}

class GpioTest : public HalTest {
public:
    GpioTest() { g_calls.clear(); }

    // Runs body with the GPIO line open and lets pending interrupts be served.
    sim::RunResult RunWithLine(std::function<void()> body)
    {
        return Run([body] {
            // Unmasks the GPIO line in the interrupt controller; without it no pin's handler would
            // be called.
            hwp_sysIrq->maskSet = 1u << kGpioLine;
            body();
            // One more tick, so that an interrupt raised by the body's last step is served before
            // the run ends.
            hal_TimDelay(1);
        });
    }
    // The world drives the pin, then the firmware runs for `ticks`.
    void Drive(unsigned pin, bool high, UINT32 ticks = 1)
    {
        chip.Model<sim::GpioModel>().SetInput(pin, high);
        hal_TimDelay(ticks);
    }
};

// `calls` counts the handler calls for one whole pulse, up and down again.
struct EdgeCase { const char* what; HAL_GPIO_IRQ_MASK_T mask; unsigned calls; };
const EdgeCase kEdges[] = {
    {"rising only: the rise of a pulse",        {TRUE, FALSE, FALSE, FALSE}, 1},
    {"falling only: the fall of a pulse",       {FALSE, TRUE, FALSE, FALSE}, 1},
    {"both edges",                              {TRUE, TRUE, FALSE, FALSE},  2},
    {"no edge enabled",                         {FALSE, FALSE, FALSE, FALSE}, 0},
};

TEST_F(GpioTest, InterruptsFireOnTheConfiguredEdgesOnly)
{
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        RunWithLine([&] {
            const HAL_GPIO_CFG_T cfg = InterruptInput(c.mask, 77);
            hal_GpioOpen(Gpio(3), &cfg);
            Drive(3, true);
            Drive(3, false);
            // The next case opens the same pin with another mask and must not inherit this
            // registration.
            hal_GpioClose(Gpio(3));
        });
        EXPECT_EQ(g_calls.size(), c.calls);
        for (UINT32 param : g_calls) { EXPECT_EQ(param, 77u); }
    }
}

TEST_F(GpioTest, AHighPinInterruptCallsItsOwnRegistryEntry)
{
    RunWithLine([this] {
        const HAL_GPIO_CFG_T cfg = InterruptInput({TRUE, FALSE, FALSE, FALSE}, 33);
        hal_GpioOpen(Gpio(33), &cfg);
        // 33 and 1 are equal in their low five bits, so a dispatcher that mixed up the two groups
        // of 32 pins would report 1 instead of 33.
        const HAL_GPIO_CFG_T other = InterruptInput({TRUE, FALSE, FALSE, FALSE}, 1);
        hal_GpioOpen(Gpio(1), &other);
        Drive(33, true);
    });
    ASSERT_EQ(g_calls, std::vector<UINT32>{33});
    EXPECT_EQ(g_halGpioRegistry[33].param, 33u);
}

TEST_F(GpioTest, ALevelInterruptRepeatsUntilTheLevelGoes)
{
    // Lets the lambda below reach Drive() without a capture.
    static GpioTest* self;
    self = this;
    RunWithLine([] {
        HAL_GPIO_CFG_T cfg = InterruptInput({FALSE, TRUE, FALSE, TRUE}, 5);   // while low
        // Has to stay free of captures to convert to the handler's function pointer, hence the way
        // to the model through Chip::Current().
        cfg.irqHandler = [](UINT32 param) {
            Record(param);
            // Raising the pin ends the condition; as long as it stayed low the handler would be
            // called again and again.
            if (g_calls.size() == 3) { sim::Chip::Current().Model<sim::GpioModel>().SetInput(5, true); }   // the device lets go
        };
        // High before opening, so that the interrupt starts with Drive() and not with the opening.
        sim::Chip::Current().Model<sim::GpioModel>().SetInput(5, true);
        hal_GpioOpen(Gpio(5), &cfg);
        // 20 ticks leave time for further calls, so a count of exactly 3 shows that they stopped
        // with the level.
        self->Drive(5, false, 20);
    });
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(GpioTest, ADebouncedInputIgnoresAGlitchAndTakesAChangeOnceSettled)
{
    constexpr UINT32 kDebounceTicks = GPIO_DEBOUNCE_US * HAL_TICK1S / 1000000;   // 163
    RunWithLine([&] {
        HAL_GPIO_CFG_T cfg = InterruptInput({TRUE, FALSE, TRUE, FALSE}, 0);
        hal_GpioOpen(Gpio(2), &cfg);
        // 81 of the 163 ticks, so the rise has not settled; the 326 low ticks after it would bring
        // out a glitch taken late.
        Drive(2, true, kDebounceTicks / 2);      // a glitch: back low before it settles
        Drive(2, false, 2 * kDebounceTicks);
        EXPECT_TRUE(g_calls.empty());
        const UINT32 start = hal_TimGetUpTime();
        // After 162 ticks the handler must still be silent; the two ticks that follow make it 164,
        // past the debounce time, and bring the single call.
        Drive(2, true, kDebounceTicks - 1);
        EXPECT_TRUE(g_calls.empty()) << "taken before the debounce time";
        hal_TimDelay(2);
        EXPECT_EQ(g_calls.size(), 1u);
        EXPECT_LE(hal_TimGetUpTime() - start, kDebounceTicks + 2);
    });
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(GpioTest, OutputsAndTheConfigurationReadBack)
{
    RunWithLine([this] {
        const HAL_GPIO_CFG_T out {HAL_GPIO_DIRECTION_OUTPUT, TRUE, {}, nullptr, 0};
        hal_GpioOpen(Gpio(40), &out);
        EXPECT_TRUE(chip.Model<sim::GpioModel>().IsOutput(40));
        EXPECT_TRUE(chip.Model<sim::GpioModel>().Level(40));
        hal_GpioClr(Gpio(40));
        EXPECT_FALSE(hal_GpioGet(Gpio(40)));
        HAL_GPIO_CFG_T read;
        hal_GpioGetCfg(Gpio(40), &read);
        EXPECT_EQ(read.direction, HAL_GPIO_DIRECTION_OUTPUT);
        // The configuration gives the pin's present level: it was opened high but has been cleared
        // since.
        EXPECT_FALSE(read.value);

        const HAL_GPIO_CFG_T in = InterruptInput({TRUE, TRUE, TRUE, FALSE}, 9);
        hal_GpioOpen(Gpio(6), &in);
        // No delay follows before the pin is closed, so this debounced rise has no time to reach
        // the handler, and g_calls is expected to stay empty.
        chip.Model<sim::GpioModel>().SetInput(6, true);
        hal_GpioGetCfg(Gpio(6), &read);
        EXPECT_EQ(read.direction, HAL_GPIO_DIRECTION_INPUT);
        EXPECT_TRUE(read.value);
        EXPECT_TRUE(read.irqMask.rising && read.irqMask.falling && read.irqMask.debounce);
        EXPECT_FALSE(read.irqMask.level);
        EXPECT_EQ(read.irqHandler, &Record);
        EXPECT_EQ(read.irqParam, 9u);

        hal_GpioClose(Gpio(6));
        hal_GpioGetCfg(Gpio(6), &read);
        EXPECT_FALSE(read.irqMask.rising || read.irqMask.falling || read.irqMask.debounce);
        EXPECT_EQ(read.irqHandler, nullptr);
        // 400 ticks exceed the debounce time of 163, so a fall still being debounced after the
        // close would show.
        Drive(6, false, 400);                      // no handler left to call
    });
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(GpioTest, PinsOfTypeNoneGpoOrTcoAreLeftAlone)
{
    RunWithLine([this] {
        const HAL_GPIO_CFG_T out {HAL_GPIO_DIRECTION_OUTPUT, TRUE, {}, nullptr, 0};
        // Unlike an invalid type, these three are accepted without an assertion, yet GPIO 3 must
        // become neither an output nor high.
        hal_GpioOpen({3, HAL_GPIO_TYPE_NONE}, &out);
        EXPECT_FALSE(hal_GpioGet({3, HAL_GPIO_TYPE_NONE}));
        hal_GpioSet({3, HAL_GPIO_TYPE_O});
        hal_GpioSet({3, HAL_GPIO_TYPE_TCO});
        EXPECT_FALSE(chip.Model<sim::GpioModel>().IsOutput(3));
        EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(3));
    });
}

struct BadPinCase { const char* what; std::function<void()> call; const char* assertion; };

TEST_F(GpioTest, BadPinsAreFatalAndChangeNothing)
{
    // Static, so that the lambdas below can name it without a capture. The rising interrupt
    // matters for GPIO 40, which is a valid output as long as no interrupt is asked for.
    static const HAL_GPIO_CFG_T kOut {HAL_GPIO_DIRECTION_OUTPUT, TRUE, {TRUE, FALSE, FALSE, FALSE}, Record, 1};
    // The id is printed as one hexadecimal word with the type in the upper half: type 7 on pin 4
    // gives 00070004.
    const BadPinCase cases[] = {
        {"a GPO opened as a GPIO",  [] { hal_GpioOpen({4, HAL_GPIO_TYPE_O}, &kOut); },            "Wrong gpio type"},
        {"no type at all",          [] { hal_GpioSet({4, HAL_GPIO_TYPE_INVALID}); },              "invalid type of gpio 00000004"},
        {"an unknown type",         [] { hal_GpioClr({4, 7}); },                                  "invalid type of gpio 00070004"},
        {"GPIO 64",                 [] { hal_GpioOpen(Gpio(64), &kOut); },                        "No GPIO 64"},
        {"an interrupt on GPIO 40", [] { hal_GpioOpen(Gpio(40), &kOut); },                        "GPIO 40 cannot interrupt"},
    };
    for (const BadPinCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_ASSERTED(Run(c.call), c.assertion);
        EXPECT_FALSE(chip.Model<sim::GpioModel>().IsOutput(4));
        EXPECT_FALSE(chip.Model<sim::GpioModel>().IsOutput(40));
        // The refusal has to come before the handler is entered in the registry.
        EXPECT_EQ(g_halGpioRegistry[40].handler, nullptr);
    }
}

}  // namespace
