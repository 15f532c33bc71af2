// The UART family: its argument checks, and received bytes reaching the application's callback,
// its main task as one event, and its error callback when bytes were lost.
#include "api_uart.h"
#include "hal_timers.h"
#include "hal_uart.h"
#include "iomux.h"
#include "sdk_core.h"
#include "sdk_fixture.h"
#include "sim/models/uart_model.h"

namespace {

// Puts bytes on the simulated UART lines, makes the driver calls in a task, and checks what came
// out at the callbacks, the application's event queue and the far end of the line. The callbacks
// and UartAppMainTask append to the global records here, which the tests read mostly after InTask
// has returned. Where events are wanted, the main task's handle has to be registered before
// UART_Init, as bytes may arrive as soon as the port is open.
struct Received {
    UART_Port_t port;
    std::vector<uint8_t> bytes;
};
std::vector<Received> g_callbacks;
std::vector<UART_Port_t> g_errors;
std::vector<API_Event_t> g_events;
// Same index as g_events. The pParam1 kept in g_events points to freed memory, so the bytes are to
// be read from here.
std::vector<std::vector<uint8_t>> g_eventBytes;
HANDLE g_uartAppMain;
bool g_slowCallback;

void OnReceived(UART_Callback_Param_t p)
{
    // The bytes are copied, so the record does not depend on the driver's buffer once the callback
    // has returned.
    g_callbacks.push_back({p.port, std::vector<uint8_t>(p.buf, p.buf + p.length)});
    // The record is added first, so a size of 1 marks the first call; later ones return at once
    // and let the receive path catch up.
    if (g_slowCallback && g_callbacks.size() == 1) { hal_TimDelay(2000); }   // 122 ms in the receive path
}

void OnError(UART_Port_t port) { g_errors.push_back(port); }

UART_Config_t Config(uint32_t rate = 115200, bool useEvent = false)
{
    // Filled by position, so the values follow the field order of UART_Config_t.
    return {rate, UART_DATA_BITS_8, UART_STOP_BITS_1, UART_PARITY_NONE, OnReceived, OnError, useEvent};
}

// The application's main task: keeps each event with the bytes behind it, and frees both.
void UartAppMainTask(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (OS_WaitEvent(g_uartAppMain, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) && event != nullptr) {
            g_events.push_back(*event);
            // param2 does not count the terminating zero, hence the + 1: an event of 5 bytes is
            // kept as 6. The copy has to come before the two frees.
            g_eventBytes.emplace_back(event->pParam1, event->pParam1 + event->param2 + 1);
            (void)OS_Free(event->pParam1);
            (void)OS_Free(event);
        }
    }
}

class SdkUartTest : public SdkTest {
protected:
    SdkUartTest()
    {
        // The records are globals that outlive a test; uncleared, one test would count the
        // callbacks and events of another.
        g_callbacks.clear();
        g_errors.clear();
        g_events.clear();
        g_eventBytes.clear();
        g_slowCallback = false;
    }
    sim::UartPort& Port(unsigned id) { return chip->Model<sim::UartModels>().Port(id); }
};

// The task bodies capture nothing, so their answers leave through globals like these.
bool g_badAnswers;
bool g_goodOpens;
UINT32 g_pads[2];
uint32_t g_readAnswer, g_writeClosed, g_badWrites, g_reinitBaud;
bool g_closeBad, g_closeGood;

