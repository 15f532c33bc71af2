// The ring-buffered UART driver over the UART driver and the UART model: a file echoed to a host
// program on a pseudo-terminal with RTS flow control, an overrun without flow control, and the
// receive pieces of two ports at once.
#include <gtest/gtest.h>

#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "gpsd.h"
#include "hal_cpu.h"
#include "hal_ifc.h"
#include "hal_irq.h"
#include "hal_timers.h"
#include "ifc.h"
#include "neighbour_doubles.h"
#include "sim/chip.h"
#include "sim/host_link.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/uart_model.h"

namespace {

constexpr UINT32 kOneSecond = 16384;   // ticks

std::vector<std::uint8_t> FileBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x2545F491u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

UARTDCBStruct Dcb(UINT8 flowControl)
{
    return {115200, HAL_UART_8_DATA_BITS, HAL_UART_1_STOP_BIT, HAL_UART_NO_PARITY, flowControl, 0, 0, 0};
}

class GpsdTest : public ::testing::Test {
protected:
    GpsdTest()
    {
        doubles::Reset();
        doubles::g.systRate = 26000000;
    }
    // The chip is powered once the far ends are on the board.
    void PowerUp()
    {
        chip = std::make_unique<sim::Chip>(board);
        hal_CpuSetIrqEntry(&hal_IrqDispatch);
        clkInitUART1();
        clkInitUART2();
        hal_IfcOpen();
        Uart_Dev[0] = DEVICE{};
        Uart_Dev[1] = DEVICE{};
    }
    sim::UartPort& Port(unsigned id) { return chip->Model<sim::UartModels>().Port(id); }

    // Runs the module's echo of `size` bytes, then waits for the host program's verdict.
    void EchoAndJudge(std::size_t size, pid_t host);

    sim::Board board;
    std::unique_ptr<sim::FdLink> terminal;   // outlives the chip, whose UART holds it
    std::unique_ptr<sim::Chip> chip;
};

// The host program: sends the file on its connection and reads back as many bytes, both at
// once, then tells by its exit status whether the echo was the file.
[[noreturn]] void HostProgram(int fd, const std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t> echo;
    std::size_t sent = 0;
    while (echo.size() < file.size()) {
        pollfd p {fd, static_cast<short>(POLLIN | (sent < file.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0) { ::_exit(3); }
        if ((p.revents & POLLOUT) && sent < file.size()) {
            const ssize_t n = ::write(fd, file.data() + sent, file.size() - sent);
            if (n > 0) { sent += static_cast<std::size_t>(n); }
        }
        if (p.revents & POLLIN) {
            std::uint8_t chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) { echo.insert(echo.end(), chunk, chunk + n); }
        }
        if (p.revents & (POLLERR | POLLHUP)) { ::_exit(4); }
    }
    ::_exit(echo == file ? 0 : 1);
}

// On the terminal side of the pseudo-terminal, in raw mode; it says when it holds the terminal.
[[noreturn]] void TerminalHost(const std::string& path, const std::vector<std::uint8_t>& file, int ready)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw {};
    if (fd < 0 || ::tcgetattr(fd, &raw) != 0) { ::_exit(2); }
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const char go = 1;
    if (::write(ready, &go, 1) != 1) { ::_exit(2); }
    HostProgram(fd, file);
}

// A TCP client of the module's port on loopback: it connects as soon as the port listens.
[[noreturn]] void TcpHost(int port, const std::vector<std::uint8_t>& file)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) { ::_exit(2); }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            HostProgram(fd, file);
        }
        ::close(fd);
        ::usleep(1000);   // the port does not listen yet: its readiness, not the echo, waits on the clock
    }
    ::_exit(5);   // the test never listened
}

std::uint32_t g_echoed;
bool g_pausedWithRtsDown;

// The module's side: lets the read ring fill while it is busy for a second, then echoes.
void EchoBody(std::size_t size, sim::UartPort& port)
{
    UARTDCBStruct dcb = Dcb(HAL_UART_AFC_MODE_RX_TRIG_16);
    ASSERT_TRUE(gpsd_uart_open(HAL_UART_1, &dcb));
    hal_TimDelay(kOneSecond);
    g_pausedWithRtsDown = !Uart_Dev[0].RxPending && !port.Rts();
    UINT8 buffer[700];
    g_echoed = 0;
    while (g_echoed < size) {
        const UINT16 n = GPS_UART_GetBytes(HAL_UART_1, buffer, sizeof buffer, nullptr);
        if (n == 0) {
            hal_TimDelay(1);
            continue;
        }
        ASSERT_EQ(GPS_UART_PutBytes(HAL_UART_1, buffer, n), n);
        g_echoed += n;
    }
    while (!hal_UartTxFinished(HAL_UART_1)) { hal_TimDelay(1); }
}

