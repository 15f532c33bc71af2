/*
 * Boots the firmware on a simulated board with the real SS task between two recording doubles, and
 * runs a test's scenario as the user-init task. Post and Network build heap messages for SS's
 * mailbox and then sleep, so that SS and the doubles can run before the scenario goes on. Whatever
 * SS sends to either double goes through Record into g_got, which Take empties and sorts by
 * sender. The remaining helpers fill in requests or pick results out of what Take returned.
 */
#include "ss_harness.h"

#include <algorithm>
#include <utility>

#include "sap_boot.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxs_task_cfg.h"

namespace ss_test {
namespace {

std::vector<Got> g_got;
void (*g_scenario)();

// Runs in the task of whichever double got the message. The body is copied out first, because the
// message's memory is released at the end.
void Record(void* msg)
{
    Got g{il_Head(msg)->Id, {}};
    EXPECT_EQ(il_Head(msg)->SimId, 0u);
    if (g.id == MM_DATA_REQ) {
        const IlBody_t* il = il_Body(msg);
        EXPECT_EQ(il->DataOffset, 3);
        // DataLen counts from the start of Data, so it includes the offset: with DataOffset 3 and
        // DataLen 10 the SS message is the 7 octets from 3 to 9.
        g.body.assign(il->Data + il->DataOffset, il->Data + il->DataLen);
    } else {
        const u8* body = static_cast<u8*>(msg) + sizeof(MsgHead_t);
        g.body.assign(body, body + (sxr_GetMemSize(msg) - sizeof(MsgHead_t)));
    }
    g_got.push_back(std::move(g));
    _sxr_HFree(&msg);
}

constexpr sxs_TaskParse_t kMm{nullptr, Record, [](u32*) {}, MM_MBX};
constexpr sxs_TaskParse_t kApi{nullptr, Record, [](u32*) {}, SS_API_MBX};
constexpr sxs_TaskCfg_t kTasks[] = {sxs_StackTask(SXS_TASK_MM, kMm), sxs_StackTask(SXS_TASK_SS, ss_TaskParse),
                                    sxs_StackTask(SXS_TASK_API, kApi)};
// The table is constexpr and its lambda can capture nothing, so the scenario is reached through
// g_scenario, which has to be set before the boot.
constexpr sxs_UsrInitTaskCfg_t kScenario[] = {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] { g_scenario(); })};

}  // namespace

void RunSs(void (*scenario)())
{
    g_got.clear();
    g_scenario = scenario;
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kTasks, .UsrInit = kScenario}, sim::Seconds(3600));
    // Deadlock is the normal end: the scenario has returned and every task is waiting with nothing
    // left to wake it. Any other reason, such as reaching the 3600 simulated seconds, fails the
    // test.
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
}

void SleepTicks(u32 ticks) { sxr_Sleep(ticks); }
// 16384 ticks make a second, and the division rounds down: 10 ms gives 163 ticks. The product is
// 32 bits wide, so ms has to stay below 262144.
void Sleep(u32 ms) { SleepTicks(ms * 16384u / 1000u); }

void Post(u32 id, const void* body, size_t size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + size, SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t));
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = 0;
    std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), body, size);
    sxr_Send(msg, SS_MBX, 0);
    Sleep(10);
}

void Request(const api_SsActionReq_t& req) { Post(SS_ACTION_REQ, &req, sizeof req); }
void Mm(u32 id, u8 pdti, u8 second)
{
    const u8 body[2] = {pdti, second};
    // `second` is sent only with these two primitives; for any other id the body is the single
    // octet `pdti`.
    Post(id, body, id == MM_ESTAB_ERR || id == MM_RELEASE_IND ? 2 : 1);
}

void Network(const Bytes& message)
{
    constexpr u8 kRoom = 3;
    const u32 size = IL_MSG_DATA_START + kRoom + message.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = MM_DATA_IND;
    il_Body(msg)->DataOffset = kRoom;
    // The length includes the room in front: a message of 5 octets gives DataLen 8, matching how
    // Record reads the other direction.
    il_Body(msg)->DataLen = static_cast<u16>(kRoom + message.size());
    std::memcpy(il_Body(msg)->Data + kRoom, message.data(), message.size());
    sxr_Send(msg, SS_MBX, 0);
    Sleep(10);
}

std::vector<Got> Take()
{
    std::vector<Got> got = std::exchange(g_got, {});
    // The upper 16 bits of an id name the mailbox it belongs to. The partition has to be stable,
    // or each double's order of arrival would be lost.
    std::stable_partition(got.begin(), got.end(), [](const Got& g) { return (g.id >> 16) == MM_MBX; });
    return got;
}
std::vector<u32> Ids(const std::vector<Got>& got)
{
    std::vector<u32> ids;
    for (const Got& g : got) { ids.push_back(g.id); }
    return ids;
}
Bytes LastAir(const std::vector<Got>& got)
{
    for (auto g = got.rbegin(); g != got.rend(); ++g) {
        if (g->id == MM_DATA_REQ) { return g->body; }
    }
    ADD_FAILURE() << "no SS message sent";
    return {};
}


api_SsActionReq_t Ussd(const std::string& text, u32 length)
{
    api_SsActionReq_t req{};
    req.ss_Operation = ss_ProcessUnstructuredSSRequest;
    req.ss_Code = ss_USSD_V2;
    auto& u = req.ss_Params.ss_USSDParams;
    u.ss_USSDMessageType = ss_RegisterMessageType;
    u.ss_USSDComponentType = ss_USSDInvoke;
    u.ss_USSDParamSel.ss_USSDArgs.ss_USSDDataCodingScheme = 0x0F;
    // A non-zero `length` replaces only the declared length, so a test can announce more or fewer
    // octets than the text has. The copy below still follows the text, up to 160 octets.
    u.ss_USSDParamSel.ss_USSDArgs.ss_USSDStringLength = static_cast<u8>(length != 0 ? length : text.size());
    std::memcpy(u.ss_USSDParamSel.ss_USSDArgs.ss_USSDString, text.data(), std::min<size_t>(text.size(), 160));
    return req;
}

api_SsActionReq_t UssdAnswer(u8 ti, u32 messageType, u32 component, u32 operation)
{
    api_SsActionReq_t req = Ussd("1");
    req.ss_Operation = operation;
    req.ss_Params.ss_USSDParams.TI = ti;
    req.ss_Params.ss_USSDParams.ss_USSDMessageType = messageType;
    req.ss_Params.ss_USSDParams.ss_USSDComponentType = component;
    return req;
}

api_SsActionReq_t Simple(u32 code, u32 operation)
{
    api_SsActionReq_t req{};
    req.ss_Code = code;
    req.ss_Operation = operation;
    return req;
}

void Establish(const api_SsActionReq_t& req, u8 ti)
{
    Request(req);
    // The transaction identifier sits in the upper four bits above 0x0B: ti 8 gives 0x8B. The
    // request must come first, since these two primitives answer what SS asks of MM for it.
    Mm(MM_SERVREQ_ACK, static_cast<u8>(ti << 4 | 0x0B));
    Mm(MM_ESTAB_CNF, static_cast<u8>(ti << 4 | 0x0B));
}


}  // namespace ss_test
