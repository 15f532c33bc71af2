/*
 * Builds supplementary service components, and the messages that carry them, as BER octets in a
 * buffer the caller owns. Each component encoder lays down nested elements through a bounded
 * writer that remembers its first failure, so errors surface once, as a returned length of 0 that
 * the caller must test. Data passes in two steps: a component is encoded into one buffer, then
 * that buffer and its length go to the message encoder, which puts the header and the Facility
 * element around it. No state survives a call.
 */
#include "ss_components.h"

#include <cstring>
#include <initializer_list>

namespace {

// Writes nested elements; each Close gives the element its length, moving the contents on
// when the length needs the long form.
class BerWriter {
public:
    BerWriter(UINT8* out, UINT32 capacity) : out_(out), capacity_(capacity) {}

    void Put(std::initializer_list<UINT8> octets)
    {
        for (UINT8 octet : octets) Put(&octet, 1);
    }
    void Put(const UINT8* octets, UINT32 count)
    {
        // at_ never passes capacity_, so the subtraction cannot wrap. Once ok_ is false it stays
        // false, which lets the encoders chain calls without testing each one.
        if (!ok_ || count > capacity_ - at_) {
            ok_ = false;
            return;
        }
        std::memcpy(out_ + at_, octets, count);
        at_ += count;
    }
    void Open(UINT8 tag)
    {
        // The 0 holds the place of the length octet until Close knows the length.
        Put({tag, 0});
        if (ok_ && depth_ < kMaxDepth) {
            open_[depth_++] = at_;  // contents start here; the length octet stands before
        } else {
            ok_ = false;
        }
    }
    void Close()
    {
        if (!ok_ || depth_ == 0) {
            ok_ = false;
            return;
        }
        const UINT32 start = open_[--depth_];
        const UINT32 length = at_ - start;
        // Below 128 the reserved octet is enough. 200 octets of contents need one more (0x81
        // 0xC8), 300 need two (0x82 0x01 0x2C).
        const UINT32 extra = length < 0x80 ? 0 : length <= 0xFF ? 1 : 2;
        if (extra > capacity_ - at_) {
            ok_ = false;
            return;
        }
        // The ranges overlap, hence memmove. Elements still open start before this one, so their
        // saved starts stay right, and their own Close counts the shift through at_.
        std::memmove(out_ + start + extra, out_ + start, length);
        if (extra == 0) {
            out_[start - 1] = static_cast<UINT8>(length);
        } else {
            out_[start - 1] = static_cast<UINT8>(0x80 | extra);
            if (extra == 2) out_[start] = static_cast<UINT8>(length >> 8);
            out_[start + extra - 1] = static_cast<UINT8>(length);
        }
        at_ += extra;
    }
    // An element left open also gives 0, as its length octet would still be the placeholder.
    UINT32 Result() const { return ok_ && depth_ == 0 ? at_ : 0; }

private:
    // The deepest nesting built here is three: component, sequence, string. A fifth Open fails
    // instead of writing past open_.
    static constexpr int kMaxDepth = 4;
    UINT8* out_;
    UINT32 capacity_;
    UINT32 at_ = 0;
    UINT32 open_[kMaxDepth] = {};
    int depth_ = 0;
    bool ok_ = true;
};

enum : UINT8 {
    kInvoke = 0xA1,
    kReturnResult = 0xA2,
    kReturnError = 0xA3,
    kReject = 0xA4,
    kInteger = 0x02,
    kOctetString = 0x04,
    kIa5String = 0x16,
    kSequence = 0x30,
    kFacilityIei = 0x1C,
};
enum : UINT8 { kProcessUssData = 19, kProcessUssRequest = 59, kUssRequest = 60, kUssNotify = 61 };

void InvokeId(BerWriter& out, UINT8 invokeId)
{
    out.Put({kInteger, 0x01, invokeId});
}

void UssdString(BerWriter& out, UINT8 dcs, const UINT8* string, UINT8 length)
{
    out.Open(kSequence);
    out.Put({kOctetString, 0x01, dcs});
    out.Open(kOctetString);
    out.Put(string, length);
    out.Close();
    out.Close();
}

void Ia5String(BerWriter& out, const UINT8* ia5, UINT8 length)
{
    out.Open(kIa5String);
    out.Put(ia5, length);
    out.Close();
}

}  // namespace

