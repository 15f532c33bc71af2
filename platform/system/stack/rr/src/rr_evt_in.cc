// The descriptors of what RR receives: identifier, routing flags (rr_task.h), the direct handler
// that replaces the machines where there is one, and the name traces show.
#include <iterator>

#include "rr_cell_fsm.h"
#include "rr_ded.h"
#include "rr_rrp.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_plmn_fsm.h"
#include "rr_sim_read.h"
#include "rr_task.h"

// Four values describe each incoming event: its identifier, a word of routing flags, an optional
// function and the text used for traces. Data flows one way: rr_InEvtList gathers the addresses of
// the descriptors and rr_InEvtNb gives its length, so that other code can walk them. Where the
// function is null the flags alone carry the routing. Everything is constant, so an event's
// treatment is changed by editing its row, not at run time. Five descriptors are defined but not
// listed: the three with TST_ identifiers and the two that share MAC_DATA_IND.
const InEvtDsc_t rr_ClsTchLoopEvt{TST_CLOSE_TCH_LOOP_CMD, 0x0481, nullptr, "TST_CLOSE_TCH_LOOP_CMD"};
const InEvtDsc_t rr_OpnTchLoopEvt{TST_OPEN_TCH_LOOP_CMD, 0x0481, nullptr, "TST_OPEN_TCH_LOOP_CMD"};
const InEvtDsc_t rr_DaiTestEvt{TST_INTERFACE, 0x0481, nullptr, "TST_INTERFACE"};
// A const object at namespace scope has internal linkage in C++ unless an extern declaration was
// seen first. Other source files can therefore name these constants only while an included header
// declares them, so a new descriptor that is used by name elsewhere needs that declaration as well
// as its row here.
const InEvtDsc_t rr_l1PowerRspEvt{L1_POWER_RSP, 0x0202, nullptr, "L1_POWER_RSP"};
// The flags are a set of bits, not a number to be compared as a whole. 0x0222 is the 0x0202 of
// L1_POWER_RSP with bit 0x0020 added, so both synchronisation results share its route bits and
// differ by one flag. A row copied from a neighbour brings the neighbour's bits along; check them
// one by one.
const InEvtDsc_t rr_l1SynchFoundEvt{L1_SYNCH_FOUND, 0x0222, nullptr, "L1_SYNCH_FOUND"};
const InEvtDsc_t rr_l1SynchNotFoundEvt{L1_SYNCH_NOT_FOUND, 0x0222, nullptr, "L1_SYNCH_NOT_FOUND"};
const InEvtDsc_t rr_l1MonitorIndEvt{L1_MONITOR_IND, 0x0202, nullptr, "L1_MONITOR_IND"};
// The flags change here from 0x0202 to 0x0401, two values without a common bit. The L1_ prefix of
// an identifier therefore says nothing about the route: some of these events carry one value, some
// the other, and L1_CHN_QUALITY_IND goes to a function.
const InEvtDsc_t rr_l1RachIndEvt{L1_RACH_IND, 0x0401, nullptr, "L1_RACH_IND"};
const InEvtDsc_t rr_l1ConnectCnfEvt{L1_CONNECT_CNF, 0x0401, nullptr, "L1_CONNECT_CNF"};
const InEvtDsc_t rr_l1FrqRdfCnfEvt{L1_FREQ_REDEF_CNF, 0x0401, nullptr, "L1_FREQ_REDEF_CNF"};
const InEvtDsc_t rrp_L1TBFCfgCnf{L1_TBF_CFG_CNF, 0x0401, nullptr, "L1_TBF_CFG_CNF"};
const InEvtDsc_t rrp_L1PSDataInd{L1_PS_DATA_IND, 0x0401, nullptr, "L1_PS_DATA_IND"};
const InEvtDsc_t rrp_L1USFInd{L1_USF_IND, 0x0401, nullptr, "L1_USF_IND"};
const InEvtDsc_t rr_l1NcMonitorIndEvt{L1_NC_MONITOR_IND, 0x0202, nullptr, "L1_NC_MONITOR_IND"};
// In this table a zero in the last hex digit of the flags goes together with a handler: the rows
// with 0x0000, 0x0200 or 0x0400 all name a function. The rows with a null handler end in 1, 2, 4
// or 9. A new row with a zero digit and no function would break that pattern and leave the event
// with neither kind of destination.
const InEvtDsc_t mac_L1ChnQualIndEvt{L1_CHN_QUALITY_IND, 0x0400, mac_L1ChnQualInd, "L1_CHN_QUALITY_IND"};
const InEvtDsc_t rrp_L1EndFixedInd{L1_END_FIXED_PERIOD_IND, 0x0401, nullptr, "L1_END_FIXED_PERIOD_IND"};
const InEvtDsc_t rr_rrReinitReqEvt{RR_REINIT_REQ, 0x0202, nullptr, "RR_REINIT_REQ"};
// 0x0409 is 0x0401 plus bit 0x0008. Four rows have that bit: RR_CONNECT_REQ, RR_DATA_REQ,
// RRP_CONNECT_REQ and RR_L3DATA_IND. RR_ABORT_REQ, which sits between two of them, does not, so
// the bit is chosen per event and not per group of requests.
const InEvtDsc_t rr_rrConnectReqEvt{RR_CONNECT_REQ, 0x0409, nullptr, "RR_CONNECT_REQ"};
const InEvtDsc_t rr_rrAbortReqEvt{RR_ABORT_REQ, 0x0401, nullptr, "RR_ABORT_REQ"};
const InEvtDsc_t rr_rrDataReqEvt{RR_DATA_REQ, 0x0409, nullptr, "RR_DATA_REQ"};
const InEvtDsc_t rr_rrICellIndEvt{RR_CELL_IND, 0x0401, nullptr, "RR_CELL_IND"};
// No flag is set at all, so the function is the only thing in the row that says what happens to
// the event. The three SIM_ confirmations further down are built the same way. Replacing the
// function by nullptr in such a row needs flags to be chosen at the same time.
const InEvtDsc_t rr_rrCellRspEvt{RR_CELL_RSP, 0x0000, rr_DispatchCellRsp, "RR_CELL_RSP"};
const InEvtDsc_t rr_rrLocUpStaEvt{RR_LOCUP_STA, 0x0204, nullptr, "RR_LOCUP_STA"};
const InEvtDsc_t rr_rrKcIndEvt{RR_KC_IND, 0x0401, nullptr, "RR_KC_IND"};
const InEvtDsc_t rr_apiNwSelModeReqEvt{RR_NW_SELMODE_REQ, 0x0204, nullptr, "RR_NW_SELMODE_REQ"};
// This row has both a function and the low bit of its neighbours, 0x0204. The neighbours
// RR_NW_SELMODE_REQ and RR_NW_LIST_ABORT_REQ have the same flags but no function, so the handler
// column and not the flags is what sets this request apart from its own abort.
const InEvtDsc_t rr_apiNwListReqEvt{RR_NW_LIST_REQ, 0x0204, rri_NwPlmnListReq, "RR_NW_LIST_REQ"};
const InEvtDsc_t rr_apiNwListAbortReqEvt{RR_NW_LIST_ABORT_REQ, 0x0204, nullptr, "RR_NW_LIST_ABORT_REQ"};
const InEvtDsc_t rr_apiNwSelReqEvt{RR_NW_SEL_REQ, 0x0204, nullptr, "RR_NW_SEL_REQ"};
const InEvtDsc_t rr_apiNwReselReqEvt{RR_NW_RESEL_REQ, 0x0204, nullptr, "RR_NW_RESEL_REQ"};
// With 0x0200 the last digit is zero and the function takes the event. Three other rows have this
// form: RR_L1CON_IND, RR_RECNT_RSL_EXP and RR_FORWARD_PAG_EXP.
const InEvtDsc_t rr_apiQualReportReqEvt{RR_QUAL_REPORT_REQ, 0x0200, rri_SaveQualMod, "RR_QUAL_REPORT_REQ"};
const InEvtDsc_t rr_CbchReqEvt{RR_CBCH_REQ, 0x0202, nullptr, "RR_CBCH_REQ"};
const InEvtDsc_t rr_apiNmoCfgReqEvt{RR_NMO_CFG_REQ, 0x0202, nullptr, "RR_NMO_CFG_REQ"};
// Three information requests in a row each have a function of their own while keeping 0x0202, the
// value that RR_NMO_CFG_REQ and RR_POWER_SCAN_REQ around them use with a null handler. A handler
// can thus be added to or taken from a row without touching its flags, but the effect on the event
// is not the same.
const InEvtDsc_t rr_apiCurCellInfoReqEvt{RR_CURCELL_INFO_REQ, 0x0202, rri_SaveCurCMod, "RR_CURCELL_INFO_REQ"};
const InEvtDsc_t rr_apiAdjCellInfoReqEvt{RR_ADJCELL_INFO_REQ, 0x0202, rri_SaveAdjCMod, "RR_ADJCELL_INFO_REQ"};
const InEvtDsc_t rr_apiSyncInfoReqEvt{RR_SYNC_INFO_REQ, 0x0202, rri_SaveSyncMode, "RR_SYNC_INFO_REQ"};
const InEvtDsc_t rr_apiPowerScanReqEvt{RR_POWER_SCAN_REQ, 0x0202, nullptr, "RR_POWER_SCAN_REQ"};
const InEvtDsc_t rr_apiDetectMBSReqEvt{RR_DETECT_MBS_REQ, 0x0204, nullptr, "RR_DETECT_MBS_REQ"};
const InEvtDsc_t rr_apiCellListReqEvt{RR_CELL_LIST_REQ, 0x0204, rri_CellListReq, "RR_CELL_LIST_REQ"};
// The descriptors whose own name begins with mac_ have 0x0400 and a function, without exception,
// and no other row has that value. They bypass the state machines, so whatever order or state such
// an event depends on has to be checked inside the function itself.
const InEvtDsc_t mac_UlIDataReq{MAC_ULDATA_REQ, 0x0400, mac_UlDataReq, "MAC_ULDATA_REQ"};
const InEvtDsc_t mac_IDlAckReq{MAC_DLACK_REQ, 0x0400, mac_DlAckReq, "MAC_DLACK_REQ"};
const InEvtDsc_t rrp_RlcConnectReqEvt{RRP_CONNECT_REQ, 0x0409, nullptr, "RRP_CONNECT_REQ"};
const InEvtDsc_t rrp_RlcReleaseReqEvt{RRP_ULREL_REQ, 0x0401, nullptr, "RRP_ULREL_REQ"};
const InEvtDsc_t mac_IPurgeDQReq{MAC_PURGE_DATAQ_REQ, 0x0400, mac_PurgeDQReq, "MAC_PURGE_DATAQ_REQ"};
const InEvtDsc_t rr_ConfliConnectReqEvt{RR_CONFLICONNECT_REQ, 0x0401, nullptr, "RR_CONFLICONNECT_REQ"};
const InEvtDsc_t mac_NewTlliIndEvt{MAC_NEWTLLI_IND, 0x0400, mac_NewTlliInd, "MAC_NEWTLLI_IND"};
const InEvtDsc_t rr_rrRaUpdStaEvt{RR_RAUPD_STA, 0x0204, nullptr, "RR_RAUPD_STA"};
const InEvtDsc_t rr_rrMmpProcIndEvt{RR_MMPPROC_IND, 0x0202, nullptr, "RR_MMPPROC_IND"};
const InEvtDsc_t rr_rrMmReadyStIndEvt{RR_MMREADY_ST_IND, 0x0202, nullptr, "RR_MMREADY_ST_IND"};
const InEvtDsc_t rr_rrGprsReqEvt{RR_GPRS_REQ, 0x0202, nullptr, "RR_GPRS_REQ"};
// The identifier begins with RR_ although the descriptor and its function begin with rrp_. This is
// also the one row that combines 0x0401 with a function; the rest of the 0x0401 rows have a null
// handler.
const InEvtDsc_t rrp_RlcTestModeReqEvt{RR_TESTMODE_REQ, 0x0401, rrp_TestModeReq, "RR_TESTMODE_REQ"};
const InEvtDsc_t mac_NewTlliCnfEvt{MAC_NEW_TLLI_CNF, 0x0400, mac_NewTlliCnf, "MAC_NEW_TLLI_CNF"};
const InEvtDsc_t rr_IPlmnSearchReqEvt{RR_PLMN_SEARCH_REQ, 0x0202, nullptr, "RR_PLMN_SEARCH_REQ"};
const InEvtDsc_t rr_IPlmnAcceptIndEvt{RR_PLMN_ACCEPT_IND, 0x0202, nullptr, "RR_PLMN_ACCEPT_IND"};
const InEvtDsc_t rr_IPlmnRejectIndEvt{RR_PLMN_REJECT_IND, 0x0202, nullptr, "RR_PLMN_REJECT_IND"};
const InEvtDsc_t rr_IPlmnScanReqEvt{RR_PLMN_SCAN_REQ, 0x0202, nullptr, "RR_PLMN_SCAN_REQ"};
const InEvtDsc_t rr_IPlmnStopScanReqEvt{RR_PLMN_STOP_SCAN_REQ, 0x0202, nullptr, "RR_PLMN_STOP_SCAN_REQ"};
const InEvtDsc_t rr_IPlmnInitReqEvt{RR_PLMN_INIT_REQ, 0x0202, nullptr, "RR_PLMN_INIT_REQ"};
const InEvtDsc_t rr_IPlmnReFreshReqEvt{RR_PLMN_REFRESH_REQ, 0x0202, nullptr, "RR_PLMN_REFRESH_REQ"};
const InEvtDsc_t rr_IPlmnFoundIndEvt{RR_PLMN_FOUND_IND, 0x0204, nullptr, "RR_PLMN_FOUND_IND"};
const InEvtDsc_t rr_IPlmnNotFoundIndEvt{RR_PLMN_NOT_FOUND_IND, 0x0204, nullptr, "RR_PLMN_NOT_FOUND_IND"};
const InEvtDsc_t rr_IPlmnLostIndEvt{RR_PLMN_LOST_IND, 0x0204, nullptr, "RR_PLMN_LOST_IND"};
const InEvtDsc_t rr_IPlmnAvailableIndEvt{RR_PLMN_AVAILABLE_IND, 0x0204, nullptr, "RR_PLMN_AVAILABLE_IND"};
const InEvtDsc_t rr_IPlmnListDoneIndEvt{RR_PLMN_LIST_DONE_IND, 0x0204, nullptr, "RR_PLMN_LIST_DONE_IND"};
const InEvtDsc_t rr_IPlmnNasUpdEvt{RR_PLMN_UPD_IND, 0x0204, nullptr, "RR_PLMN_UPD_IND"};
const InEvtDsc_t rr_IBaCompleteEvt{RR_BA_COMPLETE, 0x0202, nullptr, "RR_BA_COMPLETE"};
const InEvtDsc_t rr_ILookBestNearEvt{RR_LOOK_BESTNEAR, 0x0202, nullptr, "RR_LOOK_BESTNEAR"};
const InEvtDsc_t rr_IPlmnSimLoadedEvt{RR_PLMN_SIM_LOADED, 0x0204, nullptr, "RR_PLMN_SIM_LOADED"};
const InEvtDsc_t rr_IL3DataIndEvt{RR_L3DATA_IND, 0x0409, nullptr, "RR_L3DATA_IND"};
const InEvtDsc_t rr_IReselReqEvt{RR_RESEL_REQ, 0x0202, nullptr, "RR_RESEL_REQ"};
// The two opposite indications are treated differently. RR_L1CON_IND goes to a function with
// 0x0200, while RR_L1NOTCON_IND below has 0x0202 and no function. A change to how one of them is
// received does not carry over to the other.
const InEvtDsc_t rr_Il1ConIndEvt{RR_L1CON_IND, 0x0200, rr_DispatchCon, "RR_L1CON_IND"};
const InEvtDsc_t rr_Il1NotConIndEvt{RR_L1NOTCON_IND, 0x0202, nullptr, "RR_L1NOTCON_IND"};
const InEvtDsc_t rr_ICellChangeIndEvt{RR_CELLCHANGE_IND, 0x0202, nullptr, "RR_CELLCHANGE_IND"};
const InEvtDsc_t rr_IPCCOIndEvt{RR_PCCO_IND, 0x0202, nullptr, "RR_PCCO_IND"};
const InEvtDsc_t rr_IPCCOCompleteEvt{RR_PCCO_COMPLETE, 0x0202, nullptr, "RR_PCCO_COMPLETE"};
const InEvtDsc_t rr_IReselGrantReqEvt{RR_RESEL_GRANT_REQ, 0x0401, nullptr, "RR_RESEL_GRANT_REQ"};
const InEvtDsc_t rr_ISendMeasReqEvt{RR_SEND_MEAS_REQ, 0x0401, nullptr, "RR_SEND_MEAS_REQ"};
const InEvtDsc_t rr_IPCCOResultEvt{RR_PCCO_RESULT, 0x0401, nullptr, "RR_PCCO_RESULT"};
// 0x0481 is 0x0401 with bit 0x0080 added. The three immediate assignment messages share it with
// the TST_ commands, RRD_CMK_ENQ and RRD_STATUS.
const InEvtDsc_t rr_ImmAssCmdEvt{RRD_IMM_ASS_CMD, 0x0481, nullptr, "RRD_IMM_ASS_CMD"};
const InEvtDsc_t rr_ImmAssExtCmdEvt{RRD_IMM_ASS_EXT_CMD, 0x0481, nullptr, "RRD_IMM_ASS_EXT_CMD"};
const InEvtDsc_t rr_ImmAssRejEvt{RRD_IMM_ASS_REJ, 0x0481, nullptr, "RRD_IMM_ASS_REJ"};
// From here to RRD_CHN_MOD the flags are 0x0491, which is the 0x0481 of the immediate assignments
// plus bit 0x0010. RRD_FRQ_RDF further down is the seventh and last row with that bit, although
// the rows next to it, RRD_CMK_ENQ and RRD_STATUS, lack it. Copying flags from the line above or
// below would gain or lose the bit without any compiler message.
const InEvtDsc_t rr_AssCmdEvt{RRD_ASS_CMD, 0x0491, nullptr, "RRD_ASS_CMD"};
const InEvtDsc_t rr_HovCmdEvt{RRD_HOV_CMD, 0x0491, nullptr, "RRD_HOV_CMD"};
const InEvtDsc_t rr_PhyInfoEvt{RRD_PHY_INFO, 0x0491, nullptr, "RRD_PHY_INFO"};
const InEvtDsc_t rr_ChanRelEvt{RRD_CHAN_REL, 0x0491, nullptr, "RRD_CHAN_REL"};
const InEvtDsc_t rr_CipModCmdEvt{RRD_CIP_MOD_CMD, 0x0491, nullptr, "RRD_CIP_MOD_CMD"};
const InEvtDsc_t rr_ChnModEvt{RRD_CHN_MOD, 0x0491, nullptr, "RRD_CHN_MOD"};
// Traces show the identifier's text, which can be far from the name of the constant: a trace of
// RRI_SYSINFO_IND belongs to rr_l1BcchDataIndEvt, and RRI_PAGING_IND to rr_l1PchDataIndEvt. Search
// for the identifier when going from a trace to the code. The text is typed by hand in every row,
// so a renamed identifier needs its string changed too.
const InEvtDsc_t rr_l1BcchDataIndEvt{RRI_SYSINFO_IND, 0x0222, nullptr, "RRI_SYSINFO_IND"};
const InEvtDsc_t rr_l1PchDataIndEvt{RRI_PAGING_IND, 0x0222, nullptr, "RRI_PAGING_IND"};
// Layer 1 errors have two identifiers so that they can have two routes: RRI_L1_ERROR has 0x0222
// and RRD_L1_ERROR has 0x0401. The sender picks the route by the identifier it uses; the two rows
// cannot be merged without losing that choice.
const InEvtDsc_t rri_l1ErrorIndEvt{RRI_L1_ERROR, 0x0222, nullptr, "RRI_L1_ERROR"};
const InEvtDsc_t rrd_l1ErrorIndEvt{RRD_L1_ERROR, 0x0401, nullptr, "RRD_L1_ERROR"};
// 0x0282 is 0x0202 plus the 0x0080 bit seen with the RRD_ messages. The three variants of system
// information 5 and RRI_EXT_MEAS_ORD have it; RRI_SYS_INF6_IND in between has a value of its own,
// so these rows are not one uniform block.
const InEvtDsc_t rr_SysInf5Evt{RRI_SYS_INF5_IND, 0x0282, nullptr, "RRI_SYS_INF5_IND"};
const InEvtDsc_t rr_SysInf5BEvt{RRI_SYS_INF5B_IND, 0x0282, nullptr, "RRI_SYS_INF5B_IND"};
const InEvtDsc_t rr_SysInf5TEvt{RRI_SYS_INF5T_IND, 0x0282, nullptr, "RRI_SYS_INF5T_IND"};
const InEvtDsc_t rr_SysInf6Evt{RRI_SYS_INF6_IND, 0x0081, nullptr, "RRI_SYS_INF6_IND"};
const InEvtDsc_t rr_ExtMeasOrdEvt{RRI_EXT_MEAS_ORD, 0x0282, nullptr, "RRI_EXT_MEAS_ORD"};
const InEvtDsc_t rr_CmkEnqEvt{RRD_CMK_ENQ, 0x0481, nullptr, "RRD_CMK_ENQ"};
const InEvtDsc_t rr_FrqRdfEvt{RRD_FRQ_RDF, 0x0491, nullptr, "RRD_FRQ_RDF"};
const InEvtDsc_t rr_StatusEvt{RRD_STATUS, 0x0481, nullptr, "RRD_STATUS"};
const InEvtDsc_t rr_PsiEvt{RRI_PSYS_INFO_IND, 0x0222, nullptr, "RRI_PSYS_INFO_IND"};
const InEvtDsc_t rr_PmoEvt{RRI_PMO_IND, 0x0202, nullptr, "RRI_PMO_IND"};
// Identifiers that begin with MAC_ are not always handled by a mac_ function. These five have
// 0x0401 and a null handler, so they are routed by flags, whereas MAC_RRDATA_REQ right after them
// goes straight to mac_RrDataReq.
const InEvtDsc_t rr_MacPQueNotif{MAC_QUEUEING_NOTIF, 0x0401, nullptr, "MAC_QUEUEING_NOTIF"};
const InEvtDsc_t rr_MacPUlAckNackInd{MAC_PULACKNACK_IND, 0x0401, nullptr, "MAC_PULACKNACK_IND"};
const InEvtDsc_t rr_MacContResFail{MAC_CONTRES_FAIL, 0x0401, nullptr, "MAC_CONTRES_FAIL"};
const InEvtDsc_t rr_MacAccRejInd{MAC_ACCREJ_IND, 0x0401, nullptr, "MAC_ACCREJ_IND"};
const InEvtDsc_t rr_MacEstabReq{MAC_ESTAB_REQ, 0x0401, nullptr, "MAC_ESTAB_REQ"};
const InEvtDsc_t mac_RrIDataReq{MAC_RRDATA_REQ, 0x0400, mac_RrDataReq, "MAC_RRDATA_REQ"};
// Two descriptors share the identifier MAC_DATA_IND and the trace text, and differ only in the
// function. The identifier alone cannot tell which one applies, so code that uses them has to pick
// the constant by name. Neither is in rr_InEvtList, where a search by identifier would find just
// the first of the two. In a trace both look alike.
const InEvtDsc_t mac_L1PDchIndEvt{MAC_DATA_IND, 0x0400, mac_L1PDchInd, "MAC_DATA_IND"};
const InEvtDsc_t mac_L1PBcchIndEvt{MAC_DATA_IND, 0x0400, mac_L1PBcchInd, "MAC_DATA_IND"};
const InEvtDsc_t rrp_IImmAssCmplt{RRP_IMMASS_CMPLT, 0x0401, nullptr, "RRP_IMMASS_CMPLT"};
const InEvtDsc_t rrp_PUlAssEvt{RRP_PUL_ASS, 0x0401, nullptr, "RRP_PUL_ASS"};
const InEvtDsc_t rrp_PDlAssEvt{RRP_PDL_ASS, 0x0401, nullptr, "RRP_PDL_ASS"};
const InEvtDsc_t rrp_PTSReconfEvt{RRP_PTS_RECONF, 0x0401, nullptr, "RRP_PTS_RECONF"};
const InEvtDsc_t rrp_PPDCHRelEvt{RRP_PPDCH_REL, 0x0401, nullptr, "RRP_PPDCH_REL"};
const InEvtDsc_t rrp_PPwrCtrlTAEvt{RRP_PPWRCTRL_TA, 0x0401, nullptr, "RRP_PPWRCTRL_TA"};
const InEvtDsc_t rrp_PTBFRelEvt{RRP_PTBF_REL, 0x0401, nullptr, "RRP_PTBF_REL"};
const InEvtDsc_t rrp_PCCOEvt{RRP_PCCO, 0x0401, nullptr, "RRP_PCCO"};
const InEvtDsc_t rr_lapEstablishCnfEvt{LAP_ESTABLISH_CNF, 0x0401, nullptr, "LAP_ESTABLISH_CNF"};
const InEvtDsc_t rr_lapEstablishIndEvt{LAP_ESTABLISH_IND, 0x0401, nullptr, "LAP_ESTABLISH_IND"};
const InEvtDsc_t rr_lapEstablishFailureIndEvt{LAP_ESTABLISH_FAILURE_IND, 0x0401, nullptr, "LAP_ESTABLISH_FAILURE_IND"};
const InEvtDsc_t rr_lapResumeCnfEvt{LAP_RESUME_CNF, 0x0401, nullptr, "LAP_RESUME_CNF"};
const InEvtDsc_t rr_lapResumeFailureIndEvt{LAP_RESUME_FAILURE_IND, 0x0401, nullptr, "LAP_RESUME_FAILURE_IND"};
const InEvtDsc_t rr_lapReconnectCnfEvt{LAP_RECONNECT_CNF, 0x0401, nullptr, "LAP_RECONNECT_CNF"};
const InEvtDsc_t rr_lapReconnectFailureIndEvt{LAP_RECONNECT_FAILURE_IND, 0x0401, nullptr, "LAP_RECONNECT_FAILURE_IND"};
const InEvtDsc_t rr_lapReleaseIndEvt{LAP_RELEASE_IND, 0x0401, nullptr, "LAP_RELEASE_IND"};
// Each kind of SIM answer has its own function and no flags: binary data, a record, or the status
// of a file. The answers therefore do not pass through the state machines as messages.
const InEvtDsc_t rr_simReadBinaryCnfEvt{SIM_READ_BINARY_CNF, 0x0000, rr_NewSimData, "SIM_READ_BINARY_CNF"};
const InEvtDsc_t rr_simReadRecordCnfEvt{SIM_READ_RECORD_CNF, 0x0000, rr_NewSimRecord, "SIM_READ_RECORD_CNF"};
const InEvtDsc_t rr_simFileStatusCnfEvt{SIM_ELEM_FILE_STATUS_CNF, 0x0000, rr_ReadSimFileSt, "SIM_ELEM_FILE_STATUS_CNF"};
// These four STK_ events have 0x0004 alone. The other rows that end in 4 have 0x0204, so here the
// 0x0200 bit is absent, not forgotten by the pattern of the rows above.
const InEvtDsc_t rr_apiSimOpenIndEvt{STK_SIM_OPEN_IND, 0x0004, nullptr, "STK_SIM_OPEN_IND"};
const InEvtDsc_t rr_apiSimClosedIndEvt{STK_SIM_CLOSED_IND, 0x0004, nullptr, "STK_SIM_CLOSED_IND"};
const InEvtDsc_t rr_apiStartReqEvt{STK_START_REQ, 0x0004, nullptr, "STK_START_REQ"};
const InEvtDsc_t rr_apiStopReqEvt{STK_STOP_REQ, 0x0004, nullptr, "STK_STOP_REQ"};
// The timer expiries begin here. An expiry is described exactly like a message from another layer,
// with flags or a function, so the same walk over the list covers both. This one goes to a
// function; RR_GUARD_RSL_EXP below it is left to the flags.
const InEvtDsc_t rr_RecntRslExpEvt{RR_RECNT_RSL_EXP, 0x0200, rri_RecntRslExp, "RR_RECNT_RSL_EXP"};
const InEvtDsc_t rr_GuardRslExpEvt{RR_GUARD_RSL_EXP, 0x0202, nullptr, "RR_GUARD_RSL_EXP"};
const InEvtDsc_t rr_PnltyRslExpEvt{RR_PNLTY_RSL_EXP, 0x0222, nullptr, "RR_PNLTY_RSL_EXP"};
const InEvtDsc_t rr_NoRetRslExpEvt{RR_NORET_RSL_EXP, 0x0222, nullptr, "RR_NORET_RSL_EXP"};
const InEvtDsc_t rr_AsleepExpEvt{RR_ASLEEP_EXP, 0x0202, nullptr, "RR_ASLEEP_EXP"};
const InEvtDsc_t rr_FreshSiExpEvt{RR_FRESH_SI_EXP, 0x0222, nullptr, "RR_FRESH_SI_EXP"};
const InEvtDsc_t rr_NonDrxExpEvt{RR_NONDRX_EXP, 0x0202, nullptr, "RR_NONDRX_EXP"};
const InEvtDsc_t rr_MonitIndExpEvt{RR_MONIT_IND_EXP, 0x0202, nullptr, "RR_MONIT_IND_EXP"};
const InEvtDsc_t rr_ForwardPagExpEvt{RR_FORWARD_PAG_EXP, 0x0200, rri_ForwardPagExp, "RR_FORWARD_PAG_EXP"};
const InEvtDsc_t rr_NSvcTimExpEvt{RR_NSVC_TIM_EXP, 0x0204, nullptr, "RR_NSVC_TIM_EXP"};
const InEvtDsc_t rr_LtdSvcTimExpEvt{RR_LTDSVC_TIM_EXP, 0x0204, nullptr, "RR_LTDSVC_TIM_EXP"};
const InEvtDsc_t rr_HPlmnTimExpEvt{RR_HPLMN_TIM_EXP, 0x0204, nullptr, "RR_HPLMN_TIM_EXP"};
const InEvtDsc_t rr_LocationLockTimExpEvt{RR_LOCATION_LOCK_TIM_EXP, 0x0204, nullptr, "RR_LOCATION_LOCK_TIM_EXP"};
const InEvtDsc_t rr_SendAdjCReportTimExpEvt{RR_SEND_ADJ_CREPORT_TIM_EXP, 0x0204, nullptr, "RR_SEND_ADJ_CREPORT_TIM_EXP"};
// 0x0421 is 0x0401 plus bit 0x0020. Only RR_T3122_TIM and RRP_T3142_EXP have this combination; the
// two timers right below have plain 0x0401.
const InEvtDsc_t rr_T3122ExpEvt{RR_T3122_TIM, 0x0421, nullptr, "RR_T3122_TIM"};
const InEvtDsc_t rr_T3124ExpEvt{RR_T3124_TIM, 0x0401, nullptr, "RR_T3124_TIM"};
const InEvtDsc_t rr_T3126ExpEvt{RR_T3126_TIM, 0x0401, nullptr, "RR_T3126_TIM"};
// The function is set although the flags are the same 0x0202 that expiries such as RR_ASLEEP_EXP
// use with a null handler. Read the handler column before concluding from the flags where an
// expiry ends up.
const InEvtDsc_t rr_BlackArfcnListExpEvt{RR_BLACK_ARFCN_LIST_EXP, 0x0202, rr_BlackArfcnListExp, "RR_BLACK_ARFCN_LIST_EXP"};
const InEvtDsc_t mac_T3166ExpEvt{MAC_T3166_EXP, 0x0400, mac_T3166Exp, "MAC_T3166_EXP"};
// Eight timers, A to H, share the function mac_T3200Exp. The rows differ only in identifier and
// trace text, so the identifier is what tells one running instance from another. A ninth instance
// would need an identifier, a row here, an entry in the list and a higher count in the assertion
// at the end.
const InEvtDsc_t mac_T3200AExp{MAC_T3200A_EXP, 0x0400, mac_T3200Exp, "MAC_T3200A_EXP"};
const InEvtDsc_t mac_T3200BExp{MAC_T3200B_EXP, 0x0400, mac_T3200Exp, "MAC_T3200B_EXP"};
const InEvtDsc_t mac_T3200CExp{MAC_T3200C_EXP, 0x0400, mac_T3200Exp, "MAC_T3200C_EXP"};
const InEvtDsc_t mac_T3200DExp{MAC_T3200D_EXP, 0x0400, mac_T3200Exp, "MAC_T3200D_EXP"};
const InEvtDsc_t mac_T3200EExp{MAC_T3200E_EXP, 0x0400, mac_T3200Exp, "MAC_T3200E_EXP"};
const InEvtDsc_t mac_T3200FExp{MAC_T3200F_EXP, 0x0400, mac_T3200Exp, "MAC_T3200F_EXP"};
const InEvtDsc_t mac_T3200GExp{MAC_T3200G_EXP, 0x0400, mac_T3200Exp, "MAC_T3200G_EXP"};
const InEvtDsc_t mac_T3200HExp{MAC_T3200H_EXP, 0x0400, mac_T3200Exp, "MAC_T3200H_EXP"};
const InEvtDsc_t rrp_T3142Exp{RRP_T3142_EXP, 0x0421, nullptr, "RRP_T3142_EXP"};
const InEvtDsc_t rrp_T3146Exp{RRP_T3146_EXP, 0x0401, nullptr, "RRP_T3146_EXP"};
const InEvtDsc_t rrp_T3162Exp{RRP_T3162_EXP, 0x0401, nullptr, "RRP_T3162_EXP"};
const InEvtDsc_t rrp_T3164Exp{RRP_T3164_EXP, 0x0401, nullptr, "RRP_T3164_EXP"};
const InEvtDsc_t rrp_T3168Exp{RRP_T3168_EXP, 0x0401, nullptr, "RRP_T3168_EXP"};
const InEvtDsc_t rrp_T3170Exp{RRP_T3170_EXP, 0x0401, nullptr, "RRP_T3170_EXP"};
const InEvtDsc_t rrp_T3172Exp{RRP_T3172_EXP, 0x0021, nullptr, "RRP_T3172_EXP"};
const InEvtDsc_t rrp_T3174Exp{RRP_T3174_EXP, 0x0401, nullptr, "RRP_T3174_EXP"};
const InEvtDsc_t rrp_T3176Exp{RRP_T3176_EXP, 0x0401, nullptr, "RRP_T3176_EXP"};
const InEvtDsc_t rrp_T3180Exp{RRP_T3180_EXP, 0x0401, nullptr, "RRP_T3180_EXP"};
const InEvtDsc_t rrp_T3184Exp{RRP_T3184_EXP, 0x0401, nullptr, "RRP_T3184_EXP"};
const InEvtDsc_t rrp_T3186Exp{RRP_T3186_EXP, 0x0401, nullptr, "RRP_T3186_EXP"};
const InEvtDsc_t rrp_T3188Exp{RRP_T3188_EXP, 0x0401, nullptr, "RRP_T3188_EXP"};
const InEvtDsc_t rrp_T3190Exp{RRP_T3190_EXP, 0x0401, nullptr, "RRP_T3190_EXP"};
const InEvtDsc_t rrp_T3192Exp{RRP_T3192_EXP, 0x0401, nullptr, "RRP_T3192_EXP"};
const InEvtDsc_t rrp_SegImmAssExp{RRP_SEGIMMASS_EXP, 0x0401, nullptr, "RRP_SEGIMMASS_EXP"};
const InEvtDsc_t rrp_SiWaitExp{RRP_SIWAIT_EXP, 0x0401, nullptr, "RRP_SIWAIT_EXP"};
const InEvtDsc_t rrp_UlRelDelayEvt{RRP_ULRELTBF_DELAYED, 0x0401, nullptr, "RRP_ULRELTBF_DELAYED"};
const InEvtDsc_t rrp_DlRelDelayEvt{RRP_DLRELTBF_DELAYED, 0x0401, nullptr, "RRP_DLRELTBF_DELAYED"};
const InEvtDsc_t rrp_SglDlExp{RRP_SGLDL_EXP, 0x0401, nullptr, "RRP_SGLDL_EXP"};
const InEvtDsc_t rrp_SglUlExp{RRP_SGLUL_EXP, 0x0401, nullptr, "RRP_SGLUL_EXP"};

