// The descriptors of everything the stack interface task receives: the relays (the framework's
// requests to the layers, the layers' indications and confirmations to the framework), each
// with the primitive it becomes and the mailbox it goes to, and the events its state machine
// serves; and the look-up of an identifier among them.
#include <algorithm>
#include <array>

#include "api_internal.h"
#include "cb_msg.h"
#include "cc.h"
#include "itf_rlu.h"
#include "itf_snd.h"
#include "rr_evt.h"
#include "sim_task.h"
#include "sm_itf.h"
#include "ss.h"

// The SIM bodies are relayed untouched: the framework's layouts are the "Sim" task's.
static_assert(offsetof(api_SimReadBinaryReq_t, NbBytes) == offsetof(sim_ReadBinaryReq_t, NbByte));
// A comparison by size shows only that both bodies take the same number of bytes. Two fields
// swapped on one side would still compile, so the order of the fields in these structures has to
// be kept the same by hand.
static_assert(sizeof(api_SimReadRecordReq_t) == sizeof(sim_ReadRecordReq_t));
static_assert(sizeof(api_SimVerifyCHVReq_t) == sizeof(sim_VerifyCHVReq_t));
static_assert(sizeof(api_SimUnblockCHVReq_t) == sizeof(sim_UnblockCHVReq_t));
static_assert(sizeof(api_SimSelectApplicationReq_t) == sizeof(sim_SelectApplicationReq_t));
static_assert(sizeof(api_SimSetUsimPbkReq_t) == sizeof(sim_SetUsimPbkReq_t));
// Where the two sides name a field differently, as Patern and Pattern here, the offset is what has
// to agree. An equal offset means that everything ahead of the field takes the same space on both
// sides, so the receiver finds it at the place where the sender wrote it.
static_assert(offsetof(api_SimSeekReq_t, Patern) == offsetof(sim_SeekReq_t, Pattern));
static_assert(offsetof(api_SimPollReq_t, Duration) == offsetof(sim_PollReq_t, Duration));
static_assert(offsetof(api_SimTerminalResponseReq_t, TerminalRespData) == offsetof(sim_DataReq_t, Data));
// From here the bodies travel the other way, from the SIM task to the framework. A field added
// ahead of the checked one in a sim_ structure alone would stop the build here instead of shifting
// what the framework reads.
static_assert(offsetof(api_SimResetCnf_t, UsimFlag) == offsetof(sim_ResetCnf_t, UsimFlag));
static_assert(offsetof(api_SimFileCnf_t, Data) == offsetof(sim_CnfWithFile_t, Data));
static_assert(offsetof(api_SimTerminalEnvelopeCnf_t, ResponseData) == offsetof(sim_EnvelopeCnf_t, EnvelopeData));
static_assert(offsetof(api_SimFetchInd_t, Data) == offsetof(sim_FetchInd_t, FetchData));

