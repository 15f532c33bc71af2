// The SIM toolkit of the framework: the proactive commands the card fetches (taken apart into
// the command records of sat_records.h and indicated with EV_CFW_SAT_CMDTYPE_IND), the toolkit's
// activation with the terminal profile, and what the application and the framework say to the
// card: terminal responses and envelopes (EV_CFW_SAT_ACTIVATION_RSP, EV_CFW_SAT_RESPONSE_RSP).
#pragma once

#include "cfw_types.h"
#include "sat_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Command types (TS 102 223 9.4), and the envelope kinds CFW_SatResponse takes besides them.
#define CFW_SAT_REFRESH            1u
#define CFW_SAT_MORE_TIME          2u
#define CFW_SAT_POLL_INTERVAL      3u
#define CFW_SAT_POLLING_OFF        4u
#define CFW_SAT_SETUP_EVENT_LIST   5u
#define CFW_SAT_SETUP_CALL         16u
#define CFW_SAT_SEND_SS            17u
#define CFW_SAT_SEND_USSD          18u
#define CFW_SAT_SEND_SMS           19u
#define CFW_SAT_SEND_DTMF          20u
#define CFW_SAT_LAUNCH_BROWSER     21u
#define CFW_SAT_PLAY_TONE          32u
#define CFW_SAT_DISPLAY_TEXT       33u
#define CFW_SAT_GET_INKEY          34u
#define CFW_SAT_GET_INPUT          35u
#define CFW_SAT_SELECT_ITEM        36u
#define CFW_SAT_SETUP_MENU         37u
#define CFW_SAT_PROVIDE_LOCAL_INFO 38u
#define CFW_SAT_TIMER_MANAGEMENT   39u
#define CFW_SAT_GET_READER_STATUS  51u
#define CFW_SAT_GET_CHANNEL_STATUS 68u
#define CFW_SAT_SMSPP_DOWNLOAD     209u
#define CFW_SAT_MENU_SELECTION     211u
#define CFW_SAT_CALL_CONTROL       212u
#define CFW_SAT_EVENT_DOWNLOAD     214u
#define CFW_SAT_TIMER_EXPIRATION   215u
#define CFW_SAT_WHOLE_ENVELOPE     254u
#define CFW_SAT_WHOLE_RESPONSE     255u

// General results of a terminal response (TS 102 223 8.12).
#define CFW_SAT_RESULT_OK                  0x00u
#define CFW_SAT_RESULT_TERMINAL_BUSY       0x20u
#define CFW_SAT_RESULT_DATA_NOT_UNDERSTOOD 0x32u
#define CFW_SAT_RESULT_VALUES_MISSING      0x36u

// The command rows of nCommondNum: types 1 to 68.
#define CFW_SAT_TYPE_ROWS 68u

// Per SIM: the last fetched command's details object (tag as received, 3, number, type,
// qualifier) and the device identities terminal responses carry (first octet: the tag as the
// card sent it); the number of the last fetched command of each type (row = type - 1).
extern UINT8 CommandDetails[CFW_SIM_COUNT][5];
extern UINT8 DeviceIdentities[CFW_SIM_COUNT][4];
extern UINT8 nCommondNum[CFW_SAT_TYPE_ROWS][CFW_SIM_COUNT];
// The last card polling interval asked for, in tenths of a second.
extern UINT32 gSatPollTimer;

// Takes a fetched proactive command apart (pEvent->nParam1: the api_SimFetchInd_t body), stores
// its record in the SIM's toolkit state and posts EV_CFW_SAT_CMDTYPE_IND with nUTI's UTI. A
// command that cannot be taken is answered to the card ("command data not understood", or
// "required values missing") and reported as EV_CFW_SAT_RESPONSE_RSP (21 or 16, nType 0xF0).
// 0, 21 or 16.
UINT32 processFetchInd(CFW_EV* pEvent, UINT32 nUTI, CFW_SIM_ID nSimID);
// Always TRUE: the application receives parsed command records.
BOOL CFW_GetSATIndFormate(void);
// Packs `size` GSM default-alphabet characters into septets (TS 23.038 6.1.2.1.1); the octets
// written.
UINT8 packGSM7bit(UINT8* des, const UINT8* src, UINT8 size);
// Sets the card polling interval (unit 0 minutes, 1 seconds, 2 tenths). 0, 16 without message
// memory, the sending error, or ERR_CFW_INVALID_PARAMETER for another unit (nothing changes).
UINT32 _ResetSimTimer(UINT8 nTimeInterval, UINT8 nTimeUnit, CFW_SIM_ID nSimID);

