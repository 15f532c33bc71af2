// The kernel's start and the creation of the task set. Scheduling starts only at the end of
// main, so no task runs before all exist; then the most urgent ready one runs first and each
// stack task runs its layer's initialisation before it first waits.
#include <algorithm>
#include <iterator>

#include "hal_cpu.h"
#include "sxr_jbsd.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_io.h"
#include "sxs_rmt.h"
#include "sxs_task.h"

// Builds the kernel's tables, mailboxes, timers and queues, then creates and starts the idle task,
// the stack tasks and the start-up tasks. The task set comes through g_sxsTaskSet, which must be
// set before sxs_StartAll is called. The two tables of task numbers record what was started, and a
// layer whose mailbox is out of range or already taken stops the system.
u8 sxs_CmnTaskId[SXS_NB_STATIC_MBX];
u8 sxs_usrInitTaskId[SXS_NB_USR_INIT_TASK];

namespace {

constexpr sxr_TaskDesc_t kIdleTask{.TaskBody = sxs_TaskIdle, .TaskExit = nullptr, .Name = "Task Idle",
                                   .StackSize = 2048, .Priority = 255};

[[noreturn]] void Fatal(const char* text, const char* name, u32 value)
{
    // The text is formatted with a string first and an unsigned number second, so each message
    // passed in must use %s and %u in that order.
    sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, text, name, value);
    hal_CpuBreakpoint("a fatal raise returned");
}

void CreateStaticMailboxes()
{
    // The returned numbers are dropped, so this relies on no mailbox having been created earlier:
    // layers name theirs by fixed number.
    for (u8 i = 0; i < SXS_NB_STATIC_MBX; ++i) { (void)sxr_NewMailBox(); }   // numbers 0 to 39
    sxr_SetRmtMbx(SXS_HOST_MBX, TRUE);
}

u8 StartTask(const sxr_TaskDesc_t& desc, void* data)
{
    const u8 id = sxr_NewTask(&desc);
    sxr_StartTask(id, data);
    return id;
}

void StartStackTasks(std::span<const sxs_TaskCfg_t> tasks)
{
    // Cleared to SXS_NO_TASK_ID rather than left at zero, because the check for a taken mailbox
    // below compares with that value.
    std::fill(std::begin(sxs_CmnTaskId), std::end(sxs_CmnTaskId), SXS_NO_TASK_ID);
    for (const sxs_TaskCfg_t& task : tasks) {
        const u8 mbx = task.TaskParse->MailBox;
        // Must come before the lookup, since mbx indexes a table of 40 entries: 39 passes, 40
        // stops here.
        if (mbx >= SXS_NB_STATIC_MBX) { Fatal("Layer %s on mailbox %u, not a static one", task.TaskDesc.Name, mbx); }
        if (sxs_CmnTaskId[mbx] != SXS_NO_TASK_ID) {
            Fatal("Layer %s on mailbox %u, which is taken", task.TaskDesc.Name, mbx);
        }
        // The cast only fits the kernel's void* parameter. The task receives the layer's own
        // table, which must therefore outlive start-up.
        sxs_CmnTaskId[mbx] = StartTask(task.TaskDesc, const_cast<sxs_TaskParse_t*>(task.TaskParse));
    }
}

void StartUsrInitTasks(std::span<const sxs_UsrInitTaskCfg_t> tasks)
{
    std::fill(std::begin(sxs_usrInitTaskId), std::end(sxs_usrInitTaskId), SXS_NO_TASK_ID);
    // Checked before the loop writes one entry per task; with a single task the second entry keeps
    // SXS_NO_TASK_ID and sxs_FreeUsrInitTasks skips it.
    if (tasks.size() > SXS_NB_USR_INIT_TASK) {
        Fatal("%s: more than %u start-up tasks", tasks[0].TaskDesc.Name, SXS_NB_USR_INIT_TASK);
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        sxs_usrInitTaskId[i] = StartTask(tasks[i].TaskDesc, reinterpret_cast<void*>(tasks[i].UsrInitTask));
    }
}

}  // namespace

extern "C" void sxs_StartAll(void)
{
    sxr_TkSdInit();
    sxr_JbSdInit();
    sxr_SbxInit();
    sxr_MutexInit();
    CreateStaticMailboxes();
    sxr_InitTimer(sxs_TimerDelivery, nullptr, nullptr, SXR_REGULAR_TIMER);
    sxr_InitQueue();
    (void)_sxr_NewQueue("Cs Data", nullptr);
    sxs_IoInit();
    StartTask(kIdleTask, nullptr);
    StartStackTasks(g_sxsTaskSet->Stack);
    StartUsrInitTasks(g_sxsTaskSet->UsrInit);
}