namespace {

// Relays: the identifier received, the identifier it is relabelled to, and the mailbox it goes to;
// each spelled by its owner's name (the framework's from the task's access point, the layers'
// from theirs).
#define API_RELAYS(X) \
    X(API_QUAL_REPORT_REQ, RR_QUAL_REPORT_REQ, API_RR_MBX) \
    X(API_NW_SELMODE_REQ, RR_NW_SELMODE_REQ, API_RR_MBX) \
    X(API_NW_LIST_REQ, RR_NW_LIST_REQ, API_RR_MBX) \
    X(API_NW_LISTABORT_REQ, RR_NW_LIST_ABORT_REQ, API_RR_MBX) \
    X(API_NW_SEL_REQ, RR_NW_SEL_REQ, API_RR_MBX) \
    X(API_NW_RESEL_REQ, RR_NW_RESEL_REQ, API_RR_MBX) \
    X(API_CURCELL_INFO_REQ, RR_CURCELL_INFO_REQ, API_RR_MBX) \
    X(API_ADJCELL_INFO_REQ, RR_ADJCELL_INFO_REQ, API_RR_MBX) \
    X(API_SYNC_INFO_REQ, RR_SYNC_INFO_REQ, API_RR_MBX) \
    X(API_POWER_SCAN_REQ, RR_POWER_SCAN_REQ, API_RR_MBX) \
    X(API_DETECT_MBS_REQ, RR_DETECT_MBS_REQ, API_RR_MBX) \
    X(API_CELL_LIST_REQ, RR_CELL_LIST_REQ, API_RR_MBX) \
    X(API_CC_SETUP_REQ, CC_SETUP_REQ, CC_MBX) \
    X(API_CC_CALLCONF_REQ, CC_CALLCONF_REQ, CC_MBX) \
    X(API_CC_ALERT_REQ, CC_ALERT_REQ, CC_MBX) \
    X(API_CC_CONNECT_REQ, CC_CONNECT_REQ, CC_MBX) \
    X(API_CC_DISC_REQ, CC_DISC_REQ, CC_MBX) \
    X(API_CC_RELEASE_REQ, CC_REL_REQ, CC_MBX) \
    X(API_CC_RELEASECMPLT_REQ, CC_RELCMPLT_REQ, CC_MBX) \
    X(API_CC_STARTDTMF_REQ, CC_STARTDTMF_REQ, CC_MBX) \
    X(API_CC_STOPDTMF_REQ, CC_STOPDTMF_REQ, CC_MBX) \
    X(API_CC_CALLHOLD_REQ, CC_CALLHOLD_REQ, CC_MBX) \
    X(API_CC_CALLRETRIEVE_REQ, CC_CALLRTRV_REQ, CC_MBX) \
    X(API_CC_MODIFY_REQ, CC_MODIFY_REQ, CC_MBX) \
    X(API_CC_MODIFYCMPLT_REQ, CC_MODIFYCMPLT_REQ, CC_MBX) \
    X(API_CC_MODIFYREJ_REQ, CC_MODIFYREJ_REQ, CC_MBX) \
    X(API_CC_NOTIFY_REQ, CC_NOTIFY_REQ, CC_MBX) \
    X(API_CC_FACILITY_REQ, CC_FACILITY_REQ, CC_MBX) \
    X(API_CC_USER_INFO_REQ, CC_USER_INFO_REQ, CC_MBX) \
    X(API_SS_ACTION_REQ, SS_ACTION_REQ, SS_MBX) \
    X(API_SMSPP_SENDMMA_REQ, SMSPP_SEND_MMA_REQ, API_SMS_MBX) \
    X(API_SMSPP_ABORTMMA_REQ, SMSPP_ABORT_MMA_REQ, API_SMS_MBX) \
    X(API_SMSPP_ABORT_REQ, SMSPP_ABORT_REQ, API_SMS_MBX) \
    X(API_SIM_RESET_REQ, SIM_RESET_REQ, API_SIM_MBX) \
    X(API_SIM_READBINARY_REQ, SIM_READ_BINARY_REQ, API_SIM_MBX) \
    X(API_SIM_UPDATEBINARY_REQ, SIM_UPDATE_BINARY_REQ, API_SIM_MBX) \
    X(API_SIM_READRECORD_REQ, SIM_READ_RECORD_REQ, API_SIM_MBX) \
    X(API_SIM_UPDATERECORD_REQ, SIM_UPDATE_RECORD_REQ, API_SIM_MBX) \
    X(API_SIM_INVALIDATE_REQ, SIM_INVALIDATE_REQ, API_SIM_MBX) \
    X(API_SIM_REHABILITATE_REQ, SIM_REHABILITATE_REQ, API_SIM_MBX) \
    X(API_SIM_SEEK_REQ, SIM_SEEK_REQ, API_SIM_MBX) \
    X(API_SIM_INCREASE_REQ, SIM_INCREASE_REQ, API_SIM_MBX) \
    X(API_SIM_VERIFYCHV_REQ, SIM_VERIFY_CHV_REQ, API_SIM_MBX) \
    X(API_SIM_CHANGECHV_REQ, SIM_CHANGE_CHV_REQ, API_SIM_MBX) \
    X(API_SIM_DISABLECHV_REQ, SIM_DISABLE_CHV_REQ, API_SIM_MBX) \
    X(API_SIM_ENABLECHV_REQ, SIM_ENABLE_CHV_REQ, API_SIM_MBX) \
    X(API_SIM_UNBLOCKCHV_REQ, SIM_UNBLOCK_CHV_REQ, API_SIM_MBX) \
    X(API_SIM_ELEMFILESTATUS_REQ, SIM_ELEM_FILE_STATUS_REQ, API_SIM_MBX) \
    X(API_SIM_DEDICFILESTATUS_REQ, SIM_DEDIC_FILE_STATUS_REQ, API_SIM_MBX) \
    X(API_SIM_TERMINALPROFILE_REQ, SIM_TERMINAL_PROFILE_REQ, API_SIM_MBX) \
    X(API_SIM_TERMINALENVELOPE_REQ, SIM_ENVELOPE_REQ, API_SIM_MBX) \
    X(API_SIM_TERMINALRESPONSE_REQ, SIM_TERMINAL_RESPONSE_REQ, API_SIM_MBX) \
    X(API_SIM_STKACTIVATE_REQ, SIM_TOOL_KIT_REQ, API_SIM_MBX) \
    X(API_SIM_POLL_REQ, SIM_POLL_REQ, API_SIM_MBX) \
    X(API_SIM_POLLOFF_REQ, SIM_POLL_OFF_REQ, API_SIM_MBX) \
    X(API_SIM_SELECTAPPLICATION_REQ, SIM_SELECT_APPLICATION_REQ, API_SIM_MBX) \
    X(API_SIM_SETUSIMPBK_REQ, SIM_SET_USIM_PBK_REQ, API_SIM_MBX) \
    X(API_SIM_RETRY_REQ, SIM_RETRY_REQ, API_SIM_MBX) \
    X(API_SIM_SEEK_ALL_REQ, SIM_SEEK_ALL_REQ, API_SIM_MBX) \
    X(API_SIM_SEND_CMD_REQ, SIM_SEND_CMD_REQ, API_SIM_MBX) \
    X(API_SIM_MANAGE_CHANNEL_REQ, SIM_MANAGE_CHANNEL_REQ, API_SIM_MBX) \
    X(API_PDP_CTXACTIVATE_REQ, SM_PDP_CTXACTIVATE_REQ, SM_MBX) \
    X(API_PDP_CTXMODIFY_REQ, SM_PDP_CTXMODIFY_REQ, SM_MBX) \
    X(API_PDP_CTXMODIFY_ACC, SM_PDP_CTXMODIFY_ACC, SM_MBX) \
    X(API_PDP_CTXDEACTIVATE_REQ, SM_PDP_CTXDEACTIVATE_REQ, SM_MBX) \
    X(API_PDP_SETMINQOS_REQ, SM_PDP_SETMINQOS_REQ, SM_MBX) \
    X(API_PDP_CTXACTIVATE_REJ, SM_PDP_CTXACTIVATE_REJ, SM_MBX) \
    X(API_SMSCB_ACTIVATE_REQ, CB_ACTIVATE_REQ, CB_MBX) \
    X(API_SMSCB_DEACTIVATE_REQ, CB_DEACTIVATE_REQ, CB_MBX) \
    X(RR_NW_LIST_IND, API_NW_LIST_IND, API_CFW_MBX) \
    X(RR_NW_LIST_ABORT_IND, API_NW_LISTABORT_IND, API_CFW_MBX) \
    X(RR_NW_CS_REG_IND, API_NW_CSREGSTATUS_IND, API_CFW_MBX) \
    X(RR_NW_PS_REG_IND, API_NW_PSREGSTATUS_IND, API_CFW_MBX) \
    X(RR_POWER_SCAN_RSP, API_POWER_SCAN_RSP, API_CFW_MBX) \
    X(RR_NW_STORE_LIST_IND, API_NW_STORELIST_IND, API_CFW_MBX) \
    X(RR_QUAL_REPORT_CNF, API_QUAL_REPORT_CNF, API_CFW_MBX) \
    X(RR_CURCELL_INFO_IND, API_CURCELL_INFO_IND, API_CFW_MBX) \
    X(RR_ADJCELL_INFO_IND, API_ADJCELL_INFO_IND, API_CFW_MBX) \
    X(RR_CHANMODE_IND, API_CC_CHANMODE_IND, API_CFW_MBX) \
    X(RR_POWER_LIST_IND, API_POWERLIST_IND, API_CFW_MBX) \
    X(RR_SYNC_INFO_IND, API_SYNC_INFO_IND, API_CFW_MBX) \
    X(RR_CELL_LIST_INFO_IND, API_CELL_LIST_INFO_IND, API_CFW_MBX) \
    X(RR_CELL_LIST_ABORT_IND, API_CELL_LIST_ABORT_IND, API_CFW_MBX) \
    X(RR_NW_SEL_ABORT_IND, API_NW_SEL_ABORT_IND, API_CFW_MBX) \
    X(MM_NWKINFO_IND, API_NWKINFO_IND, API_CFW_MBX) \
    X(MMP_GPRS_TESTMODE_IND, API_GPRS_TESTMODE_IND, API_CFW_MBX) \
    X(CC_TI_IND, API_CC_TI_IND, API_CFW_MBX) \
    X(CC_SETUP_IND, API_CC_SETUP_IND, API_CFW_MBX) \
    X(CC_CALLPROC_IND, API_CC_CALLPROC_IND, API_CFW_MBX) \
    X(CC_PROG_IND, API_CC_PROGRESS_IND, API_CFW_MBX) \
    X(CC_ALERT_IND, API_CC_ALERT_IND, API_CFW_MBX) \
    X(CC_CONNECT_IND, API_CC_CONNECT_IND, API_CFW_MBX) \
    X(CC_CONNECTACK_IND, API_CC_CONNECTACK_IND, API_CFW_MBX) \
    X(CC_DISC_IND, API_CC_DISC_IND, API_CFW_MBX) \
    X(CC_REL_IND, API_CC_RELEASE_IND, API_CFW_MBX) \
    X(CC_RELCMPLT_IND, API_CC_RELEASECMPLT_IND, API_CFW_MBX) \
    X(CC_ERROR_IND, API_CC_ERROR_IND, API_CFW_MBX) \
    X(CC_CALLHOLD_CNF, API_CC_CALLHOLD_CNF, API_CFW_MBX) \
    X(CC_CALLRTRV_CNF, API_CC_CALLRETRIEVE_CNF, API_CFW_MBX) \
    X(CC_MODIFY_IND, API_CC_MODIFY_IND, API_CFW_MBX) \
    X(CC_MODIFYCMPLT_IND, API_CC_MODIFYCMPLT_IND, API_CFW_MBX) \
    X(CC_MODIFYREJ_IND, API_CC_MODIFYREJ_IND, API_CFW_MBX) \
    X(CC_NOTIFY_IND, API_CC_NOTIFY_IND, API_CFW_MBX) \
    X(CC_AUDIOON_IND, API_CC_AUDIOON_IND, API_CFW_MBX) \
    X(CC_FACILITY_IND, API_CC_FACILITY_IND, API_CFW_MBX) \
    X(CC_USER_INFO_IND, API_CC_USER_INFO_IND, API_CFW_MBX) \
    X(CC_REESTAB_BEGIN_IND, API_CC_REESTAB_BEGIN_IND, API_CFW_MBX) \
    X(CC_REESTAB_CNF_IND, API_CC_REESTAB_CNF_IND, API_CFW_MBX) \
    X(SS_ACTION_CNF, API_SS_ACTION_CNF, API_CFW_MBX) \
    X(SS_TI_IND, API_SS_TI_IND, API_CFW_MBX) \
    X(SS_ERROR_IND, API_SS_ERROR_IND, API_CFW_MBX) \
    X(SS_ACTION_IND, API_SS_ACTION_IND, API_CFW_MBX) \
    X(CB_MSGREC_IND, API_SMSCB_RECEIVE_IND, API_CFW_MBX) \
    X(CB_PAGREC_IND, API_SMSCB_PAGE_IND, API_CFW_MBX) \
    X(SND_DATA_IND, API_PSDATA_IND, API_CFW_MBX) \
    X(SND_QUEUECREATE_IND, API_PS_QUEUECREATE_IND, API_CFW_MBX) \
    X(SM_PDP_CTXACTIVATE_CNF, API_PDP_CTXACTIVATE_CNF, API_CFW_MBX) \
    X(SM_PDP_CTXSMINDEX_IND, API_PDP_CTXSMINDEX_IND, API_CFW_MBX) \
    X(SM_PDP_CTXACTIVATE_REJ, API_PDP_CTXACTIVATE_REJ, API_CFW_MBX) \
    X(SM_PDP_CTXACTIVATE_IND, API_PDP_CTXACTIVATE_IND, API_CFW_MBX) \
    X(SM_PDP_CTXMODIFY_CNF, API_PDP_CTXMODIFY_CNF, API_CFW_MBX) \
    X(SM_PDP_CTXMODIFY_REJ, API_PDP_CTXMODIFY_REJ, API_CFW_MBX) \
    X(SM_PDP_CTXMODIFY_IND, API_PDP_CTXMODIFY_IND, API_CFW_MBX) \
    X(SM_PDP_CTXDEACTIVATE_IND, API_PDP_CTXDEACTIVATE_IND, API_CFW_MBX) \
    X(SM_PDP_CTXDEACTIVATE_CNF, API_PDP_CTXDEACTIVATE_CNF, API_CFW_MBX) \
    X(SIM_STATUS_ERROR_IND, API_SIM_STATUSERROR_IND, API_CFW_MBX) \
    X(SIM_FETCH_IND, API_SIM_FETCH_IND, API_CFW_MBX) \
    X(SIM_RESET_CNF, API_SIM_RESET_CNF, API_CFW_MBX) \
    X(SIM_READ_BINARY_CNF, API_SIM_READBINARY_CNF, API_CFW_MBX) \
    X(SIM_UPDATE_BINARY_CNF, API_SIM_UPDATEBINARY_CNF, API_CFW_MBX) \
    X(SIM_READ_RECORD_CNF, API_SIM_READRECORD_CNF, API_CFW_MBX) \
    X(SIM_UPDATE_RECORD_CNF, API_SIM_UPDATERECORD_CNF, API_CFW_MBX) \
    X(SIM_INVALIDATE_CNF, API_SIM_INVALIDATE_CNF, API_CFW_MBX) \
    X(SIM_REHABILITATE_CNF, API_SIM_REHABILITATE_CNF, API_CFW_MBX) \
    X(SIM_VERIFY_CHV_CNF, API_SIM_VERIFYCHV_CNF, API_CFW_MBX) \
    X(SIM_CHANGE_CHV_CNF, API_SIM_CHANGECHV_CNF, API_CFW_MBX) \
    X(SIM_DISABLE_CHV_CNF, API_SIM_DISABLECHV_CNF, API_CFW_MBX) \
    X(SIM_ENABLE_CHV_CNF, API_SIM_ENABLECHV_CNF, API_CFW_MBX) \
    X(SIM_UNBLOCK_CHV_CNF, API_SIM_UNBLOCKCHV_CNF, API_CFW_MBX) \
    X(SIM_SEEK_CNF, API_SIM_SEEK_CNF, API_CFW_MBX) \
    X(SIM_INCREASE_CNF, API_SIM_INCREASE_CNF, API_CFW_MBX) \
    X(SIM_DEDIC_FILE_STATUS_CNF, API_SIM_DEDICFILESTATUS_CNF, API_CFW_MBX) \
    X(SIM_ELEM_FILE_STATUS_CNF, API_SIM_ELEMFILESTATUS_CNF, API_CFW_MBX) \
    X(SIM_TERMINAL_PROFILE_CNF, API_SIM_TERMINALPROFILE_CNF, API_CFW_MBX) \
    X(SIM_ENVELOPE_CNF, API_SIM_TERMINALENVELOPE_CNF, API_CFW_MBX) \
    X(SIM_TERMINAL_RESPONSE_CNF, API_SIM_TERMINALRESPONSE_CNF, API_CFW_MBX) \
    X(SIM_SELECT_APPLICATION_CNF, API_SIM_SELECTAPPLICATION_CNF, API_CFW_MBX) \
    X(SIM_SEEK_ALL_CNF, API_SIM_SEEK_ALL_CNF, API_CFW_MBX) \
    X(SIM_SEND_CMD_CNF, API_SIM_SEND_CMD_CNF, API_CFW_MBX) \
    X(SIM_MANAGE_CHANNEL_CNF, API_SIM_MANAGE_CHANNEL_CNF, API_CFW_MBX) \

// The enumerator is pasted from the received identifier's own name, so a row listed twice under
// the same name fails to compile as a redefinition. Two different names that share one value get
// past this step and are caught by OneDescriptorPerIdentifier further down.
#define API_RELAY_INDEX(from, to, mbx) RELAY_##from,
// The enumerators count up from 0 in the order of the rows, so kNbRelays, placed after the last of
// them, is the number of relays. The twelve requests to RR take 0 to 11, which makes
// RELAY_API_CC_SETUP_REQ 12. Adding or moving a row renumbers the rest, with no other table to
// edit.
enum RelayIndex : u16 { API_RELAYS(API_RELAY_INDEX) kNbRelays };

// The third field, which gives the body size in the descriptors of messages this task builds, is 0
// here because a relayed body arrives with the received message. Only the new identifier and its
// name for the trace are of use.
#define API_RELAY_OUT(from, to, mbx) OutEvtDsc_t{to, 0, 0, #to},
// This table comes from the same list as the enumerators, so kRelabel[RELAY_x] is the row of x. It
// has to be defined ahead of kRelays, whose entries take the addresses of its elements.
constexpr OutEvtDsc_t kRelabel[kNbRelays] = {API_RELAYS(API_RELAY_OUT)};

// The row of API_CC_SETUP_REQ becomes an entry with that identifier, CC_MBX, the address of
// kRelabel[12] and the text "API_CC_SETUP_REQ"; kRelabel[12] in turn holds CC_SETUP_REQ. Indexing
// by the received name keeps entry and relabel paired whatever the order of the rows.
#define API_RELAY_IN(from, to, mbx) InEvtDsc_t{from, mbx, &kRelabel[RELAY_##from], #from},
constexpr InEvtDsc_t kRelays[kNbRelays] = {API_RELAYS(API_RELAY_IN)};

}  // namespace

