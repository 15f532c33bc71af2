// The SM messages the network sends (TS 24.008 9.5.2, 9.5.3, 9.5.6, 9.5.10, 9.5.11, 9.5.14,
// 9.5.21). Optional elements are looked for in the order each message lists them; an element
// of a later IEI in the list means the one looked for is absent, an unknown one is passed over
// (one octet with bit 8 set, else a TLV), and an unknown IEI 0x00 to 0x0F cannot be.
#include "sm_air.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

constexpr UINT8 kInvalid = SM_CAUSE_INVALID_MANDATORY_INFORMATION;

enum Iei : UINT8 {
    kPdpAddress = 0x2B,
    kProtocolOptions = 0x27,
    kFlowId = 0x34,
    kQos = 0x30,
    kLlcSapi = 0x32,
    kRadioPriority = 0x08,  // half octet: 0x8-
};

bool AllowedSapi(UINT8 sapi)
{
    return sapi == 3 || sapi == 5 || sapi == 9 || sapi == 11;
}

enum class Step { Found, Absent, End, Error };

class Elements {
public:
    Elements(const UINT8* first, const UINT8* last, std::initializer_list<UINT8> ieis) : at_(first), end_(last + 1)
    {
        for (UINT8 iei : ieis) {
            if (count_ < ieis_.size()) ieis_[count_++] = iei;
        }
    }

    // Looks for the element of the i-th IEI from here; on Found the position is on its IEI.
    Step Find(size_t i)
    {
        while (at_ < end_) {
            const UINT8 octet = *at_;
            if (Matches(octet, i)) return Step::Found;
            for (size_t later = i + 1; later < count_; ++later) {
                if (Matches(octet, later)) return Step::Absent;
            }
            if (octet < 0x10) return Step::Error;
            if ((octet & 0x80) != 0) {
                ++at_;
            } else if (end_ - at_ < 2) {
                at_ = end_;
            } else {
                at_ += (end_ - at_ < 2 + at_[1]) ? end_ - at_ : 2 + at_[1];
            }
        }
        return Step::End;
    }

    enum class Value { Taken, Cut, TooShort };

    // The TLV element here into value (capacity octets, length as stored): a length below
    // minimum is malformed; a longer value is cut, the element passed over whole; an element cut
    // by the end stores length 0.
    Value TakeTlv(UINT8 minimum, UINT8* value, size_t capacity, UINT8& length)
    {
        if (end_ - at_ < 2) {
            length = 0;
            at_ = end_;
            return Value::Cut;
        }
        const UINT8 received = at_[1];
        if (received < minimum) return Value::TooShort;
        if (end_ - at_ - 2 < received) {
            length = 0;
            at_ = end_;
            return Value::Cut;
        }
        length = static_cast<UINT8>(received < capacity ? received : capacity);
        std::memcpy(value, at_ + 2, length);
        at_ += 2 + received;
        return Value::Taken;
    }

    // The one value octet after the IEI; false when the end comes first.
    bool TakeTv(UINT8& value)
    {
        if (end_ - at_ < 2) {
            at_ = end_;
            return false;
        }
        value = at_[1];
        at_ += 2;
        return true;
    }

    UINT8 Here() const { return *at_; }
    void Pass() { ++at_; }

private:
    bool Matches(UINT8 octet, size_t i) const
    {
        const UINT8 iei = ieis_[i];
        return iei < 0x10 ? (octet >> 4) == iei : octet == iei;
    }

    const UINT8* at_;
    const UINT8* end_;
    std::array<UINT8, 4> ieis_{};  // the IEIs the message knows, in its order
    size_t count_ = 0;
};

// The mandatory LV QoS at `at` into value/length; its value must lie within the message.
bool TakeMandatoryQos(const UINT8*& at, const UINT8* end, UINT8* value, UINT8& length)
{
    if (at >= end || *at < 3 || end - at - 1 < *at) {
        return false;
    }
    const UINT8 received = *at;
    length = received < 16 ? received : 16;
    std::memcpy(value, at + 1, length);
    at += 1 + received;
    return true;
}

// Decodes the elements of IEIs from to count - 1 in turn with `take` (which returns 0,
// kInvalid, or 1 to end decoding with 0); the end of the message ends with 0.
template <typename Take>
UINT8 Optional(Elements& elements, size_t from, size_t count, Take take)
{
    for (size_t i = from; i < count; ++i) {
        const Step step = elements.Find(i);
        if (step == Step::End) return 0;
        if (step == Step::Error) return kInvalid;
        if (step == Step::Absent) continue;
        const int rc = take(i);
        if (rc == kInvalid) return kInvalid;
        if (rc == 1) return 0;
    }
    return 0;
}

// 0 taken, 1 cut (end decoding), kInvalid below the bound.
int Result(Elements::Value value)
{
    return value == Elements::Value::Taken ? 0 : value == Elements::Value::Cut ? 1 : kInvalid;
}

// The flow identifier: its first value octet.
int TakeFlowId(Elements& elements, PdpCtx_t* ctx)
{
    UINT8 flow[1];
    UINT8 length = 0;
    const int rc = Result(elements.TakeTlv(1, flow, sizeof flow, length));
    if (rc == 0) ctx->Pfi = flow[0];
    return rc;
}

}  // namespace