TEST_F(SdkUartTest, InitTakesOnlyTheSupportedSettingsAndSetsThePortsPads)
{
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        // Each entry has one setting wrong: three rates, then data bits, stop bits and parity, two
        // of the latter groups tried with two values.
        const UART_Config_t bad[] = {
            Config(115201), Config(3250001), Config(12345),
            {115200, static_cast<UART_Data_Bits_t>(9), UART_STOP_BITS_1, UART_PARITY_NONE, nullptr, nullptr, false},
            {115200, static_cast<UART_Data_Bits_t>(5), UART_STOP_BITS_1, UART_PARITY_NONE, nullptr, nullptr, false},
            {115200, UART_DATA_BITS_8, static_cast<UART_Stop_Bits_t>(3), UART_PARITY_NONE, nullptr, nullptr, false},
            {115200, UART_DATA_BITS_8, static_cast<UART_Stop_Bits_t>(0), UART_PARITY_NONE, nullptr, nullptr, false},
            {115200, UART_DATA_BITS_8, UART_STOP_BITS_1, static_cast<UART_Parity_t>(5), nullptr, nullptr, false},
        };
        g_badAnswers = false;
        // Gathered with |=, so a single accepted setting leaves the flag true.
        for (const UART_Config_t& c : bad) { g_badAnswers |= UART_Init(UART1, c); }
        g_badAnswers |= UART_Init(static_cast<UART_Port_t>(3), Config());
        g_badAnswers |= UART_Init(static_cast<UART_Port_t>(0), Config());
        // UART1 is opened twice with no close between, first at 115200, then at 57600.
        g_goodOpens = UART_Init(UART1, Config()) && UART_Init(UART2, Config(9600)) && UART_Init(UART1, Config(57600));
        // Read while the port is open, as closing sets the rate to 0.
        g_reinitBaud = sim::Chip::Current().Model<sim::UartModels>().Port(1).Baud();
        g_pads[0] = hwp_iomux->pad[IomuxIndex(0x90)];
        g_pads[1] = hwp_iomux->pad[IomuxIndex(0xA4)];
        uint8_t data[4] = {};
        g_readAnswer = UART_Read(UART1, data, sizeof data, 100);
        // The counts are added up, so the sum is 0 when each of the three writes was refused.
        g_badWrites = UART_Write(static_cast<UART_Port_t>(3), data, sizeof data) + UART_Write(UART1, nullptr, 4) +
                      UART_Write(UART1, data, 0);
        g_closeBad = UART_Close(static_cast<UART_Port_t>(3));
        g_closeGood = UART_Close(UART1) && UART_Close(UART2);
        g_writeClosed = UART_Write(UART1, data, sizeof data);
    });
    EXPECT_FALSE(g_badAnswers);
    EXPECT_TRUE(g_goodOpens);
    EXPECT_EQ(g_reinitBaud, 57600u) << "a second initialisation takes its new rate";
    EXPECT_EQ(g_pads[0], 1u);
    EXPECT_EQ(g_pads[1], 1u);
    EXPECT_EQ(g_readAnswer, 0u);
    EXPECT_EQ(g_badWrites, 0u) << "no port, no data, nothing to write";
    EXPECT_FALSE(g_closeBad);
    EXPECT_TRUE(g_closeGood);
    EXPECT_EQ(g_writeClosed, 0u);
    EXPECT_EQ(Port(1).Baud(), 0u) << "closed";
}

TEST_F(SdkUartTest, FiveBytesOnUart2ReachTheCallbackAndTheMainTaskAsOneEventWithATerminatingZero)
{
    // Queued before the port is opened; the test counts on the bytes still arriving after
    // UART_Init.
    Port(2).OwnQueue().Send(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        g_uartAppMain = OS_CreateTask(UartAppMainTask, nullptr, nullptr, 512, 200, OS_CREATE_DEFAULT, 0, "app main");
        OS_SetUserMainHandle(&g_uartAppMain);
        ASSERT_TRUE(UART_Init(UART2, Config(115200, true)));
        ASSERT_EQ(UART_Write(UART2, reinterpret_cast<uint8_t*>(const_cast<char*>("ok")), 2), 2u);
        // Blocks this task so that the application's task can run and take the event. Five bytes
        // need under half a millisecond at 115200.
        OS_Sleep(50);
    });
    ASSERT_EQ(g_callbacks.size(), 1u);
    EXPECT_EQ(g_callbacks[0].port, UART2);
    EXPECT_EQ(g_callbacks[0].bytes, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, API_EVENT_ID_UART_RECEIVED);
    EXPECT_EQ(g_events[0].param1, 2u);
    EXPECT_EQ(g_events[0].param2, 5u);
    EXPECT_EQ(g_eventBytes[0], (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(Port(2).OwnQueue().Received(), (std::vector<std::uint8_t>{'o', 'k'}));
    EXPECT_TRUE(g_errors.empty());
}

// The application's callback holds the receive path for longer than the receive FIFO and the
// next receive piece can cover: the bytes lost meanwhile are reported to its error callback.
TEST_F(SdkUartTest, BytesLostWhileTheReceivePathIsHeldReachTheErrorCallback)
{
    g_slowCallback = true;
    // At 10 bits a byte, 115200 baud brings 11520 bytes a second: 2600 bytes take about 226 ms,
    // and some 1400 of them arrive during the 122 ms the callback holds.
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>(2600, 0x33));
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        ASSERT_TRUE(UART_Init(UART1, Config()));
        OS_Sleep(400);
    }, sim::Milliseconds(700));
    EXPECT_GT(Port(1).Overruns(), 0u);
    // One report stands for the whole loss, not one for each byte.
    EXPECT_EQ(g_errors, std::vector<UART_Port_t>{UART1});
    std::size_t delivered = 0;
    for (const Received& r : g_callbacks) { delivered += r.bytes.size(); }
    // Each byte sent was either delivered or counted as an overrun, so none vanished unnoticed and
    // none was counted twice.
    EXPECT_EQ(delivered + Port(1).Overruns(), 2600u);
}

}  // namespace

