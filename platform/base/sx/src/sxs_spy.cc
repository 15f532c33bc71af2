// The spy: each idle pass takes the next descriptor in use and, when it is enabled, sends the
// fields that changed since they were last sent, and hands the chosen ones to its dispatch
// function.
#include <cstring>

#include "sxr_mem.h"
#include "sxs_rmt.h"
#include "sxs_spy.h"
#include "sxs_trace_internal.h"

// Compares live values with the copy each descriptor keeps in LastData, so only differences leave
// the module. sxs_SpyData picks a slot, Spy gathers its changes in an array on the stack,
// SendChanges packs that array and Dispatch filters it. The enable and registration functions only
// write descriptor fields, which take effect at the slot's next turn. A slot gets no turn until
// both Data and LastData are set.
sxs_SpyDesc_t sxs_Spy[SXS_SPY_NB_MAX];

namespace {

constexpr u8 kSpyRecordTag = 4;
u8 g_nextSpy = 0;

struct Change { u8 field; s16 value; };

// Negative values fail the test: 127 takes one byte, while 128 and -1 take two.
bool Short(s16 value) { return value >= 0 && value < 0x80; }

// Record 0: spy number, 4, the count, the field indices (bit 7: one-byte value), the values.
void SendChanges(u8 spy, const Change* changes, u32 count)
{
    u8 record[4 + SXS_SPY_MAX_CHANGES * 3];
    record[0] = spy;
    record[1] = kSpyRecordTag;
    const u16 n = static_cast<u16>(count);
    std::memcpy(record + 2, &n, 2);
    u8* index = record + 4;
    // Values start right after the last index. Fields 2 and 7 changed to 5 and -1 give indices
    // 0x82 and 7, then 05 FF FF: nine bytes with the header.
    u8* value = index + count;
    for (u32 i = 0; i < count; ++i) {
        const bool one = Short(changes[i].value);
        index[i] = static_cast<u8>(changes[i].field | (one ? SXS_SPY_SHORT_VALUE : 0u));
        if (one) {
            *value++ = static_cast<u8>(changes[i].value);
        } else {
            std::memcpy(value, &changes[i].value, 2);
            value += 2;
        }
    }
    (void)sx::SendRecord(SXS_SPY_RECORD, {{record, static_cast<size_t>(value - record)}});
}

void Dispatch(const sxs_SpyDesc_t& d, const Change* changes, u32 count)
{
    u32 chosen = 0;
    // Counted first to size the message exactly, and to allocate none when no changed field is
    // chosen.
    for (u32 i = 0; i < count; ++i) { chosen += (d.DispatchFields >> changes[i].field) & 1u; }
    if (d.DispatchFunction == nullptr || chosen == 0) { return; }
    void* msg = _sxr_HMalloc(d.DispatchDataOffset + 4 * chosen, SXR_POOL_IDX);
    auto* pair = reinterpret_cast<u16*>(static_cast<u8*>(msg) + d.DispatchDataOffset);
    for (u32 i = 0; i < count; ++i) {
        if (((d.DispatchFields >> changes[i].field) & 1u) == 0) { continue; }
        // Field 5 of user 3 gives 0x0305, and a value of -1 gives 0xFFFF.
        const u16 words[2] = {static_cast<u16>(d.UsrId * 256u | changes[i].field), static_cast<u16>(changes[i].value)};
        std::memcpy(pair, words, sizeof words);
        pair += 2;
    }
    d.DispatchFunction(d.UsrId, static_cast<u8>(chosen), msg);
    _sxr_HFree(&msg);   // the function took a reference of its own if it keeps the message
}

void Spy(u8 spy)
{
    sxs_SpyDesc_t& d = sxs_Spy[spy];
    Change changes[SXS_SPY_MAX_CHANGES];
    u32 count = 0;
    // The cap keeps the changes within their array; fields beyond it are not compared.
    const u32 fields = d.Size < SXS_SPY_MAX_CHANGES ? d.Size : SXS_SPY_MAX_CHANGES;
    for (u32 f = 0; f < fields; ++f) {
        if (d.Data[f] == d.LastData[f]) { continue; }
        changes[count++] = {static_cast<u8>(f), d.Data[f]};
        d.LastData[f] = d.Data[f];
    }
    if (count == 0) { return; }
    SendChanges(spy, changes, count);
    Dispatch(d, changes, count);
}

}  // namespace

extern "C" void sxs_SpyEnable(u8 SpyIdx, BOOL Enable)
{
    if (SpyIdx < SXS_SPY_NB_MAX) { sxs_Spy[SpyIdx].Enable = Enable ? 1 : 0; }
}

extern "C" void sxs_UsrSpyEnable(u8 UsrId, BOOL Enable)
{
    for (sxs_SpyDesc_t& d : sxs_Spy) {
        if (d.Data != nullptr && d.UsrId == UsrId) {
            d.Enable = Enable ? 1 : 0;
            return;
        }
    }
}

extern "C" void sxs_SpyDispatchRegistration(u8 UsrId, void (*DispatchFunction)(u8, u8, void*), u32 DispatchFields,
                                            u8 DispatchDataOffset)
{
    for (sxs_SpyDesc_t& d : sxs_Spy) {
        // Every descriptor with this user id is set, whereas sxs_UsrSpyEnable stops at the first
        // one in use.
        if (d.UsrId != UsrId) { continue; }
        d.DispatchFunction = DispatchFunction;
        d.DispatchFields = DispatchFields;
        d.DispatchDataOffset = DispatchDataOffset;
    }
}

extern "C" void sxs_SpyData(void)
{
    for (u8 tried = 0; tried < SXS_SPY_NB_MAX; ++tried) {
        const u8 spy = g_nextSpy;
        // Advances before the tests, so the next call starts one slot further whatever happens to
        // this one.
        g_nextSpy = static_cast<u8>((g_nextSpy + 1) % SXS_SPY_NB_MAX);
        if (sxs_Spy[spy].Data == nullptr || sxs_Spy[spy].LastData == nullptr) { continue; }
        if (sxs_Spy[spy].Enable) { Spy(spy); }
        // A disabled descriptor still uses up the pass.
        return;
    }
}
