// RR's event vocabulary: the identifiers of what RR receives and sends that no neighbour's
// interface defines, and one descriptor per event (received) and per message (sent). The state
// tables of RR's machines name these descriptors.
#pragma once

#include "fsm.h"
#include "itf_api.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "itf_mac.h"
#include "itf_rlu.h"
#include "sim_task.h"

// Identifiers: bits 16-23 the mailbox of the defining layer, bit 15 private to RR, bit 30 timers.

// Test-procedure message types, reached through the classifier of LAPDm data only.
#define TST_CLOSE_TCH_LOOP_CMD           0x00000000u
// This value is the bare message type with the mailbox bits 16-23 at zero, unlike the 0x0003xxxx
// identifiers below. It has a meaning only after LAPDm data has been classified as a test
// procedure, so it must not be compared with identifiers of messages taken straight from the
// mailbox.
#define TST_OPEN_TCH_LOOP_CMD            0x00000006u
#define TST_INTERFACE                    0x00000014u

// Messages of RR's service interface (MM, RLU, RLD, the stack interface task).
#define RR_REINIT_REQ                    0x00030001u
// The layout in numbers: 0x00030002 has mailbox 3 in bits 16-23, bit 15 clear because other layers
// use the message, and number 2 in the low bits. RR_PLMN_ACCEPT_IND is also number 2 but has bit
// 15 set, 0x00038002, so the two never meet.
#define RR_CONNECT_REQ                   0x00030002u
#define RR_CONNECT_CNF                   0x00030003u
#define RR_RELEASE_IND                   0x00030004u
#define RR_ABORT_REQ                     0x00030005u
// The dedicated machine takes this message in three states with three handlers:
// rrgCond_TrsDataReq, rrgWcnN_TrsDataReq and rrgWrls_TrsDataReq. A change to the treatment of
// upper-layer data has to be considered for each of them, since the link to LAPDm is in a
// different condition in each state.
#define RR_DATA_REQ                      0x00030006u
#define RR_DATA_IND                      0x00030007u
#define RR_CELL_IND                      0x00030008u
#define RR_CELL_RSP                      0x00030009u
#define RR_LOCUP_STA                     0x0003000Au
#define RR_PAGING_IND                    0x0003000Bu
// In spite of the IND ending this message goes into RR: its descriptor rr_rrKcIndEvt stands among
// the received events and rrgCond_TrsKcInd takes it on a connection. RR_CIPH_IND after it runs the
// other way, from RR to the upper layers.
#define RR_KC_IND                        0x0003000Cu
#define RR_CIPH_IND                      0x0003000Du
#define RR_CMK_IND                       0x0003000Eu
#define RR_CHANMODE_IND                  0x0003000Fu
#define RR_NW_SELMODE_REQ                0x00030010u
#define RR_NW_LIST_REQ                   0x00030011u
#define RR_NW_LIST_ABORT_REQ             0x00030012u
#define RR_NW_LIST_ABORT_IND             0x00030013u
#define RR_NW_LIST_IND                   0x00030014u
#define RR_NW_SEL_REQ                    0x00030015u
#define RR_NW_RESEL_REQ                  0x00030016u
#define RR_NW_CS_REG_IND                 0x00030017u
#define RR_NW_PS_REG_IND                 0x00030018u
#define RR_QUAL_REPORT_REQ               0x00030019u
#define RR_QUAL_REPORT_CNF               0x0003001Au
#define RR_CBCH_REQ                      0x0003001Bu
#define RR_NMO_CFG_REQ                   0x0003001Cu
#define RR_ENDCONGEST_IND                0x0003001Du
#define RR_CURCELL_INFO_REQ              0x0003001Eu
#define RR_ADJCELL_INFO_REQ              0x0003001Fu
#define RR_CURCELL_INFO_IND              0x00030020u
#define RR_ADJCELL_INFO_IND              0x00030021u
#define RR_NW_STORE_LIST_IND             0x00030022u
#define RR_SYNC_INFO_REQ                 0x00030023u
#define RR_POWER_LIST_IND                0x00030024u
#define RR_SYNC_INFO_IND                 0x00030025u
#define RR_POWER_SCAN_REQ                0x00030026u
#define RR_POWER_SCAN_RSP                0x00030027u
#define RR_DETECT_MBS_REQ                0x00030028u
#define RR_CELL_LIST_REQ                 0x00030029u
#define RR_CELL_LIST_INFO_IND            0x0003002Au
#define RR_CELL_LIST_ABORT_IND           0x0003002Bu
#define RR_NW_SEL_ABORT_IND              0x0003002Cu
// The numbers jump here from 0x2C to 0x411 and then 0x420. Bit 15 is still clear, so these stay
// service messages; a new one needs a value that is free in the whole block, not just one above
// its neighbour.
#define RR_CONFLICONNECT_REQ             0x00030411u
#define RR_PPAGING_IND                   0x00030420u
// The MAC events carry mailbox 3 like those of RR, so they arrive in the same mailbox and share
// one number space. A new MAC_ identifier must therefore be checked against the RR_, RRD_, RRI_
// and RRP_ values too.
#define MAC_NEWTLLI_IND                  0x00030421u
#define RR_RAUPD_STA                     0x00030422u
#define RR_MMPPROC_IND                   0x00030423u
#define RR_PRELEASE_IND                  0x00030424u
#define RR_MMREADY_ST_IND                0x00030425u
#define RR_GPRS_REQ                      0x00030426u
// This request leaves RR: its descriptor rr_SuspendReq is listed with the sent messages, while
// RR_GPRS_REQ just above is received through rr_rrGprsReqEvt.
#define RR_SUSPEND_REQ                   0x00030427u

