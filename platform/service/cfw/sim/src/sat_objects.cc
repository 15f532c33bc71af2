// Readers of the toolkit's simple data objects. Each frames its object first: an object whose
// length runs past the octets left is never read, so no reader looks outside the command.
#include "sat_objects.h"

#include <cstring>

namespace {

struct Frame {
    UINT8 tag;
    UINT8 lengthOctets;
    UINT8 length;
    const UINT8* value;
    UINT8 size;            // tag, length octets and value
};

// Short objects have one length octet; the others may use the 0x81 form for 128 to 255.
enum class Form : UINT8 { Short, Ber };

bool FrameAt(const UINT8* p, UINT32 left, Form form, Frame& f)
{
    if (p == nullptr || left < 2) { return false; }
    UINT8 length = p[1];
    UINT8 octets = 1;
    if (form == Form::Ber) {
        if (p[1] == 0x81 && left < 3) { return false; }
        octets = getLengthTLV(p, &length);
    }
    const UINT32 size = 1u + octets + length;
    if (size > left || size > 0xFF) { return false; }
    f = {p[0], octets, length, p + 1 + octets, static_cast<UINT8>(size)};
    return true;
}

// The object's size when its tag (comprehension bit ignored) and its length are right.
UINT8 Accept(const Frame& f, UINT8 tag, bool lengthOk)
{
    return (f.tag & 0x7F) == tag && lengthOk ? f.size : 0;
}

// The value octet `i`, or 0 when the value is shorter.
UINT8 At(const Frame& f, UINT8 i) { return i < f.length ? f.value[i] : 0; }

// The value after its first octet (coding scheme, TON/NPI, count or identifier).
const UINT8* Rest(const Frame& f) { return f.length > 1 ? f.value + 1 : nullptr; }

// A plain object: tag, length octets, length, value.
template <class T>
UINT8 Plain(const UINT8* pInput, UINT32 nLeft, T* p, UINT8 tag, bool emptyAllowed)
{
    Frame f;
    if (p == nullptr || !FrameAt(pInput, nLeft, Form::Ber, f)) { return 0; }
    *p = {f.tag, f.lengthOctets, f.length, f.length > 0 ? f.value : nullptr};
    return Accept(f, tag, emptyAllowed || f.length > 0);
}

// An object whose first value octet has a field of its own.
template <class T>
UINT8 Headed(const UINT8* pInput, UINT32 nLeft, T* p, UINT8 tag, bool emptyAllowed)
{
    Frame f;
    if (p == nullptr || !FrameAt(pInput, nLeft, Form::Ber, f)) { return 0; }
    *p = {f.tag, f.lengthOctets, f.length, At(f, 0), Rest(f)};
    return Accept(f, tag, emptyAllowed || f.length > 0);
}

}  // namespace

extern "C" UINT8 getLengthTLV(const UINT8* pInput, UINT8* nLength)
{
    if (pInput[1] == 0x81) {
        *nLength = pInput[2];
        return 2;
    }
    *nLength = pInput[1];
    return 1;
}

namespace {

// A short object of octet fields only: tag, length, then its value octets in order (those the
// object lacks read 0). Accepted with exactly `exact` value octets, or with any when `exact`
// is negative and the value is not empty.
template <class T, UINT8 Tag, int Exact>
UINT8 Octets(const UINT8* pInput, UINT32 nLeft, T* p)
{
    static_assert(sizeof(T) >= 2 && alignof(T) == 1, "octet fields only");
    Frame f;
    if (p == nullptr || !FrameAt(pInput, nLeft, Form::Short, f)) { return 0; }
    UINT8 fields[sizeof(T)] = {f.tag, f.length};
    for (UINT8 i = 0; i + 2u < sizeof(T); ++i) { fields[i + 2] = At(f, i); }
    std::memcpy(p, fields, sizeof(T));
    return Accept(f, Tag, Exact < 0 ? f.length > 0 : f.length == Exact);
}

// A short object whose value stays where it is: tag, length, (first octet,) the value.
template <class T, UINT8 Tag, int Exact>
UINT8 Pointed(const UINT8* pInput, UINT32 nLeft, T* p)
{
    Frame f;
    if (p == nullptr || !FrameAt(pInput, nLeft, Form::Short, f)) { return 0; }
    if constexpr (requires { p->IconListQualifier; }) {
        *p = {f.tag, f.length, At(f, 0), Rest(f)};
    } else {
        *p = {f.tag, f.length, f.value};
    }
    return Accept(f, Tag, Exact < 0 ? f.length > 0 : f.length == Exact);
}

}  // namespace

