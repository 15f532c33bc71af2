// The end of a run on the layer-1 stand-in. Alone in its file: the harness's archive brings it,
// and the stand-in it calls, only to the programs that run on the stand-in.
#include "l1_standin.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_task.h"
#include "task_bench.h"

namespace rr_test {

void StopOnStandin()
{
    l1_standin::Stop();
    task_bench::Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
    task_bench::Sleep(2);
    task_bench::Post(RR_TASK_MBX, RR_REINIT_REQ, 0, {});
    task_bench::Sleep(2);
}

}  // namespace rr_test