namespace {

uint32_t g_written;

// More than the driver's write ring, and than its 16-bit count, in one call: all of it goes out.
TEST_F(SdkUartTest, AWriteLongerThanTheWriteRingGoesOutWhole)
{
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        // 70000 bytes take about 0.76 s at this rate, within the 2 s given below; at 115200 they
        // would need about 6 s.
        ASSERT_TRUE(UART_Init(UART1, Config(921600)));
        // Static, to keep 70000 bytes off the task's stack.
        static uint8_t data[70000];
        // The pattern runs through all 256 values before it repeats, so a lost or doubled piece
        // shows unless its length is a multiple of 256. A count cut to 16 bits would leave 70000 -
        // 65536 = 4464 bytes.
        for (uint32_t i = 0; i < sizeof data; ++i) { data[i] = static_cast<uint8_t>(i * 7); }
        g_written = UART_Write(UART1, data, sizeof data);
    }, sim::Seconds(2));
    EXPECT_EQ(g_written, 70000u);
    const std::vector<std::uint8_t>& out = Port(1).OwnQueue().Received();
    ASSERT_EQ(out.size(), 70000u);
    for (uint32_t i = 0; i < out.size(); ++i) { ASSERT_EQ(out[i], static_cast<uint8_t>(i * 7)) << i; }
}

}  // namespace

namespace {

UINT32 g_usedBefore, g_usedAfter, g_refusedDropped;

// Without a main task to take the event, the copy of the bytes made for it goes back to the heap,
// and the bytes the event would have carried are counted as dropped and reported.
TEST_F(SdkUartTest, AnEventNobodyCanTakeLeavesNoMemoryBehindAndCountsItsBytes)
{
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>{'l', 'o', 's', 't', '!'});
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        HANDLE none = 0;
        OS_SetUserMainHandle(&none);
        // The drop counter is compared as a difference, so earlier drops do not matter.
        const UINT32 before = uart_dropped_bytes(UART1);
        // Taken before UART_Init, so a block that the opening itself kept would also show in the
        // comparison.
        g_usedBefore = g_CosMallocNum;
        ASSERT_TRUE(UART_Init(UART1, Config(115200, true)));
        OS_Sleep(50);
        g_usedAfter = g_CosMallocNum;
        g_refusedDropped = uart_dropped_bytes(UART1) - before;
    });
    ASSERT_EQ(g_callbacks.size(), 1u) << "the bytes came";
    EXPECT_EQ(g_usedAfter, g_usedBefore) << "blocks held in the OS layer's heap";
    EXPECT_EQ(g_refusedDropped, 5u);
    EXPECT_EQ(g_errors, std::vector<UART_Port_t>{UART1});
}

}  // namespace

namespace {

UINT32 g_dropped;

// Bytes for which no event copy can be allocated are counted and reported to the error callback.
TEST_F(SdkUartTest, BytesNoEventCanCarryAreCountedAndReported)
{
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>{'l', 'o', 's', 't', '!'});
    InTask([] {
        clkInitUART1();
        clkInitUART2();
        const UINT32 before = uart_dropped_bytes(UART1);
        // The heap taken, largest blocks first, until it gives no more.
        std::vector<void*> held;
        // Halves from 65536 down to 1, taking each size until it is refused, so that not even a
        // small copy fits afterwards. UART_Init below has to succeed with the heap in this state.
        for (UINT32 size = 1u << 16; size != 0; size /= 2) {
            while (void* p = OS_Malloc(size)) { held.push_back(p); }
        }
        UART_Config_t config = Config(115200, true);
        // With no receive callback, the event is the one way left for the bytes to reach the
        // application.
        config.rxCallback = nullptr;
        ASSERT_TRUE(UART_Init(UART1, config));
        OS_Sleep(50);
        // Read before the blocks go back, while an event copy still cannot be allocated.
        g_dropped = uart_dropped_bytes(UART1) - before;
        for (void* p : held) { (void)OS_Free(p); }
        (void)UART_Close(UART1);
    });
    EXPECT_EQ(g_dropped, 5u);
    EXPECT_EQ(g_errors, std::vector<UART_Port_t>{UART1});
}

}  // namespace
