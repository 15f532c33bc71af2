/*
 * Decides which CCCH and BCCH blocks an idle mobile reads. ReadsCcchBlock works from the request
 * alone, while BcchWishes keeps state: Take merges requests, Wants tests a block and Read counts
 * it off.
 */
#include "standin_idle.h"

#include <algorithm>

namespace l1_standin {
namespace {

constexpr std::uint8_t kModeExtended = 1, kModeReorg = 2, kModeReadAll = 4;
// The first frames of the CCCH blocks of a 51-multiframe; a combined CCCH has the first three.
constexpr std::uint32_t kCcchStarts[9] = {6, 12, 16, 22, 26, 32, 36, 42, 46};

unsigned TcOf(std::uint32_t fn) { return (fn / 51) % 8; }

}  // namespace

bool ReadsCcchBlock(const l1_CchReq_t& req, std::uint32_t fn)
{
    if (req.Mode == kModeReorg || req.Mode == kModeReadAll) { return true; }
    const unsigned all = req.BcchSdcchComb != 0 ? 3 : 9;
    // Leaves at least one paging block, so the divisions by `n` below are safe from zero.
    const unsigned agRes = std::min<unsigned>(req.BsAgBlkRes, all - 1);
    const unsigned n = all - agRes;   // paging blocks a multiframe
    const unsigned paMfrms = std::clamp<unsigned>(req.BsPaMfrms, 2, 9);
    const unsigned index = req.Group % n;
    // With 9 blocks, 1 reserved and 4 multiframes, group 19 has n = 8 and index 3: multiframe 2 of
    // each 4, block start 26.
    if ((fn / 51) % paMfrms != (req.Group / n) % paMfrms) { return false; }
    const std::uint32_t t3 = fn % 51;
    if (t3 == kCcchStarts[agRes + index]) { return true; }
    // Extended mode adds the paging block two further on, wrapping within the same multiframe:
    // start 36 for that group.
    return req.Mode == kModeExtended && t3 == kCcchStarts[agRes + (index + 2) % n];
}

void BcchWishes::Take(const l1_BcchReq_t& req)
{
    unsigned total = 0;
    for (const auto& row : req.TcCnt) {
        for (std::uint8_t count : row) { total += count; }
    }
    if (total == 0) {
        active_ = false;
        return;
    }
    // A request for the same carrier adds to the open wishes; a new carrier, or one after a stop,
    // starts from nothing.
    if (!active_ || req.Arfcn != req_.Arfcn) {
        req_ = l1_BcchReq_t{};
        req_.Arfcn = req.Arfcn;
    }
    active_ = true;
    for (unsigned j = 0; j < 2; ++j) {
        for (unsigned tc = 0; tc < 8; ++tc) {
            if ((req.TcBitMap[j] & (1u << tc)) == 0) { continue; }
            req_.TcBitMap[j] = static_cast<std::uint8_t>(req_.TcBitMap[j] | (1u << tc));
            req_.TcCnt[j][tc] = req.TcCnt[j][tc];
        }
    }
}

bool BcchWishes::Wants(std::uint32_t fn, bool extended) const
{
    const unsigned j = extended ? 1 : 0, tc = TcOf(fn);
    return active_ && (req_.TcBitMap[j] & (1u << tc)) != 0 && req_.TcCnt[j][tc] != 0;
}

void BcchWishes::Read(std::uint32_t fn, bool extended)
{
    const unsigned j = extended ? 1 : 0, tc = TcOf(fn);
    auto done = [&](unsigned t) {
        req_.TcCnt[j][t] = 0;
        req_.TcBitMap[j] = static_cast<std::uint8_t>(req_.TcBitMap[j] & ~(1u << t));
    };
    // The zero check keeps an unrequested read from wrapping the count.
    if (req_.TcCnt[j][tc] != 0 && --req_.TcCnt[j][tc] == 0) { done(tc); }
    // Positions 2 and 6, like 3 and 7, usually carry the same message, so one read settles both,
    // whatever count is left.
    if (!extended && (tc % 4 == 2 || tc % 4 == 3)) {
        done(tc % 4);
        done(tc % 4 + 4);
    }
}

}  // namespace l1_standin
