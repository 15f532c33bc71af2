// The system IFC's driver on the IFC model: channels held by one request id, transfers moved at
// a peripheral's pace, and the callers' faults.
#include <cstring>

#include "hal_fixture.h"
#include "hal_ifc.h"
#include "hal_sys.h"
#include "ifc.h"
#include "sim/models/memory_bus_models.h"

namespace {

// Exercises the IFC's channel allocator and transfer calls while the test itself plays the
// peripheral, moving bytes with the model's NextByte or setting a channel's state with Start.
// Successive Runs in a test work on the same simulated chip, so ownership and channel state carry
// over from one to the next. Results are checked in the returned channel, the driver's owner table
// and the model's registers.
UINT8* const kBuf = reinterpret_cast<UINT8*>(0x82100000u);         // PSRAM
UINT8* const kSram = reinterpret_cast<UINT8*>(0xA1C00100u);        // uncached internal SRAM

class IfcTest : public HalTest {
protected:
    IfcTest() { Run([] { hal_IfcOpen(); }); }
    sim::IfcModel& Ifc() { return chip.Model<sim::IfcModel>(); }
};

TEST_F(IfcTest, ChannelsGoToTheirOwnerOnlyAndComeBackOnRelease)
{
    std::array<UINT8, 8> got {};
    Run([&got] {
        // Eight requests with consecutive ids meet seven channels: free channels go out from the
        // lowest, 0 to 6, and the eighth request gets HAL_UNKNOWN_CHANNEL.
        for (unsigned i = 0; i < got.size(); ++i) {
            got[i] = hal_IfcGetChannel(static_cast<HAL_IFC_REQUEST_ID_T>(HAL_IFC_SPI_TX + i), HAL_IFC_SIZE_8_MODE_MANUAL);
        }
    });
    EXPECT_EQ(got, (std::array<UINT8, 8>{0, 1, 2, 3, 4, 5, 6, HAL_UNKNOWN_CHANNEL}));
    EXPECT_EQ(Ifc().GetChannel(2).control, (HAL_IFC_SPI2_TX << IFC_CONTROL_REQ_SHIFT) | 5u);

    // A count of 9 and a full FIFO make ownership visible: a foreign request must read 0 and
    // empty, while the owner reads 9 and not empty.
    Ifc().Start(3, HAL_IFC_SPI2_RX, 0x1C00100u, 9);     // the peripheral's progress on channel 3
    Ifc().SetFifoFull(3, true);
    Run([] {
        // Another request's calls change nothing; the owner's act.
        EXPECT_EQ(hal_IfcGetTc(HAL_IFC_SPI_TX, 3), 0u);
        EXPECT_TRUE(hal_IfcChannelIsFifoEmpty(HAL_IFC_SPI_TX, 3));
        hal_IfcChannelFlush(HAL_IFC_SPI_TX, 3);
        hal_IfcChannelRelease(HAL_IFC_SPI_TX, 3);
        EXPECT_EQ(hal_IfcGetTc(HAL_IFC_SPI2_RX, 3), 9u);
        EXPECT_FALSE(hal_IfcChannelIsFifoEmpty(HAL_IFC_SPI2_RX, 3));
    });
    EXPECT_EQ(Ifc().Flushes(), 0u);
    EXPECT_EQ(g_halModuleIfcChannelOwner[3], HAL_IFC_SPI2_RX);
    Run([] {
        hal_IfcChannelFlush(HAL_IFC_SPI2_RX, 3);
        EXPECT_TRUE(hal_IfcChannelIsFifoEmpty(HAL_IFC_SPI2_RX, 3));
        hal_IfcChannelRelease(HAL_IFC_SPI2_RX, 3);
        // A caller holding no channel passes 255: nothing to count, flush or release.
        EXPECT_EQ(hal_IfcGetTc(HAL_IFC_SPI_TX, HAL_UNKNOWN_CHANNEL), 0u);
        EXPECT_TRUE(hal_IfcChannelIsFifoEmpty(HAL_IFC_SPI_TX, HAL_UNKNOWN_CHANNEL));
        hal_IfcChannelFlush(HAL_IFC_SPI_TX, HAL_UNKNOWN_CHANNEL);
        hal_IfcChannelRelease(HAL_IFC_SPI_TX, HAL_UNKNOWN_CHANNEL);
        EXPECT_EQ(hal_IfcGetChannel(HAL_IFC_UART1_TX, HAL_IFC_SIZE_32_MODE_MANUAL), 3);   // the freed one
    });
    EXPECT_EQ(Ifc().Flushes(), 1u);
    EXPECT_EQ(g_halModuleIfcChannelOwner[3], HAL_IFC_UART1_TX);
}

TEST_F(IfcTest, AutoTransferMovesAtThePeripheralsPaceAndFreesItsChannel)
{
    UINT8 first = 0, again = 0, other = 0;
    Run([&] {
        first = hal_IfcTransferStart(HAL_IFC_SPI_RX, kSram, 3, HAL_IFC_SIZE_8_MODE_AUTO);
        // A running auto transfer blocks a second one for the same request, while another request
        // simply takes the next free channel, 1.
        again = hal_IfcTransferStart(HAL_IFC_SPI_RX, kSram, 3, HAL_IFC_SIZE_8_MODE_AUTO);  // still running
        other = hal_IfcTransferStart(HAL_IFC_SPI_TX, kSram, 1, HAL_IFC_SIZE_8_MODE_MANUAL);
    });
    ASSERT_EQ(first, 0);
    EXPECT_EQ(again, HAL_UNKNOWN_CHANNEL);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(Ifc().GetChannel(0).control, (HAL_IFC_SPI_RX << IFC_CONTROL_REQ_SHIFT) | HAL_IFC_SIZE_8_MODE_AUTO | 5u);

    // Each NextByte is one byte asked for by the peripheral: addresses run from 0xA1C00100 to
    // 0xA1C00102 while the count reads 2, 1, 0.
    for (UINT32 i = 0; i < 3; ++i) {
        UINT32 address = 0;
        ASSERT_TRUE(Ifc().NextByte(HAL_IFC_SPI_RX, address));
        EXPECT_EQ(address, 0xA1C00100u + i);
        Run([i] { EXPECT_EQ(hal_IfcGetTc(HAL_IFC_SPI_RX, 0), 2 - i); });
    }
    EXPECT_EQ(Ifc().GetChannel(0).control & IFC_CONTROL_ENABLE, 0u);   // disabled itself

    // A manual channel stays held at count 0 until its owner lets it go.
    UINT32 address = 0;
    ASSERT_TRUE(Ifc().NextByte(HAL_IFC_SPI_TX, address));
    EXPECT_NE(Ifc().GetChannel(1).control & IFC_CONTROL_ENABLE, 0u);
    Run([&] {
        // Channel 0 disabled itself and can be taken again; channel 1 is still held, so
        // HAL_IFC_SPI_TX gets 2, a second manual channel under the same request id.
        again = hal_IfcTransferStart(HAL_IFC_SPI_RX, kSram, 2, HAL_IFC_SIZE_8_MODE_AUTO);
        other = hal_IfcTransferStart(HAL_IFC_SPI_TX, kSram, 2, HAL_IFC_SIZE_8_MODE_MANUAL);
    });
    EXPECT_EQ(again, 0);
    EXPECT_EQ(other, 2);
    // Four transfers were granted and one refused; the refusal left no record, so the last entry,
    // 3, is the two-byte HAL_IFC_SPI_TX transfer.
    EXPECT_EQ(g_halModuleIfcDebugPos, 4u);
    EXPECT_EQ(g_halModuleIfcChannelDebug[3].request, HAL_IFC_SPI_TX);
    EXPECT_EQ(g_halModuleIfcChannelDebug[3].size, 2u);
}

TEST_F(IfcTest, SendingFromPsramRaisesTheMemoryClockFirst)
{
    doubles::g.pmdOpen = true;
    Run([] {
        // Starting from the low clock makes a rise visible. The reception goes first, as a clock
        // already raised by the sending would hide its effect.
        ASSERT_TRUE(hal_SysRequestDdrHighFreq(FALSE));
        ASSERT_NE(hal_IfcTransferStart(HAL_IFC_SDMMC_RX, kBuf, 16, HAL_IFC_SIZE_32_MODE_AUTO), HAL_UNKNOWN_CHANNEL);
        EXPECT_FALSE(hal_SysDdrIsHighFreq());     // reception: the peripheral sets the pace
        ASSERT_NE(hal_IfcTransferStart(HAL_IFC_SDMMC_TX, kBuf, 16, HAL_IFC_SIZE_32_MODE_AUTO), HAL_UNKNOWN_CHANNEL);
        EXPECT_TRUE(hal_SysDdrIsHighFreq());
    });
}

TEST_F(IfcTest, CallersFaultsAreFatalOrRefusedAndChangeNothing)
{
    // Channels 0 to 6 exist, so 7 is the first bad one; 255 means no channel held and is let
    // through, but 254 is fatal. The 32-bit mode needs an address divisible by 4, which kSram + 2
    // is not. The size 0x800000 is the 8388608 of the message.
    const struct { const char* text; std::function<void()> call; } fatal[] = {
        {"Ifc param = 7", [] { (void)hal_IfcGetTc(HAL_IFC_SPI_TX, 7); }},
        {"Ifc param = 254", [] { hal_IfcChannelRelease(HAL_IFC_SPI_TX, 254); }},
        {"Ifc param = 8", [] { hal_IfcChannelFlush(HAL_IFC_SPI_TX, 8); }},
        {"Ifc param = 9", [] { (void)hal_IfcChannelIsFifoEmpty(HAL_IFC_SPI_TX, 9); }},
        {"autodisable 16 mode", [] { (void)hal_IfcGetChannel(HAL_IFC_SPI_TX, HAL_IFC_SIZE_8_MODE_AUTO); }},
        {"misaligned 0x@A1C00102", [] { (void)hal_IfcTransferStart(HAL_IFC_SPI_TX, kSram + 2, 4, HAL_IFC_SIZE_32_MODE_AUTO); }},
        {"Transfer size too large: 8388608", [] { (void)hal_IfcTransferStart(HAL_IFC_SPI_TX, kSram, 0x800000, HAL_IFC_SIZE_8_MODE_AUTO); }},
    };
    for (const auto& c : fatal) {
        SCOPED_TRACE(c.text);
        // A channel leaked by one of these calls would be held by HAL_IFC_SPI_TX and fail the
        // owner check at the end.
        EXPECT_ASSERTED(Run(c.call), c.text);
    }
    // A request id past the table is refused, as is any request once every channel is taken.
    Run([] {
        EXPECT_EQ(hal_IfcGetChannel(HAL_IFC_NO_REQWEST, HAL_IFC_SIZE_8_MODE_MANUAL), HAL_UNKNOWN_CHANNEL);
        EXPECT_EQ(hal_IfcTransferStart(HAL_IFC_NO_REQWEST, kSram, 1, HAL_IFC_SIZE_8_MODE_AUTO), HAL_UNKNOWN_CHANNEL);
        // One request id may hold all seven channels in manual mode, which leaves none for the
        // transfer that follows.
        for (UINT8 c = 0; c < HAL_IFC_STD_CHAN_QTY; ++c) { (void)hal_IfcGetChannel(HAL_IFC_UART2_TX, HAL_IFC_SIZE_8_MODE_MANUAL); }
        EXPECT_EQ(hal_IfcTransferStart(HAL_IFC_SPI_TX, kSram, 1, HAL_IFC_SIZE_8_MODE_AUTO), HAL_UNKNOWN_CHANNEL);
    });
    // hal_IfcGetChannel alone writes no debug record and sets no count, so the seven grants leave
    // both at 0.
    EXPECT_EQ(g_halModuleIfcDebugPos, 0u);
    for (UINT8 c = 0; c < HAL_IFC_STD_CHAN_QTY; ++c) {
        EXPECT_EQ(g_halModuleIfcChannelOwner[c], HAL_IFC_UART2_TX);
        EXPECT_EQ(Ifc().GetChannel(c).tc, 0u);
    }
}

}  // namespace