extern "C" UINT8 getCommandDetail(const UINT8* pInput, UINT32 nLeft, CommandDetail* p) { return Octets<CommandDetail, 0x01, 3>(pInput, nLeft, p); }
extern "C" UINT8 getDuration(const UINT8* pInput, UINT32 nLeft, Duration* p) { return Octets<Duration, 0x04, 2>(pInput, nLeft, p); }
extern "C" UINT8 getItemIdentifier(const UINT8* pInput, UINT32 nLeft, ItemIdentifier* p) { return Octets<ItemIdentifier, 0x10, 1>(pInput, nLeft, p); }
extern "C" UINT8 getResponseLength(const UINT8* pInput, UINT32 nLeft, ResponseLength* p) { return Octets<ResponseLength, 0x11, 2>(pInput, nLeft, p); }
extern "C" UINT8 getTone(const UINT8* pInput, UINT32 nLeft, Tone* p) { return Octets<Tone, 0x0E, 1>(pInput, nLeft, p); }
extern "C" UINT8 getIconIdentifier(const UINT8* pInput, UINT32 nLeft, IconIden* p) { return Octets<IconIden, 0x1E, 2>(pInput, nLeft, p); }
extern "C" UINT8 getTimerIden(const UINT8* pInput, UINT32 nLeft, TimerIden* p) { return Octets<TimerIden, 0x24, 1>(pInput, nLeft, p); }
extern "C" UINT8 getImmediateRSP(const UINT8* pInput, UINT32 nLeft, ImmediateRSP* p) { return Octets<ImmediateRSP, 0x2B, 0>(pInput, nLeft, p); }
extern "C" UINT8 getBrowserIden(const UINT8* pInput, UINT32 nLeft, BrowserIden* p) { return Octets<BrowserIden, 0x30, 1>(pInput, nLeft, p); }
extern "C" UINT8 getItemsNextActionIndicator(const UINT8* pInput, UINT32 nLeft, ItemsNAI* p) { return Pointed<ItemsNAI, 0x18, -1>(pInput, nLeft, p); }
extern "C" UINT8 getItemIconIdenList(const UINT8* pInput, UINT32 nLeft, ItemIconIdenList* p) { return Pointed<ItemIconIdenList, 0x1F, -1>(pInput, nLeft, p); }
extern "C" UINT8 getTimerValue(const UINT8* pInput, UINT32 nLeft, TimerValue* p) { return Pointed<TimerValue, 0x25, 3>(pInput, nLeft, p); }

extern "C" UINT8 getAddress(const UINT8* pInput, UINT32 nLeft, Address* p) { return Headed(pInput, nLeft, p, 0x06, true); }
extern "C" UINT8 getAlphaIden(const UINT8* pInput, UINT32 nLeft, AlphaIden* p) { return Plain(pInput, nLeft, p, 0x05, true); }
extern "C" UINT8 getSubAddress(const UINT8* pInput, UINT32 nLeft, SubAddress* p) { return Plain(pInput, nLeft, p, 0x08, true); }
extern "C" UINT8 getCapabilityCP(const UINT8* pInput, UINT32 nLeft, CapabilityCP* p) { return Plain(pInput, nLeft, p, 0x07, false); }
extern "C" UINT8 getSMSTPDU(const UINT8* pInput, UINT32 nLeft, SMSTPDU* p) { return Plain(pInput, nLeft, p, 0x0B, false); }
extern "C" UINT8 getSSString(const UINT8* pInput, UINT32 nLeft, SSString* p) { return Headed(pInput, nLeft, p, 0x09, false); }
extern "C" UINT8 getTextString(const UINT8* pInput, UINT32 nLeft, TextString* p) { return Headed(pInput, nLeft, p, 0x0D, false); }
extern "C" UINT8 getUSSDString(const UINT8* pInput, UINT32 nLeft, USSDString* p) { return Headed(pInput, nLeft, p, 0x0A, false); }
extern "C" UINT8 getFileList(const UINT8* pInput, UINT32 nLeft, FileList* p) { return Headed(pInput, nLeft, p, 0x12, false); }
extern "C" UINT8 getDefaultText(const UINT8* pInput, UINT32 nLeft, DefaultText* p) { return Headed(pInput, nLeft, p, 0x17, false); }
extern "C" UINT8 getEventList(const UINT8* pInput, UINT32 nLeft, EventList* p) { return Plain(pInput, nLeft, p, 0x19, false); }
extern "C" UINT8 getDTMFString(const UINT8* pInput, UINT32 nLeft, DTMFString* p) { return Plain(pInput, nLeft, p, 0x2C, false); }
// An empty URL names the browser's default one (TS 102 223 8.48).
extern "C" UINT8 getURL(const UINT8* pInput, UINT32 nLeft, URL* p) { return Plain(pInput, nLeft, p, 0x31, true); }
extern "C" UINT8 getBearer(const UINT8* pInput, UINT32 nLeft, Bearer* p) { return Plain(pInput, nLeft, p, 0x32, false); }
extern "C" UINT8 getProvisoinFileRef(const UINT8* pInput, UINT32 nLeft, ProvisoinFileRef* p) { return Plain(pInput, nLeft, p, 0x33, false); }
extern "C" UINT8 getItem(const UINT8* pInput, UINT32 nLeft, Item* p) { return Headed(pInput, nLeft, p, 0x0F, false); }
