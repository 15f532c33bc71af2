// RR's side of the stand-in's tests: a test task in RR's place posts layer 1's requests and
// LAPDm's, and reads the bodies of what reaches it.
#pragma once

#include <algorithm>
#include <cstring>

#include "il_window.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "standin_air.h"
#include "task_bench.h"

namespace l1_standin::rr {

using task_bench::Bytes;

template <typename T>
Bytes BytesOf(const T& body)
{
    Bytes b(sizeof body);
    std::memcpy(b.data(), &body, sizeof body);
    return b;
}

// The body record of a message that reached a test task (zeros past what came).
template <typename T>
T BodyOf(const task_bench::Got& got)
{
    T body{};
    std::memcpy(&body, got.body.data(), std::min(got.body.size(), sizeof body));
    return body;
}

inline Bytes PayloadOf(const task_bench::Got& got) { return il_WindowOf(got.body).data; }

inline void RachOn(u16 info, u8 randSize, u8 s, u8 t, u8 maxRetrans)
{
    l1_RachOnReq_t req{};
    req.RachInfo = info;
    req.IdleType = 1;   // access on the CCCH
    req.RandSize = randSize;
    req.S = s;
    req.T = t;
    req.NbMaxRetrans = maxRetrans;
    task_bench::Post(L1_MBX, L1_RACHON_REQ, 0, BytesOf(req));
}

// L1_CONNECT_REQ's body for an immediate assignment of `c`, no starting time, at the power level
// and with the radio-link timeout given.
inline l1_ConnectReq_t ConnectReqOf(const Dedicated& c, u8 powerLevel = 0, u8 rlt = 0)
{
    l1_ConnectReq_t req{};
    req.PowerLevel = powerLevel;
    req.CellOptions.Rlt = rlt;
    req.ChanType = c.chanType;
    req.TdmaOffset = c.sub;
    req.TN = c.tn;
    req.Tsc = c.tsc;
    req.Arfcn = c.arfcn;
    req.TA = c.ta;
    req.ST = 0xFFFF;
    return req;
}

inline void Connect(const Dedicated& c, u8 powerLevel = 0, u8 rlt = 0)
{
    task_bench::Post(L1_MBX, L1_CONNECT_REQ, 0, BytesOf(ConnectReqOf(c, powerLevel, rlt)));
}

// A request to LAPDm: {SAPI index, channel} and the layer-3 message behind 8 octets of head room.
inline void ToLapdm(u32 id, u8 sapi, const Bytes& l3 = {})
{
    task_bench::Post(LAP_MBX, id, 0, il_BodyBytes({sapi, LAP_CHAN_SDCCH}, l3, 8));
}

// A message of `length` octets counting up from `tag` in steps of 3, to tell messages apart.
inline Bytes Numbered(u8 tag, size_t length)
{
    Bytes m(length);
    for (size_t i = 0; i < length; ++i) { m[i] = static_cast<u8>(tag + 3 * i); }
    return m;
}

// A LOCATION UPDATING REQUEST (TS 24.008 9.2.15): IMSI attach, LAI 001-01-1, IMSI 001010000000001.
inline const Bytes kLocationUpdate = {0x05, 0x08, 0x72, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x33,
                                      0x08, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};

}  // namespace l1_standin::rr