// An event for the machine has no target mailbox and no relabel descriptor, hence the 0 and the
// null pointer. The objects are constexpr so that the sort below can read their identifiers during
// compilation. Their extern declarations in api_internal.h give them external linkage; an event
// missing from that header would be visible in this source file alone.
#define API_EVT(name, id) constexpr InEvtDsc_t name{id, 0, nullptr, #id}
API_EVT(api_iStartReq, API_START_REQ);
API_EVT(api_iStopReq, API_STOP_REQ);
API_EVT(api_iStkStopCnf, STK_STOP_CNF);
API_EVT(api_iImeiReq, API_IMEI_REQ);
API_EVT(api_iSimOpenInd, API_SIM_OPEN_IND);
API_EVT(api_iSimCloseInd, API_SIM_CLOSE_IND);
API_EVT(api_iStkSimCloseCnf, STK_SIM_CLOSE_CNF);
API_EVT(api_iDbgInfoCmd, API_DBGINFO_CMD);
API_EVT(api_iPsAttachReq, API_NW_PSATTACH_REQ);
API_EVT(api_iPsDetachReq, API_NW_PSDETACH_REQ);
// Sending, acknowledging and refusing a point-to-point message pass through the machine in both
// directions, with handlers of their own. The abort and MMA requests are plain relays in the list
// above, so an SMS identifier belongs in one place or the other, not in both.
API_EVT(api_iSmsPPSendReq, API_SMSPP_SEND_REQ);
API_EVT(api_iSmsPPAckReq, API_SMSPP_ACK_REQ);
API_EVT(api_iSmsPPErrorReq, API_SMSPP_ERROR_REQ);
API_EVT(api_iSmsPPReceiveInd, SMSPP_RECEIVE_IND);
API_EVT(api_iSmsPPAckInd, SMSPP_ACK_IND);
API_EVT(api_iSmsPPErrorInd, SMSPP_ERROR_IND);
API_EVT(api_iUlCongestInd, RLU_ULCONGEST_IND);
API_EVT(api_iMemAlertExp, API_MEM_ALERT_EXP);
API_EVT(api_iPsDataReq, API_PSDATA_REQ);
#undef API_EVT
// Relayed to RR before the machine could see it; kept among the machine's events all the same.
const InEvtDsc_t& api_iQualReportReq = kRelays[RELAY_API_QUAL_REPORT_REQ];

