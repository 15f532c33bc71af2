// Votes for the system clock: each voter names itself by a four-character code; the software
// clock "SOFT" asks SYST for the highest vote.
#include <algorithm>
#include <iterator>
#include <array>

#include "hal_assert.h"
#include "hal_clk_tree.h"
#include "hal_critical_section.h"
#include "sys_ctrl.h"

namespace {
// One voter's request. Active slots are chained through node, while the storage stays in
// g_consumers.
struct sw_clk_consumer {
    sw_clk_consumer* node;           // next active vote
    UINT32 four_cc;                  // 0: the slot is free
    UINT32 req_rate;
};

// A fixed pool, so voting needs no heap. A voter's code must be nonzero, since 0 marks a free
// slot.
std::array<sw_clk_consumer, HAL_CLK_SW_USER_QTY> g_consumers {};
sw_clk_consumer* g_sw_consumers = nullptr;

// Gives 0 when nobody votes.
UINT32 HighestVote()
{
    UINT32 highest = 0;
    for (const sw_clk_consumer* v = g_sw_consumers; v != nullptr; v = v->node) { highest = std::max(highest, v->req_rate); }
    return highest;
}

sw_clk_consumer* FindVote(UINT32 fourCC)
{
    for (sw_clk_consumer* v = g_sw_consumers; v != nullptr; v = v->node) {
        if (v->four_cc == fourCC) { return v; }
    }
    return nullptr;
}

// Walks the links themselves rather than the votes, so an empty list needs no special case: the
// link written is then the head.
void AppendVote(sw_clk_consumer* vote)
{
    vote->node = nullptr;
    sw_clk_consumer** at = &g_sw_consumers;
    while (*at != nullptr) { at = &(*at)->node; }
    *at = vote;
}
}  // namespace

clk* g_clk_sw = nullptr;

void clk_votes_reset(void)
{
    // Slots and list head are cleared together; a head left behind would point into a freed slot.
    g_consumers = {};
    g_sw_consumers = nullptr;
}

// The smallest divider rate at or above `rate`, within 26 to 312 MHz.
UINT32 hal_SwRoundRate(UINT32 rate)
{
    const UINT32* const first = std::begin(SYS_CTRL_CLK_RATES);
    const UINT32* const last = std::end(SYS_CTRL_CLK_RATES);
    if (rate >= *(last - 1)) { return *(last - 1); }
    if (rate <= *first) { return *first; }
    // The two tests above leave a rate strictly inside the list, so lower_bound finds an entry.
    // The list must be ascending.
    return *std::lower_bound(first, last, rate);
}

// Goes through the slots, so the output follows slot order, not the order of voting. It takes no
// critical section itself; qoz_ck_show holds one around it.
void clk_dump_votes(void)
{
    for (const sw_clk_consumer& v : g_consumers) {
        // The name, argument 1, travels inline as text.
        if (v.four_cc != 0) { hal_DbgTrace(CLK_DUMP_TRACE_ID, 1u << 0, "SWCLK: %s %9ld Hz\n", clk_name_of(v.four_cc).text, static_cast<long>(v.req_rate)); }
    }
}

// Adds or updates one vote. A voter that calls again reuses its slot, so its new rate replaces the
// old one.
int clk_request(UINT32 fourCC, UINT32 rate)
{
    if (g_clk_sw == nullptr) { hal_DbgAssert("soft clk error!"); }
    CriticalSection cs;
    sw_clk_consumer* vote = FindVote(fourCC);
    if (vote == nullptr) {
        auto free = std::find_if(g_consumers.begin(), g_consumers.end(), [](const sw_clk_consumer& c) { return c.four_cc == 0; });
        if (free == g_consumers.end()) { hal_DbgAssert("Too many clock users!"); }
        vote = &*free;
        vote->four_cc = fourCC;
        AppendVote(vote);
        // The first voter switches SOFT on; clk_release switches it off with the last.
        if (clk_get_usecount(g_clk_sw) == 0) { (void)clk_enable(g_clk_sw); }
    }
    vote->req_rate = rate;
    const UINT32 highest = HighestVote();
    // With votes of 52 and 104 MHz, raising the first to 78 leaves the highest at 104, and SYST is
    // not touched.
    if (highest == g_clk_sw->req_par_rate) { return 0; }
    return g_clk_sw->set_rate(g_clk_sw, highest);
}

int clk_release(UINT32 fourCC)
{
    if (g_clk_sw == nullptr) { return CLK_EINVAL; }
    CriticalSection cs;
    sw_clk_consumer* vote = FindVote(fourCC);
    if (vote == nullptr) { return CLK_EINVAL; }
    // Unlinking comes before the slot is cleared, because it still needs vote->node.
    for (sw_clk_consumer** at = &g_sw_consumers; *at != nullptr; at = &(*at)->node) {
        if (*at == vote) { *at = vote->node; break; }
    }
    *vote = sw_clk_consumer{};
    if (g_sw_consumers == nullptr) {
        clk_disable(g_clk_sw);
        // Without this, a later first vote at the same rate would look already granted in
        // clk_request and never reach set_rate.
        g_clk_sw->req_par_rate = 0;
        return 0;
    }
    const UINT32 highest = HighestVote();
    if (highest != g_clk_sw->req_par_rate) { return g_clk_sw->set_rate(g_clk_sw, highest); }
    return 0;
}

BOOL clk_is_active(UINT32 fourCC)
{
    CriticalSection cs;
    return FindVote(fourCC) != nullptr ? TRUE : FALSE;
}

extern "C" bool hal_SwRequestClk(uint32_t fourCC, uint32_t rate)
{
    // Rounding first keeps the vote on a divider rate, which RateIndex requires.
    return clk_request(fourCC, hal_SwRoundRate(rate)) == 0;
}

extern "C" BOOL hal_SwReleaseClk(uint32_t fourCC) { return clk_release(fourCC) == 0 ? TRUE : FALSE; }
extern "C" BOOL hal_SwUserIsActive(uint32_t fourCC) { return clk_is_active(fourCC); }
