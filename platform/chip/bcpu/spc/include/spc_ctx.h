// The BCPU control layer's whole state (`g_spcCtxStruct`, in the BCPU's SRAM): the results of
// the last signal processing, the block and interleaving buffers, the per-frame copy of the
// mailbox's requests, the thresholds of the bad-frame decisions, and the counters the interrupt
// handler and the scheduler hand each other.
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"
#include "spp_types.h"

// How the FCCH search of a window runs (the mailbox's `FchSearchMode`).
typedef enum {
    SPC_FCCH_SEARCH_DELAY2 = 0,   // autocorrelation over a 2-symbol delay
    SPC_FCCH_SEARCH_DELAY4 = 1,   // over a 4-symbol delay
    SPC_FCCH_SEARCH_FILTER = 2,   // the filter search
} SPC_FCCH_SEARCH_MODE_T;

// Interrupt sources the interrupt dispatch hands the control layer's handler.
enum : UINT32 {
    SPC_IRQ_FRAME        = 0,   // frame start
    SPC_IRQ_RFIN_HALF    = 1,   // RF-input DMA, first half of a double buffer filled
    SPC_IRQ_RFIN_DONE    = 2,   // RF-input DMA, a buffer (or its second half) filled
    SPC_IRQ_TCU0         = 3,   // TCU software interrupt 0, after a transmit window
    SPC_IRQ_TCU1         = 4,   // TCU software interrupt 1, after a receive window
    SPC_IRQ_OTHER        = 5,
};

// Causes the interrupt handler leaves for the scheduler in `bcpuIrqCause`.
constexpr UINT32 SPC_CAUSE_TCU_RX  = 1u << 1;   // a receive window's TCU interrupt came
constexpr UINT32 SPC_CAUSE_FRAME   = 1u << 2;   // a frame started
constexpr UINT32 SPC_CAUSE_RX_WORK = 1u << 8;   // captures wait for their processing

// Sizes of the control layer's buffers.
constexpr UINT32 SPC_BLOCK_WORDS         = 16;   // one block to encode or one decoded block
constexpr UINT32 SPC_DCH_BLOCK_QTY       = 4;
constexpr UINT32 SPC_NBLOCK_PTR_QTY      = 6;    // 4 dedicated, control, circuit data
constexpr UINT32 SPC_ABURST_WORDS        = 5;
constexpr UINT32 SPC_RX_BUFFER_QTY       = 5;
constexpr UINT32 SPC_BURST_TO_SEND_QTY   = 10;
constexpr UINT32 SPC_AFS_MODE_QTY        = 8;
constexpr UINT32 SPC_AHS_MODE_QTY        = 6;

// The receive-buffer configuration the control layer copies from the mailbox every frame.
typedef struct {
    UINT8 type;   // mailbox channel type
    UINT8 itr;    // MBOX_DSP_* causes wanted for the buffer
} SPC_RX_CFG_T;

typedef void (*SPC_SCHEDULER_HOOK_T)(void);
typedef void (*SPC_IRQ_HOOK_T)(UINT32 source);
typedef void (*SPC_DUMP_FUNC_T)(UINT32 mask, UINT32 buffer);

