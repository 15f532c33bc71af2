// The stand-in's reading of the serving cell in idle mode, as layer 1 reads it: the CCCH blocks
// of the SIM's paging group (TS 45.002 6.5.2) in the page mode the camping request gives, and
// the BCCH blocks by their TC, each as often as RR asked.
#pragma once

#include <cstdint>

#include "itf_l1.h"

namespace l1_standin {

// Whether the camping request reads the CCCH block whose first burst is frame `fn` (one of the
// blocks at 6, 12, 16, ... of the 51-multiframe): its paging block, the one two further in the
// extended page mode, every block in paging reorganisation or when all are to be read.
bool ReadsCcchBlock(const l1_CchReq_t& req, std::uint32_t fn);

// The BCCH blocks RR asked for by TC on the normal (0) and extended (1) BCCH, with what is left
// to read of each.
class BcchWishes {
public:
    // Merges a request in; one whose counts are all 0 ends the reading.
    void Take(const l1_BcchReq_t& req);
    void Clear() { active_ = false; }
    bool Active() const { return active_; }
    std::uint16_t Arfcn() const { return req_.Arfcn; }
    // Whether the block whose first burst is frame `fn` is wanted (the extended BCCH's lies at the
    // first CCCH block), and the count of a block read; SYSTEM INFORMATION TYPE 3 and 4 come at
    // TC 2 and 6, and 3 and 7: one read serves both.
    bool Wants(std::uint32_t fn, bool extended) const;
    void Read(std::uint32_t fn, bool extended);

private:
    bool active_ = false;
    l1_BcchReq_t req_{};
};

}  // namespace l1_standin
