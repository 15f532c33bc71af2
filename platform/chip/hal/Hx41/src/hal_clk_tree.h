// The clock tree's records and engine, shared by the tree's sources and its tests.
#pragma once

#include "cs_types.h"
#include "hal_debug.h"
#include "hal_clk.h"

// Flags of a clock.
constexpr UINT32 CLK_FLAG_FIXED       = 0x02;   // clk_set_rate refuses quietly
constexpr UINT32 CLK_FLAG_SETTER      = 0x04;   // has its own rate setter
constexpr UINT32 CLK_FLAG_FROM_PARENT = 0x08;   // rate derived through sysclk_cb, or votes in its parent
constexpr UINT32 CLK_FLAG_GATED       = 0x10;   // enable and disable write gate_data
constexpr UINT32 CLK_FLAG_ALWAYS_RECALC = 0x40; // recalculated on propagation even when unused
constexpr UINT32 CLK_FLAG_VOTES       = 0x80;   // its req_par_rate counts when the parent's rate is chosen

constexpr UINT8 CLK_DIV_INDEXED = 0x01;         // the divider register takes the rate's list index
constexpr UINT8 CLK_DIV_RATIO   = 0x04;         // the divider register takes parent rate / rate

constexpr int CLK_EINVAL = -22;

struct pll_data { UINT32 phys_base; UINT32 num; UINT32 flags; UINT32 input_rate; UINT32 div_ratio_mask; };
struct gate_data { UINT32 reg_en; UINT32 val_en; UINT32 reg_dis; UINT32 val_dis; };   // system-control offsets
struct div_data { UINT32 reg; UINT32 mask; UINT8 trig_bit; UINT8 shift; UINT8 flags; UINT8 reserved; };

struct clk {
    clk* node;                       // next in the list of all clocks
    UINT32 four_cc;
    UINT32 rate;                     // Hz
    UINT32 req_par_rate;             // what this clock asks of its parent: its vote
    UINT32 minrate;
    UINT32 maxrate;
    UINT8 usecount;
    UINT32 flags;
    clk* parent;
    clk* fast_parent;
    clk* slow_parent;
    clk* children;                   // first child
    clk* childnode;                  // next sibling in the parent's children
    const pll_data* pll;
    const gate_data* gate;
    const div_data* div;
    UINT32 (*recalc)(clk* c);
    UINT32 (*sysclk_cb)(UINT32 parentRate);
    int (*set_rate)(clk* c, UINT32 rate);
    void* round_rate;                // set by no clock of this chip
    void (*check_parent)(clk* c);
};

struct clk_lookup { UINT32 four_cc; clk* c; };

// The engine. Every call takes its own critical section.
[[nodiscard]] int qoz_clk_init(const clk_lookup* table);
void clk_register(clk* c);
clk* clk_get(UINT32 fourCC);
[[nodiscard]] int clk_enable(clk* c);
void clk_disable(clk* c);
int clk_get_usecount(clk* c);
long clk_get_rate(clk* c);
[[nodiscard]] int clk_set_rate(clk* c, UINT32 rate);
void __clk_set_parent(clk* c, clk* parent);
void propagate_rate(clk* c);
// The highest request among the parent's active voting children other than `except`, starting
// from the parent's minimum.
UINT32 clk_highest_other_vote(const clk* parent, const clk* except);
void clk_reset_tree(void);           // forgets every registered clock (a new start)

// The dump. It goes out whatever the level maps say (trace id bit 21): it is asked for on purpose.
constexpr UINT32 CLK_DUMP_TRACE_ID = 1u << 21;
struct clk_name { char text[5]; };   // a four-character code as a C string
clk_name clk_name_of(UINT32 fourCC);
void dump_clock(const clk* c, bool all, UINT32 depth);   // the clock (when in use or `all`) and its subtree
void clk_dump_roots(bool all);
void clk_dump_votes(void);
void qoz_ck_show(void);

// Setters and recalculations of this chip's clocks.
int qoz_set_sysclk_rate(clk* c, UINT32 rate);
int qoz_set_pllclk_rate(clk* c, UINT32 rate);
void qoz_clk_check_parent(clk* c);
UINT32 clk_pllclk_recalc(clk* c);
UINT32 clk_leafclk_recalc(clk* c);
UINT32 pwm_set_divider(UINT32 parentRate);

// Votes.
[[nodiscard]] int clk_request(UINT32 fourCC, UINT32 rate);
[[nodiscard]] int clk_release(UINT32 fourCC);
BOOL clk_is_active(UINT32 fourCC);
UINT32 hal_SwRoundRate(UINT32 rate);
void clk_votes_reset(void);          // no votes (a new start)

// This chip's clocks, and the vote clock once hal_ClkInit has found it.
extern const clk_lookup qozHx41_clks[];
void hal_ClkTableReset(void);        // back to the rates and links of a chip fresh from reset
extern clk* g_clk_sw;