void GpsdTest::EchoAndJudge(std::size_t size, pid_t host)
{
    sim::UartPort& port = Port(1);
    const sim::RunResult result = chip->Run([&] { EchoBody(size, port); }, sim::Seconds(10));
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    int status = -1;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the echo differs from the file";
    EXPECT_EQ(g_echoed, size);
    EXPECT_TRUE(g_pausedWithRtsDown) << "the full ring should have held the peer back";
    EXPECT_EQ(port.Overruns(), 0u);
    EXPECT_EQ(gpsd_uart_rx_overflows(HAL_UART_1), 0u);
}

TEST_F(GpsdTest, AFileSentThroughUart1WithRtsFlowControlByAHostProgramComesBackUnchanged)
{
    std::string path, error;
    terminal = sim::FdLink::OpenPty(path, error);
    ASSERT_NE(terminal, nullptr) << error;
    board.uarts[0] = {terminal.get(), true};
    const std::vector<std::uint8_t> file = FileBytes(6000);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) { TerminalHost(path, file, ready[1]); }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);   // the program holds the terminal before the module runs
    ::close(ready[0]);
    ::close(ready[1]);
    PowerUp();
    EchoAndJudge(file.size(), host);
}

TEST_F(GpsdTest, AFileSentThroughUart1WithRtsFlowControlByATcpClientComesBackUnchanged)
{
    const std::vector<std::uint8_t> file = FileBytes(3000);
    const int port = 20000 + ::getpid() % 20000;
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) { TcpHost(port, file); }
    std::string error;
    terminal = sim::FdLink::Open("tcp:" + std::to_string(port), error, "the test's client");
    ASSERT_NE(terminal, nullptr) << error;
    board.uarts[0] = {terminal.get(), true};
    PowerUp();
    EchoAndJudge(file.size(), host);
}

// Without flow control the peer goes on sending while the ring is too full to take another
// piece: the receive FIFO overflows, and the driver counts it.
TEST_F(GpsdTest, AnOverrunWithoutFlowControlIsCountedAndTheReaderReArmsTheReceive)
{
    PowerUp();
    const std::vector<std::uint8_t> sent = FileBytes(3000);
    Port(1).OwnQueue().Send(sent);
    std::vector<std::uint8_t> got;
    bool pausedAfterTwoPieces = false, rearmed = false;
    chip->Run([&] {
        UARTDCBStruct dcb = Dcb(GPSD_NO_FLOW_CONTROL);
        ASSERT_TRUE(gpsd_uart_open(HAL_UART_1, &dcb));
        hal_TimDelay(kOneSecond);
        pausedAfterTwoPieces = !Uart_Dev[0].RxPending;
        UINT8 buffer[1100];
        const UINT16 n = GPS_UART_GetBytes(HAL_UART_1, buffer, sizeof buffer, nullptr);   // 1100 > 1024 free
        rearmed = Uart_Dev[0].RxPending;
        got.assign(buffer, buffer + n);
        hal_TimDelay(kOneSecond / 10);
        for (UINT16 m; (m = GPS_UART_GetBytes(HAL_UART_1, buffer, sizeof buffer, nullptr)) != 0;) {
            got.insert(got.end(), buffer, buffer + m);
        }
    }, sim::Seconds(5));
    EXPECT_TRUE(pausedAfterTwoPieces);
    EXPECT_TRUE(rearmed);
    // Two pieces in the ring, the receive FIFO's 32 bytes, and the rest lost.
    ASSERT_EQ(got.size(), 2048u + 32u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    EXPECT_EQ(Port(1).Overruns(), 3000u - 2080u);
    EXPECT_GT(gpsd_uart_rx_overflows(HAL_UART_1), 0u);
}

std::vector<HAL_UART_ID_T> g_callbacks;
void Told(HAL_UART_ID_T id) { g_callbacks.push_back(id); }

// A quiet line ends a receive piece early with exactly what came; each port keeps its own bytes;
// a write longer than the transmit piece goes out in pieces.
TEST_F(GpsdTest, TwoPortsKeepTheirOwnBytesAndAQuietLineDeliversAShortPiece)
{
    PowerUp();
    g_callbacks.clear();
    const std::vector<std::uint8_t> toUart2 = FileBytes(100);
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>{'a', 'b', 'c'});
    Port(2).OwnQueue().Send(toUart2);
    std::vector<std::uint8_t> got1(200), got2(200);
    UINT16 n1 = 0, n2 = 0, written = 0;
    chip->Run([&] {
        UARTDCBStruct dcb = Dcb(GPSD_NO_FLOW_CONTROL);
        ASSERT_TRUE(gpsd_uart_open(HAL_UART_1, &dcb));
        ASSERT_TRUE(gpsd_uart_open(HAL_UART_2, &dcb));
        EXPECT_FALSE(gpsd_uart_open(HAL_UART_2, &dcb)) << "already open";
        gpsd_uart_register_rx_cb(HAL_UART_1, Told);
        gpsd_uart_register_rx_cb(HAL_UART_2, Told);
        g_halModuleIfcDebugPos = 0;
        std::vector<UINT8> long_(600, 0x5A);
        written = GPS_UART_PutBytes(HAL_UART_1, long_.data(), 600);
        hal_TimDelay(kOneSecond / 10);
        n1 = GPS_UART_GetBytes(HAL_UART_1, got1.data(), 200, nullptr);
        n2 = GPS_UART_GetBytes(HAL_UART_2, got2.data(), 200, nullptr);
        EXPECT_TRUE(gpsd_uart_close(HAL_UART_2));
        EXPECT_EQ(GPS_UART_GetBytes(HAL_UART_2, got2.data(), 200, nullptr), 0) << "closed";
    }, sim::Seconds(2));
    EXPECT_EQ(written, 600);
    EXPECT_EQ(Port(1).OwnQueue().Received(), std::vector<std::uint8_t>(600, 0x5A));
    std::vector<UINT32> txPieces;
    for (UINT32 i = 0; i < g_halModuleIfcDebugPos; ++i) {
        if (g_halModuleIfcChannelDebug[i].request == HAL_IFC_UART1_TX) { txPieces.push_back(g_halModuleIfcChannelDebug[i].size); }
    }
    EXPECT_EQ(txPieces, (std::vector<UINT32>{512, 88}));
    ASSERT_EQ(n1, 3);
    EXPECT_EQ(std::string(got1.begin(), got1.begin() + 3), "abc");
    ASSERT_EQ(n2, 100);
    EXPECT_TRUE(std::equal(toUart2.begin(), toUart2.end(), got2.begin()));
    EXPECT_EQ(g_callbacks, (std::vector<HAL_UART_ID_T>{HAL_UART_1, HAL_UART_2}));
}

