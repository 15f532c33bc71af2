// The helpers the SMS-on-SIM procedures share.
#include <cstring>

#include "sms_sim_internal.h"

namespace cfw_sms_sim {

// Gives the SMS-on-SIM procedures their common steps: Start launches a procedure with its context,
// Awaited matches an event to the state waited in, RecordsOf reads the file's layout from a status
// answer, and Finish posts the result and ends the procedure. A null event, a start or an answer
// to another request is not accepted as the awaited one.
bool Awaited(const CFW_EV* ev, UINT8 state)
{
    if (ev == nullptr || ev == CFW_AO_START) { return false; }
    switch (state) {
    case kReading: return ev->nEventId == API_SIM_READRECORD_CNF;
    case kUpdating: return ev->nEventId == API_SIM_UPDATERECORD_CNF;
    case kSeeking: return ev->nEventId == API_SIM_SEEK_CNF;
    case kReadingBinary: return ev->nEventId == API_SIM_READBINARY_CNF;
    case kUpdatingBinary: return ev->nEventId == API_SIM_UPDATEBINARY_CNF;
    case kStatus: return ev->nEventId == API_SIM_ELEMFILESTATUS_CNF;
    default: return false;
    }
}

Records RecordsOf(const api_SimElemFileStatusCnf_t& cnf, UINT8 fixedLength, CFW_SIM_ID sim)
{
    Records r;
    if (CFW_GetSimType(sim)) {
        CFW_UsimEfStatus ef{};
        CFW_UsimDecodeEFFcp(cnf.Data, &ef);
        r.length = ef.recordLength;
        r.count = ef.recordLength == 0 ? 0 : ef.numberOfRecords;
    } else {
        r.length = fixedLength != 0 ? fixedLength : cnf.Data[14];
        // The size comes high octet first: 0x1B80 is 7040 octets, or 40 records of 176. A record
        // length of 0 gives no records instead of a division by zero.
        const UINT16 size = static_cast<UINT16>(cnf.Data[2] << 8 | cnf.Data[3]);
        r.count = r.length == 0 ? 0 : static_cast<UINT16>(size / r.length);
    }
    if (r.count > SMS_SIM_MAX_RECORDS) { r.count = SMS_SIM_MAX_RECORDS; }
    return r;
}

void Finish(HAO hAo, CFW_SIM_ID sim, UINT32 event, UINT32 p1, UINT32 p2, UINT8 type)
{
    (void)CFW_PostNotifyEvent(event, p1, p2, cfw_sim::TransOf(hAo, sim), type);
    cfw_sim::EndProcedure(hAo);
}

UINT8* Copy(const UINT8* data, size_t n)
{
    auto* out = static_cast<UINT8*>(CSW_Malloc(static_cast<UINT32>(n)));
    if (out != nullptr) { std::memcpy(out, data, n); }
    return out;
}

UINT32 Start(PFN_AO_PORC proc, void* ctx, UINT16 uti, CFW_SIM_ID sim)
{
    if (CFW_CheckSimId(sim) != ERR_SUCCESS) {
        // The context is released here for a bad SIM, so the caller must not free it again.
        CSW_Free(ctx);
        return SMS_SIM_ERR_ARGUMENT;
    }
    return cfw_sim::StartProcedure(proc, ctx, uti, sim, false);
}

void FillErased(UINT8 (&record)[SMS_SIM_RECORD_SIZE])
{
    std::memset(record, 0xFF, sizeof record);
    record[0] = 0x00;
}

}  // namespace cfw_sms_sim