UINT32 ss_EncodeUssdRequest(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 dcs, const UINT8* string,
                            UINT8 length)
{
    BerWriter w(out, capacity);
    w.Open(kInvoke);
    InvokeId(w, invokeId);
    w.Put({kInteger, 0x01, kProcessUssRequest});
    UssdString(w, dcs, string, length);
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeUssdData(UINT8* out, UINT32 capacity, UINT8 invokeId, const UINT8* ia5, UINT8 length)
{
    BerWriter w(out, capacity);
    w.Open(kInvoke);
    InvokeId(w, invokeId);
    w.Put({kInteger, 0x01, kProcessUssData});
    Ia5String(w, ia5, length);
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeSsInvoke(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation, UINT8 ssCode)
{
    ss_SsInvokeArgs_t args{};
    args.sequence = true;
    args.ssCode = ssCode;
    return ss_EncodeSsOperation(out, capacity, invokeId, operation, args);
}

UINT32 ss_EncodeSsOperation(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation,
                            const ss_SsInvokeArgs_t& args)
{
    BerWriter w(out, capacity);
    w.Open(kInvoke);
    InvokeId(w, invokeId);
    w.Put({kInteger, 0x01, operation});
    // Without the sequence the SS code alone is the argument, and the optional fields of args are
    // ignored.
    if (args.sequence) w.Open(kSequence);
    w.Put({kOctetString, 0x01, args.ssCode});
    if (args.sequence) {
        // A tag, length or time of 0 leaves its element out. The order is that of the sequence,
        // not of the tags: 0x86 goes before 0x85.
        if (args.basicServiceTag != 0) w.Put({args.basicServiceTag, 0x01, args.basicService});
        if (args.numberLength != 0) {
            w.Open(0x84);
            w.Put(args.number, args.numberLength);
            w.Close();
        }
        if (args.subaddressLength != 0) {
            w.Open(0x86);
            w.Put(args.subaddress, args.subaddressLength);
            w.Close();
        }
        if (args.noReplyTime != 0) w.Put({0x85, 0x01, args.noReplyTime});
        w.Close();
    }
    w.Close();
    return w.Result();
}

// The result takes 16 octets: 2 of header, 3 of invoke ID, and a sequence of 2 + 3 + 6 with the
// operation and the four digits.
UINT32 ss_EncodePasswordResult(UINT8* out, UINT32 capacity, UINT8 invokeId, const UINT8 digits[4])
{
    constexpr UINT8 kGetPassword = 18;
    constexpr UINT8 kNumericString = 0x12;
    BerWriter w(out, capacity);
    w.Open(kReturnResult);
    InvokeId(w, invokeId);
    w.Open(kSequence);
    w.Put({kInteger, 0x01, kGetPassword});
    w.Open(kNumericString);
    w.Put(digits, 4);
    w.Close();
    w.Close();
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeUssdResult(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation, UINT8 dcs,
                           const UINT8* string, UINT8 length)
{
    BerWriter w(out, capacity);
    w.Open(kReturnResult);
    InvokeId(w, invokeId);
    // A notification is answered by the invoke ID alone (A2 03 02 01 id); dcs and string are then
    // unused.
    if (operation != kUssNotify) {
        w.Open(kSequence);
        w.Put({kInteger, 0x01, operation});
        if (operation == kProcessUssData) {
            Ia5String(w, string, length);
        } else {
            UssdString(w, dcs, string, length);
        }
        w.Close();
    }
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeReturnError(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 errorCode)
{
    BerWriter w(out, capacity);
    w.Open(kReturnError);
    InvokeId(w, invokeId);
    w.Put({kInteger, 0x01, errorCode});
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeReject(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 problemTag, UINT8 problemCode)
{
    if (problemTag < 0x80 || problemTag > 0x83) {
        return 0;
    }
    BerWriter w(out, capacity);
    w.Open(kReject);
    InvokeId(w, invokeId);
    w.Put({problemTag, 0x01, problemCode});
    w.Close();
    return w.Result();
}

UINT32 ss_EncodeMessage(UINT8* out, UINT32 capacity, UINT8 pdti, UINT8 type, const UINT8* component,
                        UINT32 componentLength, bool ssVersion)
{
    constexpr UINT8 kFacilityType = 0x3A;
    constexpr UINT8 kRegisterType = 0x3B;
    // The component's length goes out as one plain octet, 200 as 0xC8 with no 0x81 before it, so
    // 255 is the limit.
    if (componentLength > 0xFF) {
        return 0;
    }
    BerWriter w(out, capacity);
    w.Put({pdti, type});
    // FACILITY carries the component without the element's identifier; the other types put 0x1C
    // before the length.
    if (type != kFacilityType) {
        w.Put({kFacilityIei});
    }
    w.Put({static_cast<UINT8>(componentLength)});
    w.Put(component, componentLength);
    if (type == kRegisterType && ssVersion) {
        w.Put({0x7F, 0x01, 0x00});
    }
    return w.Result();
}