namespace {

// An event defined above but left out of this list would compile, yet api_GiveDsc would return
// null for it. The quality report request is absent on purpose: its descriptor already stands in
// kRelays, and a second entry with the same identifier would fail the uniqueness check.
constexpr const InEvtDsc_t* kMachineEvents[] = {
    &api_iStartReq,      &api_iStopReq,       &api_iStkStopCnf,    &api_iImeiReq,          &api_iSimOpenInd,
    &api_iSimCloseInd,   &api_iStkSimCloseCnf, &api_iDbgInfoCmd,   &api_iPsAttachReq,      &api_iPsDetachReq,
    &api_iSmsPPSendReq,  &api_iSmsPPAckReq,   &api_iSmsPPErrorReq, &api_iSmsPPReceiveInd,  &api_iSmsPPAckInd,
    &api_iSmsPPErrorInd, &api_iUlCongestInd,  &api_iMemAlertExp,   &api_iPsDataReq,
};

// The size is exactly the relays plus the 19 machine events, so the two fill loops below leave no
// slot empty. An empty slot would be a null pointer, which the comparison in the sort
// dereferences.
constexpr size_t kNbDsc = kNbRelays + std::size(kMachineEvents);

// Every descriptor, sorted by identifier, for a binary search.
constexpr std::array<const InEvtDsc_t*, kNbDsc> SortedDescriptors()
{
    // The braces start each pointer at null, and the loops overwrite them all before anything is
    // read through them.
    std::array<const InEvtDsc_t*, kNbDsc> all{};
    size_t n = 0;
    for (const InEvtDsc_t& d : kRelays) { all[n++] = &d; }
    for (const InEvtDsc_t* d : kMachineEvents) { all[n++] = d; }
    // The sort runs while compiling, which needs the constexpr std::sort of C++20. It moves
    // pointers only, so kRelays keeps the order of its rows and RELAY_ indexes into it stay valid.
    std::sort(all.begin(), all.end(), [](const InEvtDsc_t* a, const InEvtDsc_t* b) { return a->Id < b->Id; });
    return all;
}

// Being constexpr, the sorted table is a constant with no initialisation at run time, so a look-up
// does not depend on the start-up order of other objects.
constexpr std::array<const InEvtDsc_t*, kNbDsc> kSorted = SortedDescriptors();

// Comparing neighbours is enough because the table is sorted: equal identifiers can only stand
// side by side.
constexpr bool OneDescriptorPerIdentifier()
{
    // The loop starts at 1 because each step looks back at the entry before it.
    for (size_t i = 1; i < kSorted.size(); ++i) {
        if (kSorted[i - 1]->Id == kSorted[i]->Id) { return false; }
    }
    return true;
}
// With two descriptors for one identifier the look-up would return the first and never reach the
// second, so a relay could hide a machine event or the reverse. The build stops instead.
static_assert(OneDescriptorPerIdentifier());

}  // namespace

// The binary search finds the first descriptor whose identifier is not below Id, and the return
// then checks that it is the one asked for. With identifiers 10, 20 and 30, asking for 20 gives
// its descriptor, 25 lands on 30 and gives null, and 40 runs off the end and gives null. Callers
// have to test the result before using it.
const InEvtDsc_t* api_GiveDsc(u32 Id)
{
    const auto it = std::lower_bound(kSorted.begin(), kSorted.end(), Id,
                                     [](const InEvtDsc_t* d, u32 id) { return d->Id < id; });
    // The end test has to come first, since an Id above all the known ones leaves the iterator
    // past the last element, where it must not be dereferenced.
    return it != kSorted.end() && (*it)->Id == Id ? *it : nullptr;
}