// Events RR sends itself and decoded air messages.
#define RR_PLMN_SEARCH_REQ               0x00038001u
// From here on bit 15 is set, which keeps these numbers for RR's own use. The groups start at
// round values (0x8001, 0x8010, 0x8020 and so on) with gaps between them, so an event can be added
// to its group without renumbering others.
#define RR_PLMN_ACCEPT_IND               0x00038002u
#define RR_PLMN_REJECT_IND               0x00038003u
#define RR_PLMN_SCAN_REQ                 0x00038004u
#define RR_PLMN_STOP_SCAN_REQ            0x00038005u
#define RR_PLMN_INIT_REQ                 0x00038006u
#define RR_PLMN_REFRESH_REQ              0x00038007u
#define RR_PLMN_FOUND_IND                0x00038010u
#define RR_PLMN_NOT_FOUND_IND            0x00038011u
#define RR_PLMN_LOST_IND                 0x00038012u
#define RR_PLMN_AVAILABLE_IND            0x00038013u
#define RR_PLMN_LIST_DONE_IND            0x00038014u
#define RR_PLMN_UPD_IND                  0x00038015u
#define RR_BA_COMPLETE                   0x00038020u
#define RR_LOOK_BESTNEAR                 0x00038021u
#define RR_PLMN_SIM_LOADED               0x00038030u
#define RR_L3DATA_IND                    0x00038040u
// Not to be mixed up with RR_NW_RESEL_REQ, 0x00030016, which comes in over the service interface.
// This one has bit 15 set and is sent by RR to itself through rr_OReselReqEvt.
#define RR_RESEL_REQ                     0x00038051u
#define RR_L1CON_IND                     0x00038052u
#define RR_L1NOTCON_IND                  0x00038055u
#define RR_CELLCHANGE_IND                0x00038056u
#define RR_PCCO_IND                      0x00038059u
#define RR_PCCO_COMPLETE                 0x0003805Au
#define RR_RESEL_GRANT_REQ               0x00038060u
#define RR_SEND_MEAS_REQ                 0x00038061u
#define RR_PCCO_RESULT                   0x00038062u
#define RRD_IMM_ASS_CMD                  0x00038080u
#define RRD_IMM_ASS_EXT_CMD              0x00038081u
#define RRD_IMM_ASS_REJ                  0x00038082u
// On a connection rrgCond_TrsAssCmd handles this command, and rrg_PrepAssCmd turns it into a new
// connection record. When the command cannot be used the result is NULL and RrNwCause holds the
// cause, so a caller must test for NULL before it uses the record.
#define RRD_ASS_CMD                      0x00038083u
// Handover runs like an assignment but through rrg_PrepHovCmd, which may also save the cell
// allocation in the connection record. That is why a return to the old channel needs
// rrg_RestoreCa: without it the frequencies of the old cell would be decoded against the
// allocation of the new one.
#define RRD_HOV_CMD                      0x00038084u
// This message is awaited on the new channel of a non-synchronised handover, so its handler
// rrgWcnN_TrsPhyInfo belongs to WCNN and not to COND. RR_T3124_TIM limits the wait.
#define RRD_PHY_INFO                     0x00038085u
#define RRD_CHAN_REL                     0x00038086u
#define RRD_CIP_MOD_CMD                  0x00038087u
#define RRD_CHN_MOD                      0x00038088u
#define RRI_SYSINFO_IND                  0x00038089u
#define RRI_PAGING_IND                   0x0003808Au
#define RRI_L1_ERROR                     0x0003808Bu
// A layer 1 error has two private identifiers, this one and RRI_L1_ERROR, with the descriptors
// rrd_l1ErrorIndEvt and rri_l1ErrorIndEvt. A state table must name the right one, because an entry
// for one does not match the other.
#define RRD_L1_ERROR                     0x0003808Cu
#define RRI_SYS_INF5_IND                 0x0003808Du
#define RRI_SYS_INF5B_IND                0x0003808Eu
#define RRI_SYS_INF5T_IND                0x0003808Fu
#define RRI_SYS_INF6_IND                 0x00038090u
#define RRI_EXT_MEAS_ORD                 0x00038091u
#define RRD_CMK_ENQ                      0x00038092u
// The change takes two steps, both handled in COND: rrgCond_TrsFrqRdf takes the message and
// rrgCond_TrsFrqRdfCnf the confirmation of layer 1. A set of parameters that does not decode whole
// is refused with RrNwCause, so the set in use is not replaced by half a new one.
#define RRD_FRQ_RDF                      0x00038093u
#define RRD_STATUS                       0x00038095u
#define RRI_PSYS_INFO_IND                0x00038800u
#define RRI_PMO_IND                      0x00038801u
#define MAC_CTRLDATA_IND                 0x00038810u
#define MAC_QUEUEING_NOTIF               0x00038811u
#define MAC_PULACKNACK_IND               0x00038812u
#define MAC_CONTRES_FAIL                 0x00038813u
#define MAC_ACCREJ_IND                   0x00038814u
#define MAC_ESTAB_REQ                    0x00038815u
#define MAC_RRDATA_REQ                   0x00038816u
#define MAC_DATA_IND                     0x00038817u
// Its low 16 bits, 0x883A, are also those of the timer RRP_SIWAIT_EXP, 0x4003883A. Bit 30 alone
// separates the two, so identifiers must be compared in full width and never cut to u16.
#define RRP_IMMASS_CMPLT                 0x0003883Au
#define RRP_PUL_ASS                      0x0003883Bu
#define RRP_PDL_ASS                      0x0003883Cu
#define RRP_PTS_RECONF                   0x0003883Du
#define RRP_PPDCH_REL                    0x0003883Eu
#define RRP_PPWRCTRL_TA                  0x0003883Fu
#define RRP_PTBF_REL                     0x00038840u
#define RRP_PCCO                         0x00038841u

