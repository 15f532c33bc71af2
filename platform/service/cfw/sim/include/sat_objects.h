// The SIM toolkit's simple data objects (TS 102 223 8, TS 31.111 8): one structure and one
// reader per object. A reader decodes the object at pInput in place: tag as received, number of
// length octets (AddType), length and value; variable values point into the input.
//
// Every reader takes the octets left from pInput on (nLeft) and answers the object's whole
// size (tag, length octets, value) when the object is the one it reads (the comprehension
// bit of the tag ignored), has a length the reader accepts and fits in nLeft; else 0.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { UINT8 DetailsTag, Length, Number, Type, Qualifier; } CommandDetail;
typedef struct { UINT8 DurationTag, Length, TimeUnit, TimeInterval; } Duration;
typedef struct { UINT8 ItemIdenTag, Length, Identifier; } ItemIdentifier;
typedef struct { UINT8 ResponseLenTag, Length, MiniLen, MaxLen; } ResponseLength;
typedef struct { UINT8 ToneTag, Length, Tone; } Tone;
typedef struct { UINT8 ItemsNAITAG, Length; const UINT8* ItemsNAIList; } ItemsNAI;
typedef struct { UINT8 IconIdentifierTag, Length, IconQualifier, IconIdentifier; } IconIden;
typedef struct { UINT8 ItemIconIdenListTag, Length, IconListQualifier; const UINT8* IconIdenList; } ItemIconIdenList;
typedef struct { UINT8 TimerIdenTag, Length, Identifier; } TimerIden;
typedef struct { UINT8 TimerValueTag, Length; const UINT8* TimerValue; } TimerValue;
typedef struct { UINT8 ImmediateRSPTag, Length; } ImmediateRSP;
typedef struct { UINT8 BrowserIdenTag, Length, BrowserIdentifier; } BrowserIden;
typedef struct { UINT8 AddressTag, AddType, Length, TONandNPI; const UINT8* DiallingNumber; } Address;
typedef struct { UINT8 AlphaTag, AddType, Length; const UINT8* AlphaIdentifier; } AlphaIden;
typedef struct { UINT8 SubAddressTag, AddType, Length; const UINT8* SubAddress; } SubAddress;
typedef struct { UINT8 CapabilityCPTag, AddType, Length; const UINT8* CapabilityCP; } CapabilityCP;
typedef struct { UINT8 SMSTPDUTag, AddType, Length; const UINT8* SMSTPDU; } SMSTPDU;
typedef struct { UINT8 SSStringTag, AddType, Length, TONandNPI; const UINT8* SSorUSSDString; } SSString;
typedef struct { UINT8 TextStringTag, AddType, Length, DataCodingScheme; const UINT8* TextString; } TextString;
typedef struct { UINT8 USSDStringTag, AddType, Length, DataCodingScheme; const UINT8* USSDString; } USSDString;
typedef struct { UINT8 FileListTag, AddType, Length, Numberoffiles; const UINT8* Files; } FileList;
typedef struct { UINT8 DefaultTextTag, AddType, Length, DataCodingScheme; const UINT8* TextString; } DefaultText;
typedef struct { UINT8 EventListTag, AddType, Length; const UINT8* EventList; } EventList;
typedef struct { UINT8 DTMFStringTag, AddType, Length; const UINT8* DTMFString; } DTMFString;
typedef struct { UINT8 URLTag, AddType, Length; const UINT8* URL; } URL;
typedef struct { UINT8 BearerTag, AddType, Length; const UINT8* ListBearers; } Bearer;
typedef struct { UINT8 ProvisionFileRefTag, AddType, Length; const UINT8* Path; } ProvisoinFileRef;
typedef struct { UINT8 ItemTag, AddType, Length, Identifier; const UINT8* TextString; } Item;

// The length of the object whose tag is at pInput: 2 length octets (0x81 form) or 1.
UINT8 getLengthTLV(const UINT8* pInput, UINT8* nLength);

UINT8 getCommandDetail(const UINT8* pInput, UINT32 nLeft, CommandDetail* p);
UINT8 getDuration(const UINT8* pInput, UINT32 nLeft, Duration* p);
UINT8 getItemIdentifier(const UINT8* pInput, UINT32 nLeft, ItemIdentifier* p);
UINT8 getResponseLength(const UINT8* pInput, UINT32 nLeft, ResponseLength* p);
UINT8 getTone(const UINT8* pInput, UINT32 nLeft, Tone* p);
UINT8 getItemsNextActionIndicator(const UINT8* pInput, UINT32 nLeft, ItemsNAI* p);
UINT8 getIconIdentifier(const UINT8* pInput, UINT32 nLeft, IconIden* p);
UINT8 getItemIconIdenList(const UINT8* pInput, UINT32 nLeft, ItemIconIdenList* p);
UINT8 getTimerIden(const UINT8* pInput, UINT32 nLeft, TimerIden* p);
UINT8 getTimerValue(const UINT8* pInput, UINT32 nLeft, TimerValue* p);
UINT8 getImmediateRSP(const UINT8* pInput, UINT32 nLeft, ImmediateRSP* p);
UINT8 getBrowserIden(const UINT8* pInput, UINT32 nLeft, BrowserIden* p);
UINT8 getAddress(const UINT8* pInput, UINT32 nLeft, Address* p);
UINT8 getAlphaIden(const UINT8* pInput, UINT32 nLeft, AlphaIden* p);
UINT8 getSubAddress(const UINT8* pInput, UINT32 nLeft, SubAddress* p);
UINT8 getCapabilityCP(const UINT8* pInput, UINT32 nLeft, CapabilityCP* p);
UINT8 getSMSTPDU(const UINT8* pInput, UINT32 nLeft, SMSTPDU* p);
UINT8 getSSString(const UINT8* pInput, UINT32 nLeft, SSString* p);
UINT8 getTextString(const UINT8* pInput, UINT32 nLeft, TextString* p);
UINT8 getUSSDString(const UINT8* pInput, UINT32 nLeft, USSDString* p);
UINT8 getFileList(const UINT8* pInput, UINT32 nLeft, FileList* p);
UINT8 getDefaultText(const UINT8* pInput, UINT32 nLeft, DefaultText* p);
UINT8 getEventList(const UINT8* pInput, UINT32 nLeft, EventList* p);
UINT8 getDTMFString(const UINT8* pInput, UINT32 nLeft, DTMFString* p);
UINT8 getURL(const UINT8* pInput, UINT32 nLeft, URL* p);
UINT8 getBearer(const UINT8* pInput, UINT32 nLeft, Bearer* p);
UINT8 getProvisoinFileRef(const UINT8* pInput, UINT32 nLeft, ProvisoinFileRef* p);
UINT8 getItem(const UINT8* pInput, UINT32 nLeft, Item* p);

#ifdef __cplusplus
}
#endif
