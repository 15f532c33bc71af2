// The stack's built tasks, "RR", "LAPDm", "Sim" and "API", linked into one program beside the
// firmware image with every object of their libraries: a function one of them calls that only
// a test harness defines fails this link. The program starts nothing; it checks that each
// task's table has its message parser.
#include "api_task.h"
#include "lap.h"
#include "rr_task.h"
#include "sim_task.h"

int main()
{
    const sxs_TaskParse_t* const tasks[] = {&rr_TaskParse, &lap_TaskParse, &sim_TaskParse, &api_TaskParse};
    for (const sxs_TaskParse_t* t : tasks) {
        if (t->MsgParse == nullptr) { return 1; }
    }
    return 0;
}
