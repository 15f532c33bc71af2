// The cell-broadcast task's primitives: what the framework sends it through the stack interface
// task (activation with its filters, deactivation) and what it delivers back (a whole message
// decoded to one character per octet, or one raw page). Every identifier is 17 << 16 | n.
#pragma once

#include "cs_types.h"

#define CB_MBX 17

#define CB_ACTIVATE_REQ   0x00110001u
#define CB_DEACTIVATE_REQ 0x00110002u
#define CB_MSGREC_IND     0x00110003u
#define CB_PAGREC_IND     0x00110004u

// Capacities of the activation's filters.
#define CB_MID_FILTER_NB 20
#define CB_DCS_FILTER_NB 17

// A page of a message (TS 23.041 9.4.1.2): serial number, message identifier, data coding scheme,
// page parameter, then 82 content octets.
#define CB_PAGE_OCTETS    88
#define CB_PAGE_HDR       6
// Characters a whole page gives once its 82 content octets are unpacked from 7 bits.
#define CB_PAGE_CHARS     93

// CB_ACTIVATE_REQ (60 octets). With both counts 0 every message is wanted; a count of 0 in one
// list accepts everything of that kind. ItfType 1 asks for raw pages, else decoded messages.
typedef struct {
    u8 ItfType;
    u8 MIDNb;
    u16 MID[CB_MID_FILTER_NB];
    u8 DCSNb;
    u8 DCS[CB_DCS_FILTER_NB];
} api_SmsCBActivateReq_t;

// CB_MSGREC_IND: the message's content octets after the page headers, concatenated in page
// order; 7-bit text comes as one character (septet) per octet.
typedef struct {
    u16 MId;
    u16 DataLen;
    u8 DCS;
    u8 Data[];
} api_SmsCBReceiveInd_t;

// CB_PAGREC_IND: the octets of one page as received (22 per block, so fewer than 88 for a
// message that ends early).
typedef struct {
    u8 DataLen;
    u8 Data[];
} api_SmsCBPageInd_t;

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(api_SmsCBActivateReq_t) == 60, "CB_ACTIVATE_REQ is 60 octets");
static_assert(offsetof(api_SmsCBReceiveInd_t, Data) == 5 && offsetof(api_SmsCBPageInd_t, Data) == 1);
#endif
