// The clock tree as text on the trace output: the clocks in use, each under its parent, then the
// votes for the system clock.
#include "hal_clk_tree.h"
#include "hal_critical_section.h"

clk_name clk_name_of(UINT32 fourCC)
{
    return clk_name{{static_cast<char>(fourCC), static_cast<char>(fourCC >> 8), static_cast<char>(fourCC >> 16),
                     static_cast<char>(fourCC >> 24), '\0'}};
}

void qoz_ck_show(void)
{
    CriticalSection cs;   // one picture of the tree and the votes
    hal_DbgTrace(CLK_DUMP_TRACE_ID, 0, "------------- CLOCK TREE -------------\n");
    clk_dump_roots(false);
    clk_dump_votes();
}

extern "C" void hal_clk_dump(void) { qoz_ck_show(); }
