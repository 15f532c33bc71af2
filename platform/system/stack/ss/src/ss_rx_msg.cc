// The SS messages of the network (TS 24.080 2.4 to 2.6) and their components.
#include "ss_rx_msg.h"

#include "ss_ber.h"
#include "ss_rx_results.h"

#include <cstring>

namespace {

using ss::BerReader;

enum MessageType : UINT8 { kReleaseComplete = 0x2A, kFacility = 0x3A, kRegister = 0x3B };
enum Iei : UINT8 { kCauseIei = 0x08, kFacilityIei = 0x1C, kSsVersionIei = 0x7F };
constexpr UINT8 kNoInvoke = 255;

class Decoder {
public:
    Decoder(const UINT8* message, UINT32 length, ss_RxTransaction_t& t)
        : message_(message), length_(length), t_(t), info_(t.rxMsgInfo)
    {
        r_ = {ss_InvalidSSMessageType, ss_InvalidSSIE, ss_InvalidSSComponent, ss_InvalidOperation, 0, t.ss_Code,
              kNoInvoke};
    }

    ss_RxMessageRoutingInfo_t Run()
    {
        if (length_ < 2) {
            return r_;
        }
        // Each message stands alone: nothing of the transaction's previous one is reported with it
        // (cleared in place: the record is too large for the task's stack).
        std::memset(&info_, 0, sizeof info_);
        info_.MsgHdr.transactionID = message_[0] >> 4;
        switch (message_[1] & 0x3F) {  // bits 7 and 8 are the sender's sequence number
        case kFacility: Facility(); break;
        case kRegister: Register(); break;
        case kReleaseComplete: ReleaseComplete(); break;
        default: break;
        }
        return r_;
    }

private:
    // The value of the IE whose IEI is at `at` (its length octet after it); cut to the message.
    BerReader IeValue(UINT32 at) const
    {
        if (at + 1 >= length_) return {};
        const UINT32 length = message_[at + 1];
        const UINT32 available = length_ - (at + 2);
        return BerReader(message_ + at + 2, length < available ? length : available);
    }

    // invoke ID, an optional linked ID, operation code.
    bool InvokeHead(BerReader& invoke, UINT8& operation)
    {
        UINT8 id;
        if (!invoke.OctetElement(0x02, id)) return false;
        r_.ss_InvokeID = info_.MsgHdr.invokeID = id;
        UINT8 tag;
        if (invoke.Peek(tag) && tag == 0x80) invoke.Skip();
        if (!invoke.OctetElement(0x02, operation)) return false;
        r_.ss_OperationType = operation;
        return true;
    }

    // FACILITY: an invoke of the network in a dialogue the mobile started.
    void Facility()
    {
        r_.ss_RxMessageType = ss_FacilityMessageType;
        r_.ss_RxIEIType = FacilityIEI_Tag;
        BerReader ie = IeValue(1);  // the Facility IE without IEI: its length at octet 2
        UINT8 tag;
        BerReader invoke;
        if (!ie.Open(tag, invoke) || tag != 0xA1) return;
        r_.ss_RxComponentType = InvokeComponent_Tag;
        UINT8 operation;
        if (!InvokeHead(invoke, operation)) return;
        api_SsReturnResultComponent_t& out = info_.Component.returnResult;
        out.ss_RxMessageType = ss_FacilityMessageType;
        switch (operation) {
        case ss_GetCallBarringPassword: invoke.OctetElement(0x0A, r_.ss_OperationInfo); break;
        case ss_ProcessUnstructuredSSData: ss::DecodeUssdV1(invoke, ss_USSDInvoke, out); break;
        case ss_UnstructuredSSRequest:
        case ss_UnstructuredSSNotify: ss::DecodeUssdV2(invoke, ss_USSDInvoke, out); break;
        default: break;
        }
    }

    // REGISTER: the network starts a USSD dialogue.
    void Register()
    {
        r_.ss_RxMessageType = ss_RegisterMessageType;
        if (length_ < 3 || message_[2] != kFacilityIei) return;
        r_.ss_RxIEIType = FacilityIEI_Tag;
        BerReader ie = IeValue(2);
        UINT8 tag;
        BerReader invoke;
        if (!ie.Open(tag, invoke) || tag != 0xA1) return;
        r_.ss_RxComponentType = InvokeComponent_Tag;
        UINT8 operation;
        if (!InvokeHead(invoke, operation)) return;
        if (operation != ss_UnstructuredSSRequest && operation != ss_UnstructuredSSNotify) {
            t_.ss_Code = ss_InvalidSSCode;
            t_.ss_Operation = ss_InvalidOperation;
            return;
        }
        t_.ss_Code = r_.ss_Code = ss_USSD_V2;
        t_.ss_Operation = operation;
        t_.InvokeID = r_.ss_InvokeID;
        api_SsReturnResultComponent_t& out = info_.Component.returnResult;
        out.ss_RxMessageType = ss_RegisterMessageType;
        out.ss_RetRsltInfoPresence = ss_NoRetRsltInfoPresent;
        ss::DecodeUssdV2(invoke, ss_USSDInvoke, out);
    }