UINT8 sm_ProcessActivatePdpCtxAccMsg(api_PdpCtxActivateCnf_t* body, PdpCtx_t* ctx, const UINT8* first,
                                     const UINT8* last)
{
    ctx->Pfi = 0;
    const UINT8* at = first;
    const UINT8* end = last + 1;
    if (at >= end || !AllowedSapi(*at & 0x0F)) return kInvalid;
    const UINT8 sapi = *at++ & 0x0F;
    if (!TakeMandatoryQos(at, end, body->QoS, body->QoSLen) || at >= end) return kInvalid;
    ctx->Sapi = sapi;
    ctx->RadioPrio = *at++ & 7;
    body->PDPAddLen = 0;
    body->ProtocolCfgOptionLen = 0;
    if (at >= end) return 0;
    Elements elements(at, last, {kPdpAddress, kProtocolOptions, kFlowId});
    return Optional(elements, 0, 3, [&](size_t i) {
        switch (i) {
        case 0: return Result(elements.TakeTlv(2, body->PDPAddress, sizeof body->PDPAddress, body->PDPAddLen));
        case 1:
            return Result(elements.TakeTlv(1, body->ProtocolCfgOption, sizeof body->ProtocolCfgOption,
                                           body->ProtocolCfgOptionLen));
        default: return TakeFlowId(elements, ctx);
        }
    });
}

UINT8 sm_ProcessActivatePdpCtxRejMsg(api_PdpCtxActivateRej_t* body, const UINT8* first, const UINT8* last)
{
    if (first > last) return kInvalid;
    body->Cause = *first;
    body->ProtocolCfgOptionLen = 0;
    if (first == last) return 0;
    Elements elements(first + 1, last, {kProtocolOptions});
    return Optional(elements, 0, 1, [&](size_t) {
        return Result(elements.TakeTlv(1, body->ProtocolCfgOption, sizeof body->ProtocolCfgOption,
                                       body->ProtocolCfgOptionLen));
    });
}

UINT8 sm_ProcessModifyPdpCtxReqMsg(api_PdpCtxModifyInd_t* body, PdpCtx_t* ctx, const UINT8* first,
                                   const UINT8* last)
{
    const UINT8* at = first;
    const UINT8* end = last + 1;
    if (end - at < 2 || !AllowedSapi(at[1] & 0x0F)) return kInvalid;
    const UINT8 radioPriority = at[0] & 7;
    const UINT8 sapi = at[1] & 0x0F;
    at += 2;
    if (!TakeMandatoryQos(at, end, body->QoS, body->QoSLen)) return kInvalid;
    ctx->RadioPrio = radioPriority;
    ctx->Sapi = sapi;
    ctx->CurrentQoSLen = body->QoSLen;
    std::memcpy(ctx->CurrentQoS, body->QoS, body->QoSLen);
    body->PDPAddLen = 0;
    if (at >= end) return 0;
    Elements elements(at, last, {kPdpAddress, kFlowId});
    return Optional(elements, 0, 2, [&](size_t i) {
        return i == 0 ? Result(elements.TakeTlv(2, body->PDPAddress, sizeof body->PDPAddress, body->PDPAddLen))
                      : TakeFlowId(elements, ctx);
    });
}

UINT8 sm_ProcessModifyPdpCtxAccMsg(api_PdpCtxModifyCnf_t* body, PdpCtx_t* ctx, const UINT8* first,
                                   const UINT8* last)
{
    body->QoSLen = 0;
    if (first > last) return 0;
    Elements elements(first, last, {kQos, kLlcSapi, kRadioPriority, kFlowId});
    const Step qos = elements.Find(0);
    if (qos == Step::End) return 0;
    if (qos == Step::Error) return kInvalid;
    if (qos == Step::Found) {
        const int rc = Result(elements.TakeTlv(3, body->QoS, sizeof body->QoS, body->QoSLen));
        if (rc != 0) return rc == 1 ? 0 : kInvalid;
    }
    // The QoS step is over: the SAPI follows the QoS the mobile asked for, unless the network
    // names one next.
    ctx->Sapi = sm_SelectSapi(ctx->ModifyReqQoS[0]);
    return Optional(elements, 1, 4, [&](size_t i) {
        switch (i) {
        case 1: return elements.TakeTv(ctx->Sapi) ? 0 : 1;
        case 2:
            ctx->RadioPrio = elements.Here() & 7;
            elements.Pass();
            return 0;
        default: return TakeFlowId(elements, ctx);
        }
    });
}

UINT8 sm_ProcessModifyPdpCtxRejMsg(api_PdpCtxModifyRej_t* body, const UINT8* first, const UINT8* last)
{
    if (first <= last) body->Cause = *first;
    return 0;
}

UINT8 sm_ProcessDeactivatePdpCtxReqMsg(api_PdpCtxDeactivateInd_t* body, const UINT8* first, const UINT8* last)
{
    if (first <= last) body->Cause = *first;
    return 0;
}

UINT8 sm_ProcessSmStatusMsg(UINT8* cause, const UINT8* first, const UINT8* last)
{
    if (first <= last) *cause = *first;
    return 0;
}