typedef struct {
    SPP_FCCH_RESULT_T FCCH_Result;
    SPP_SCH_RESULT_T SCH_Result;
    SPP_N_BURST_RESULT_T NBurst_result;
    SPP_N_BLOCK_RESULT_T NBlock_result;
    SPP_HEADER_RESULT_T Header_result;
    SPP_AMR_CFG_T AMR_Cfg_Tx;
    SPP_AMR_CFG_T AMR_Cfg_Rx;
    UINT8 Rx_Hu_TCH_N_1;              // stealing-flag histories, 8 bits per burst
    UINT8 Rx_Hu_TCH_N;
    UINT8 Rx_Hl_TCH_N;
    UINT32 ABurstBuffer[SPC_ABURST_WORDS];
    // Blocks to encode (in) and decoded blocks (out); the pointer tables address them through
    // the uncached view, which the main processor reads too.
    UINT32 CSD_NBlockDataIn[SPC_BLOCK_WORDS];
    UINT32 CCH_NBlockDataIn[SPC_BLOCK_WORDS];
    UINT32 DCH_NBlockDataIn[SPC_DCH_BLOCK_QTY][SPC_BLOCK_WORDS];
    UINT32* NBlockDataIn[SPC_NBLOCK_PTR_QTY];
    SPC_MBOX_SPEECH_ENC_OUT_T speechEncOut;
    UINT32 CSD_NBlockDataOut[SPC_BLOCK_WORDS];
    UINT32 CCH_NBlockDataOut[SPC_BLOCK_WORDS];
    UINT32 DCH_NBlockDataOut[SPC_DCH_BLOCK_QTY][SPC_BLOCK_WORDS];
    UINT32* NBlockDataOut[SPC_NBLOCK_PTR_QTY];
    SPC_MBOX_SPEECH_DEC_IN_T speechDecIn;
    // Interleaving buffers, in the BCPU's SRAM.
    UINT32* ItlvBufRxCtrl;
    UINT32* ItlvBufRxDedicated;
    UINT32* ItlvBufTxCtrl;
    UINT32* ItlvBufTxDedicated;
    UINT32* ItlvBufTxFacch;
    UINT32* ItlvBufRxFacch;
    UINT32* ItlvBufRxCtrlSaic;
    UINT32* Malloc;
    UINT8* loopC_buffer;
    INT16* CIest;                     // carrier-to-interference history (AMR)
    UINT32 BaseAddress;
    INT16 FCCH_Offset;
    UINT8 ChMode;                     // TCH mode byte of the mailbox
    UINT8 PrevChMode;
    UINT8 DedicatedActive;
    SPC_RX_CFG_T statWinRxCfg[SPC_RX_BUFFER_QTY];
    UINT8 Tx_off;
    UINT8 Init_FCCH;
    INT16 BlockSnR;
    INT16 LastBlockSnR;
    UINT8 Rx_q_CCH[4][8];
    UINT8 Rx_CS[4];
    UINT8 BurstNb;
    UINT8 currentSnap;                // frame slot of the mailbox being executed
    UINT8 TxBlockOffset;
    UINT8 RxBlockOffset;
    UINT8 cs_identifier[4];
    UINT8 Tx_Hu;
    UINT8 Tx_Hl;
    UINT8 FacchEncoded;
    UINT8 DTX_on;
    UINT32 RfIfCtrl;                  // what capture programming writes to the RF interface
    UINT8 DCOC_on;
    UINT8 FcchFound;
    UINT8 txQty;
    UINT8 rxQty;
    UINT8 Taf_Flag;
    UINT8 DTX_dwnlk_flag;
    UINT8 DTX_dwnlk_count;
    UINT8 BFI_count;
    UINT8 sendEqItr;
    UINT8 resIdx;
    UINT8 frame_over;
    UINT8 loop_bufIdx;
    UINT8 CodecModeRequest;
    UINT8 ratscch_to_encode;
    UINT8 ACK_Activation;
    UINT8 REQ_Activation;
    UINT8 RATSCCH_REQ;
    UINT8 ratscch_detected;
    UINT8 sidupdate_ctr;
    UINT8 AFNmod104;
    // Thresholds of the FACCH and bad-frame decisions.
    INT8 FacchThreshold;
    UINT8 FR_BfiThreshold;
    UINT8 EFR_BfiThreshold;
    UINT8 HR_BfiThreshold;
    UINT8 UfiThreshold;
    UINT8 FsBfiBerThresh;
    UINT8 FsBfiBer2Thresh;
    INT8 FsBfiSnrThresh;
    UINT8 HsBfiBerThresh;
    UINT8 HsBfiBer2Thresh;
    INT8 HsBfiSnrThresh;
    UINT8 AFS_ber1_threshold[SPC_AFS_MODE_QTY];
    UINT8 AHS_ber1_threshold[SPC_AHS_MODE_QTY];
    UINT8 AFS_ber2_threshold[SPC_AFS_MODE_QTY];
    UINT8 AHS_ber2_threshold[SPC_AHS_MODE_QTY];
    UINT8 equ_hburst_mode;
    UINT8 ifc2_burst_mode_fcch;
    UINT8 ifc2_burst_mode_sbnb;
    // The interrupt handler's and the scheduler's hand-over: the scheduler changes them only
    // inside the interrupt controller's critical section.
    volatile UINT32 bcpuIrqCause;
    volatile UINT16 MonWinSize;       // symbols of a monitoring capture
    volatile UINT16 FcchWinSize;      // symbols of an FCCH capture half
    volatile UINT8 FcchPreOpening;    // symbols the FCCH capture opens early
    volatile UINT8 FcchInit;
    volatile UINT8 FcchActive;
    volatile UINT8 FcchSet;
    volatile UINT8 rx_count;          // the window being captured
    volatile UINT8 sched_rx_count;    // the window being processed
    volatile UINT8 slot_count;
    volatile UINT8 sched_slot_count;
    volatile UINT8 ifc2_pending;      // captures done and not processed yet
    volatile UINT8 NBurstSchIfc2Done;  // the SCH or normal-burst capture ended by its DMA
    volatile UINT8 rx_slot_nb;
    volatile UINT8 sched_rx_slot_nb;
    volatile UINT8 tx_left;
    volatile UINT8 burst_to_send[SPC_BURST_TO_SEND_QTY];
    const UINT16* SilentFrame;
    UINT8 voc_dtx_en;
    UINT8 TxCodecMode;
    UINT8 RxCodecMode;
    SPP_MODULATION_TYPE_T tx_modulation;
    SPP_MODULATION_TYPE_T rx_modulation;
    SPP_HEADER_TYPE_T TxHeaderType[4];
    SPP_HEADER_TYPE_T RxHeaderType[4];
    SPP_HEADER_TYPE_T CurrRxHeaderType[4];
    SPP_HEADER_TYPE_T PrevRxHeaderType[4];
    UINT8 egprs_rx_buffer_bmp;
    SPC_SCHEDULER_HOOK_T schedulerHook;
    SPC_IRQ_HOOK_T irqHook;
    UINT32 dumpMask;
    SPC_DUMP_FUNC_T dumpPtr;
    UINT8* egprsIrBuffer;
    SPC_FCCH_SEARCH_MODE_T FchSearchMode;
    UINT8 xcvPdnEnable;
    UINT8 amrFrmFltEnable;
    UINT8 IsSaicEnable;
    UINT8 DummySnrThreshold;
} SPC_CONTEXT_T;

