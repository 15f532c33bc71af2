// The clock tree's engine: registration, look-up, use counts, gates, rates and propagation.
#include "hal_assert.h"
#include "hal_clk_tree.h"
#include "hal_critical_section.h"
#include "sys_ctrl.h"

namespace {
clk* g_clkList = nullptr;            // every registered clock
const clk_lookup* g_clkLookup = nullptr;

// Appends at the tail, so a list keeps the order of registration. The member pointer picks the
// list: node for all clocks, childnode for siblings. The clock must not be on that list already,
// because its link is cleared first.
void Link(clk*& head, clk* c, clk* clk::*next)
{
    c->*next = nullptr;
    clk** at = &head;
    while (*at != nullptr) { at = &((*at)->*next); }
    *at = c;
}

void Unlink(clk*& head, clk* c, clk* clk::*next)
{
    // Walks the links themselves, so removing the head needs no case of its own; a clock that is
    // not on the list changes nothing.
    for (clk** at = &head; *at != nullptr; at = &((*at)->*next)) {
        if (*at == c) {
            *at = c->*next;
            c->*next = nullptr;
            return;
        }
    }
}

// The enable and disable writes of a gate, between the system-control unlock and lock words.
void clk_gate_config(const gate_data& gate, bool enable)
{
    // The gate's register offsets are in bytes, so they are divided by 4 to index 32-bit words.
    auto* regs = reinterpret_cast<Reg32*>(static_cast<uintptr_t>(REG_SYS_CTRL_BASE));
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    if (enable) { regs[gate.reg_en / 4] = gate.val_en; }
    else { regs[gate.reg_dis / 4] = gate.val_dis; }
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

void __clk_enable(clk* c)
{
    // Parents go first, so the source is running and its rate is fresh before this clock's gate
    // opens and its rate is derived. Each enable counts on every ancestor too.
    if (c->parent != nullptr) { __clk_enable(c->parent); }
    if (c->usecount++ == 0 && (c->flags & CLK_FLAG_GATED) && c->gate != nullptr) { clk_gate_config(*c->gate, true); }
    if (c->recalc != nullptr) { c->rate = c->recalc(c); }
}

}  // namespace

void dump_clock(const clk* c, bool all, UINT32 depth)
{
    // An idle clock is left out unless all are asked for, but its children are still visited.
    if (all || c->usecount != 0) {
        // The name, argument 2, travels inline as text.
        hal_DbgTrace(CLK_DUMP_TRACE_ID, 1u << 1, "CLK%d: %s users=%2d %9ld Hz\n", static_cast<int>(depth),
                     clk_name_of(c->four_cc).text, static_cast<int>(c->usecount), static_cast<long>(c->rate));
    }
    for (const clk* child = c->children; child != nullptr; child = child->childnode) { dump_clock(child, all, depth + 1); }
}

void clk_dump_roots(bool all)
{
    for (const clk* c = g_clkList; c != nullptr; c = c->node) {
        // Starting from the clocks without a parent prints each tree once, with the children
        // indented by depth.
        if (c->parent == nullptr) { dump_clock(c, all, 0); }
    }
}

// The highest request among the parent's other active voting children, from its minimum.
UINT32 clk_highest_other_vote(const clk* parent, const clk* except)
{
    // The minimum is the floor when no other child votes. With a minimum of 26 MHz and active
    // votes of 52 and 104 MHz, leaving out the 104 MHz child gives 52.
    UINT32 highest = parent->minrate;
    for (const clk* child = parent->children; child != nullptr; child = child->childnode) {
        if (child != except && (child->flags & CLK_FLAG_VOTES) && child->usecount != 0 && child->req_par_rate > highest) {
            highest = child->req_par_rate;
        }
    }
    return highest;
}

namespace {
void __clk_disable(clk* c)
{
    // A disable without a matching enable stops here, so neither this count nor a parent's falls
    // below zero.
    if (c->usecount == 0) { return; }
    if (--c->usecount == 0 && (c->flags & CLK_FLAG_GATED) && c->gate != nullptr) { clk_gate_config(*c->gate, false); }
    clk* parent = c->parent;
    if (parent == nullptr) { return; }
    // The parent is released after this clock's own gate has closed, the reverse of the order in
    // __clk_enable.
    __clk_disable(parent);
    // Only a vote equal to the parent's present rate can have been holding it up; a lower one
    // needs no change.
    if ((c->flags & CLK_FLAG_FROM_PARENT) && c->req_par_rate == parent->rate) {
        const UINT32 highest = clk_highest_other_vote(parent, c);
        if (highest != parent->rate && parent->set_rate != nullptr && parent->set_rate(parent, highest) == 0) {
            propagate_rate(parent);
        }
        // Falls back to the minimum, so an old request does not count when the clock is enabled
        // again.
        c->req_par_rate = parent->minrate;
    }
}
}  // namespace

void clk_reset_tree(void)
{
    // Only the two heads are cleared; the links inside the clocks are rewritten when they are
    // registered again.
    g_clkList = nullptr;
    g_clkLookup = nullptr;
}

void clk_register(clk* c)
{
    Link(g_clkList, c, &clk::node);
    // Clears the child list, so a parent must be registered before its children or it would lose
    // them. The same order lets a child take over its parent's rate below.
    c->children = nullptr;
    if (c->parent != nullptr) { Link(c->parent->children, c, &clk::childnode); }
    if (c->rate == 0) {
        if (c->recalc != nullptr) { c->rate = c->recalc(c); }
        else if (c->parent != nullptr) { c->rate = c->parent->rate; }
    }
}

int qoz_clk_init(const clk_lookup* table)
{
    if (table == nullptr) { return CLK_EINVAL; }
    CriticalSection cs;
    // The table ends at the entry whose clock is null.
    for (const clk_lookup* l = table; l->c != nullptr; ++l) {
        clk* c = l->c;
        // Filled in before registration, because clk_register may call recalc for the first rate.
        // A recalc the clock brings along is kept.
        if (c->recalc == nullptr) {
            if (c->pll != nullptr) { c->recalc = clk_pllclk_recalc; }
            else if (c->parent != nullptr && c->sysclk_cb != nullptr) { c->recalc = clk_leafclk_recalc; }
        }
        clk_register(c);
    }
    g_clkLookup = table;
    return 0;
}

clk* clk_get(UINT32 fourCC)
{
    if (g_clkLookup == nullptr) { return nullptr; }
    for (const clk_lookup* l = g_clkLookup; l->c != nullptr; ++l) {
        if (l->four_cc == fourCC) { return l->c; }
    }
    // Null means an unknown code or a tree not yet set up; with duplicate codes the first entry
    // wins.
    return nullptr;
}

int clk_enable(clk* c)
{
    if (c == nullptr) { return CLK_EINVAL; }
    CriticalSection cs;
    __clk_enable(c);
    return 0;
}

void clk_disable(clk* c)
{
    if (c == nullptr) { return; }
    CriticalSection cs;
    __clk_disable(c);
}

int clk_get_usecount(clk* c) { return c == nullptr ? CLK_EINVAL : c->usecount; }
long clk_get_rate(clk* c) { return c == nullptr ? CLK_EINVAL : static_cast<long>(c->rate); }

int clk_set_rate(clk* c, UINT32 rate)
{
    if (c == nullptr) { return CLK_EINVAL; }
    // A fixed clock reports success without a change, so callers need not treat it apart.
    if (c->flags & CLK_FLAG_FIXED) { return 0; }
    CriticalSection cs;
    if (c->set_rate == nullptr) { return CLK_EINVAL; }
    const int result = c->set_rate(c, rate);
    if (result == 0) {
        // The stored rate comes from recalc, not from the request, as the two may differ; without
        // recalc it stays as set_rate left it.
        if (c->recalc != nullptr) { c->rate = c->recalc(c); }
        propagate_rate(c);
    }
    return result;
}

// Moves the clock's users along with it: with 2 users, an old parent at 5 drops to 3 and a new one
// at 1 rises to 3. Gates and rates are not touched, and no critical section is taken here.
void __clk_set_parent(clk* c, clk* parent)
{
    clk* old = c->parent;
    if (old == parent) { return; }
    if (old != nullptr) {
        // Checked before the subtraction, which would otherwise wrap in the 8-bit count.
        if (old->usecount < c->usecount) { hal_DbgAssert("usecount err %d %d", old->usecount, c->usecount); }
        old->usecount = static_cast<UINT8>(old->usecount - c->usecount);
        Unlink(old->children, c, &clk::childnode);
    }
    c->parent = parent;
    if (parent != nullptr) {
        parent->usecount = static_cast<UINT8>(parent->usecount + c->usecount);
        Link(parent->children, c, &clk::childnode);
    }
}

void propagate_rate(clk* c)
{
    for (clk* child = c->children; child != nullptr; child = child->childnode) {
        // An idle clock keeps its old rate unless flagged, since __clk_enable recalculates it on
        // the next use. The walk goes on below it either way.
        if (child->recalc != nullptr && (child->usecount != 0 || (child->flags & CLK_FLAG_ALWAYS_RECALC))) {
            child->rate = child->recalc(child);
        }
        propagate_rate(child);
    }
}