    // RELEASE COMPLETE: the IEs in turn, a Facility with the answer, a Cause.
    void ReleaseComplete()
    {
        r_.ss_RxMessageType = ss_ReleaseCompleteMessageType;
        info_.Component.returnResult.ss_RxMessageType = ss_ReleaseCompleteMessageType;
        UINT32 at = 2;
        while (at + 1 < length_) {
            const UINT8 iei = message_[at];
            BerReader value = IeValue(at);
            if (iei == kFacilityIei) {
                r_.ss_RxIEIType = FacilityIEI_Tag;
                if (!Answer(value)) return;
            } else if (iei == kCauseIei) {
                r_.ss_RxIEIType = CauseIEI_Tag;
                Cause(value);
            } else {
                r_.ss_RxIEIType = iei;  // the SS version, or an IE not expected here
                return;
            }
            at += 2 + message_[at + 1];
        }
    }

    // The network's answer in a Facility IE; false for a component that is none of them.
    bool Answer(BerReader& ie)
    {
        UINT8 tag;
        BerReader component;
        if (!ie.Open(tag, component)) {
            r_.ss_RxComponentType = ss_InvalidSSComponent;
            return false;
        }
        UINT8 id = kNoInvoke;
        switch (tag) {
        case 0xA3: {  // return error: invoke ID, error code
            r_.ss_RxComponentType = ReturnErrorComponent_Tag;
            if (component.OctetElement(0x02, id)) r_.ss_InvokeID = info_.MsgHdr.invokeID = id;
            auto& error = info_.Component.returnError;
            TaggedCode(component, error.errorCodeTag, error.errorCodeLength, error.errorCode);
            return true;
        }
        case 0xA4: {  // reject: invoke ID or NULL, problem code
            r_.ss_RxComponentType = RejectComponent_Tag;
            if (component.OctetElement(0x02, id)) {
                r_.ss_InvokeID = info_.MsgHdr.invokeID = id;
            } else {
                component.Skip();
            }
            auto& reject = info_.Component.reject;
            TaggedCode(component, reject.problemCodeTag, reject.problemCodeLength, reject.problemCode);
            return true;
        }
        case 0xA2: {  // return result: invoke ID, then the operation and its result
            r_.ss_RxComponentType = ReturnResultComponent_Tag;
            if (component.OctetElement(0x02, id)) r_.ss_InvokeID = info_.MsgHdr.invokeID = id;
            api_SsReturnResultComponent_t& out = info_.Component.returnResult;
            out.ss_RxMessageType = ss_ReleaseCompleteMessageType;
            out.ss_RetRsltInfoPresence = ss_NoRetRsltInfoPresent;
            BerReader sequence;
            UINT8 operation;
            if (component.Peek(tag) && tag == 0x30 && component.Open(tag, sequence) &&
                sequence.OctetElement(0x02, operation)) {
                r_.ss_OperationType = operation;
                ss::DecodeResult(sequence, operation, t_.ss_Code, out);
            }
            return true;
        }
        default: r_.ss_RxComponentType = ss_InvalidSSComponent; return false;
        }
    }

    // An error or problem code: its tag, its length and its first octet.
    static void TaggedCode(BerReader& component, UINT8& tag, UINT8& length, UINT8& code)
    {
        BerReader value;
        if (component.Open(tag, value)) {
            length = static_cast<UINT8>(value.Remaining());
            value.Octet(code);
        }
    }

    // Cause (TS 24.008 10.5.4.11): coding standard and location, an optional recommendation
    // octet, then the cause value.
    void Cause(BerReader& value)
    {
        UINT8 first, next;
        if (!value.Octet(first) || !value.Octet(next)) return;
        if ((first & 0x80) == 0 && !value.Octet(next)) return;
        info_.causeIE = {static_cast<UINT8>((first >> 5) & 3), static_cast<UINT8>(first & 0x0F),
                         static_cast<UINT8>(next & 0x7F)};
    }

    const UINT8* message_;
    UINT32 length_;
    ss_RxTransaction_t& t_;
    ss_RxMsgInfo_t& info_;
    ss_RxMessageRoutingInfo_t r_;
};

}  // namespace

ss_RxMessageRoutingInfo_t ss_DecodeRxMsg(const UINT8* message, UINT32 length, ss_RxTransaction_t* transaction)
{
    return Decoder(message, length, *transaction).Run();
}
