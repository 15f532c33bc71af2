// Decoders of a USIM's answers: the FCP template of an elementary file and of the application
// (its PIN status template), the records of EF DIR and the alpha identifiers in them, and the
// per-SIM records they fill. Plain calls without state of their own, run in the framework task.
//
// Every walk stops at the end of the template or record it reads and at the end of the data the
// card answered (an answer body holds CFW_USIM_ANSWER_MAX octets), so a length that runs past
// either is read no further.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The data of one SIM answer as the stack interface carries it.
#define CFW_USIM_ANSWER_MAX 256u

// Key references of TS 102 221 (9.5.1).
typedef enum {
    CFW_USIM_NO_PIN = 0,
    CFW_USIM_PIN1_APP1 = 1, CFW_USIM_PIN1_APP2, CFW_USIM_PIN1_APP3, CFW_USIM_PIN1_APP4,
    CFW_USIM_PIN1_APP5, CFW_USIM_PIN1_APP6, CFW_USIM_PIN1_APP7, CFW_USIM_PIN1_APP8,
    CFW_USIM_ADM1 = 10, CFW_USIM_ADM2, CFW_USIM_ADM3, CFW_USIM_ADM4, CFW_USIM_ADM5,
    CFW_USIM_UNIVERSAL_PIN = 0x11,
    CFW_USIM_PIN2_APP1 = 0x81, CFW_USIM_PIN2_APP2, CFW_USIM_PIN2_APP3, CFW_USIM_PIN2_APP4,
    CFW_USIM_PIN2_APP5, CFW_USIM_PIN2_APP6, CFW_USIM_PIN2_APP7, CFW_USIM_PIN2_APP8,
    CFW_USIM_ADM6 = 138, CFW_USIM_ADM7, CFW_USIM_ADM8, CFW_USIM_ADM9, CFW_USIM_ADM10,
} CFW_UsimKeyRefValue;

// The elementary file just selected. fileId is not the decoder's; fileSize counts octets
// (unsigned: a transparent file may hold up to 65535).
typedef struct {
    UINT8 efStructure;      // 1 transparent, 2 linear fixed, 6 cyclic (file descriptor bits 0-2)
    INT16 fileId;
    UINT16 fileSize;
    UINT8 recordLength;     // low octet of the record length; 0 for a transparent file
    UINT8 numberOfRecords;
} CFW_UsimEfStatus;

typedef struct {
    UINT8 data[16];
    UINT8 length;
} CFW_UsimAid;

typedef struct {
    UINT16 applicationType; // the two octets after the 3GPP RID (0x1002 a USIM), else 0
    UINT8 length;           // at most 32
    UINT8 data[32];
} CFW_UsimAidLabel;

typedef struct CFW_SimPinStatusTag {
    UINT8 numRemainingRetrys;
    BOOL secretCodeInitialised;
    BOOL enabled;
    BOOL verified;
    BOOL used;
    UINT8 alternativeKeyReference;  // a CFW_UsimKeyRefValue
} CFW_UsimPinStatus;

typedef struct {
    UINT8 applicationPin;           // key reference of the application PIN
    CFW_UsimPinStatus pinStatus;    // a copy of that PIN's entry
    UINT8 localPin;                 // key reference of the second PIN
    CFW_UsimPinStatus pin2Status;
    CFW_UsimPinStatus unblockPin2Status;
} CFW_UsimSpecificData;

typedef struct {
    UINT8 pin1;                             // key reference of the application PIN
    CFW_UsimPinStatus pinAppStatus[8];      // application PINs 1-8
    CFW_UsimSpecificData usimSpecificData;
    CFW_UsimPinStatus UniversalPin;
    BOOL UniversalPinSupportedByCard;
} CFW_UsimPin;

// Per-SIM records the decoders fill (zeroed at framework start).
extern CFW_UsimEfStatus gUsimEfStatus[CFW_SIM_COUNT];
extern CFW_UsimAid gUsimAid[CFW_SIM_COUNT];
extern CFW_UsimAidLabel gUsimLabel[CFW_SIM_COUNT];
extern CFW_UsimPin gUsimPin[CFW_SIM_COUNT];

// The registered application provider identifier of 3GPP.
extern const UINT8 CSW_RID_3G[5];

// The number of length octets at `data` (1 or 2) and the length in *dataLgth: a first octet
// below 0x80 is the length; 0x81 then an octet of 0x80 or more gives that octet; 0x81 then a
// smaller octet gives 0 (not the shortest form, so refused); anything else: 0 and 0.
UINT8 CFW_UsimDecodeDataLength(UINT8* dataLgth, const UINT8* data);

// An elementary file's FCP template (tag 0x62) into *pSimEfStatus: file size (tag 0x80) and
// descriptor (tag 0x82). A buffer without the tag or an empty template changes nothing.
void CFW_UsimDecodeEFFcp(const UINT8* RespData, CFW_UsimEfStatus* pSimEfStatus);

// The application's FCP template: its PIN status template (tag 0xC6) into *UsimPin. FALSE
// when the buffer does not start with 0x62.
BOOL CFW_UsimDecodeDFFcp(const UINT8* RespData, CFW_UsimPin* UsimPin);

// Records one key reference of a PIN status template: `usePin` from its usage qualifier,
// `enabled` from its bit in the PIN status. References without a PIN record are ignored.
void CFW_UsimSetPinStatus(UINT8 keyReference, BOOL usePin, BOOL enabled, CFW_UsimPin* UsimPin);

// One EF DIR record (application template, tag 0x61) of `recordLen` octets: the AID and the
// label. 0, or 21 when the record is no application template; a record that is one first
// clears *aid and *label.
UINT32 CFW_UsimDecodeEfDirRecord(const UINT8* RespData, UINT16 recordLen, CFW_UsimAid* aid,
                                 CFW_UsimAidLabel* label);

// The length of an alpha identifier coded as in EF ADN whose room is *length octets on entry;
// the answer never exceeds that room.
void CFW_GetAdnAlphaIdLength(const UINT8* data, INT16* length);

#ifdef __cplusplus
}
#endif
