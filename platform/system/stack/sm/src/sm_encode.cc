// The SM messages the mobile sends (TS 24.008 9.5.1, 9.5.6, 9.5.8, 9.5.9, 9.5.14, 9.5.4, 9.5.21).
#include "sm_air.h"

#include <cstring>

namespace {

// Builds the octets of one outgoing session management message in the caller's buffer and returns
// their count. Each builder wraps the buffer in a Writer, which puts the header made from TI and
// flag and then the elements in message order, since mandatory ones carry no IEI and are known by
// position alone. The buffer must have room for the whole message. The builders that take a
// framework request return 0 when one of its lengths exceeds its array.
enum MessageType : UINT8 {
    kActivateRequest = 0x41,
    kActivationReject = 0x45,
    kDeactivateRequest = 0x46,
    kDeactivateAccept = 0x47,
    kModifyAccept = 0x49,
    kModifyRequest = 0x4A,
    kStatus = 0x55,
};

constexpr UINT8 kPd = 0x0A;
constexpr UINT8 kExtendedTi = 7;  // TI value in octet 1 announcing the extension octet

class Writer {
public:
    explicit Writer(UINT8* out) : out_(out) {}
    void Put(UINT8 octet) { out_[at_++] = octet; }
    void Put(const UINT8* octets, UINT8 count)
    {
        std::memcpy(out_ + at_, octets, count);
        at_ += count;
    }
    void Lv(const UINT8* value, UINT8 length)
    {
        Put(length);
        Put(value, length);
    }
    void Tlv(UINT8 iei, const UINT8* value, UINT8 length)
    {
        Put(iei);
        Lv(value, length);
    }
    // Octet 1 (flag, TI or 7, PD), the extension octet for TI 7 and above, the message type.
    void Header(UINT8 flag, UINT8 ti, UINT8 type)
    {
        // TI 3 with flag 0x80 gives the single octet 0xBA; TI 9 with flag 0 gives 0x7A and then
        // 0x89.
        if (ti < kExtendedTi) {
            Put(static_cast<UINT8>(flag | ti << 4 | kPd));
        } else {
            Put(static_cast<UINT8>(flag | kExtendedTi << 4 | kPd));
            Put(static_cast<UINT8>(0x80 | ti));
        }
        Put(type);
    }
    void Header(const PdpCtx_t* ctx, UINT8 type) { Header(ctx->TxTIFlag & 0x80, ctx->TI & 0x7F, type); }
    UINT16 Length() const { return at_; }

private:
    UINT8* out_;
    UINT16 at_ = 0;
};

template <typename Array>
bool Fits(UINT8 length, const Array& array)
{
    return length <= sizeof array;
}

}  // namespace

UINT16 sm_BuildActivatePdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, const api_PdpCtxActivateReq_t* req)
{
    // Checked before anything is written, because these lengths drive the copies. The result 0
    // cannot be mistaken for a message, whose header alone takes two octets.
    if (!Fits(req->QoSLen, req->QoS) || !Fits(req->PDPAddLen, req->PDPAddress) ||
        !Fits(req->APNLen, req->AccessPointName) || !Fits(req->ProtocolCfgOptionLen, req->ProtocolCfgOption)) {
        return 0;
    }
    Writer w(out);
    w.Header(ctx, kActivateRequest);
    w.Put(req->NSapi);
    w.Put(ctx->Sapi);
    if (req->QoSLen > 0) {
        w.Lv(req->QoS, req->QoSLen);
    }
    if (req->PDPAddLen > 0) {
        w.Lv(req->PDPAddress, req->PDPAddLen);
    }
    if (req->APNLen > 0) {
        w.Tlv(0x28, req->AccessPointName, req->APNLen);
    }
    if (req->ProtocolCfgOptionLen > 0) {
        w.Tlv(0x27, req->ProtocolCfgOption, req->ProtocolCfgOptionLen);
    }
    return w.Length();
}

UINT16 sm_BuildModifyPdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, const api_PdpCtxModifyReq_t* req)
{
    if (!Fits(req->QoSLen, req->QoS)) {
        return 0;
    }
    Writer w(out);
    w.Header(ctx, kModifyRequest);
    w.Put(0x32);  // requested LLC SAPI
    // QoS[0] is read even when QoSLen is 0, so the caller must then have put the current QoS
    // there, as sm_PdpActive_ApiCtxModifyReq does.
    w.Put(sm_SelectSapi(req->QoS[0]));
    if (req->QoSLen > 0) {
        w.Tlv(0x30, req->QoS, req->QoSLen);
    }
    return w.Length();
}

UINT16 sm_BuildModifyPdpCtxAccMsg(UINT8* out, const PdpCtx_t* ctx)
{
    Writer w(out);
    w.Header(ctx, kModifyAccept);
    return w.Length();
}

UINT16 sm_BuildDeactivatePdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, UINT8 cause)
{
    Writer w(out);
    w.Header(ctx, kDeactivateRequest);
    w.Put(cause);
    return w.Length();
}

UINT16 sm_BuildDeactivatePdpCtxAccMsg(UINT8* out, const PdpCtx_t* ctx)
{
    Writer w(out);
    w.Header(ctx, kDeactivateAccept);
    return w.Length();
}

UINT16 sm_BuildStatusMsg(UINT8* out, const PdpCtx_t* ctx, UINT8 cause)
{
    Writer w(out);
    w.Header(ctx, kStatus);
    w.Put(cause);
    return w.Length();
}

UINT16 sm_BuildActivatePdpCtxRejMsg(UINT8* out, UINT8 ti, UINT8 cause)
{
    Writer w(out);
    // The flag travels in bit 8 of ti, so no context is needed: 0x83 splits into flag 0x80 and TI
    // 3.
    w.Header(ti & 0x80, ti & 0x7F, kActivationReject);
    w.Put(cause);
    return w.Length();
}
