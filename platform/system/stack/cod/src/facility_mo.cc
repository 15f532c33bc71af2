// The mobile's Facility IE contents (TS 24.080 3.6, the call-related operations of TS 24.083
// to 24.091): invokes with the indefinite length and end-of-contents after every constructed
// element, except the multiparty requests, which go in the short definite form.
#include "cod_facility.h"

#include "cod_bits.h"
#include "cod_trace.h"

#include <initializer_list>
#include <iterator>

namespace {

// Encodes Facility components into the caller's bit buffer. The entry point picks the form from
// what Source holds, taking invokes before a return error and a return error before a return
// result, and sends the octets through one Writer. Failure is sticky: a helper marks the Writer
// while later code may go on writing, so only Result(), read once at the end, tells whether the
// buffer holds a usable encoding.
constexpr UINT32 kSiteFacilityMo = 40;
constexpr UINT8 kIndefinite = 0x80;

enum Operation : UINT8 {
    kCallDeflection = 117,
    kUserUserService = 118,
    kSplitMpty = 121,
    kBuildMpty = 124,
    kForwardChargeAdvice = 125,
    kExplicitCallTransfer = 126,
};

// Octets into a bounded buffer; once a write would not fit, every later one fails too.
class Writer {
public:
    Writer(UINT8* buffer, long bitOffset) : buffer_(buffer), start_(bitOffset), at_(bitOffset) {}

    void Put(std::initializer_list<UINT8> octets)
    {
        for (UINT8 octet : octets) {
            // The budget counts from start_, so the leading bitOffset uses none of it. A refused
            // octet leaves at_ where it was, which is why the next one meets the same refusal.
            if (at_ - start_ + 8 > 8L * COD_FACILITY_MO_MAX_OCTETS) {
                ok_ = false;
                return;
            }
            EDIntToBits(buffer_, at_, octet, 8);
            at_ += 8;
        }
    }
    // A primitive element of one-octet definite length from {value, usedBits}.
    template <typename String>
    void PutString(UINT8 tag, const String& string)
    {
        const INT32 bits = string.Value.usedBits;
        // Whole octets only, and no more than the array holds; a refused string writes neither tag
        // nor length. With usedBits 24 the element is the tag, 3 and three octets; with 0 it is
        // the tag and 0.
        if (bits < 0 || bits % 8 != 0 || bits > 8 * static_cast<INT32>(sizeof string.Value.value)) {
            ok_ = false;
            return;
        }
        Put({tag, static_cast<UINT8>(bits / 8)});
        for (INT32 i = 0; i < bits / 8; ++i) {
            Put({string.Value.value[i]});
        }
    }
    // Put does not look at ok_, so octets can still reach the buffer after this; Result() gives -1
    // all the same.
    void Fail() { ok_ = false; }
    // The length is in bits, not octets.
    long Result() const { return ok_ ? at_ - start_ : -1; }

private:
    UINT8* buffer_;
    long start_;
    long at_;
    bool ok_ = true;
};

void WriteInvoke(Writer& out, const c_Facility_IE_MO_Invoke_data& invoke)
{
    // A user-user invoke without Linked_ID comes to 20 octets, or 160 bits: these 5, 3 for the
    // operation code, 10 for the argument and 2 closing zeros.
    out.Put({0xA1, kIndefinite, 0x02, 0x01, invoke.Invoke_ID});
    if (invoke.Linked_ID_Present != 0) {
        out.Put({0x80, 0x01, invoke.Linked_ID});
    }
    out.Put({0x02, 0x01, invoke.Operation_Code});
    switch (invoke.Operation_Code) {
    case kCallDeflection:  // CallDeflectionArg: deflectedToNumber [0], deflectedToSubaddress [1]
        if (invoke.deflectedToNber_Present == 0) {
            out.Fail();
            return;
        }
        out.Put({0x30, kIndefinite});
        out.PutString(0x80, invoke.deflectedToNber);
        if (invoke.deflectedToSubAdd_Present != 0) {
            out.PutString(0x81, invoke.deflectedToSubAdd);
        }
        out.Put({0x00, 0x00});
        break;
    case kUserUserService:  // UserUserServiceArg: uUS-Service [0], uUS-Required [1]
        if (invoke.uUS_Service_Present == 0 || invoke.uUS_Required_Present == 0) {
            out.Fail();
            return;
        }
        out.Put({0x30, kIndefinite, 0x80, 0x01, invoke.uUS_Service.Value, 0x81, 0x01, invoke.uUS_Required.Value,
                 0x00, 0x00});
        break;
    // A multiparty code gets here only when the short form was passed over: a return error is
    // present as well, or the request is not the first invoke.
    case kSplitMpty:
    case kSplitMpty + 1:
    case kSplitMpty + 2:
    case kBuildMpty:
    case kExplicitCallTransfer:
        break;
    // kForwardChargeAdvice ends here too, since it is accepted only as the operation of a return
    // result.
    default:
        out.Fail();
        return;
    }
    out.Put({0x00, 0x00});
}

// A return error is written only whole: every element present and both end-of-contents 0.
bool ErrorComplete(const c_Facility_IE_MO_ReturnErr& e)
{
    // An incomplete error is not refused on the spot: the encoder moves on to the return result
    // and fails if that is absent too.
    return e.Component_Len_Present != 0 && e.Invoke_ID_Present != 0 && e.Error_Len_Present != 0 &&
           e.Error_Code_Present != 0 && e.end2_Present != 0 && e.end3_Present != 0 && e.end2 == 0 && e.end3 == 0;
}

}  // namespace