// An IFC channel whose FIFO never empties (a stuck model bit): the receive interrupt of a quiet
// line cannot take its piece, and, with no one to give an error to, stops the system with the
// register named within the purge bound instead of spinning in the interrupt.
TEST_F(GpsdTest, AReceiveChannelThatNeverEmptiesIsFatalInsteadOfSpinningInTheInterrupt)
{
    PowerUp();
    sim::Time purgeAt = 0;
    const sim::RunResult result = chip->Run([&] {
        UARTDCBStruct dcb = Dcb(GPSD_NO_FLOW_CONTROL);
        ASSERT_TRUE(gpsd_uart_open(HAL_UART_1, &dcb));
        for (UINT32 c = 0; c < HAL_IFC_STD_CHAN_QTY; ++c) {
            if (g_halModuleIfcChannelOwner[c] != HAL_IFC_UART1_RX) { continue; }
            chip->Model<sim::IfcModel>().StickBits(offsetof(HWP_IFC_T, std) + c * sizeof(HWP_IFC_CHANNEL_T) +
                                                      offsetof(HWP_IFC_CHANNEL_T, status), IFC_STATUS_FIFO_EMPTY, 0);
        }
        Port(1).OwnQueue().Send(std::vector<std::uint8_t>{'a', 'b', 'c'});
        purgeAt = chip->Now();
        hal_TimDelay(kOneSecond);
    }, sim::Seconds(2));
    EXPECT_EQ(result.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(result.message.find("IFC status: UART receive FIFO empty"), std::string::npos) << result.message;
    EXPECT_LT(result.at - purgeAt, sim::Milliseconds(100));   // three bytes, the line's time-out, two ticks
}

// A peer that holds the line: the next write gives up after two seconds instead of hanging.
TEST_F(GpsdTest, AWriteGivesUpWhenThePeerHoldsTheLine)
{
    PowerUp();
    Port(1).OwnQueue().SetAccepting(false);
    UINT16 first = 0, second = 0;
    sim::Time gaveUpAt = 0;
    chip->Run([&] {
        UARTDCBStruct dcb = Dcb(GPSD_NO_FLOW_CONTROL);
        ASSERT_TRUE(gpsd_uart_open(HAL_UART_1, &dcb));
        UINT8 bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        first = GPS_UART_PutBytes(HAL_UART_1, bytes, sizeof bytes);     // queued: the transmit DMA starts
        second = GPS_UART_PutBytes(HAL_UART_1, bytes, sizeof bytes);    // the first never leaves
        gaveUpAt = chip->Now();
    }, sim::Seconds(5));
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, GPSD_TIMEOUT);
    EXPECT_GE(gaveUpAt, sim::Seconds(2));
    EXPECT_LT(gaveUpAt, sim::Seconds(3));
    EXPECT_TRUE(Port(1).OwnQueue().Received().empty());
}

}  // namespace