// The scheduler's fallback for a SIM message no procedure took: a fetched command goes to
// processFetchInd for the power-on shell; other messages are left alone (0).
UINT32 CSW_SAT_InitEX(CFW_EV* pEvent);

// A terminal response of the SIM's stored command details and device identities with the
// general result; its 12 octets.
UINT8 CreateTerminalResponse(UINT8* TerminalResponse, UINT8 nResult, CFW_SIM_ID nSimID);

// ---- Activation, terminal responses and envelopes ------------------------------------------

// Mode 0 activates the toolkit and sends the terminal profile, 1 activates only, 2 deactivates.
// 0 (EV_CFW_SAT_ACTIVATION_RSP follows), ERR_CFW_INVALID_PARAMETER (mode, SIM),
// ERR_CFW_UTI_BUSY, or 16 without memory.
UINT32 CFW_SatActivation(UINT8 nMode, UINT16 nUTI, CFW_SIM_ID nSimID);

// Answers the indicated command nCmdType with the general result nStatus (and nItemId, the
// input), or sends an envelope (209 SMS-PP download, 211 menu selection, 212 call control, 214
// event download, 215 timer expiration, 254 a whole envelope; 255 a whole terminal response).
// 0 (EV_CFW_SAT_RESPONSE_RSP follows), ERR_CFW_INVALID_PARAMETER for a type that takes no
// answer, an unknown SIM or an input that does not fit the card's message (nothing is sent),
// or 16 without memory.
UINT32 CFW_SatResponse(UINT8 nCmdType, UINT8 nStatus, UINT8 nItemId, void* pInputStr, UINT8 InputStrLen, UINT16 nUTI,
                       CFW_SIM_ID nSimID);
UINT32 CFW_SatActivationProc(HAO hAo, CFW_EV* pEvent);
UINT32 CFW_SatResponseProc(HAO hAo, CFW_EV* pEvent);

// Answers the stored REFRESH with "performed successfully"; nothing waits for the card's
// answer, and without a stored command nothing is sent. Always 0.
UINT32 SendRefreshSclMsg(UINT8 nSAT_Status, CFW_SIM_ID nSimID);

// Per SIM, a toolkit REFRESH chained through a communication restart: the low nibble its step
// (1 disabling, 2 enabling again, 3 the result is due), a high nibble of 0x20 patches the
// location file while communication is off. 0 when no refresh runs.
extern UINT8 gSatFreshComm[CFW_SIM_COUNT];

// A toolkit timer expired (TimerID: the low byte of the network service's timer number, 40 for
// timer 1): the timer expiration envelope for SIM 0. CFW_SatResponse's result.
UINT32 _SATTimerProc(UINT8 TimerID);

// The values of the toolkit timers 1-8 per SIM: hour << 16 | minute << 8 | second.
#define CFW_SAT_TIMERS 8u
extern UINT32 gSATTimerValue[CFW_SAT_TIMERS][CFW_SIM_COUNT];
// Writes timer nID's identifier and value into a timer expiration envelope; a timer without a
// value row (0, 9-16) has the value 00 00 00. 0.
UINT32 _SetTimerExpirationDownloadData(UINT8* pData, UINT32 nID, CFW_SIM_ID nSimID);

// The response data of an envelope answer (call control, whole envelopes), owned by the
// receiver of EV_CFW_SAT_RESPONSE_RSP.
typedef struct {
    UINT8 Sw1;
    UINT8 NbByte;
    UINT8 ResponseData[256];
} CFW_SAT_TERMINAL_ENVELOPE_CNF;

#ifdef __cplusplus
}
#endif
