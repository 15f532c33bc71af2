// Kernel timers: one pool of 200 timers over two time bases. Base 0 counts ticks of the OS
// timer (16384 per second), armed one-shot for the next expiry; base 1 counts TDMA frames and
// is advanced by the frame job scheduler. Each base keeps its pending timers in a delta list
// sorted by expiry. An expiring timer posts a 4-word event to a mailbox, calls a function in
// the context of the tick or frame handler, or goes to the base's delivery function.
#pragma once

#include "cs_types.h"

#define SXR_NB_MAX_TIMER_ENVELOPPE 200
#define SXR_NB_TIME_BASE      2
#define SXR_REGULAR_TIMER     0      // base 0: OS timer ticks
#define SXR_FRAMED_TIMER      1      // base 1: TDMA frames
#define SXR_TIMER_CTX_SIZE    3

#define SXR_NO_TIMER          0xFFFFu
#define SXR_MBX_TIMER         0x8000u   // Timer_t.Id: mailbox timer, mailbox in bits 0-7
#define SXR_FUNCTION_TIMER    0x4000u   // Timer_t.Id: function timer {Param, Function, 0}
#define SXR_CANCELLED_TIMER   0xFFFFFFFFu   // Ctx[0] of an expired timer stopped before delivery

// Stack timers: bit 30 makes the stack task loop hand the expiry to the layer's timer parser;
// the SIM index is in bit 29 (index bit 0) and bit 31 (index bit 1); receivers mask with
// SXS_TIMER_ID_MASK to get the plain identifier back.
#define SXS_TIMER_EVT_ID      0x40000000u
#define SXS_TIMER_ID_MASK     0x5FFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u32 PeriodToNext;                // time after the previous timer of the list
    u32 Ctx[SXR_TIMER_CTX_SIZE];
    u16 Id;
    u16 IdxNext;                     // 0xFFFF = end
} Timer_t;

typedef struct {
    Timer_t Env[SXR_NB_MAX_TIMER_ENVELOPPE];
    u16 IdxFree;
} sxr_TEnv_t;

typedef struct {
    void (*TimerDelivery)(u32* Ctx);   // plain timers (neither mailbox nor function)
    void (*SetCntValue)(u32);
    u32 (*GetCntValue)(void);
    u16 IdxFirst;                      // head of the pending list
    u16 IdxExpired;                    // timer being delivered
    u8 NbTimer;
} TimerCtx_t;

// Id 0: matches a timer whose context word Idx, masked with Msk, equals Ctx. Id non-zero:
// matches a timer whose own Id is non-zero and, masked with Msk, equals Id.
typedef struct {
    u32 Ctx;
    u32 Msk;
    u16 Id;
    u8 Idx;
} sxr_Timer_t;

// Matches when the timer's Id masked with IdMsk equals Id and each context word masked with
// its Msk equals the key's word.
typedef struct {
    u16 Id;
    u16 IdMsk;
    u32 Ctx[SXR_TIMER_CTX_SIZE];
    u32 Msk[SXR_TIMER_CTX_SIZE];
} sxr_TimerEx_t;

// Called for each deleted timer: its Id and context words, the pass that found it (0 expired
// and waiting for delivery, 1 pending) and the timer that followed it.
typedef void (*sxr_TimerFree_t)(u16 Id, u32* Ctx, u8 Pass, u16 Next);

extern sxr_TEnv_t sxr_TEnv;
extern TimerCtx_t sxr_TCtx[SXR_NB_TIME_BASE];

void sxr_InitTimer(void (*TimerDelivery)(u32*), void (*SetCntValue)(u32), u32 (*GetCntValue)(void), u8 I2d);
void sxr_SetTimer(u32 PeriodParam, u32* Ctx, u16 Id, u8 I2d);
void sxr_StartMbxTimer(u32 period, u32* evt, u8 mbx, u8 i2d);
void _sxr_StartFunctionTimer(u32 Period, void (*Function)(void*), void* Param, u16 Id, u8 I2d);
BOOL sxr_StopMbxTimer(u32* evt, u8 mbx, u8 I2d);
// Stop every function timer that would call Function (with Param); return how many.
u32 _sxr_StopFunctionTimer(void (*Function)(void*), u8 I2d);
u32 _sxr_StopFunctionTimer2(void (*Function)(void*), void* Param, u8 I2d);
u32 sxr_DeleteComplexTimer(const sxr_Timer_t* Timer, u32* Ctx, BOOL DelAll, sxr_TimerFree_t Free, u8 I2d);
u32 sxr_DeleteTimer(const sxr_Timer_t* Timer, u32* Ctx, BOOL DelAll, u8 I2d);
u32 sxr_DeleteTimerEx(const sxr_TimerEx_t* Timer, u32* Ctx, BOOL DelAll, sxr_TimerFree_t Free, u8 I2d);
BOOL sxr_IsTimerSet(const sxr_Timer_t* Timer, u8 I2d);
// Time left before the first pending match, 0xFFFFFFFF when none.
u32 sxr_TimerQuery(const sxr_Timer_t* Timer, u8 I2d);
u32 sxr_TimerExQuery(const sxr_TimerEx_t* Timer, u8 I2d);
u32 sxr_NextTimerQuery(u16 Mask, u8 I2d);
// Advances base I2d: by the OS timer's elapsed time on base 0, by Period on base 1.
void sxr_Tampax(u32 Period, u32 I2d);
u8 sxr_CheckTimer(void);

// Stack timers on base 0: on expiry the event {Id, Data, 0} goes to Mbx. Stop and restart select
// the timer by Id and Data together; a pending timer goes first, else an expiry already posted
// to Mbx. sxs_ExistTimer asks by Id alone.
void sxs_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart, u8 Mbx);
BOOL sxs_StopTimer(u32 Id, void* Data, u8 Mbx);
BOOL sxs_StopAllTimer(u32 Id, void* Data, u8 Mbx);
u32 sxs_ExistTimer(u32 Id);
void sxs_TimerDelivery(u32* Ctx);

#ifdef __cplusplus
}

static_assert(sizeof(Timer_t) == 20, "timer record");

// A stack timer's identifier for a SIM: the SIM index goes to bits 29 and 31.
constexpr u32 sxs_TimerIdForSim(u32 id, u32 sim)
{
    return id | ((sim & 1u) << 29) | ((sim & 2u) << 30);
}
static_assert((sxs_TimerIdForSim(0x40060001u, 1) & SXS_TIMER_ID_MASK) == 0x40060001u);
static_assert((sxs_TimerIdForSim(0x40060001u, 3) & SXS_TIMER_ID_MASK) == 0x40060001u);
#endif
