// The components of the mobile's SS messages (TS 24.080 3.6) in BER with definite lengths:
// lengths of 128 octets and more in the long form. Each function writes into out, at most
// capacity octets, and returns the octets written, or 0 when they do not fit.
#pragma once

#include "cs_types.h"

// Invoke of ProcessUnstructuredSS-Request (59): data coding scheme and USSD string.
UINT32 ss_EncodeUssdRequest(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 dcs, const UINT8* string,
                            UINT8 length);
// Invoke of ProcessUnstructuredSS-Data (19, phase 1): an IA5 string.
UINT32 ss_EncodeUssdData(UINT8* out, UINT32 capacity, UINT8 invokeId, const UINT8* ia5, UINT8 length);
// Invoke of an operation on a supplementary service (registration to interrogation): the
// SS code in the argument.
UINT32 ss_EncodeSsInvoke(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation, UINT8 ssCode);

// The argument of an operation on a supplementary service (MAP RegisterSS-Arg and its
// relatives, TS 24.080 4.5): each element present when its length or tag is not 0.
struct ss_SsInvokeArgs_t {
    bool sequence;            // the argument is a SEQUENCE; else the SS code alone
    UINT8 ssCode;
    UINT8 basicServiceTag;    // 0x82 bearer service, 0x83 teleservice, 0 none
    UINT8 basicService;
    const UINT8* number;      // forwarded-to number (AddressString)
    UINT8 numberLength;
    const UINT8* subaddress;  // forwarded-to subaddress
    UINT8 subaddressLength;
    UINT8 noReplyTime;        // no-reply condition time in seconds, 0 none
};
UINT32 ss_EncodeSsOperation(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation,
                            const ss_SsInvokeArgs_t& args);
// Return result of GetPassword (18): the four digits of the password asked for.
UINT32 ss_EncodePasswordResult(UINT8* out, UINT32 capacity, UINT8 invokeId, const UINT8 digits[4]);
// Return result of a USSD operation: with the USSD string for UnstructuredSS-Request (60),
// with the IA5 string for ProcessUnstructuredSS-Data (19), without parameter for
// UnstructuredSS-Notify (61).
UINT32 ss_EncodeUssdResult(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 operation, UINT8 dcs,
                           const UINT8* string, UINT8 length);
UINT32 ss_EncodeReturnError(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 errorCode);
// problemTag 0x80 to 0x83 (general, invoke, return result, return error).
UINT32 ss_EncodeReject(UINT8* out, UINT32 capacity, UINT8 invokeId, UINT8 problemTag, UINT8 problemCode);

// An SS message around a component: PD/TI octet, message type (0x3B REGISTER, 0x3A FACILITY,
// 0x2A RELEASE COMPLETE), the Facility IE (in FACILITY without its IEI), and for a REGISTER
// with ssVersion the SS version IE 7F 01 00. 0 when it does not fit or the component is
// longer than an IE holds (255 octets).
UINT32 ss_EncodeMessage(UINT8* out, UINT32 capacity, UINT8 pdti, UINT8 type, const UINT8* component,
                        UINT32 componentLength, bool ssVersion);
