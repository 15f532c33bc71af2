// This chip's 27 clocks: the 624 MHz PLL and the 52 MHz crystal at the roots, SYST switching
// between them, and the blocks' clocks below.
#include <array>
#include <cstddef>

#include "hal_clk_tree.h"
#include "hx41_neighbours.h"
#include "sys_ctrl.h"

namespace {
// The factor is unsigned, so the product fits UINT32 up to n = 4294; the largest used here, 624,
// gives 624000000.
constexpr UINT32 MHz(UINT32 n) { return n * 1000000u; }

constexpr pll_data kApll {0, 0, 0, MHz(624), 0};
// With flags 0, ProgramDivider would return without writing for this record, as neither the
// indexed nor the ratio case applies.
constexpr div_data kXtalDiv {REG_SYS_CTRL_BASE + offsetof(HWP_SYS_CTRL_T, pllCfg), SYS_CTRL_PLL_CFG_MASK, 0, 0, 0, 0};
// The register is an absolute address here, unlike the offsets in the gate records.
// CLK_DIV_INDEXED makes ProgramDivider write the position of the rate in SYS_CTRL_CLK_RATES, so a
// rate outside that list ends in RateIndex's assert. Mask 0xF leaves the register's other bits as
// they were.
constexpr div_data kBcpuDiv {REG_SYS_CTRL_BASE + offsetof(HWP_SYS_CTRL_T, cfgClkBb), 0xF, 0, 0, CLK_DIV_INDEXED, 0};
constexpr div_data kSystDiv {REG_SYS_CTRL_BASE + offsetof(HWP_SYS_CTRL_T, cfgClkSys), 0xF, 0, 0, CLK_DIV_INDEXED, 0};
// Set and clear are separate registers that take the same bit, 1 << 13 = 0x2000.
constexpr gate_data kUsbGate {offsetof(HWP_SYS_CTRL_T, clkOtherSet), 1u << 13, offsetof(HWP_SYS_CTRL_T, clkOtherClr), 1u << 13};
constexpr gate_data kPwmGate {offsetof(HWP_SYS_CTRL_T, clkSet), 1u << 29, offsetof(HWP_SYS_CTRL_T, clkClr), 1u << 29};

// The order must match the rows of kDefs, because hal_ClkTableReset uses one index for both kDefs
// and g_clks. A new clock needs an enumerator, a row at the same position and an entry in
// qozHx41_clks.
enum : UINT8 { APLL, XTAL, CAMA, USB, VOC, BCPU, SYST, PWM, I2C, SPI1, SPI2, ISPI, RSPI, SIM, SDIO, SDMC, SDM2, GODA,
               DMA, XCV, CLKO, ADIO, SOFT, AIF, URT1, URT2, DBGH, CLK_QTY };
// Means "no such clock" in a ClkDef link; it must stay outside the index range, now 0 to 26.
constexpr UINT8 kNone = 0xFF;

// The constant description of one clock, from which its changeable record in g_clks is rebuilt at
// each reset.
struct ClkDef {
    // Four characters and the terminator. Shorter names are padded with a space, as in "USB ", so
    // that their code equals the one in qozHx41_clks.
    char name[5];
    // Positions in the enum, not pointers; At turns them into links. Only SYST has a fast and a
    // slow parent.
    UINT8 parent, fast, slow;
    // The flags combine the CLK_FLAG bits: 0x1A is 0x02 + 0x08 + 0x10 (fixed, from parent, gated),
    // and 0x88 is 0x80 + 0x08 (votes in its parent).
    UINT32 flags, rate, minrate, maxrate;
    const pll_data* pll;
    const gate_data* gate;
    const div_data* div;
    // Takes the parent's new rate, adjusts the block's own divider and returns the resulting rate.
    // For PWM with SYST at 52 MHz the divider becomes 52000000 / 1300000 - 1 = 39, at 312 MHz it
    // becomes 239, and the result stays 1300000.
    UINT32 (*sysclk_cb)(UINT32);
    // SOFT's row must have one, since clk_request and clk_release call it without a null test.
    int (*set_rate)(clk*, UINT32);
    // Called by qoz_set_pllclk_rate once the new rate is stored. SYST at 312 MHz moves to APLL,
    // and back at 52 MHz, its minrate, to XTAL.
    void (*check_parent)(clk*);
};

// The divider updates of drivers not built yet (SDIO, the second SD/MMC host) are null: those
// clocks keep their rate instead of following SYST.
const ClkDef kDefs[CLK_QTY] = {
    {"APLL", kNone, kNone, kNone, CLK_FLAG_FIXED, MHz(624), 0, 0, &kApll, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"XTAL", kNone, kNone, kNone, CLK_FLAG_FIXED, MHz(52), 0, 0, nullptr, nullptr, &kXtalDiv, nullptr, nullptr, nullptr},
    {"CAMA", APLL, kNone, kNone, 0x04, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, cam_set_rate, nullptr},
    {"USB ", APLL, kNone, kNone, 0x1A, MHz(48), 0, 0, nullptr, &kUsbGate, nullptr, nullptr, nullptr, nullptr},
    {"VOC ", APLL, kNone, kNone, 0x04, 0, MHz(26), MHz(312), nullptr, nullptr, nullptr, nullptr, qoz_set_pllclk_rate, nullptr},
    {"BCPU", APLL, kNone, kNone, 0x04, 0, MHz(26), MHz(312), nullptr, nullptr, &kBcpuDiv, nullptr, qoz_set_pllclk_rate, nullptr},
    {"SYST", XTAL, APLL, XTAL, 0x04, MHz(52), MHz(52), MHz(312), nullptr, nullptr, &kSystDiv, nullptr, qoz_set_pllclk_rate,
     qoz_clk_check_parent},
    {"PWM ", SYST, kNone, kNone, 0x1A, 1300000, 0, 0, nullptr, &kPwmGate, nullptr, pwm_set_divider, nullptr, nullptr},
    {"I2C ", SYST, kNone, kNone, 0x08, 0, 0, 0, nullptr, nullptr, nullptr, hal_I2cUpdateDivider, nullptr, nullptr},
    {"SPI1", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, hal_SpiUpdateAllDividers, nullptr, nullptr},
    {"SPI2", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, hal_SpiUpdateAllDividers, nullptr, nullptr},
    {"ISPI", SYST, kNone, kNone, 0x48, 0, 0, 0, nullptr, nullptr, nullptr, hal_IspiUpdateDivider, nullptr, nullptr},
    {"RSPI", SYST, kNone, kNone, 0x48, 0, 0, 0, nullptr, nullptr, nullptr, hal_RfspiUpdateDivider, nullptr, nullptr},
    {"SIM ", SYST, kNone, kNone, 0x48, 3250000, 0, 0, nullptr, nullptr, nullptr, hal_SimUpdateDivider, nullptr, nullptr},
    {"SDIO", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, qoz_set_sysclk_rate, nullptr},
    {"SDMC", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, hal_SdmmcUpdateDivider, qoz_set_sysclk_rate, nullptr},
    {"SDM2", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, qoz_set_sysclk_rate, nullptr},
    {"GODA", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, hal_GoudaUpdateSerialTiming, qoz_set_sysclk_rate, nullptr},
    {"DMA ", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"XCV ", SYST, kNone, kNone, 0x08, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CLKO", SYST, kNone, kNone, 0x08, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ADIO", SYST, kNone, kNone, 0x08, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SOFT", SYST, kNone, kNone, 0x88, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, qoz_set_sysclk_rate, nullptr},
    {"AIF ", XTAL, kNone, kNone, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"URT1", XTAL, kNone, kNone, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"URT2", XTAL, kNone, kNone, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"DBGH", XTAL, kNone, kNone, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Static storage keeps the addresses fixed, so the pointers in qozHx41_clks stay valid when a
// reset overwrites the records in place.
std::array<clk, CLK_QTY> g_clks {};

// The parameter takes exactly four characters plus the terminator, so a name without its padding
// space does not compile.
constexpr UINT32 FourCC(const char (&name)[5]) { return HAL_FourCC(name); }

clk* At(UINT8 index) { return index == kNone ? nullptr : &g_clks[index]; }
}  // namespace

// The header declares this array without a size, so the closing {0, nullptr} entry marks its end
// and must stay last.
extern const clk_lookup qozHx41_clks[] = {
    {FourCC("APLL"), &g_clks[APLL]}, {FourCC("XTAL"), &g_clks[XTAL]}, {FourCC("CAMA"), &g_clks[CAMA]},
    {FourCC("USB "), &g_clks[USB]},  {FourCC("VOC "), &g_clks[VOC]},  {FourCC("BCPU"), &g_clks[BCPU]},
    {FourCC("SYST"), &g_clks[SYST]}, {FourCC("PWM "), &g_clks[PWM]},  {FourCC("I2C "), &g_clks[I2C]},
    {FourCC("SPI1"), &g_clks[SPI1]}, {FourCC("SPI2"), &g_clks[SPI2]}, {FourCC("ISPI"), &g_clks[ISPI]},
    {FourCC("RSPI"), &g_clks[RSPI]}, {FourCC("SIM "), &g_clks[SIM]},  {FourCC("SDIO"), &g_clks[SDIO]},
    {FourCC("SDMC"), &g_clks[SDMC]}, {FourCC("SDM2"), &g_clks[SDM2]}, {FourCC("GODA"), &g_clks[GODA]},
    {FourCC("DMA "), &g_clks[DMA]},  {FourCC("XCV "), &g_clks[XCV]},  {FourCC("CLKO"), &g_clks[CLKO]},
    {FourCC("ADIO"), &g_clks[ADIO]}, {FourCC("SOFT"), &g_clks[SOFT]}, {FourCC("AIF "), &g_clks[AIF]},
    {FourCC("URT1"), &g_clks[URT1]}, {FourCC("URT2"), &g_clks[URT2]}, {FourCC("DBGH"), &g_clks[DBGH]},
    {0, nullptr},
};

// Has to run before qoz_clk_init registers the clocks, because it wipes the list and child links
// along with the rates. hal_ClkInit keeps that order.
void hal_ClkTableReset(void)
{
    for (UINT8 i = 0; i < CLK_QTY; ++i) {
        const ClkDef& d = kDefs[i];
        // Clears what kDefs does not describe: use count, vote, list links and recalc.
        g_clks[i] = clk{};
        clk& c = g_clks[i];
        c.four_cc = HAL_FourCC(d.name);
        c.rate = d.rate;
        c.minrate = d.minrate;
        c.maxrate = d.maxrate;
        c.flags = d.flags;
        // Only an address is taken, so it does not matter whether the parent's record has been
        // refilled yet.
        c.parent = At(d.parent);
        c.fast_parent = At(d.fast);
        c.slow_parent = At(d.slow);
        c.pll = d.pll;
        c.gate = d.gate;
        c.div = d.div;
        c.sysclk_cb = d.sysclk_cb;
        c.set_rate = d.set_rate;
        c.check_parent = d.check_parent;
    }
}
