/*
 * Drives the keypad driver on a simulated chip: a test presses keys in the keypad model, lets
 * simulated ticks pass with hal_TimDelay, and compares what the driver reported with an expected
 * list. RunOpen sets up the interrupt line, debounce, handler and event mask before the body runs.
 * Reports travel from the driver through Record into g_events, which outlives a run and so can be
 * checked after RunOpen returns. Two tests bypass the matrix and feed remote key codes to the
 * driver's handler instead.
 */
#include <utility>
#include <vector>

#include "hal_board.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_key.h"
#include "hal_map_access.h"
#include "hal_map_engine.h"
#include "keypad.h"
#include "sim/models/keypad_model.h"

namespace {

constexpr unsigned kKeypadLine = 8;
constexpr UINT16 kDebounce = 240;       // the device manager's: 5 lines, count 8, 225 ticks
constexpr UINT16 kRepeat = 16;          // 17 debounce periods: 3825 ticks
constexpr UINT32 kDebounceTicks = 225;
constexpr UINT32 kRepeatTicks = 17 * kDebounceTicks;

using Event = std::pair<UINT8, HAL_KEY_STATE_T>;
std::vector<Event> g_events;
void Record(UINT8 key, HAL_KEY_STATE_T state) { g_events.emplace_back(key, state); }

class KeyTest : public HalTest {
protected:
    KeyTest()
    {
        g_events.clear();
        board_ = HAL_CFG_CONFIG_T{};
        board_.keyInMask = 0x1F;
        board_.keyOutMask = 0x1F;
        g_halCfg = &board_;
    }
    ~KeyTest() override { g_halCfg = nullptr; }

    // Opens the keypad as the device manager does, with `mask`, then runs body.
    sim::RunResult RunOpen(HAL_KEY_IRQ_MASK_T mask, std::function<void()> body)
    {
        return Run([mask, body] {
            hwp_sysIrq->maskSet = 1u << kKeypadLine;
            hal_KeyOpen(kDebounce, kRepeat);
            hal_KeyIrqSetHandler(Record);
            hal_KeyIrqSetMask(mask);
            body();
        });
    }
    void Press(unsigned key, bool down) { chip.Model<sim::KeypadModel>().Press(key, down); }

    HAL_CFG_CONFIG_T board_;
};

// The middle field asks for repeats; the outer two turn on press and release events.
constexpr HAL_KEY_IRQ_MASK_T kDownUp {1, 0, 1};

// First of the file: the state at power-on is taken once per start of the program.
TEST_F(KeyTest, TheOnOffKeyAtPowerOnIsTheFirstOneSeen)
{
    chip.Model<sim::KeypadModel>().PressOnOff(true);              // held while the module starts
    RunOpen(kDownUp, [this] {
        chip.Model<sim::KeypadModel>().PressOnOff(false);
        // Even after the release has been debounced, the power-on answer must stay TRUE while the
        // live state turns FALSE.
        hal_TimDelay(kDebounceTicks + 1);
        EXPECT_TRUE(hal_KeyOnOffStateAtPowerOn());
        EXPECT_FALSE(hal_KeyOnOffStateGet());
    });
}

TEST_F(KeyTest, AKeyIsReportedOnceItHeldForTheDebounceTime)
{
    RunOpen(kDownUp, [this] {
        Press(9, true);
        hal_TimDelay(kDebounceTicks / 2);
        Press(9, false);                          // a bounce: too short to count
        hal_TimDelay(3 * kDebounceTicks);
        EXPECT_TRUE(g_events.empty());
        Press(9, true);
        // 224 ticks after the press nothing may be reported; two more make 226, just past the 225
        // needed. The earlier bounce of 112 ticks must not shorten this wait.
        hal_TimDelay(kDebounceTicks - 1);
        EXPECT_TRUE(g_events.empty()) << "reported before the debounce time";
        hal_TimDelay(2);
        EXPECT_EQ(g_events, (std::vector<Event>{{9, HAL_KEY_DOWN}}));
    });
}

TEST_F(KeyTest, KeysOfOneScanComeLowerCodeFirstAndAllReleasedReportsEveryKey)
{
    RunOpen(kDownUp, [this] {
        // Pressed in the order 33, 2 so that the expected order can only come from the scan, not
        // from the presses.
        Press(33, true);
        Press(2, true);
        chip.Model<sim::KeypadModel>().PressOnOff(true);
        hal_TimDelay(kDebounceTicks + 1);
        EXPECT_EQ(g_events, (std::vector<Event>{{2, HAL_KEY_DOWN}, {33, HAL_KEY_DOWN}, {HAL_KEY_ON_OFF, HAL_KEY_DOWN}}));
        g_events.clear();
        Press(33, false);
        Press(2, false);
        chip.Model<sim::KeypadModel>().PressOnOff(false);
        hal_TimDelay(kDebounceTicks + 1);
        EXPECT_EQ(g_events, (std::vector<Event>{{2, HAL_KEY_UP}, {33, HAL_KEY_UP}, {HAL_KEY_ON_OFF, HAL_KEY_UP}}));
    });
}

TEST_F(KeyTest, AHeldKeyRepeatsAtTheIntervalOnlyWhenAsked)
{
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat asked" : "no repeat");
        g_events.clear();
        RunOpen({1, static_cast<UINT8>(repeat), 1}, [this] {
            Press(4, true);
            // Waits 226 + 7650 + 10 = 7886 ticks. The press counts at about 225, the repeats at
            // about 4050 and 7875, and a third would need about 11700, so exactly two fit before
            // the release.
            hal_TimDelay(kDebounceTicks + 1 + 2 * kRepeatTicks + 10);
            Press(4, false);
            hal_TimDelay(kDebounceTicks + 1);
        });
        std::vector<Event> expected {{4, HAL_KEY_DOWN}};
        if (repeat) { expected.insert(expected.end(), {{4, HAL_KEY_PRESSED}, {4, HAL_KEY_PRESSED}}); }
        expected.push_back({4, HAL_KEY_UP});
        EXPECT_EQ(g_events, expected);
    }
}