// Timers; the SIM index rides in bits 29 and 31, per-cell timers add the ARFCN.
#define RR_RECNT_RSL_EXP                 0x40038025u
// In bits, 0x40038026 is the timer flag (bit 30), mailbox 3, the private flag (bit 15) and number
// 0x26. With a SIM bit set the same timer reads 0x60038026 (bit 29) or 0xC0038026 (bit 31), so
// both bits must be cleared, with the mask 0x5FFFFFFF, before a comparison with these constants.
// The u suffix matters as well, because bit 31 would make a signed value negative.
#define RR_GUARD_RSL_EXP                 0x40038026u
#define RR_PNLTY_RSL_EXP                 0x40038027u
#define RR_NORET_RSL_EXP                 0x40038028u
#define RR_ASLEEP_EXP                    0x40038029u
#define RR_FRESH_SI_EXP                  0x4003802Au
#define RR_NONDRX_EXP                    0x4003802Bu
#define RR_MONIT_IND_EXP                 0x4003802Du
#define RR_FORWARD_PAG_EXP               0x4003802Eu
#define RR_NSVC_TIM_EXP                  0x40038031u
#define RR_LTDSVC_TIM_EXP                0x40038032u
#define RR_HPLMN_TIM_EXP                 0x40038033u
#define RR_LOCATION_LOCK_TIM_EXP         0x40038034u
#define RR_SEND_ADJ_CREPORT_TIM_EXP      0x40038035u
#define RR_T3122_TIM                     0x40038070u
// Its length depends on the new channel. RRG_T3124_SDCCH is 11059 ticks, which at 16384 ticks a
// second is 675 ms; RRG_T3124_OTHER is 5242 ticks, just under 320 ms.
#define RR_T3124_TIM                     0x40038071u
#define RR_T3126_TIM                     0x40038072u
// The first of eight consecutive timers, one for each position of the black list. Each runs for
// RR_BLACK_LIST_TICKS: 117964800 ticks at 16384 a second are 7200 seconds, the 2 hours a cell
// stays listed.
#define RR_BLACK_ARFCN_LIST_EXP          0x400380A0u
#define MAC_T3166_EXP                    0x40038818u
// The eight T3200 timers take 0x40038820 to 0x40038827, A to H. Unlike the black-list timers each
// of them has a descriptor of its own, mac_T3200AExp to mac_T3200HExp, so state tables name them
// one by one.
#define MAC_T3200A_EXP                   0x40038820u
#define MAC_T3200B_EXP                   0x40038821u
#define MAC_T3200C_EXP                   0x40038822u
#define MAC_T3200D_EXP                   0x40038823u
#define MAC_T3200E_EXP                   0x40038824u
#define MAC_T3200F_EXP                   0x40038825u
#define MAC_T3200G_EXP                   0x40038826u
#define MAC_T3200H_EXP                   0x40038827u
#define RRP_T3142_EXP                    0x4003882Au
#define RRP_T3146_EXP                    0x4003882Bu
#define RRP_T3162_EXP                    0x4003882Cu
#define RRP_T3164_EXP                    0x4003882Du
#define RRP_T3168_EXP                    0x4003882Eu
#define RRP_T3170_EXP                    0x4003882Fu
#define RRP_T3172_EXP                    0x40038830u
#define RRP_T3174_EXP                    0x40038831u
#define RRP_T3176_EXP                    0x40038832u
#define RRP_T3180_EXP                    0x40038833u
#define RRP_T3184_EXP                    0x40038834u
#define RRP_T3186_EXP                    0x40038835u
#define RRP_T3188_EXP                    0x40038836u
#define RRP_T3190_EXP                    0x40038837u
#define RRP_T3192_EXP                    0x40038838u
#define RRP_SEGIMMASS_EXP                0x40038839u
// Number 0x3A is in use twice, here and in RRP_IMMASS_CMPLT without bit 30. The timer numbers
// beyond it therefore run into those of the RRP_ messages, 0x3B to 0x41, and the next timers start
// at 0x50.
#define RRP_SIWAIT_EXP                   0x4003883Au
// This and the next identifier lack the EXP ending, but bit 30 marks them as timers like the rest:
// the release of the block flow is put off until they expire. They follow the same rule for the
// SIM bits.
#define RRP_ULRELTBF_DELAYED             0x40038850u
#define RRP_DLRELTBF_DELAYED             0x40038851u
#define RRP_SGLDL_EXP                    0x40038852u
#define RRP_SGLUL_EXP                    0x40038853u
// The base has its low ten bits clear, so an ARFCN from 0 to 1023 can be added and read back with
// the mask 0x3FF: ARFCN 512 gives 0x40038600. A larger value would leave the range and hit other
// timers; 1048, for example, would give 0x40038818, which is MAC_T3166_EXP.
#define RR_PNLTY_RSL_RANGE               0x40038400u   // + ARFCN, up to 0x400387FF
// It works like the penalty range: ARFCN 975 (0x3CF) gives 0x400393CF. The identifier alone says
// which cell the timer belongs to, as the one descriptor rr_AsleepExpEvt serves them all.
#define RR_ASLEEP_RANGE                  0x40039000u   // + ARFCN, up to 0x400393FF
// The position in the list is the distance from RR_BLACK_ARFCN_LIST_EXP: 0x400380A5 belongs to
// entry 5. If the list gets more entries, this bound has to move with it, and the values after
// 0x400380A7 must still be free.
#define RR_BLACK_ARFCN_LIST_LAST         0x400380A7u   // eight black-list entries from RR_BLACK_ARFCN_LIST_EXP