extern "C" long ENCODE_c_Facility_IE_MO(UINT8* Buffer, long BitOffset, const c_Facility_IE_MO* Source)
{
    Writer out(Buffer, BitOffset);
    const c_Facility_IE_MO_Invoke& invokes = Source->Invoke;
    // This must come before the loop below, which indexes data up to items. A negative count
    // passes and is treated like zero.
    if (invokes.items > static_cast<INT32>(std::size(invokes.data))) {
        out.Fail();
    } else if (Source->ReturnErr_Present == 0 && invokes.items > 0 && invokes.data[0].Operation_Code >= kSplitMpty &&
               invokes.data[0].Operation_Code <= kBuildMpty) {
        // The multiparty requests carry no argument: one short definite-length invoke.
        const c_Facility_IE_MO_Invoke_data& invoke = invokes.data[0];
        // The 0x06 counts the two three-octet integers that follow, so the whole invoke is 8
        // octets, 64 bits.
        out.Put({0xA1, 0x06, 0x02, 0x01, invoke.Invoke_ID, 0x02, 0x01, invoke.Operation_Code});
    } else if (invokes.items > 0) {
        for (INT32 i = 0; i < invokes.items; ++i) {
            WriteInvoke(out, invokes.data[i]);
        }
    } else if (Source->ReturnErr_Present != 0 && ErrorComplete(Source->ReturnErr)) {
        const c_Facility_IE_MO_ReturnErr& error = Source->ReturnErr;
        out.Put({0xA3, kIndefinite, 0x02, 0x01, error.Invoke_ID, 0x02, kIndefinite, error.Error_Code, 0x00, 0x00,
                 0x00, 0x00});
    } else if (Source->ReturnRes_Present != 0) {
        const c_Facility_IE_MO_ReturnRes& result = Source->ReturnRes;
        out.Put({0xA2, kIndefinite, 0x02, 0x01, result.Invoke_ID});
        // Without both flags the result carries the invoke id alone, 7 octets in all; with them
        // the sequence brings it to 14.
        if (result.Sequence_Len_Present != 0 && result.Operation_Code_Present != 0) {
            if (result.Operation_Code != kForwardChargeAdvice && result.Operation_Code != kUserUserService) {
                out.Fail();
            }
            out.Put({0x30, kIndefinite, 0x02, 0x01, result.Operation_Code, 0x00, 0x00});
        }
        out.Put({0x00, 0x00});
    } else {
        out.Fail();
    }
    const long written = out.Result();
    // The buffer may already hold part of a failed component, so the caller has to discard it on
    // -1.
    if (written < 0) {
        cod_TraceError(kSiteFacilityMo, CodTrace::ErrorEncoding, "Facility_IE_MO");
    }
    return written;
}