TEST_F(KeyTest, KeysOutsideTheBoardsLinesAreNotScanned)
{
    RunOpen(kDownUp, [this] {
        Press(7, true);                           // input line 7: not on this board
        Press(48, true);                          // output line 6
        hal_TimDelay(2 * kDebounceTicks);
    });
    EXPECT_TRUE(g_events.empty());
}

TEST_F(KeyTest, ImproperDebounceTimesAreFatalAndChangeNothing)
{
    // 5 output lines: 30 to 6400 ticks.
    for (const auto& [time, ok] : {std::pair{29, false}, {30, true}, {6400, true}, {6401, false}}) {
        SCOPED_TRACE(time);
        // Clears the control register in a run of its own: a refused time must then leave 0, and a
        // set enable bit must come from the open below.
        Run([] { hwp_keypad->ctrl = 0; });
        const sim::RunResult r = Run([time = time] { hal_KeyOpen(static_cast<UINT16>(time), kRepeat); });
        if (ok) {
            EXPECT_EQ(r.reason, sim::StopReason::Returned);
            EXPECT_TRUE(chip.Model<sim::KeypadModel>().Ctrl() & KEYPAD_CTRL_ENABLE);
        } else {
            EXPECT_ASSERTED(r, "Improper debounce times used: " + std::to_string(time));
            EXPECT_EQ(chip.Model<sim::KeypadModel>().Ctrl(), 0u);
        }
    }
}

TEST_F(KeyTest, RemoteKeysAreReportedByTheirBoardCodeWhenTheirEventIsOn)
{
    RunOpen(kDownUp, [] {
        hal_KeyRemoteHandler(105, HAL_KEY_DOWN);        // the key at index 5
        hal_KeyRemoteHandler(80, HAL_KEY_UP);           // the on/off key
        hal_KeyRemoteHandler(105, HAL_KEY_PRESSED);     // repeats not asked
        hal_KeyRemoteHandler(7, HAL_KEY_DOWN);          // no key has that code
    });
    EXPECT_EQ(g_events, (std::vector<Event>{{5, HAL_KEY_DOWN}, {HAL_KEY_ON_OFF, HAL_KEY_UP}}));
}

// As a host tool does: the HAL's slot of the map table, its record, the handler published there.
TEST_F(KeyTest, OpenPublishesTheRemoteKeyHandlerInTheHalsMapRecord)
{
    // Emptied first, so a handler found in the record later must have been published after this
    // point.
    g_halMapAccess.keypadPulseHandler = nullptr;
    hal_MapEngineOpen();
    hal_RegisterYourself();
    RunOpen(kDownUp, [] {
        const auto* record = static_cast<const HAL_MAP_ACCESS_T*>(g_halMapTable.modules[HAL_MAP_ID_HAL].access);
        // ASSERT leaves the body on a mismatch, before the calls through the pointer.
        ASSERT_EQ(record->keypadPulseHandler, &hal_KeyRemoteHandler);
        record->keypadPulseHandler(102, HAL_KEY_DOWN);        // the key at index 2
        record->keypadPulseHandler(102, HAL_KEY_UP);
    });
    EXPECT_EQ(g_events, (std::vector<Event>{{2, HAL_KEY_DOWN}, {2, HAL_KEY_UP}}));
}

TEST_F(KeyTest, NoHandlerOrNoEventClosesTheKeypad)
{
    // Either condition alone must close it: here the handler stays set, below the mask does. The
    // second RunOpen opens the keypad again, so its 0 is not left over from the first.
    RunOpen(kDownUp, [] { hal_KeyIrqSetMask({0, 0, 0}); });
    EXPECT_EQ(chip.Model<sim::KeypadModel>().Ctrl(), 0u);
    RunOpen(kDownUp, [] { hal_KeyIrqSetHandler(nullptr); });
    EXPECT_EQ(chip.Model<sim::KeypadModel>().Ctrl(), 0u);
}

}  // namespace
