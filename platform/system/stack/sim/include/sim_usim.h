// What the SIM task learns from a UICC: the file control parameters of the current directory
// (application identifier, life cycle, clock stop, power, PIN status) and the phonebook's real
// file identifiers from the phonebook reference file.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    USIM_DEC_COMM_OK = 0,
    USIM_DEC_COM_DATA_NOT_UNDERSTOOD = 1,
    USIM_DEC_COM_TYPE_NOT_UNDERSTOOD = 2,
    USIM_DEC_REQ_VALUES_MISSING = 3,
    USIM_DEC_UNEXPECTED_TAG = 4,
    USIM_DEC_BAD_LENGTH = 5,
    USIM_DEC_SEC_ATTRIBUTES_MISSING = 6,
    USIM_DEC_PHONEBOOK_ERROR = 7,
    USIM_DEC_PIN_TEMPLATE_ERROR = 8,
} UsimDecodeStatus_t;

typedef enum {
    USIM_ACCESS_NO_PIN = 0,
    USIM_ACCESS_PIN1_APP1 = 1,
    USIM_ACCESS_PIN1_APP8 = 8,
    USIM_ACCESS_ADM1 = 0x0A,
    USIM_ACCESS_ADM5 = 0x0E,
    USIM_ACCESS_UNIVERSAL_PIN = 0x11,
    USIM_ACCESS_PIN2_APP1 = 0x81,
    USIM_ACCESS_PIN2_APP8 = 0x88,
    USIM_ACCESS_ADM6 = 0x8A,
    USIM_ACCESS_ADM10 = 0x8E,
} UsimKeyRefValue_t;

typedef enum {
    USIM_NO_INFO_STATE = 0,
    USIM_CREATION_STATE = 1,
    USIM_INIT_STATE = 3,
    USIM_DEACTIVATED_STATE = 4,
    USIM_ACTIVATED_STATE = 5,
    USIM_TERMINATED_STATE = 12,
} UsimState_t;

typedef struct {
    u8 numRemainingRetrys;
    BOOL secretCodeInitialised;
    BOOL enabled;
    BOOL verified;
    BOOL used;
    UsimKeyRefValue_t alternativeKeyReference;
} UsimPinStatus_t;
typedef UsimPinStatus_t SimChvStatusTag;

typedef struct {
    u8 length;
    u8 data[4];
} UsimDirFreeSpace_t;

typedef struct {
    u8 applicationPin;
    UsimPinStatus_t pinStatus;
    u8 localPin;
    UsimPinStatus_t pin2Status;
    UsimPinStatus_t unblockPin2Status;
    UsimState_t fileState;
    UsimDirFreeSpace_t dirFreeSpace;
} UsimSpecificData_t;

typedef struct {
    u8 data[16];
    u8 length;
} UsimAid_t;

// The part of a SIM context the decoders write.
typedef struct {
    u16 CurrentDF;
    UsimAid_t Aid;
    UsimState_t FileState;
    u8 ClockStopMode;
    u8 ClockOffHigh;
    u8 ClockOffAllowed;
    s8 AppPowerConsumption;
    u8 pin1;
    UsimPinStatus_t pinAppStatus[8];
    UsimPinStatus_t UniversalPin;
    BOOL UniversalPinSupportedByCard;
    UsimSpecificData_t usimSpecificData;
} sim_UsimCtx_t;

// `data` holds `available` bytes (the FCP template and whatever follows it in the buffer): an
// object running past them ends the decoding with USIM_DEC_BAD_LENGTH.
UsimDecodeStatus_t Usim_DecodeDFFcp(sim_UsimCtx_t* ctx, const u8* data, u16 available);

// The template's objects. Each takes the index of its tag in `data`, whose object the caller
// has checked fits, and leaves the index past the object; a length other than the object's
// gives USIM_DEC_BAD_LENGTH.
u8 Usim_DecodeDataLength(u16* index, const u8* data);   // one length byte
UsimDecodeStatus_t Usim_DecDirFileDescriptor(const u8* data, u16* index);        // 82, not kept
UsimDecodeStatus_t Usim_DecDirId(sim_UsimCtx_t* ctx, const u8* data, u16* index);   // 83: CurrentDF
UsimDecodeStatus_t Usim_DecDfName(sim_UsimCtx_t* ctx, const u8* data, u16* index);  // 84: Aid, 16 bytes kept
UsimDecodeStatus_t Usim_DecLifeCycleStatus(sim_UsimCtx_t* ctx, const u8* data, u16* index);   // 8A: FileState
UsimDecodeStatus_t Usim_DecDirSecurityAttributes(const u8* data, u16* index);    // 8B, 8C, AB, not kept
UsimDecodeStatus_t Usim_DecTotalDirFileSize(const u8* data, u16* index);         // 81, not kept
// A5 and its objects: clock stop (80), power consumption (81), clock (82) and memory (83).
UsimDecodeStatus_t Usim_DecProprietaryInfo(sim_UsimCtx_t* ctx, const u8* data, u16* index);
UsimDecodeStatus_t Usim_DecUiccCharacteristics(sim_UsimCtx_t* ctx, const u8* data, u16* index);
UsimDecodeStatus_t Usim_DecAppPowerConsumption(sim_UsimCtx_t* ctx, const u8* data, u16* index);
UsimDecodeStatus_t Usim_DecMinClockFrequency(const u8* data, u16* index);
UsimDecodeStatus_t Usim_DecMemAvailable(const u8* data, u16* index);
// C6: the PS_DO key bitmap, then key references each after an optional usage qualifier. A key
// reference takes the bit of `keyBitmap` its position `*keyNb` names, and the qualifier read
// before it (then TRUE again).
UsimDecodeStatus_t Usim_DecPinStatusTemplateDO(sim_UsimCtx_t* ctx, const u8* data, u16* index);
void Usim_DecKeyReference(sim_UsimCtx_t* ctx, const u8* data, u16* index, u8 keyBitmap, u8* keyNb, BOOL* usePin);
void Usim_DecUsageQualifier(const u8* data, u16* index, BOOL* usePin);
// Application PINs (1 to 8), the universal PIN (11) and local PINs (80 to 88); 0 in the low
// nibble is ignored.
void Usim_SetPinStatus(sim_UsimCtx_t* ctx, u8 keyReference, BOOL usePin, BOOL enabled);

// The phonebook files' rows of the file table, per SIM: rows 148 to 203.
#define SIM_PBK_FIRST_ROW 148
#define SIM_PBK_ROW_QTY 56
typedef struct {
    u8 DfAddress[2];
    u8 EfAddress[2];
} EfAddress_t;
extern EfAddress_t Usim_ADNAddress[2][SIM_PBK_ROW_QTY];
extern u8 Usim_ADNPath[2][SIM_PBK_ROW_QTY][6];
void Usim_InitPbkTables(u8 SimId);
// TRUE when the record's padding (FF) was reached, FALSE when an unknown tag, a record number
// other than 1 or 2, a flag above 1 or a SIM index above 1 stopped it.
BOOL Usim_DecodePbrRecord(const u8* data, u16 length, u8 RecordNum, u8 flag, u8 SimId);

#ifdef __cplusplus
}
#endif
