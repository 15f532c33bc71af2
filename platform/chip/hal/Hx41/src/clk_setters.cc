// Rate setters and recalculations of this chip's clocks: the PLL-divided clocks (SYST, BCPU),
// the children that vote in SYST, and the PWM divider.
#include <algorithm>
#include <iterator>

#include "hal_assert.h"
#include "hal_clk_tree.h"
#include "hal_sys.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kPwmRate = 1300000;
constexpr UINT32 kPwmDividerMax = 255;

UINT32 RateIndex(UINT32 rate)
{
    const UINT32* at = std::find(std::begin(SYS_CTRL_CLK_RATES), std::end(SYS_CTRL_CLK_RATES), rate);
    if (at == std::end(SYS_CTRL_CLK_RATES)) { hal_DbgAssert("clock rate %u is not a divider rate", static_cast<unsigned>(rate)); }
    return static_cast<UINT32>(at - std::begin(SYS_CTRL_CLK_RATES));
}

Reg32& SysCtrlRegister(UINT32 address)
{
    return *reinterpret_cast<Reg32*>(static_cast<uintptr_t>(address));
}

void ProgramDivider(const clk* c, UINT32 rate)
{
    const div_data& div = *c->div;
    UINT32 field = 0;
    if (div.flags & CLK_DIV_INDEXED) {
        field = RateIndex(rate) << div.shift;
    } else if ((div.flags & CLK_DIV_RATIO) && c->minrate < rate) {
        field = c->parent->rate / rate;
    } else {
        return;
    }
    Reg32& reg = SysCtrlRegister(div.reg);
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    reg = (static_cast<UINT32>(reg) & ~div.mask) | (div.mask & field);
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}
}  // namespace

UINT32 clk_pllclk_recalc(clk* c) { return c->rate; }

UINT32 clk_leafclk_recalc(clk* c)
{
    return (c->flags & CLK_FLAG_FROM_PARENT) ? c->sysclk_cb(c->parent->rate) : c->rate;
}

UINT32 pwm_set_divider(UINT32 parentRate)
{
    const UINT32 divider = std::min(parentRate / kPwmRate - 1, kPwmDividerMax);
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkPwm = divider;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    return kPwmRate;
}

// A child voting in SYST: the parent runs at the highest vote of its active voting children.
int qoz_set_sysclk_rate(clk* c, UINT32 rate)
{
    clk* parent = c->parent;
    if (parent == nullptr || (c->flags & CLK_FLAG_FROM_PARENT) == 0) { return CLK_EINVAL; }
    if (rate == c->req_par_rate) { return 0; }
    if (parent->rate < rate) {
        if (parent->set_rate != nullptr && parent->set_rate(parent, rate) == 0) { propagate_rate(parent); }
    } else if (c->req_par_rate == parent->rate) {
        // This clock set the parent's rate: the parent may come down to the next highest vote.
        const UINT32 highest = std::max(clk_highest_other_vote(parent, c), rate);
        if (highest != c->req_par_rate && parent->set_rate != nullptr && parent->set_rate(parent, highest) == 0) {
            propagate_rate(parent);
        }
    }
    c->req_par_rate = rate;
    c->rate = c->sysclk_cb != nullptr ? c->sysclk_cb(parent->rate) : parent->rate;
    return 0;
}

int qoz_set_pllclk_rate(clk* c, UINT32 rate)
{
    if (c->pll != nullptr || c->parent == nullptr || c->div == nullptr) { return CLK_EINVAL; }
    if (rate == c->rate) { return 0; }
    if (rate > c->rate) {
        // Children recompute their dividers for the faster clock before it runs.
        c->rate = rate;
        propagate_rate(c);
    }
    ProgramDivider(c, rate);
    c->rate = rate;
    if (c->check_parent != nullptr) { c->check_parent(c); }
    if (c->four_cc == HAL_FourCC("SYST")) {
        g_halSysSystemFreq = rate;
        if (rate > HAL_SYS_FREQ_52M) { hal_SysRequestDdrHighFreq(TRUE); }
    }
    return 0;
}

// SYST runs from the crystal at its minimum (52 MHz) and from the PLL's divider above it.
void qoz_clk_check_parent(clk* c)
{
    clk* wanted = c->minrate < c->rate ? c->fast_parent : c->slow_parent;
    if (wanted != nullptr && wanted != c->parent) { __clk_set_parent(c, wanted); }
}