// Captures in the static sample buffer (one sample per symbol; two with interference
// cancellation, in the buffer of their own).
constexpr UINT32 SPC_MON_WIN_SYMBOLS   = 32;    // at the buffer's start + window index x 32
constexpr UINT32 SPC_FCCH_HALF_SYMBOLS = 142;   // captured circularly into three halves
constexpr UINT32 SPC_FCCH_HALVES       = 3;
constexpr UINT32 SPC_SCH_WIN_SYMBOLS   = 172;
constexpr UINT32 SPC_NB_HALF_SYMBOLS   = 156;   // a double buffer, one half per slot
constexpr UINT32 SPC_STATIC_BUF_SAMPLES = SPC_FCCH_HALVES * SPC_FCCH_HALF_SYMBOLS;
constexpr UINT32 SPC_STATIC_BUF_SAIC_SAMPLES = 2 * 2 * SPC_NB_HALF_SYMBOLS;
static_assert(SPC_STATIC_BUF_SAMPLES >= 2 * SPC_NB_HALF_SYMBOLS && SPC_STATIC_BUF_SAMPLES >= SPC_SCH_WIN_SYMBOLS &&
              SPC_STATIC_BUF_SAMPLES >= SPC_RX_WIN_QTY * SPC_MON_WIN_SYMBOLS);

extern "C" {
extern SPC_CONTEXT_T g_spcCtxStruct;
extern SPP_COMPLEX_T g_spcStaticBufTab[SPC_STATIC_BUF_SAMPLES];
extern SPP_COMPLEX_T g_spcStaticBufTabSaic[SPC_STATIC_BUF_SAIC_SAMPLES];
// The receive window whose capture the last TCU interrupt closed.
extern volatile UINT8 g_spcRxCountTcu;
}