// The entries follow the order of the definitions above, which makes a gap easy to spot when the
// two are compared. The list holds pointers, so each descriptor exists once and is the same object
// whether reached by name or through the list. The addresses are constant expressions, so the
// array is filled before any dynamic initialisation runs. A descriptor that is defined but not
// entered here still compiles, yet nobody who walks the list will meet it.
const InEvtDsc_t* const rr_InEvtList[] = {
    &rr_l1PowerRspEvt,
    &rr_l1SynchFoundEvt,
    &rr_l1SynchNotFoundEvt,
    &rr_l1MonitorIndEvt,
    &rr_l1RachIndEvt,
    &rr_l1ConnectCnfEvt,
    &rr_l1FrqRdfCnfEvt,
    &rrp_L1TBFCfgCnf,
    &rrp_L1PSDataInd,
    &rrp_L1USFInd,
    &rr_l1NcMonitorIndEvt,
    &mac_L1ChnQualIndEvt,
    &rrp_L1EndFixedInd,
    &rr_rrReinitReqEvt,
    &rr_rrConnectReqEvt,
    &rr_rrAbortReqEvt,
    &rr_rrDataReqEvt,
    &rr_rrICellIndEvt,
    &rr_rrCellRspEvt,
    &rr_rrLocUpStaEvt,
    &rr_rrKcIndEvt,
    &rr_apiNwSelModeReqEvt,
    &rr_apiNwListReqEvt,
    &rr_apiNwListAbortReqEvt,
    &rr_apiNwSelReqEvt,
    &rr_apiNwReselReqEvt,
    &rr_apiQualReportReqEvt,
    &rr_CbchReqEvt,
    &rr_apiNmoCfgReqEvt,
    &rr_apiCurCellInfoReqEvt,
    &rr_apiAdjCellInfoReqEvt,
    &rr_apiSyncInfoReqEvt,
    &rr_apiPowerScanReqEvt,
    &rr_apiDetectMBSReqEvt,
    &rr_apiCellListReqEvt,
    &mac_UlIDataReq,
    &mac_IDlAckReq,
    &rrp_RlcConnectReqEvt,
    &rrp_RlcReleaseReqEvt,
    &mac_IPurgeDQReq,
    &rr_ConfliConnectReqEvt,
    &mac_NewTlliIndEvt,
    &rr_rrRaUpdStaEvt,
    &rr_rrMmpProcIndEvt,
    &rr_rrMmReadyStIndEvt,
    &rr_rrGprsReqEvt,
    &rrp_RlcTestModeReqEvt,
    &mac_NewTlliCnfEvt,
    &rr_IPlmnSearchReqEvt,
    &rr_IPlmnAcceptIndEvt,
    &rr_IPlmnRejectIndEvt,
    &rr_IPlmnScanReqEvt,
    &rr_IPlmnStopScanReqEvt,
    &rr_IPlmnInitReqEvt,
    &rr_IPlmnReFreshReqEvt,
    &rr_IPlmnFoundIndEvt,
    &rr_IPlmnNotFoundIndEvt,
    &rr_IPlmnLostIndEvt,
    &rr_IPlmnAvailableIndEvt,
    &rr_IPlmnListDoneIndEvt,
    &rr_IPlmnNasUpdEvt,
    &rr_IBaCompleteEvt,
    &rr_ILookBestNearEvt,
    &rr_IPlmnSimLoadedEvt,
    &rr_IL3DataIndEvt,
    &rr_IReselReqEvt,
    &rr_Il1ConIndEvt,
    &rr_Il1NotConIndEvt,
    &rr_ICellChangeIndEvt,
    &rr_IPCCOIndEvt,
    &rr_IPCCOCompleteEvt,
    &rr_IReselGrantReqEvt,
    &rr_ISendMeasReqEvt,
    &rr_IPCCOResultEvt,
    &rr_ImmAssCmdEvt,
    &rr_ImmAssExtCmdEvt,
    &rr_ImmAssRejEvt,
    &rr_AssCmdEvt,
    &rr_HovCmdEvt,
    &rr_PhyInfoEvt,
    &rr_ChanRelEvt,
    &rr_CipModCmdEvt,
    &rr_ChnModEvt,
    &rr_l1BcchDataIndEvt,
    &rr_l1PchDataIndEvt,
    &rri_l1ErrorIndEvt,
    &rrd_l1ErrorIndEvt,
    &rr_SysInf5Evt,
    &rr_SysInf5BEvt,
    &rr_SysInf5TEvt,
    &rr_SysInf6Evt,
    &rr_ExtMeasOrdEvt,
    &rr_CmkEnqEvt,
    &rr_FrqRdfEvt,
    &rr_StatusEvt,
    &rr_PsiEvt,
    &rr_PmoEvt,
    &rr_MacPQueNotif,
    &rr_MacPUlAckNackInd,
    &rr_MacContResFail,
    &rr_MacAccRejInd,
    &rr_MacEstabReq,
    &mac_RrIDataReq,
    &rrp_IImmAssCmplt,
    &rrp_PUlAssEvt,
    &rrp_PDlAssEvt,
    &rrp_PTSReconfEvt,
    &rrp_PPDCHRelEvt,
    &rrp_PPwrCtrlTAEvt,
    &rrp_PTBFRelEvt,
    &rrp_PCCOEvt,
    &rr_lapEstablishCnfEvt,
    &rr_lapEstablishIndEvt,
    &rr_lapEstablishFailureIndEvt,
    &rr_lapResumeCnfEvt,
    &rr_lapResumeFailureIndEvt,
    &rr_lapReconnectCnfEvt,
    &rr_lapReconnectFailureIndEvt,
    &rr_lapReleaseIndEvt,
    &rr_simReadBinaryCnfEvt,
    &rr_simReadRecordCnfEvt,
    &rr_simFileStatusCnfEvt,
    &rr_apiSimOpenIndEvt,
    &rr_apiSimClosedIndEvt,
    &rr_apiStartReqEvt,
    &rr_apiStopReqEvt,
    &rr_RecntRslExpEvt,
    &rr_GuardRslExpEvt,
    &rr_PnltyRslExpEvt,
    &rr_NoRetRslExpEvt,
    &rr_AsleepExpEvt,
    &rr_FreshSiExpEvt,
    &rr_NonDrxExpEvt,
    &rr_MonitIndExpEvt,
    &rr_ForwardPagExpEvt,
    &rr_NSvcTimExpEvt,
    &rr_LtdSvcTimExpEvt,
    &rr_HPlmnTimExpEvt,
    &rr_LocationLockTimExpEvt,
    &rr_SendAdjCReportTimExpEvt,
    &rr_T3122ExpEvt,
    &rr_T3124ExpEvt,
    &rr_T3126ExpEvt,
    &rr_BlackArfcnListExpEvt,
    &mac_T3166ExpEvt,
    &mac_T3200AExp,
    &mac_T3200BExp,
    &mac_T3200CExp,
    &mac_T3200DExp,
    &mac_T3200EExp,
    &mac_T3200FExp,
    &mac_T3200GExp,
    &mac_T3200HExp,
    &rrp_T3142Exp,
    &rrp_T3146Exp,
    &rrp_T3162Exp,
    &rrp_T3164Exp,
    &rrp_T3168Exp,
    &rrp_T3170Exp,
    &rrp_T3172Exp,
    &rrp_T3174Exp,
    &rrp_T3176Exp,
    &rrp_T3180Exp,
    &rrp_T3184Exp,
    &rrp_T3186Exp,
    &rrp_T3188Exp,
    &rrp_T3190Exp,
    &rrp_T3192Exp,
    &rrp_SegImmAssExp,
    &rrp_SiWaitExp,
    &rrp_UlRelDelayEvt,
    &rrp_DlRelDelayEvt,
    &rrp_SglDlExp,
    &rrp_SglUlExp,
};
// The length is taken from the array itself, so it cannot drift from the entries. It is the bound
// for code that sees the list only as an array of unknown size.
const u16 rr_InEvtNb = std::size(rr_InEvtList);
// 179 descriptors less the five left out give 174. Adding or dropping an entry stops the build
// until the number is changed on purpose. The check covers the count alone: an entry listed twice
// in place of another would pass.
static_assert(std::size(rr_InEvtList) == 174);
