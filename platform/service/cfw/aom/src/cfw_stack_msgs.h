// Identifiers of the stack interface's messages that the framework's core routes, handles or
// sends itself; the SIM ones come from api_sim.h, shared with the stack interface task. Bits
// 16-23 (10) name the stack interface task, which relays them.
#pragma once

#include "api_sim.h"
#include "cs_types.h"

constexpr UINT32 API_START_REQ             = 0x000A0000u;
constexpr UINT32 API_MSG_FIRST             = 0x000A0001u;   // the range the scheduler routes
constexpr UINT32 API_MSG_LAST              = 0x000A0A8Fu;
constexpr UINT32 API_STOP_CNF              = 0x000A0082u;
constexpr UINT32 API_CC_SETUP_REQ          = 0x000A0200u;
constexpr UINT32 API_CC_CALLCONF_REQ       = 0x000A0201u;
constexpr UINT32 API_CC_ALERT_REQ          = 0x000A0202u;
constexpr UINT32 API_CC_CONNECT_REQ        = 0x000A0203u;
constexpr UINT32 API_CC_DISC_REQ           = 0x000A0204u;
constexpr UINT32 API_CC_RELEASE_REQ        = 0x000A0205u;
constexpr UINT32 API_CC_RELEASECMPLT_REQ   = 0x000A0206u;
constexpr UINT32 API_CC_STARTDTMF_REQ      = 0x000A0207u;
constexpr UINT32 API_CC_STOPDTMF_REQ       = 0x000A0208u;
constexpr UINT32 API_CC_TI_IND             = 0x000A0280u;
constexpr UINT32 API_CC_SETUP_IND          = 0x000A0281u;
constexpr UINT32 API_CC_CALLPROC_IND       = 0x000A0282u;
constexpr UINT32 API_CC_PROGRESS_IND       = 0x000A0283u;
constexpr UINT32 API_CC_ALERT_IND          = 0x000A0284u;
constexpr UINT32 API_CC_CONNECT_IND        = 0x000A0285u;
constexpr UINT32 API_CC_CONNECTACK_IND     = 0x000A0286u;
constexpr UINT32 API_CC_DISC_IND           = 0x000A0287u;
constexpr UINT32 API_CC_RELEASE_IND        = 0x000A0288u;
constexpr UINT32 API_CC_RELEASECMPLT_IND   = 0x000A0289u;
constexpr UINT32 API_CC_ERROR_IND          = 0x000A028Au;
constexpr UINT32 API_CC_AUDIOON_IND        = 0x000A0291u;
constexpr UINT32 API_CC_FACILITY_IND       = 0x000A0292u;
constexpr UINT32 API_CC_0295               = 0x000A0295u;
constexpr UINT32 API_CC_CHANMODE_IND       = 0x000A0296u;
constexpr UINT32 API_SS_ACTION_REQ         = 0x000A0300u;
constexpr UINT32 API_SS_ACTION_CNF         = 0x000A0380u;
constexpr UINT32 API_SS_TI_IND             = 0x000A0381u;
constexpr UINT32 API_SS_ERROR_IND          = 0x000A0382u;
constexpr UINT32 API_SS_ACTION_IND         = 0x000A0383u;
constexpr UINT32 API_CURCELL_INFO_REQ      = 0x000A0006u;
constexpr UINT32 API_ADJCELL_INFO_REQ      = 0x000A0007u;
constexpr UINT32 API_CURCELL_INFO_IND      = 0x000A0084u;
constexpr UINT32 API_ADJCELL_INFO_IND      = 0x000A0085u;
constexpr UINT32 API_PDP_CTXACTIVATE_CNF   = 0x000A0480u;
constexpr UINT32 API_PDP_CTXSMINDEX_IND    = 0x000A0481u;
constexpr UINT32 API_PDP_CTXACTIVATE_REJ   = 0x000A0482u;
constexpr UINT32 API_PDP_CTXACTIVATE_IND   = 0x000A0483u;
constexpr UINT32 API_PDP_CTXDEACTIVATE_IND = 0x000A0487u;
constexpr UINT32 API_PS_QUEUECREATE_IND    = 0x000A0581u;
constexpr UINT32 API_SMSPP_SEND_REQ        = 0x000A0700u;
constexpr UINT32 API_SMSPP_SENDMMA_REQ     = 0x000A0701u;
constexpr UINT32 API_SMSPP_ACK_REQ         = 0x000A0702u;
constexpr UINT32 API_SMSPP_ERROR_REQ       = 0x000A0703u;
constexpr UINT32 API_SMSPP_ACK_IND         = 0x000A0780u;
constexpr UINT32 API_SMSPP_ERROR_IND       = 0x000A0781u;
constexpr UINT32 API_SMSPP_RECEIVE_IND     = 0x000A0782u;
constexpr UINT32 API_SMSCB_ACTIVATE_REQ    = 0x000A0800u;
constexpr UINT32 API_SMSCB_DEACTIVATE_REQ  = 0x000A0801u;
constexpr UINT32 API_SMSCB_RECEIVE_IND     = 0x000A0880u;
constexpr UINT32 API_SMSCB_PAGE_IND        = 0x000A0881u;

// The uplink packet message for SNDCP's input queue, and its wake-up event to the stack
// interface task (bit 30: a queue-data event; the SIM in bits 29 and 31).
constexpr UINT32 API_PS_DATA_REQ           = 0x00100001u;
constexpr UINT32 API_QUEUEDATA_REQ         = 0x400A0501u;
constexpr UINT32 QueueDataEventFor(UINT32 id, UINT32 sim) { return id | ((sim & 1u) << 29) | ((sim & 2u) << 30); }
static_assert(QueueDataEventFor(API_QUEUEDATA_REQ, 1) == 0x600A0501u);
