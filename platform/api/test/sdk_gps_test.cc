// The GPS family in the booted module: the test is the application, entered with the interface
// table; the receiver is UART 2's far end sending NMEA sentences. Opening powers the receiver
// (pads, supply, 32 kHz clock) and closing powers it down; the sentences reach the application's
// callback or, without one, its main task as terminated copies, and bytes no copy could be
// allocated for are dropped and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_flash_layout.h"
#include "flash_image.h"
#include "iomux.h"
#include "sdk_core.h"
#include "sim/chip.h"
#include "sim/host_link.h"
#include "sim/models/pmu_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/uart_model.h"
#include "sys_ctrl.h"
#include "system_boot.h"

namespace {

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
constexpr std::uint16_t kVibratorOff = 1u << 5;   // the vibrator supply's "off" bit of the active profile

const T_INTERFACE_VTBL_TAG* g_itf;
sim::ByteQueueLink* g_receiver;   // UART 2's far end
void (*g_scenario)();
HANDLE g_appTask;

// What the receiver's power and port look like, read on the chip's models.
struct Power {
    UINT32 rxPad, txPad;
    bool supply;
    bool clock32k;
    std::uint32_t baud;
    bool operator==(const Power&) const = default;
};
constexpr Power kOff{0, 0, false, false, 0};
constexpr Power kOn{1, 1, true, true, 9600};

void PrintTo(const Power& p, std::ostream* os)
{
    *os << "{pads " << p.rxPad << "," << p.txPad << " supply " << p.supply << " 32k " << p.clock32k << " baud "
        << p.baud << "}";
}

Power ReadPower()
{
    sim::Chip& chip = sim::Chip::Current();
    return {hwp_iomux->pad[IomuxIndex(0xA0)], hwp_iomux->pad[IomuxIndex(0xA4)],
            (chip.Model<sim::PmuModel>().Register(sim::PmuModel::kLdoActive1) & kVibratorOff) == 0,
            chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clk32kOut)) != 0,
            chip.Model<sim::UartModels>().Port(2).Baud()};
}

void Send(const std::string& text) { g_receiver->Send(std::vector<std::uint8_t>(text.begin(), text.end())); }

// The application's entry: its one task plays the test's scenario.
void TestEntry(const void* itf)
{
    g_itf = static_cast<const T_INTERFACE_VTBL_TAG*>(itf);
    // Started once its handle is stored: the scenario names the task as the main one.
    g_appTask = g_itf->OS_CreateTask([](void*) { g_scenario(); }, nullptr, nullptr, 4096, 200, OS_CREATE_SUSPENDED, 0,
                                     "gps application");
    g_itf->OS_StartTask(g_appTask, nullptr);
}

// Boots a fresh module with the test as its application on a board whose UART 2 is `receiver`.
sim::runner::Report Boot(sim::ByteQueueLink& receiver, void (*scenario)())
{
    EXPECT_TRUE(system_test::FreshFlash());
    system_test::PlaceApplication(&TestEntry);
    g_receiver = &receiver;
    g_scenario = scenario;
    sim::Board board;
    board.uarts[1].link = &receiver;
    return sim::runner::RunModule(board, sim::Seconds(5));
}

struct CallbackRun {
    Power before, opened, closed, afterUartFamily;
    bool open, openAgain, isOpen, close, closeAgain, isOpenClosed, uartFamilyOpen, openOverUartFamily, scenarioDone;
    bool uartInitOverGps, uartCloseOverGps, isOpenAfterUartFamily;
    std::vector<UART_Port_t> ports;
    std::string received;
} g_cb;