// Received events.
extern const InEvtDsc_t rr_ClsTchLoopEvt;
// A const object in C++ is local to its source file unless it is declared extern. These
// declarations give each descriptor one address for the whole program, and the file that defines
// them needs to see this header, or the definitions stay local and linking fails.
extern const InEvtDsc_t rr_OpnTchLoopEvt;
extern const InEvtDsc_t rr_DaiTestEvt;
extern const InEvtDsc_t rr_l1PowerRspEvt;
extern const InEvtDsc_t rr_l1SynchFoundEvt;
extern const InEvtDsc_t rr_l1SynchNotFoundEvt;
extern const InEvtDsc_t rr_l1MonitorIndEvt;
extern const InEvtDsc_t rr_l1RachIndEvt;
// The current state gives this confirmation its meaning. In WCNN it reports the new channel and
// goes to rrgWcnN_TrsL1ConnectCnf; after a return, in WCNI, it reports the old channel and goes to
// rrgWcnI_TrsOldChanCnf.
extern const InEvtDsc_t rr_l1ConnectCnfEvt;
extern const InEvtDsc_t rr_l1FrqRdfCnfEvt;
extern const InEvtDsc_t rrp_L1TBFCfgCnf;
extern const InEvtDsc_t rrp_L1PSDataInd;
extern const InEvtDsc_t rrp_L1USFInd;
extern const InEvtDsc_t rr_l1NcMonitorIndEvt;
extern const InEvtDsc_t mac_L1ChnQualIndEvt;
extern const InEvtDsc_t rrp_L1EndFixedInd;
extern const InEvtDsc_t rr_rrReinitReqEvt;
extern const InEvtDsc_t rr_rrConnectReqEvt;
extern const InEvtDsc_t rr_rrAbortReqEvt;
extern const InEvtDsc_t rr_rrDataReqEvt;
extern const InEvtDsc_t rr_rrICellIndEvt;
extern const InEvtDsc_t rr_rrCellRspEvt;
extern const InEvtDsc_t rr_rrLocUpStaEvt;
extern const InEvtDsc_t rr_rrKcIndEvt;
extern const InEvtDsc_t rr_apiNwSelModeReqEvt;
extern const InEvtDsc_t rr_apiNwListReqEvt;
extern const InEvtDsc_t rr_apiNwListAbortReqEvt;
extern const InEvtDsc_t rr_apiNwSelReqEvt;
extern const InEvtDsc_t rr_apiNwReselReqEvt;
extern const InEvtDsc_t rr_apiQualReportReqEvt;
extern const InEvtDsc_t rr_CbchReqEvt;
extern const InEvtDsc_t rr_apiNmoCfgReqEvt;
extern const InEvtDsc_t rr_apiCurCellInfoReqEvt;
extern const InEvtDsc_t rr_apiAdjCellInfoReqEvt;
extern const InEvtDsc_t rr_apiSyncInfoReqEvt;
extern const InEvtDsc_t rr_apiPowerScanReqEvt;
extern const InEvtDsc_t rr_apiDetectMBSReqEvt;
extern const InEvtDsc_t rr_apiCellListReqEvt;
extern const InEvtDsc_t mac_UlIDataReq;
extern const InEvtDsc_t mac_IDlAckReq;
extern const InEvtDsc_t rrp_RlcConnectReqEvt;
extern const InEvtDsc_t rrp_RlcReleaseReqEvt;
extern const InEvtDsc_t mac_IPurgeDQReq;
extern const InEvtDsc_t rr_ConfliConnectReqEvt;
extern const InEvtDsc_t mac_NewTlliIndEvt;
extern const InEvtDsc_t rr_rrRaUpdStaEvt;
extern const InEvtDsc_t rr_rrMmpProcIndEvt;
extern const InEvtDsc_t rr_rrMmReadyStIndEvt;
extern const InEvtDsc_t rr_rrGprsReqEvt;
extern const InEvtDsc_t rrp_RlcTestModeReqEvt;
extern const InEvtDsc_t mac_NewTlliCnfEvt;
// RR sends these PLMN events to itself, so each has two descriptors: rr_I... here for the machine
// that receives it and rr_O... among the sent messages for the one that raises it. A new event of
// this kind needs both, with the same identifier.
extern const InEvtDsc_t rr_IPlmnSearchReqEvt;
extern const InEvtDsc_t rr_IPlmnAcceptIndEvt;
extern const InEvtDsc_t rr_IPlmnRejectIndEvt;
extern const InEvtDsc_t rr_IPlmnScanReqEvt;
extern const InEvtDsc_t rr_IPlmnStopScanReqEvt;
extern const InEvtDsc_t rr_IPlmnInitReqEvt;
extern const InEvtDsc_t rr_IPlmnReFreshReqEvt;
extern const InEvtDsc_t rr_IPlmnFoundIndEvt;
extern const InEvtDsc_t rr_IPlmnNotFoundIndEvt;
extern const InEvtDsc_t rr_IPlmnLostIndEvt;
extern const InEvtDsc_t rr_IPlmnAvailableIndEvt;
extern const InEvtDsc_t rr_IPlmnListDoneIndEvt;
extern const InEvtDsc_t rr_IPlmnNasUpdEvt;
extern const InEvtDsc_t rr_IBaCompleteEvt;
extern const InEvtDsc_t rr_ILookBestNearEvt;
extern const InEvtDsc_t rr_IPlmnSimLoadedEvt;
// This one has no rr_O partner among the sent messages, and neither has rr_ISendMeasReqEvt below.
extern const InEvtDsc_t rr_IL3DataIndEvt;
extern const InEvtDsc_t rr_IReselReqEvt;
extern const InEvtDsc_t rr_Il1ConIndEvt;
extern const InEvtDsc_t rr_Il1NotConIndEvt;
extern const InEvtDsc_t rr_ICellChangeIndEvt;
extern const InEvtDsc_t rr_IPCCOIndEvt;
extern const InEvtDsc_t rr_IPCCOCompleteEvt;
extern const InEvtDsc_t rr_IReselGrantReqEvt;
extern const InEvtDsc_t rr_ISendMeasReqEvt;
extern const InEvtDsc_t rr_IPCCOResultEvt;
extern const InEvtDsc_t rr_ImmAssCmdEvt;
extern const InEvtDsc_t rr_ImmAssExtCmdEvt;
extern const InEvtDsc_t rr_ImmAssRejEvt;
extern const InEvtDsc_t rr_AssCmdEvt;
extern const InEvtDsc_t rr_HovCmdEvt;
extern const InEvtDsc_t rr_PhyInfoEvt;
extern const InEvtDsc_t rr_ChanRelEvt;
extern const InEvtDsc_t rr_CipModCmdEvt;
extern const InEvtDsc_t rr_ChnModEvt;
extern const InEvtDsc_t rr_l1BcchDataIndEvt;
extern const InEvtDsc_t rr_l1PchDataIndEvt;
extern const InEvtDsc_t rri_l1ErrorIndEvt;
extern const InEvtDsc_t rrd_l1ErrorIndEvt;
extern const InEvtDsc_t rr_SysInf5Evt;
extern const InEvtDsc_t rr_SysInf5BEvt;
extern const InEvtDsc_t rr_SysInf5TEvt;
extern const InEvtDsc_t rr_SysInf6Evt;
extern const InEvtDsc_t rr_ExtMeasOrdEvt;
extern const InEvtDsc_t rr_CmkEnqEvt;
extern const InEvtDsc_t rr_FrqRdfEvt;
extern const InEvtDsc_t rr_StatusEvt;
extern const InEvtDsc_t rr_PsiEvt;
extern const InEvtDsc_t rr_PmoEvt;
// The rr_Mac events are the receiving side of messages the MAC part sends: rr_MacPQueNotif belongs
// to mac_PQueNotif, rr_MacContResFail to mac_ContResFail, and so on down to rr_MacEstabReq. Both
// ends live in this mailbox.
extern const InEvtDsc_t rr_MacPQueNotif;
extern const InEvtDsc_t rr_MacPUlAckNackInd;
extern const InEvtDsc_t rr_MacContResFail;
extern const InEvtDsc_t rr_MacAccRejInd;
extern const InEvtDsc_t rr_MacEstabReq;
extern const InEvtDsc_t mac_RrIDataReq;
extern const InEvtDsc_t mac_L1PDchIndEvt;
extern const InEvtDsc_t mac_L1PBcchIndEvt;
extern const InEvtDsc_t rrp_IImmAssCmplt;
extern const InEvtDsc_t rrp_PUlAssEvt;
extern const InEvtDsc_t rrp_PDlAssEvt;
extern const InEvtDsc_t rrp_PTSReconfEvt;
extern const InEvtDsc_t rrp_PPDCHRelEvt;
extern const InEvtDsc_t rrp_PPwrCtrlTAEvt;
extern const InEvtDsc_t rrp_PTBFRelEvt;
extern const InEvtDsc_t rrp_PCCOEvt;
extern const InEvtDsc_t rr_lapEstablishCnfEvt;
extern const InEvtDsc_t rr_lapEstablishIndEvt;
extern const InEvtDsc_t rr_lapEstablishFailureIndEvt;
// Resume and reconnect are the two ways out of a suspended link. Resume belongs to the new
// channel, where rrgWcnN_TrsLapResumeCnf takes the confirmation; reconnect belongs to the old
// channel after a failed change and ends in rrgWcnI_TrsLapReconnectCnf. Each has a failure event
// of its own.
extern const InEvtDsc_t rr_lapResumeCnfEvt;
extern const InEvtDsc_t rr_lapResumeFailureIndEvt;
extern const InEvtDsc_t rr_lapReconnectCnfEvt;
extern const InEvtDsc_t rr_lapReconnectFailureIndEvt;
// COND, WCNN and WRLS each have a handler for the release of a link, because the same event may
// end a working connection, interrupt a channel change or complete a release already under way.
extern const InEvtDsc_t rr_lapReleaseIndEvt;
extern const InEvtDsc_t rr_simReadBinaryCnfEvt;
extern const InEvtDsc_t rr_simReadRecordCnfEvt;
extern const InEvtDsc_t rr_simFileStatusCnfEvt;
extern const InEvtDsc_t rr_apiSimOpenIndEvt;
extern const InEvtDsc_t rr_apiSimClosedIndEvt;
extern const InEvtDsc_t rr_apiStartReqEvt;
extern const InEvtDsc_t rr_apiStopReqEvt;
extern const InEvtDsc_t rr_RecntRslExpEvt;
extern const InEvtDsc_t rr_GuardRslExpEvt;
extern const InEvtDsc_t rr_PnltyRslExpEvt;
extern const InEvtDsc_t rr_NoRetRslExpEvt;
extern const InEvtDsc_t rr_AsleepExpEvt;
extern const InEvtDsc_t rr_FreshSiExpEvt;
extern const InEvtDsc_t rr_NonDrxExpEvt;
extern const InEvtDsc_t rr_MonitIndExpEvt;
extern const InEvtDsc_t rr_ForwardPagExpEvt;
extern const InEvtDsc_t rr_NSvcTimExpEvt;
extern const InEvtDsc_t rr_LtdSvcTimExpEvt;
extern const InEvtDsc_t rr_HPlmnTimExpEvt;
extern const InEvtDsc_t rr_LocationLockTimExpEvt;
extern const InEvtDsc_t rr_SendAdjCReportTimExpEvt;
extern const InEvtDsc_t rr_T3122ExpEvt;
extern const InEvtDsc_t rr_T3124ExpEvt;
extern const InEvtDsc_t rr_T3126ExpEvt;
// One descriptor serves all eight black-list timers, so the handler rr_BlackArfcnListExp has to
// find the entry to clear from the identifier of the timer and not from the descriptor.
extern const InEvtDsc_t rr_BlackArfcnListExpEvt;
extern const InEvtDsc_t mac_T3166ExpEvt;
extern const InEvtDsc_t mac_T3200AExp;
extern const InEvtDsc_t mac_T3200BExp;
extern const InEvtDsc_t mac_T3200CExp;
extern const InEvtDsc_t mac_T3200DExp;
extern const InEvtDsc_t mac_T3200EExp;
extern const InEvtDsc_t mac_T3200FExp;
extern const InEvtDsc_t mac_T3200GExp;
extern const InEvtDsc_t mac_T3200HExp;
extern const InEvtDsc_t rrp_T3142Exp;
extern const InEvtDsc_t rrp_T3146Exp;
extern const InEvtDsc_t rrp_T3162Exp;
extern const InEvtDsc_t rrp_T3164Exp;
extern const InEvtDsc_t rrp_T3168Exp;
extern const InEvtDsc_t rrp_T3170Exp;
extern const InEvtDsc_t rrp_T3172Exp;
extern const InEvtDsc_t rrp_T3174Exp;
extern const InEvtDsc_t rrp_T3176Exp;
extern const InEvtDsc_t rrp_T3180Exp;
extern const InEvtDsc_t rrp_T3184Exp;
extern const InEvtDsc_t rrp_T3186Exp;
extern const InEvtDsc_t rrp_T3188Exp;
extern const InEvtDsc_t rrp_T3190Exp;
extern const InEvtDsc_t rrp_T3192Exp;
extern const InEvtDsc_t rrp_SegImmAssExp;
extern const InEvtDsc_t rrp_SiWaitExp;
extern const InEvtDsc_t rrp_UlRelDelayEvt;
extern const InEvtDsc_t rrp_DlRelDelayEvt;
extern const InEvtDsc_t rrp_SglDlExp;
extern const InEvtDsc_t rrp_SglUlExp;

