// The LCD controller's driver against the controller and panel models.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "gouda.h"
#include "hal_board.h"
#include "hal_config.h"
#include "hal_fixture.h"
#include "hal_gouda.h"
#include "hal_timers.h"
#include "sim/models/gouda_model.h"

// The driver's own blocking flag, declared here so the fixture can set it without a driver call.
extern BOOL g_halGoudaBlock;

namespace gouda_test {

constexpr UINT32 kCs0Window = 0x82000000;

// Fields not set here stay zero, and tests that need another bus format change outputFormat on
// their copy.
HAL_GOUDA_LCD_CONFIG_T ParallelRgb565()
{
    HAL_GOUDA_LCD_CONFIG_T cfg {};
    cfg.cs = HAL_GOUDA_LCD_CS_0;
    cfg.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565;
    return cfg;
}

// The DCS commands that open a panel window and start the memory write.
std::vector<HAL_GOUDA_LCD_CMD_T> WindowCommands(UINT16 x0, UINT16 y0, UINT16 x1, UINT16 y1)
{
    // TRUE marks a data byte and FALSE a command. Coordinates go out high byte first, so an x
    // range of 0 to 15 becomes 0x2A, 0, 0, 0, 15. 0x2C has to come last, since the pixels follow
    // it.
    const auto d = [](UINT16 v) { return HAL_GOUDA_LCD_CMD_T {TRUE, v}; };
    return {{FALSE, 0x2A}, d(x0 >> 8), d(x0 & 0xFF), d(x1 >> 8), d(x1 & 0xFF),
            {FALSE, 0x2B}, d(y0 >> 8), d(y0 & 0xFF), d(y1 >> 8), d(y1 & 0xFF), {FALSE, 0x2C}};
}

struct Rgb {
    double r, g, b;
};
// Dividing by 31 and 63 maps a full field to exactly 255, which a plain left shift would not: 0x1F
// << 3 is only 248.
Rgb From565(UINT16 p)
{
    return {((p >> 11) & 0x1F) * 255.0 / 31, ((p >> 5) & 0x3F) * 255.0 / 63, (p & 0x1F) * 255.0 / 31};
}
Rgb FromYuv(double y, double u, double v)
{
    // Clamping matters for the colour used below: Y 180, U 90, V 200 gives red 280.9, held at 255,
    // with green about 141.7 and blue about 112.7.
    const auto c = [](double x) { return std::fmin(255.0, std::fmax(0.0, x)); };
    return {c(y + 1.402 * (v - 128)), c(y - 0.344136 * (u - 128) - 0.714136 * (v - 128)), c(y + 1.772 * (u - 128))};
}
// Alpha 0 gives the lower colour and 1 the upper one. Green over red at 128/255 comes to about
// 127, 128, 0.
Rgb Mix(Rgb under, Rgb over, double alpha)
{
    return {under.r + (over.r - under.r) * alpha, under.g + (over.g - under.g) * alpha, under.b + (over.b - under.b) * alpha};
}
// A panel pixel equals the expected colour within one RGB565 step per channel.
::testing::AssertionResult Near(UINT16 got, Rgb want)
{
    const Rgb g = From565(got);
    // One step is 255/31 = 8.23 for red and blue and 255/63 = 4.05 for green; the limits are these
    // rounded up.
    if (std::fabs(g.r - want.r) <= 8.3 && std::fabs(g.g - want.g) <= 4.1 && std::fabs(g.b - want.b) <= 8.3) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << g.r << "," << g.g << "," << g.b << " want " << want.r << "," << want.g
                                         << "," << want.b;
}

class GoudaTest : public HalTest {
protected:
    // A test may leave the flag FALSE, which would let the next test's first blit return before
    // the panel is written.
    GoudaTest() { g_halGoudaBlock = TRUE; }
    ~GoudaTest() override
    {
        // A test that stopped on a fatal check leaves the driver open: close it for the next.
        (void)Run([] { (void)hal_GoudaClose(); });
    }
    sim::GoudaModel& Gouda() { return chip.Model<sim::GoudaModel>(); }
};

// Three layers over a background: RGB565 at the bottom, RGBA with a per-pixel alpha of 128 and a
// colour key over it, YUYV on top, each over part of the region.
TEST_F(GoudaTest, ComposesThreeLayersOverTheBackgroundOntoThePanel)
{
    static UINT16 rgb565[8 * 8];
    static UINT8 rgba[8 * 8 * 4];
    static UINT8 yuyv[4 * 4 * 2];
    for (unsigned i = 0; i < 64; ++i) { rgb565[i] = 0xF800; }                                          // red
    for (unsigned i = 0; i < 64; ++i) {
        const bool keyed = i % 8 == 0;   // the left column is the key colour (pure blue)
        // The fourth byte is the alpha. Keyed pixels carry 128 as well, so a key that failed would
        // show as a blue tint instead of passing unnoticed.
        const UINT8 px[4] = {static_cast<UINT8>(keyed ? 0 : 0), static_cast<UINT8>(keyed ? 0 : 255), static_cast<UINT8>(keyed ? 255 : 0), 128};
        std::memcpy(&rgba[i * 4], px, 4);
    }
    // Four bytes hold two pixels that share one U and one V, so eight groups fill the 4 x 4 image.
    for (unsigned i = 0; i < 8; ++i) {   // Y 180, U 90, V 200 for every pair
        const UINT8 q[4] = {180, 90, 180, 200};
        std::memcpy(&yuyv[i * 4], q, 4);
    }
    std::vector<UINT16> panel;
    // An ASSERT that fails inside the body leaves only the body. Run still reports Returned and
    // the checks after it go on, but the test is marked failed.
    ASSERT_EQ(Run([&] {
        const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
        ASSERT_EQ(hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr), HAL_ERR_NO);
        hal_GoudaSetBgColor(0x001F);   // blue
        // Corners are inclusive, so 0 to 7 covers the eight columns of the image.
        const HAL_GOUDA_OVL_LAYER_DEF_T bottom {reinterpret_cast<UINT32*>(rgb565), HAL_GOUDA_IMG_FORMAT_RGB565, 0, {0, 0, 7, 7}, 255, FALSE, 0, HAL_GOUDA_CKEY_MASK_OFF};
        // The key is given in RGB565 although the pixels are RGBA: pure blue 0, 0, 255 becomes
        // 0x001F.
        const HAL_GOUDA_OVL_LAYER_DEF_T middle {reinterpret_cast<UINT32*>(rgba), HAL_GOUDA_IMG_FORMAT_RGBA, 0, {4, 4, 11, 11}, 255, TRUE, 0x001F, HAL_GOUDA_CKEY_MASK_1LSB};
        const HAL_GOUDA_OVL_LAYER_DEF_T top {reinterpret_cast<UINT32*>(yuyv), HAL_GOUDA_IMG_FORMAT_YUYV, 0, {10, 10, 13, 13}, 255, FALSE, 0, HAL_GOUDA_CKEY_MASK_OFF};
        // ID2 lies lowest and ID0 on top, which the overlaps at 5,5 and 11,11 below depend on.
        ASSERT_EQ(hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID2, &bottom), HAL_ERR_NO);
        ASSERT_EQ(hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID1, &middle), HAL_ERR_NO);
        ASSERT_EQ(hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID0, &top), HAL_ERR_NO);
        const HAL_GOUDA_WINDOW_T roi {0, 0, 15, 15};
        const auto cmds = WindowCommands(0, 0, 15, 15);
        ASSERT_EQ(hal_GoudaBlitRoi(&roi, static_cast<UINT32>(cmds.size()), cmds.data(), nullptr), HAL_ERR_NO);
        // The fixture left blocking on, so the blit has ended by the time the call returns.
        EXPECT_FALSE(hal_GoudaIsActive());
    }).reason, sim::StopReason::Returned);
    const sim::LcdPanel& p = Gouda().Panel();
    const Rgb red {255, 0, 0}, green {0, 255, 0}, blue {0, 0, 255};
    const Rgb yuv = FromYuv(180, 90, 200);
    // The points cover each layer alone and the overlaps. Column 4 is the keyed left column of the
    // middle layer: at 4,6 the red layer lies beneath it, while 4,9 is below that layer's last
    // line, 7, and shows the background.
    const struct {
        unsigned x, y;
        Rgb want;
    } cases[] = {
        {1, 1, red},                       // the bottom layer alone
        {14, 1, blue},                     // background
        {5, 5, Mix(red, green, 128 / 255.0)},   // half-transparent green over red
        {9, 9, Mix(blue, green, 128 / 255.0)},  // over the background
        {4, 6, red},                       // keyed out: the layer under shows
        {4, 9, blue},
        {11, 11, yuv},                     // the YUYV layer on top
        {13, 13, yuv},
        {15, 15, blue},
    };
    for (const auto& c : cases) { EXPECT_TRUE(Near(p.Pixel(c.x, c.y), c.want)) << c.x << "," << c.y; }
    EXPECT_EQ(Gouda().Blits(), 1u);
    // The frame as PNG for a person to look at, and compared with a reference Pillow composes
    // from the same source images.
    const std::string dir = ::testing::TempDir();
    const std::string png = dir + "gouda_test.png";
    Gouda().SetPngPath(png);
    ASSERT_TRUE(Gouda().WritePng());
    // Returns the path so that the command below can be built in one expression. It uses EXPECT
    // because ASSERT needs a function returning void.
    const auto save = [&](const char* name, const void* data, std::size_t size) {
        const std::string path = dir + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(f != nullptr && std::fwrite(data, 1, size, f) == size);
        if (f != nullptr) { std::fclose(f); }
        return path;
    };
    // The script takes the rendered PNG first, then the three source images from the bottom layer
    // up. A zero exit status means the images agree.
    const std::string command = std::string(GOUDA_REFERENCE_SCRIPT) + " " + png + " " +
                                save("gouda_rgb565.raw", rgb565, sizeof rgb565) + " " + save("gouda_rgba.raw", rgba, sizeof rgba) +
                                " " + save("gouda_yuyv.raw", yuyv, sizeof yuyv);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(GoudaTest, ABlitToRamLeavesTheLineGapUntouched)
{
    // Each line of the buffer is ten pixels wider than the region, and those ten must keep their
    // fill.
    constexpr unsigned kWidth = 210, kRoiWidth = 200;
    static UINT16 buffer[3 * kWidth];
    std::memset(buffer, 0xAA, sizeof buffer);
    bool ended = false;
    // The end callback is a plain function pointer, so its lambda can't capture the local flag and
    // reaches it through this static. The assignment stands apart because a static initialiser
    // would run only once and keep the address of an older flag.
    static bool* endedFlag;
    endedFlag = &ended;
    ASSERT_EQ(Run([] {
        // Unmasks the controller's interrupt line, so that the end of the blit can reach the
        // callback.
        hwp_sysIrq->maskSet = 1u << GOUDA_IRQ_LINE;
        const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
        ASSERT_EQ(hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr), HAL_ERR_NO);
        hal_GoudaSetBgColor(0x1234);
        const HAL_GOUDA_WINDOW_T roi {2, 2, 2 + kRoiWidth - 1, 4};
        ASSERT_EQ(hal_GoudaBlitRoi2Ram(reinterpret_cast<UINT32*>(buffer), kWidth, &roi, [] { *endedFlag = true; }), HAL_ERR_NO);
        EXPECT_TRUE(hal_GoudaIsActive());   // a blit to RAM never waits
        EXPECT_EQ(hal_GoudaBlitRoi2Ram(reinterpret_cast<UINT32*>(buffer), kWidth, &roi, nullptr), HAL_ERR_RESOURCE_BUSY);
        while (hal_GoudaIsActive()) {}
        // Gives the end callback time to run after the controller has gone idle, before the flag
        // is checked.
        hal_TimDelay(1);
    }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(ended);
    for (unsigned line = 0; line < 3; ++line) {
        for (unsigned i = 0; i < kWidth; ++i) {
            // Each line starts kWidth pixels after the last. With no layer open, the region is
            // pure background, and 0xAAAA is the fill of 0xAA bytes.
            ASSERT_EQ(buffer[line * kWidth + i], i < kRoiWidth ? 0x1234 : 0xAAAA) << line << "," << i;
        }
    }
}

TEST_F(GoudaTest, SetBlockFalseLetsOnlyTheNextBlitReturnAtOnce)
{
    ASSERT_EQ(Run([] {
        const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
        ASSERT_EQ(hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr), HAL_ERR_NO);
        const HAL_GOUDA_WINDOW_T roi {0, 0, 99, 99};
        // Holds for one blit only. The later blit makes no such call and blocks again, so it is
        // already idle on return.
        hal_GoudaSetBlock(FALSE);
        ASSERT_EQ(hal_GoudaBlitRoi(&roi, 0, nullptr, nullptr), HAL_ERR_NO);
        EXPECT_TRUE(hal_GoudaIsActive());
        EXPECT_EQ(hal_GoudaWriteCmd(0x2C), HAL_ERR_RESOURCE_BUSY);   // the bus is the blit's
        // A blit during another is refused, not queued, which is why three calls count as two
        // blits at the end.
        EXPECT_EQ(hal_GoudaBlitRoi(&roi, 0, nullptr, nullptr), HAL_ERR_RESOURCE_BUSY);
        while (hal_GoudaIsActive()) {}
        ASSERT_EQ(hal_GoudaBlitRoi(&roi, 0, nullptr, nullptr), HAL_ERR_NO);
        EXPECT_FALSE(hal_GoudaIsActive());
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(Gouda().Blits(), 2u);
}

TEST_F(GoudaTest, ReadsThePanelIdentityOverEitherBusWidthAndTheSerialLink)
{
    // Static because g_halCfg points at it while the driver runs; the pointer is cleared after
    // each run so that later tests don't see this board.
    static HAL_CFG_CONFIG_T board {};
    const auto [id0, id1, id2] = sim::LcdPanel::kId;
    // ReadData gives the bytes in the same order on both buses, but ReadReg does not. With bytes
    // 0x12 and 0x34, it would give 0x3412 over 16 bits and 0x1234 over 8.
    const struct {
        bool bus16;
        UINT16 reg;   // the first two identity bytes as hal_GoudaReadReg gives them
    } cases[] = {{true, static_cast<UINT16>(id1 << 8 | id0)}, {false, static_cast<UINT16>(id0 << 8 | id1)}};
    for (const auto& c : cases) {
        board.goudaCfg.lcdData16Bit = c.bus16;
        g_halCfg = &board;
        UINT8 bytes[2] {};
        UINT16 reg = 0;
        ASSERT_EQ(Run([&] {
            HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
            if (!c.bus16) { cfg.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_8_bit_RGB565; }
            ASSERT_EQ(hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr), HAL_ERR_NO);
            ASSERT_EQ(hal_GoudaReadData(0x04, bytes, 2), HAL_ERR_NO);
            ASSERT_EQ(hal_GoudaReadReg(0x04, &reg), HAL_ERR_NO);
            ASSERT_EQ(hal_GoudaClose(), HAL_ERR_NO);
        }).reason, sim::StopReason::Returned);
        g_halCfg = nullptr;
        EXPECT_EQ(bytes[0], id0) << c.bus16;
        EXPECT_EQ(bytes[1], id1) << c.bus16;
        EXPECT_EQ(reg, c.reg) << c.bus16;
    }
    UINT8 serial[3] {};
    ASSERT_EQ(Run([&] {
        const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
        ASSERT_EQ(hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_4, 13000000, &cfg, 0), HAL_ERR_NO);
        // Three bytes fit the serial link's limit of four per read. The register write after it
        // checks that the link still takes output once a read has ended.
        ASSERT_EQ(hal_GoudaReadData(0x04, serial, 3), HAL_ERR_NO);
        ASSERT_EQ(hal_GoudaWriteReg(0x2A, 0x00), HAL_ERR_NO);
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(serial[0], id0);
    EXPECT_EQ(serial[1], id1);
    EXPECT_EQ(serial[2], id2);
}

TEST_F(GoudaTest, SerialDividerFollowsTheSystemClock)
{
    const struct {
        // The divider is the quotient rounded up, so the link doesn't run faster than asked, then
        // held within 1 to 255. 104 MHz over 13 MHz is exactly 8, 26 MHz over 100 kHz is 260 and
        // stops at 255, and 26 MHz over 52 MHz is one half and becomes 1.
        UINT32 sysFreq, spiFreq, divider;
    } cases[] = {{HAL_SYS_FREQ_139M, 13000000, 11}, {104000000, 13000000, 8}, {26000000, 100000, 255}, {26000000, 52000000, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(Run([&] {
            const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
            ASSERT_EQ(hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_3, c.spiFreq, &cfg, 0), HAL_ERR_NO);
            (void)hal_GoudaUpdateSerialTiming(c.sysFreq);
        }).reason, sim::StopReason::Returned);
        // Read from the model's register, so the check covers what reached the controller. The
        // line and the serial flag share this word with the divider and must survive its update.
        const UINT32 spi = Gouda().Word(offsetof(HWP_GOUDA_T, spiCfg));
        EXPECT_EQ((spi >> GOUDA_SPI_CLK_DIV_SHIFT) & GOUDA_SPI_CLK_DIV_MASK, c.divider) << c.sysFreq;
        EXPECT_EQ((spi >> GOUDA_SPI_LINE_SHIFT) & 3u, HAL_GOUDA_SPI_LINE_3);
        EXPECT_EQ(spi & GOUDA_SPI_IS_SLCD, GOUDA_SPI_IS_SLCD);
    }
}

TEST_F(GoudaTest, AnOverlayLayerWithEqualCornersIsAcceptedAndAnActiveOneIsBusy)
{
    static UINT16 pixel = 0x07E0;
    ASSERT_EQ(Run([] {
        // Inclusive corners make 3,3 to 3,3 a single pixel, not an empty layer.
        const HAL_GOUDA_OVL_LAYER_DEF_T def {reinterpret_cast<UINT32*>(&pixel), HAL_GOUDA_IMG_FORMAT_RGBA, 0, {3, 3, 3, 3}, 200, TRUE, 0x1234, HAL_GOUDA_CKEY_MASK_2LSB};
        ASSERT_EQ(hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID1, &def), HAL_ERR_NO);
        EXPECT_EQ(hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID1, &def), HAL_ERR_RESOURCE_BUSY);
    }).reason, sim::StopReason::Returned);
    // A layer takes five 32-bit registers, so ID1 starts 20 bytes after ID0.
    const UINT32 base = offsetof(HWP_GOUDA_T, layer) + 20;
    EXPECT_EQ(Gouda().Word(base), 0x80040000u | 2u << 2 | 1u << GOUDA_LAYER_FORMAT_SHIFT | 1u);   // stride 1 x 2
    EXPECT_EQ(Gouda().Word(base + 4), GOUDA_Point(3, 3));
    // One word packs the alpha of 200 from bit 20, the key mask 3 from bit 17, the key enable in
    // bit 16 and the key colour in the low half.
    EXPECT_EQ(Gouda().Word(base + 12), 200u << 20 | 0x10000u | 3u << 17 | 0x1234u);
    // The layer opened in the first run is still open in this one, as the driver keeps its state
    // between runs.
    ASSERT_EQ(Run([] { hal_GoudaOvlLayerClose(HAL_GOUDA_OVL_LAYER_ID1); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(Gouda().Word(base), 0u);
}

// Misuse stops the system with its message.
TEST_F(GoudaTest, MisuseIsFatal)
{
    // kFlat has equal left and right columns, which a blit refuses though an overlay layer accepts
    // them. kGood spans columns 0 to 9, hence the ten in the width message.
    static const HAL_GOUDA_WINDOW_T kFlat {5, 5, 5, 9}, kGood {0, 0, 9, 9};
    static UINT32 buffer[64];
    const struct {
        const char* message;
        // A plain function pointer, so the lambdas below capture nothing and share the static
        // windows and buffer.
        void (*call)();
    } cases[] = {
        {"can not call hal_GoudaWriteCmd before gouda open", [] { (void)hal_GoudaWriteCmd(1); }},
        {"can not call hal_GoudaBlitRoi before gouda open", [] { (void)hal_GoudaBlitRoi(&kGood, 0, nullptr, nullptr); }},
        {"top point and bottom right point not ordered", [] {
             // The driver has to be open here, or the call would stop on the check for that and
             // not on the region.
             const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
             (void)hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr);
             (void)hal_GoudaBlitRoi(&kFlat, 0, nullptr, nullptr);
         }},
        {"hal_GoudaBlitRoi pRoi must not be NULL", [] {
             const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
             (void)hal_GoudaCommonOpen(&cfg, kCs0Window, nullptr);
             (void)hal_GoudaBlitRoi(nullptr, 0, nullptr, nullptr);
         }},
        {"hal_GoudaBlitRoi2Ram roi invalid", [] { (void)hal_GoudaBlitRoi2Ram(buffer, 0, &kFlat, nullptr); }},
        {"width (5) must be greater or equal to width of roi (10)", [] { (void)hal_GoudaBlitRoi2Ram(buffer, 5, &kGood, nullptr); }},
        {"hal_GoudaOvlLayerOpen invalid ID:3", [] {
             // Valid IDs are 0 to 2. The zeroed definition has equal corners, which are allowed,
             // so only the ID is at fault.
             const HAL_GOUDA_OVL_LAYER_DEF_T def {};
             (void)hal_GoudaOvlLayerOpen(static_cast<HAL_GOUDA_OVL_LAYER_ID_T>(3), &def);
         }},
        {"hal_GoudaOvlLayerOpen pos invalid", [] {
             // Left 4 lies past right 3. Reversed corners are refused, unlike equal ones.
             const HAL_GOUDA_OVL_LAYER_DEF_T def {buffer, HAL_GOUDA_IMG_FORMAT_RGB565, 0, {4, 0, 3, 0}, 255, FALSE, 0, HAL_GOUDA_CKEY_MASK_OFF};
             (void)hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID0, &def);
         }},
        {"Serial interface only accepts 16-bit RGB565", [] {
             HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
             cfg.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_8_bit_RGB565;
             (void)hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_4, 13000000, &cfg, 0);
         }},
        {"Invalid LCD read length: 0", [] { UINT8 b; (void)hal_GoudaReadData(4, &b, 0); }},
        {"Invalid SLCD read length: 5 (max: 4)", [] {
             // The limit of four bytes belongs to the serial link, so it has to be opened first.
             const HAL_GOUDA_LCD_CONFIG_T cfg = ParallelRgb565();
             (void)hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_4, 13000000, &cfg, 0);
             UINT8 b[5];
             (void)hal_GoudaReadData(4, b, 5);
         }},
    };
    for (const auto& c : cases) {
        // Each case must start with the driver closed, since the first two depend on that. The
        // close after it discards its result because some cases never open the driver.
        EXPECT_ASSERTED(Run(c.call), c.message);
        (void)Run([] { (void)hal_GoudaClose(); });
    }
}

}  // namespace gouda_test
