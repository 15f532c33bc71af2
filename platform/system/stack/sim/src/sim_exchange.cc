// A task's synchronous exchanges with the "Sim" task, bounded in time.
#include "sim_exchange.h"

#include <cstddef>
#include <cstring>

#include "msg_head.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_io.h"

namespace {

// The bound of an exchange, posted to the exchange mailbox; one identifier per owner, so that
// stopping one task's bound never touches another's.
constexpr u32 kGuardBase = 0x4000FF00u;
constexpr u8 kSwOk = 0x90;
constexpr u8 kSwNotFound = 0x94;          // a GSM card's "file ID not found"
constexpr u8 kSwWrongParameters = 0x6A;   // a UICC's, with 0x82
constexpr u8 kSwFileNotFound = 0x82;

// The owner lies in bits 16 to 23: owner 5 gives 0x4005FF00.
u32 GuardOf(const sim_Exchanger_t& ex) { return kGuardBase | static_cast<u32>(ex.Owner) << 16; }

// Removes what an earlier exchange left behind, such as an answer that came after its bound. The
// bound's own message is a null pointer, so there is nothing to free for it.
void EmptyMailbox(u8 mbx)
{
    u32 evt[4];
    while (sxr_SbxHot(mbx)) {
        void* stale = sxr_Wait(evt, mbx);
        if (stale != nullptr) { _sxr_HFree(&stale); }
    }
}

const u8* BodyOf(void* msg) { return reinterpret_cast<const u8*>(static_cast<MsgHead_t*>(msg) + 1); }
// Derived from the size of the heap block, so it limits what may be read but does not tell how
// many octets the SIM filled in.
u32 BodySize(void* msg) { return sxr_GetMemSize(msg) - static_cast<u32>(sizeof(MsgHead_t)); }
// The card has no such file (or not in its range): 0x94 from a GSM card, 0x6A82 from a UICC.
bool NotFound(const u8* body)
{
    return body[0] == kSwNotFound || (body[0] == kSwWrongParameters && body[1] == kSwFileNotFound);
}

}  // namespace

void sim_OpenExchanger(sim_Exchanger_t& Ex, u8 Owner, u32 Trc)
{
    // Each call takes a new mailbox, so an exchanger is opened once, before its first exchange.
    Ex = {Owner, sxr_NewMailBox(), Trc};
}

// Returns the answer, which the caller must free with _sxr_HFree, or null on any failure. Body
// must begin with the octet reserved for the mailbox. An exchanger serves one exchange at a time,
// since each one begins by emptying the mailbox.
void* sim_Exchange(const sim_Exchanger_t& Ex, u32 SimId, u32 Id, const void* Body, u16 Size, u32 Answer)
{
    EmptyMailbox(Ex.Mbx);
    void* req = _sxr_HMalloc(static_cast<u16>(sizeof(MsgHead_t) + Size), SXR_POOL_IDX);
    if (req == nullptr) {
        sxs_fprintf(Ex.Trc, "Task %u: no memory for a SIM request", Ex.Owner);
        return nullptr;
    }
    *static_cast<MsgHead_t*>(req) = {Id, SimId};
    std::memcpy(static_cast<MsgHead_t*>(req) + 1, Body, Size);
    // Replaces the 0 that callers put in the first octet, so the answer comes back to this
    // mailbox.
    static_cast<u8*>(req)[sizeof(MsgHead_t)] = Ex.Mbx;   // SrcMbx leads every request
    // From here on the request is no longer touched or freed by this function, even when the wait
    // ends without an answer.
    sxr_Send(req, SIM_MBX, 0);
    sxs_StartTimer(SIM_EX_ANSWER_BOUND, GuardOf(Ex), nullptr, FALSE, Ex.Mbx);
    u32 evt[4];
    void* got = sxr_Wait(evt, Ex.Mbx);
    (void)sxs_StopTimer(GuardOf(Ex), nullptr, Ex.Mbx);
    // A null message is the bound running out. If it expires just as an answer arrives, its
    // message stays in the mailbox until the next exchange empties it.
    if (got == nullptr) {
        sxs_fprintf(Ex.Trc, "Task %u: no answer from the SIM to 0x%lx", Ex.Owner, static_cast<unsigned long>(Id));
        return nullptr;
    }
    // Callers read both status octets unchecked, so a block too small to hold them is refused
    // here, as is an answer of another kind.
    if (BodySize(got) < 3 || static_cast<MsgHead_t*>(got)->Id != Answer) {
        sxs_fprintf(Ex.Trc, "Task %u: 0x%lx instead of the SIM's answer 0x%lx", Ex.Owner,
                    static_cast<unsigned long>(static_cast<MsgHead_t*>(got)->Id), static_cast<unsigned long>(Answer));
        _sxr_HFree(&got);
        return nullptr;
    }
    return got;
}