// Sent messages.
extern const OutEvtDsc_t rr_l1InitReqEvt;
extern const OutEvtDsc_t rr_l1PowerReqEvt;
extern const OutEvtDsc_t rr_l1SynchReqEvt;
extern const OutEvtDsc_t rr_l1StopSynchReqEvt;
extern const OutEvtDsc_t rr_l1SynchUpdateReqEvt;
extern const OutEvtDsc_t rr_l1CchReqEvt;
extern const OutEvtDsc_t rr_l1StopChReqEvt;
extern const OutEvtDsc_t rr_l1PccchReqEvt;
extern const OutEvtDsc_t rr_l1BcchReqEvt;
extern const OutEvtDsc_t rr_l1PBcchReqEvt;
extern const OutEvtDsc_t rr_l1CbchReqEvt;
extern const OutEvtDsc_t rr_l1MonitorReqEvt;
extern const OutEvtDsc_t rr_l1ExtdMonitorReqEvt;
extern const OutEvtDsc_t rr_l1BcchModeReqEvt;
extern const OutEvtDsc_t l1_HighBandChangeReq;
extern const OutEvtDsc_t rr_l1AdjCellReportReqEvt;
extern const OutEvtDsc_t rr_l1RachOnReqEvt;
extern const OutEvtDsc_t rr_l1RachOffReqEvt;
extern const OutEvtDsc_t rr_l1RachUpdReqEvt;
// One request covers first access, assignment, each kind of handover and the way back; the HoType
// field tells layer 1 which, from RRG_HO_IMM_ASS (0) to RRG_HO_OLD_CHAN (6). On a connection it is
// sent through rrg_SndL1ConnectReq from the connection record.
extern const OutEvtDsc_t rr_l1ConnectReqEvt;
extern const OutEvtDsc_t rr_l1CellOptUpdEvt;
extern const OutEvtDsc_t rr_l1FrqRdfReqEvt;
extern const OutEvtDsc_t rr_l1CiphCfgReqEvt;
extern const OutEvtDsc_t rr_l1ChnModEvt;
extern const OutEvtDsc_t rr_l1ReleaseReqEvt;
extern const OutEvtDsc_t rr_l1PhyInfoReqEvt;
extern const OutEvtDsc_t rrp_l1TBFCfgReq;
extern const OutEvtDsc_t rrp_l1PPwrCtrlTAReq;
extern const OutEvtDsc_t rrp_l1PPDCHRel;
extern const OutEvtDsc_t rrp_l1TBFRelReq;
extern const OutEvtDsc_t mac_l1PSDataReq;
extern const OutEvtDsc_t rr_l1NcMonitorReqEvt;
extern const OutEvtDsc_t rr_l1PMeasCtrlReqEvt;
extern const OutEvtDsc_t rrp_l1MacFixedUpdtReq;
extern const OutEvtDsc_t rr_l1SetTstLoopEvt;
extern const OutEvtDsc_t rr_rrConnectCnfEvt;
extern const OutEvtDsc_t rr_rrReleaseIndEvt;
extern const OutEvtDsc_t rrp_UlRelInd;
extern const OutEvtDsc_t rr_rrDataIndEvt;
extern const OutEvtDsc_t rr_rrOCellIndEvt;
extern const OutEvtDsc_t rr_rrPagingEvt;
extern const OutEvtDsc_t rr_rrCiphIndEvt;
extern const OutEvtDsc_t rr_rrCmkIndEvt;
extern const OutEvtDsc_t rr_rrChanModeIndEvt;
extern const OutEvtDsc_t rr_apiNwListAbortIndEvt;
extern const OutEvtDsc_t rr_apiNwListIndEvt;
extern const OutEvtDsc_t rr_apiNwCsRegStaIndEvt;
extern const OutEvtDsc_t rr_apiNwPsRegStaIndEvt;
extern const OutEvtDsc_t rr_apiQualReportCnfEvt;
extern const OutEvtDsc_t rr_rrEndCongIndEvt;
extern const OutEvtDsc_t rr_apiCurCReportIndEvt;
extern const OutEvtDsc_t rr_apiAdjCReportIndEvt;
extern const OutEvtDsc_t rr_apiNwStoreListInd;
extern const OutEvtDsc_t rr_apiPowerListIndEvt;
extern const OutEvtDsc_t rr_apiSyncInfoIndEvt;
extern const OutEvtDsc_t rr_apiPowerScanRspEvt;
extern const OutEvtDsc_t rr_apiCellListReportIndEvt;
extern const OutEvtDsc_t rr_apiCellListAbortIndEvt;
extern const OutEvtDsc_t rr_apiNwSelAbortIndEvt;
extern const OutEvtDsc_t mac_UlAckInd;
extern const OutEvtDsc_t mac_OTlliInd;
extern const OutEvtDsc_t mac_ContResCnf;
extern const OutEvtDsc_t rrp_DlConnectInd;
extern const OutEvtDsc_t rrp_UlConnectCnf;
extern const OutEvtDsc_t rrp_DlRelInd;
extern const OutEvtDsc_t rrp_UlRelStartReq;
extern const OutEvtDsc_t rrp_CellOptInd;
extern const OutEvtDsc_t rrp_PagingInd;
extern const OutEvtDsc_t rrp_ReleaseInd;
extern const OutEvtDsc_t rr_SuspendReq;
extern const OutEvtDsc_t rr_OPlmnSearchReqEvt;
extern const OutEvtDsc_t rr_OPlmnAcceptIndEvt;
extern const OutEvtDsc_t rr_OPlmnRejectIndEvt;
extern const OutEvtDsc_t rr_OPlmnScanReqEvt;
extern const OutEvtDsc_t rr_OPlmnStopScanReqEvt;
extern const OutEvtDsc_t rr_OPlmnInitReqEvt;
extern const OutEvtDsc_t rr_OPlmnReFreshReqEvt;
extern const OutEvtDsc_t rr_OPlmnFoundIndEvt;
extern const OutEvtDsc_t rr_OPlmnNotFoundIndEvt;
extern const OutEvtDsc_t rr_OPlmnLostIndEvt;
extern const OutEvtDsc_t rr_OPlmnAvailableIndEvt;
extern const OutEvtDsc_t rr_OPlmnListDoneIndEvt;
extern const OutEvtDsc_t rr_OPlmnNasUpdEvt;
extern const OutEvtDsc_t rr_OBaCompleteEvt;
extern const OutEvtDsc_t rr_OLookBestNearEvt;
extern const OutEvtDsc_t rr_OPlmnSimLoadedEvt;
extern const OutEvtDsc_t rr_OReselReqEvt;
// This is the sending partner of rr_Il1ConIndEvt, and the next one that of rr_Il1NotConIndEvt;
// here the names of the two sides differ by more than the letter.
extern const OutEvtDsc_t rr_OConnectedIndEvt;
extern const OutEvtDsc_t rr_ONotConnectedIndEvt;
extern const OutEvtDsc_t rr_OCellChangeIndEvt;
extern const OutEvtDsc_t rr_OPCCOIndEvt;
extern const OutEvtDsc_t rr_OPCCOCompleteEvt;
extern const OutEvtDsc_t rr_OReselGrantReqEvt;
extern const OutEvtDsc_t rr_OPCCOResultEvt;
extern const OutEvtDsc_t mac_l1ChnQualReq;
extern const OutEvtDsc_t mac_l1PDataPurgeReq;
extern const OutEvtDsc_t mac_DlDataInd;
extern const OutEvtDsc_t mac_CtrlDataInd;
extern const OutEvtDsc_t mac_PQueNotif;
extern const OutEvtDsc_t mac_PUlAckNackInd;
extern const OutEvtDsc_t mac_OUlRelReq;   // the uplink ended by the final acknowledgement in test mode
extern const OutEvtDsc_t mac_ContResFail;
extern const OutEvtDsc_t mac_AccRejInd;
extern const OutEvtDsc_t mac_EstabReq;
extern const OutEvtDsc_t mac_rrODataReq;
extern const OutEvtDsc_t rrp_OImmAssCmplt;
extern const OutEvtDsc_t rr_lapEstablishReqEvt;
extern const OutEvtDsc_t rr_lapSuspendReqEvt;
extern const OutEvtDsc_t rr_lapResumeReqEvt;
extern const OutEvtDsc_t rr_lapReconnectReqEvt;
extern const OutEvtDsc_t rr_lapNReleaseReqEvt;
extern const OutEvtDsc_t rr_lapLReleaseReqEvt;
// rrg_ForwardDataReq sends this with the very block that came in as RR_DATA_REQ, so that block
// belongs to the outgoing message afterwards and the handler must not go on using it.
extern const OutEvtDsc_t rr_lapDataReqEvt;
extern const OutEvtDsc_t rr_lapUnitDataReqEvt;
extern const OutEvtDsc_t rr_SimReadBinReqEvt;
extern const OutEvtDsc_t rr_SimUpdateBinReqEvt;
extern const OutEvtDsc_t rr_SimFileStatusReqEvt;
extern const OutEvtDsc_t rr_apiStopCnfEvt;

// The received events by identifier, ascending, without those only a classifier reaches (the
// test procedures and the blocks for the MAC).
extern const InEvtDsc_t* const rr_InEvtList[];
// The list is declared without a bound, so sizeof cannot give its length outside the defining file
// and this count has to be used. The order is by unsigned identifier, which puts the timers
// (0x4003xxxx) after all messages of mailbox 3. A new event must be inserted at its sorted place,
// since a search that relies on the order would otherwise miss it or its neighbours.
extern const u16 rr_InEvtNb;