TEST(SdkGps, OpenPowersTheReceiverItsSentencesReachTheCallbackAndCloseTurnsItOff)
{
    sim::ByteQueueLink receiver;
    g_cb = {};
    const sim::runner::Report report = Boot(receiver, [] {
        g_cb.before = ReadPower();
        g_cb.open = g_itf->GPS_Open([](UART_Callback_Param_t p) {
            g_cb.ports.push_back(p.port);
            g_cb.received.append(p.buf, p.length);
        });
        g_cb.openAgain = g_itf->GPS_Open(nullptr);
        g_cb.isOpen = g_itf->GPS_IsOpen();
        g_cb.opened = ReadPower();
        // The UART family may neither take nor close the port the GPS holds.
        const UART_Config_t config{9600, UART_DATA_BITS_8, UART_STOP_BITS_1, UART_PARITY_NONE, nullptr, nullptr, false};
        g_cb.uartInitOverGps = g_itf->UART_Init(UART2, config);
        g_cb.uartCloseOverGps = g_itf->UART_Close(UART2);
        g_cb.isOpenAfterUartFamily = g_itf->GPS_IsOpen();
        Send(kGga + kRmc);
        g_itf->OS_Sleep(500);   // 137 characters at 9600 baud: 143 ms
        g_cb.close = g_itf->GPS_Close();
        g_cb.closeAgain = g_itf->GPS_Close();
        g_cb.isOpenClosed = g_itf->GPS_IsOpen();
        g_cb.closed = ReadPower();
        // UART 2 held by the UART family: the receiver's bytes could not come here.
        g_cb.uartFamilyOpen = g_itf->UART_Init(UART2, config);
        if (g_cb.uartFamilyOpen) {
            g_cb.openOverUartFamily = g_itf->GPS_Open(nullptr);
            g_cb.afterUartFamily = ReadPower();
            (void)g_itf->UART_Close(UART2);
        }
        g_cb.scenarioDone = true;
    });
    ASSERT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    ASSERT_TRUE(g_cb.scenarioDone);
    EXPECT_EQ(g_cb.before, kOff);
    EXPECT_TRUE(g_cb.open);
    EXPECT_FALSE(g_cb.openAgain);
    EXPECT_TRUE(g_cb.isOpen);
    EXPECT_EQ(g_cb.opened, kOn);
    EXPECT_FALSE(g_cb.uartInitOverGps);
    EXPECT_FALSE(g_cb.uartCloseOverGps);
    EXPECT_TRUE(g_cb.isOpenAfterUartFamily);
    EXPECT_EQ(g_cb.received, kGga + kRmc);
    EXPECT_EQ(g_cb.ports, std::vector<UART_Port_t>(g_cb.ports.size(), UART2));
    EXPECT_TRUE(g_cb.close);
    EXPECT_FALSE(g_cb.closeAgain);
    EXPECT_FALSE(g_cb.isOpenClosed);
    EXPECT_EQ(g_cb.closed, kOff);
    ASSERT_TRUE(g_cb.uartFamilyOpen);
    EXPECT_FALSE(g_cb.openOverUartFamily);
    EXPECT_FALSE(g_cb.afterUartFamily.supply);
    EXPECT_FALSE(g_cb.afterUartFamily.clock32k);
}

struct EventRun {
    std::vector<std::string> copies;   // each event's copy, its terminating zero included
    bool open, scenarioDone;
    UINT32 droppedBefore, dropped;
    std::vector<std::string> copiesWithoutMemory;
} g_ev;

// The events of the application's main task that are GPS data, their copies freed.
std::vector<std::string> TakeGpsEvents()
{
    std::vector<std::string> copies;
    API_Event_t* event = nullptr;
    // Waits only take "for ever": taken while one is there.
    while (g_itf->OS_IsEventAvailable(g_appTask) &&
           g_itf->OS_WaitEvent(g_appTask, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) &&
           event != nullptr) {
        if (event->id == API_EVENT_ID_GPS_UART_RECEIVED) {
            const char* copy = reinterpret_cast<const char*>(event->pParam1);
            copies.emplace_back(copy, copy + event->param1 + 1);
            (void)g_itf->OS_Free(event->pParam1);
        }
        (void)g_itf->OS_Free(event);
        event = nullptr;
    }
    return copies;
}

std::string Joined(const std::vector<std::string>& copies)
{
    std::string text;
    for (const std::string& c : copies) { text += c.substr(0, c.size() - 1); }
    return text;
}

TEST(SdkGps, WithoutACallbackSentencesArriveAsTerminatedCopiesAndThoseNoCopyCanHoldAreCounted)
{
    sim::ByteQueueLink receiver;
    g_ev = {};
    const sim::runner::Report report = Boot(receiver, [] {
        g_itf->OS_SetUserMainHandle(&g_appTask);
        g_ev.open = g_itf->GPS_Open(nullptr);
        Send(kGga);
        g_itf->OS_Sleep(300);
        g_ev.copies = TakeGpsEvents();
        // The heap taken, largest blocks first, until it gives no more.
        std::vector<void*> held;
        for (UINT32 size = 1u << 16; size != 0; size /= 2) {
            while (void* p = COS_Malloc(size, 0)) { held.push_back(p); }
        }
        g_ev.droppedBefore = gps_dropped_bytes();
        Send(kRmc);
        g_itf->OS_Sleep(300);
        g_ev.dropped = gps_dropped_bytes() - g_ev.droppedBefore;
        for (void* p : held) { (void)COS_Free(p); }
        g_ev.copiesWithoutMemory = TakeGpsEvents();
        (void)g_itf->GPS_Close();
        g_ev.scenarioDone = true;
    });
    ASSERT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    ASSERT_TRUE(g_ev.scenarioDone);
    EXPECT_TRUE(g_ev.open);
    ASSERT_FALSE(g_ev.copies.empty());
    for (const std::string& c : g_ev.copies) { EXPECT_EQ(c.back(), '\0') << "each copy ends in a zero"; }
    EXPECT_EQ(Joined(g_ev.copies), kGga);
    EXPECT_EQ(g_ev.dropped, kRmc.size());
    EXPECT_TRUE(g_ev.copiesWithoutMemory.empty());
}

}  // namespace
