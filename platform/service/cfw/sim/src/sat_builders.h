// The octets the toolkit sends the card for a CFW_SatResponse request: a terminal response or an
// envelope, built from the request and the SIM's toolkit state.
#pragma once

#include <cstring>

#include "cfw_sat.h"

namespace sat {

// The request block of a response procedure; the caller's input behind it.
struct Request {
    UINT8 prevState, state;
    UINT8 cmdType;          // command answered, or envelope kind
    UINT8 status;           // general result
    UINT8 itemId;
    UINT8 inputLen;
    UINT8 input[];          // inputLen octets
};

// One message for the card, at most the 256 octets a request carries.
class Message {
public:
    static constexpr UINT16 kCapacity = 256;
    bool envelope = false;

    void Put(UINT8 b)
    {
        if (n_ < kCapacity) { data_[n_] = b; } else { overflow_ = true; }
        ++n_;
    }
    void Put(const UINT8* p, UINT32 count)
    {
        for (UINT32 i = 0; i < count; ++i) { Put(p[i]); }
    }
    // A BER-TLV length: one octet below 128, else 0x81 and the octet (TS 102 223 annex C).
    void Length(UINT32 length)
    {
        if (length >= 0x80) { Put(0x81); }
        Put(static_cast<UINT8>(length));
    }
    // A whole object: tag, length, then the body's octets.
    void Object(UINT8 tag, const Message& body)
    {
        Put(tag);
        Length(body.Size());
        Put(body.Data(), body.Fits() ? body.Size() : kCapacity);
        overflow_ = overflow_ || !body.Fits();
    }
    bool Fits() const { return !overflow_; }
    UINT16 Size() const { return n_; }
    const UINT8* Data() const { return data_; }

private:
    UINT8 data_[kCapacity]{};
    UINT16 n_ = 0;
    bool overflow_ = false;
};

// Builds the message answering `req` on the SIM: 0, or the error the procedure reports (16 no
// stored command for the answer, 21 a command or qualifier without an answer form, or
// ERR_CFW_INVALID_PARAMETER when the input does not fit or is inconsistent).
UINT32 Build(const Request& req, CFW_SIM_ID sim, Message& out);

// The two halves of it.
UINT32 BuildTerminalResponse(const Request& req, CFW_SIM_ID sim, Message& out);
UINT32 BuildEnvelope(const Request& req, CFW_SIM_ID sim, Message& out);
bool IsEnvelope(UINT8 cmdType);

}  // namespace sat
