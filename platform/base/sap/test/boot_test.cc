// main on the simulated chip: heaps, pools, mailboxes and the task set, the start-up work run
// once, and the idle task halting the processor when nothing is left to do.
#include "hal_map_engine.h"
#include "hx41_map.h"
#include "sap_map.h"
#include "sap_memory_map.h"
#include "sap_test.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxs_task_cfg.h"

namespace {

using sap_sim::Note;

void MmInit() { Note("MM init"); }
void CcInit() { Note("CC init"); }
void FreeMessage(void* msg) { _sxr_HFree(&msg); }
void IgnoreTimer(u32*) {}
constexpr sxs_TaskParse_t kMm{MmInit, FreeMessage, IgnoreTimer, 5};
constexpr sxs_TaskParse_t kCc{CcInit, FreeMessage, IgnoreTimer, 6};

constexpr sxs_TaskCfg_t kStack[] = {sxs_StackTask(SXS_TASK_MM, kMm), sxs_StackTask(SXS_TASK_CC, kCc)};
constexpr sxs_UsrInitTaskCfg_t kUsrInit[] = {
    sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] { Note("bring-up"); }),
    sxs_UsrInitTaskRow(SXS_USR_INIT_DECOMPRESS, [] { Note("decompress"); }),
};
constexpr sxs_TaskSet_t kTaskSet{.Stack = kStack, .UsrInit = kUsrInit};

const char* TaskName(u8 id) { return id == SXS_NO_TASK_ID ? "none" : sxr_Task.Ctx[id].Desc->Name; }

using BootTest = FirmwareTest;

TEST_F(BootTest, MainBuildsTheSystemRunsTheStartUpWorkAndIdles)
{
    const sim::RunResult r = sap_sim::BootFirmware(chip, kTaskSet);
    // Only the idle task's halt, with nothing left to wake the processor, ends a run this way.
    ASSERT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    EXPECT_STREQ(TaskName(sxr_Task.Active), "Task Idle");

    EXPECT_EQ(sxr_Heap[0].Start, reinterpret_cast<u8*>(SAP_HEAP0_BASE));
    EXPECT_EQ(sxr_Heap[0].End - sxr_Heap[0].Start, 2421872);
    EXPECT_EQ(sxr_Heap[1].Start, reinterpret_cast<u8*>(SAP_HEAP1_BASE));
    EXPECT_EQ(sxr_Heap[1].End - sxr_Heap[1].Start, 4844);
    ASSERT_EQ(sxr_NbCluster, 5);
    const u16 sizes[] = {32, 64, 128, 512, 4096};
    for (u8 i = 0; i < 5; ++i) { EXPECT_EQ(sxr_Cluster[i].Size, sizes[i]); }

    EXPECT_EQ(sxr_Sbx.Nb, SXS_NB_STATIC_MBX);
    EXPECT_EQ(sxr_Sbx.RmtSbx[0], 1u << SXS_HOST_MBX) << "only mailbox 1 goes to the host";
    EXPECT_STREQ(sxr_QueueDesc[0].Name, "Cs Data");

    // Layers first initialise by priority, after the more urgent start-up work.
    EXPECT_EQ(sap_sim::Log(), (std::vector<std::string>{"bring-up", "decompress", "MM init", "CC init"}));
    EXPECT_STREQ(TaskName(sxs_CmnTaskId[5]), "MM");
    EXPECT_STREQ(TaskName(sxs_CmnTaskId[6]), "CC");
    EXPECT_EQ(sxr_Task.Ctx[sxs_CmnTaskId[6]].Desc->Priority, 35);
    EXPECT_EQ(sxs_CmnTaskId[2], SXS_NO_TASK_ID);
    // The start-up tasks stopped and the idle task freed them.
    EXPECT_EQ(sxs_usrInitTaskId[0], SXS_NO_TASK_ID);
    EXPECT_EQ(sxs_usrInitTaskId[1], SXS_NO_TASK_ID);
    EXPECT_EQ(sxr_Task.Load, 3);
}

TEST_F(BootTest, ATaskSetThatCannotBeBuiltStopsTheStart)
{
    static constexpr sxs_TaskParse_t kCcOnMmsMailbox{CcInit, FreeMessage, IgnoreTimer, 5};
    static constexpr sxs_TaskCfg_t kClash[] = {sxs_StackTask(SXS_TASK_MM, kMm), sxs_StackTask(SXS_TASK_CC, kCcOnMmsMailbox)};
    sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kClash, .UsrInit = {}});
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_EQ(r.message, "Layer CC on mailbox 5, which is taken");

    static constexpr sxs_UsrInitTaskCfg_t kThree[] = {kUsrInit[0], kUsrInit[1], kUsrInit[1]};
    r = sap_sim::BootFirmware(chip, {.Stack = {}, .UsrInit = kThree});
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_EQ(r.message, "USR_INIT: BAL Init Task: more than 2 start-up tasks");
}

using StackMapTest = FirmwareTest;

TEST_F(StackMapTest, RegistersTheStacksVersionAndItsAutoCallRecordForTheHostTools)
{
    hal_MapEngineOpen();
    stack_RegisterYourself();
    const HAL_MAP_MODULE_T& stack = g_halMapTable.modules[HAL_MAP_ID_STACK];
    ASSERT_NE(stack.version, nullptr);
    EXPECT_EQ(stack.version->revision, 0x9DB8C008u);
    EXPECT_EQ(stack.version->date, 20180703u);
    EXPECT_STREQ(stack.version->string, "stack ps1.01.20 Branch: 1");
    ASSERT_NE(stack.access, nullptr);
    const auto& access = *static_cast<const STACK_MAP_ACCESS_T*>(stack.access);
    EXPECT_EQ(access.autoCallStructPtr, stack_GetAutoCallStruct());
    // Where the boot loader keeps it across the restart the tool asks for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(access.autoCallStructPtr), HX_STACK_AUTO_CALL_ADDR);
    EXPECT_EQ(access.ProfileOnBuffer.buffer_start, nullptr) << "no profiling buffer on this board";
}

}  // namespace