u8 sim_ExReadBinary(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8* Buffer, u16 Offset, u8 Length)
{
    const sim_ReadBinaryReq_t req{0, File, Offset, Length};
    void* cnf = sim_Exchange(Ex, SimId, SIM_READ_BINARY_REQ, &req, sizeof req, SIM_READ_BINARY_CNF);
    if (cnf == nullptr) { return SIM_EX_READ_FAILED; }
    const u8* body = BodyOf(cnf);
    const u32 room = BodySize(cnf) - offsetof(sim_CnfWithFile_t, Data);
    u8 result = SIM_EX_READ_FAILED;
    // Buffer is written only on status 90 00 and when Length octets fit in the answer; otherwise
    // it keeps its contents.
    if (body[0] == kSwOk && body[1] == 0x00 && Length <= room) {
        std::memcpy(Buffer, body + offsetof(sim_CnfWithFile_t, Data), Length);
        result = SIM_EX_READ_OK;
    } else {
        sxs_fprintf(Ex.Trc, "Task %u: reading SIM file %u: status %02x %02x", Ex.Owner, File, body[0], body[1]);
        // Tells a missing file from a failed read, so the caller can treat absence as a result of
        // its own.
        if (NotFound(body)) { result = SIM_EX_READ_NOT_FOUND; }
    }
    _sxr_HFree(&cnf);
    return result;
}

u8 sim_ExFileStatusOf(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8 (&Status)[SIM_EX_STATUS_OCTETS])
{
    const sim_FileReq_t req{0, File};
    void* cnf = sim_Exchange(Ex, SimId, SIM_ELEM_FILE_STATUS_REQ, &req, sizeof req, SIM_ELEM_FILE_STATUS_CNF);
    if (cnf == nullptr) { return SIM_EX_READ_FAILED; }
    const u8* body = BodyOf(cnf);
    u8 result = SIM_EX_READ_FAILED;
    // The status octets follow the two status words directly, hence the 2 in the size test and in
    // the copy.
    if (body[0] == kSwOk && body[1] == 0x00 && BodySize(cnf) >= 2 + SIM_EX_STATUS_OCTETS) {
        std::memcpy(Status, body + 2, SIM_EX_STATUS_OCTETS);
        result = SIM_EX_READ_OK;
    } else {
        sxs_fprintf(Ex.Trc, "Task %u: status of SIM file %u: %02x %02x", Ex.Owner, File, body[0], body[1]);
        if (NotFound(body)) { result = SIM_EX_READ_NOT_FOUND; }
    }
    _sxr_HFree(&cnf);
    return result;
}

bool sim_ExFileStatus(const sim_Exchanger_t& Ex, u32 SimId, u8 File, u8 (&Status)[SIM_EX_STATUS_OCTETS])
{
    // A missing file and a failed exchange both give false; a caller that must tell them apart
    // uses sim_ExFileStatusOf.
    return sim_ExFileStatusOf(Ex, SimId, File, Status) == SIM_EX_READ_OK;
}
