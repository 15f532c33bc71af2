/* Text messages of SIM 0 in the framework's text mode. */
#ifndef API_SMS_H
#define API_SMS_H

#include "api_charset.h"
#include "api_time.h"

typedef enum { SMS_FORMAT_TEXT = 1, SMS_FORMAT_MAX } SMS_Format_t;
typedef enum { SMS_STORAGE_FLASH = 1, SMS_STORAGE_SIM_CARD = 2, SMS_STORAGE_MAX } SMS_Storage_t;
typedef enum {
    SMS_STATUS_UNREAD = 1, SMS_STATUS_READ = 2, SMS_STATUS_UNSENT = 4, SMS_STATUS_SENT_NOT_SR_REQ = 8,
    SMS_STATUS_SENT_SR_REQ_NOT_RECV = 16, SMS_STATUS_SENT_SR_REQ_NOT_STORE = 32,
    SMS_STATUS_SENT_SR_REQ_RECV_STORE = 64, SMS_STATUS_ALL = 128, SMS_STATUS_MAX
} SMS_Status_t;

typedef struct {
    uint8_t fo;
    uint8_t vp;
    uint8_t pid;
    uint8_t dcs;
} SMS_Parameter_t;

typedef struct {
    char* addr;
    uint8_t addrType;   /* 129 national or unknown, 145 international, 161 national */
} SMS_Server_Center_Info_t;

typedef struct {
    uint16_t used, total, unReadRecords, readRecords, sentRecords, unsentRecords, unknownRecords, storageId;
} SMS_Storage_Info_t;

typedef enum {
    SMS_NUMBER_TYPE_UNKNOWN = 129, SMS_NUMBER_TYPE_INTERNATIONAL = 145, SMS_NUMBER_TYPE_NATIONAL = 161
} SMS_Number_Type_t;

/* How a listed message's data are coded. */
typedef enum {
    SMS_DATA_CODING_TEXT = 0,   /* text: ASCII from the 7-bit alphabet, the octets of 8-bit data, or
                                   UCS-2 converted to CHARSET_CP936 */
    SMS_DATA_CODING_UCS2 = 1    /* UCS-2 that does not convert to CHARSET_CP936, as received: two
                                   octets per character, high octet first */
} SMS_Data_Coding_t;

typedef struct {
    uint8_t index;
    uint8_t dataCoding;                  /* SMS_Data_Coding_t of data; in room the record had */
    SMS_Status_t status;
    SMS_Number_Type_t phoneNumberType;   /* the type-of-address byte */
    char phoneNumber[21];
    RTC_Time_t time;
    uint16_t dataLen;
    uint8_t* data;
} SMS_Message_Info_t;

/* The block behind API_EVENT_ID_SMS_RECEIVED's pParam1: the header text, then the fields the
 * text has no place for. Read as a string it is the header text alone. */
#define SMS_HEADER_TEXT_SIZE 150
typedef struct {
    char text[SMS_HEADER_TEXT_SIZE];   /* "originator",,"time",tooa,fo,pid,dcs,"centre",tosca,length CR LF */
    uint8_t concatCount;               /* parts of the long message this is one part of; 0: not a part */
    uint8_t concatCurrent;             /* this part's number, from 1 */
    uint16_t concatReference;          /* the long message's reference (8 or 16 bits) */
    uint8_t messageClass;              /* 0-3 the class (class 0: shown, not stored), 4 none */
} SMS_Received_Header_t;

#ifdef __cplusplus
static_assert(sizeof(SMS_Storage_Info_t) == 16 && sizeof(SMS_Message_Info_t) == 52);
static_assert(offsetof(SMS_Received_Header_t, text) == 0 && offsetof(SMS_Received_Header_t, messageClass) == 154,
              "the text first: applications that read the header as a string");
static_assert(offsetof(SMS_Message_Info_t, status) == 4 && offsetof(SMS_Message_Info_t, data) == 48,
              "the layout applications built before dataCoding read");
#endif

#endif
