// The stack's built tasks, "RR", "LAPDm", "Sim" and "API", linked into one program beside the
// firmware image with every object of their libraries: a function one of them calls that only
// a test harness defines fails this link. The program starts nothing; it checks that each
// task's table has its message parser.
#include "api_task.h"
#include "lap.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_task.h"
#include "sim_task.h"

// What the four tasks call outside their own objects and MM's library (RR's paging check and
// the test-SIM rule are MM's), and nothing else: of RR's idle mode, not built yet, the SI13 rest
// octets of PSI13 and the SI13 allocation check.
extern "C" void rri_StoreSiPsi13(rr_Cell_t*, u16*, const u8*, u16, u8) {}
extern "C" void rri_CheckSi13GMaCmplte(void) {}

int main()
{
    const sxs_TaskParse_t* const tasks[] = {&rr_TaskParse, &lap_TaskParse, &sim_TaskParse, &api_TaskParse};
    for (const sxs_TaskParse_t* t : tasks) {
        if (t->MsgParse == nullptr) { return 1; }
    }
    return 0;
}
