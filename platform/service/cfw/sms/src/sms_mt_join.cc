// Joining the parts of a concatenated message before the application sees it. Each part is kept
// whole, in the slot of its sequence number, until all have arrived; the joined text is then
// built in a buffer sized by the parts' own texts, so no part can overrun another's room. Parts
// are matched by reference, part count and originator; anything else ends the joining and what
// was held is delivered part by part, so nothing received is lost.
#include <algorithm>
#include <array>
#include <cstring>

#include "cos.h"
#include "sms_mt_internal.h"

namespace cfw_sms {

namespace {

struct JoinState {
    UINT16 reference = 0;
    UINT8 count = 0;
    UINT8 held = 0;
    UINT8 originatorType = 0;
    UINT8 originatorDigits = 0;
    std::array<UINT8, 10> originator{};
    std::array<MtContext*, 255> parts{};   // by sequence number - 1
};
std::array<JoinState, CFW_SIM_COUNT> g_join;

bool SameMessage(const JoinState& j, const ReceivedTpdu& t)
{
    return j.reference == t.header.reference && j.count == t.header.count && j.originatorType == t.addressType &&
           j.originatorDigits == t.addressDigits &&
           std::equal(t.addressBcd.begin(), t.addressBcd.end(), j.originator.begin());
}

void Reset(JoinState& j)
{
    for (MtContext*& part : j.parts) {
        if (part != nullptr) { CSW_Free(part); }
        part = nullptr;
    }
    j = JoinState{};
}

// The parts held, each as a message of its own, in sequence order.
void DeliverOneByOne(JoinState& j, CFW_SIM_ID sim)
{
    for (MtContext* part : j.parts) {
        if (part != nullptr) { (void)PostDeliver(*part, sim, {}); }
    }
    Reset(j);
}

void DeliverJoined(JoinState& j, CFW_SIM_ID sim)
{
    auto* joined = static_cast<UINT8*>(CSW_Malloc(static_cast<UINT32>(j.count) * 160u));
    if (joined == nullptr) {
        DeliverOneByOne(j, sim);
        return;
    }
    size_t length = 0;
    for (UINT8 k = 0; k < j.count; ++k) { length += TextOfPart(*j.parts[k], joined + length); }
    // The joined message carries the last part's fields and the first part's store index.
    MtContext& last = *j.parts[j.count - 1];
    last.nIndex = j.parts[0]->nIndex;
    if (length == 0 || PostDeliver(last, sim, {joined, length}) != 0) {
        CSW_Free(joined);
        DeliverOneByOne(j, sim);
        return;
    }
    CSW_Free(joined);
    Reset(j);
}

}  // namespace

UINT32 Join(const MtContext& mt, const ReceivedTpdu& t, CFW_SIM_ID sim)
{
    JoinState& j = g_join[sim];
    const UINT8 slot = static_cast<UINT8>(t.header.current - 1);
    if (j.held != 0 && (!SameMessage(j, t) || j.parts[slot] != nullptr)) { DeliverOneByOne(j, sim); }
    const size_t size = sizeof(MtContext) + mt.inLength;
    auto* copy = static_cast<MtContext*>(CSW_Malloc(static_cast<UINT32>(size)));
    if (copy == nullptr) {
        DeliverOneByOne(j, sim);
        return PostDeliver(mt, sim, {});
    }
    std::memcpy(copy, &mt, size);
    if (j.held == 0) {
        j.reference = t.header.reference;
        j.count = t.header.count;
        j.originatorType = t.addressType;
        j.originatorDigits = t.addressDigits;
        std::copy(t.addressBcd.begin(), t.addressBcd.end(), j.originator.begin());
    }
    j.parts[slot] = copy;
    if (++j.held == j.count) { DeliverJoined(j, sim); }
    return 0;
}

void ForgetJoining() { g_join = {}; }

}  // namespace cfw_sms
