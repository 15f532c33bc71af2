/*
 * Plays the neighbours of the CB task: it posts cell indications, activations and CBCH blocks to
 * CB's mailbox and turns what CB sends into plain records. CB itself is the real task, while
 * recorders stand in for layer 1, RR and the API, so a scenario must play their part. A page is
 * built as octets, cut into blocks and posted under frame numbers worked out from its slot. The
 * Take functions then read the recorders, which needs a Settle after the last post.
 */
#include "cb_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cb_msg.h"
#include "cb_task.h"
#include "itf_l1.h"
#include "rr_evt.h"
#include "sxr_sbx.h"
#include "sxs_task_cfg.h"

namespace cb_test {
namespace {

using task_bench::kRecorder;

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_L1, kRecorder<kL1>),
    sxs_StackTask(SXS_TASK_RR, kRecorder<kRr>),
    sxs_StackTask(SXS_TASK_CB, cb_TaskParse),
    sxs_StackTask(SXS_TASK_API, kRecorder<kApi>),
};

u16 Le16(const Bytes& b, size_t at) { return static_cast<u16>(b.at(at) | b.at(at + 1) << 8); }

}  // namespace

void RunCb(const std::function<void()>& scenario)
{
    task_bench::RunOnNewChip({.stack = kTasks,
                              .scenario =
                                  [&scenario] {
                                      // Both SIMs are deactivated even if the scenario did so
                                      // already, so that no page or message block is still held
                                      // when the run ends.
                                      scenario();
                                      // Deactivation frees whatever the scenario left held.
                                      Deactivate(0);
                                      Deactivate(1);
                                  },
                              .limit = sim::Seconds(3600)});
}

void Settle() { task_bench::Sleep(20); }

void CellInd(const Cell& c, u32 sim)
{
    // Octets not set here stay zero; the two-octet arfcn goes low octet first.
    Bytes body(18, 0);   // rr_CellInd_t
    body[0] = static_cast<u8>(c.arfcn);
    body[1] = static_cast<u8>(c.arfcn >> 8);
    body[2] = c.bsic;
    std::copy(c.lai.begin(), c.lai.end(), body.begin() + 5);
    body[16] = c.cbch;
    body[17] = c.service;
    task_bench::Post(CB_MBX, RR_CELL_IND, sim, body);
    Settle();
}

void Activate(u8 itfType, const std::vector<u16>& mids, const std::vector<u8>& dcss, u32 sim)
{
    // Zeroed first, so empty lists go out with counts of 0, which the tests use to ask for every
    // message.
    api_SmsCBActivateReq_t req{};
    req.ItfType = itfType;
    req.MIDNb = static_cast<u8>(mids.size());
    std::copy(mids.begin(), mids.end(), req.MID);
    req.DCSNb = static_cast<u8>(dcss.size());
    std::copy(dcss.begin(), dcss.end(), req.DCS);
    const u8* p = reinterpret_cast<const u8*>(&req);
    task_bench::Post(CB_MBX, CB_ACTIVATE_REQ, sim, Bytes(p, p + sizeof req));
    Settle();
}

void Deactivate(u32 sim)
{
    task_bench::Post(CB_MBX, CB_DEACTIVATE_REQ, sim, {});
    Settle();
}

void PostRaw(u32 fn, const Bytes& octets, u32 sim)
{
    // The offset field stays 0, so the data starts right behind the 20 octets of header.
    Bytes body(20 + octets.size(), 0);   // IlBody_t: l1_DataInd_t, DataLen, DataOffset, data
    body[2] = L1_CBCH_ID;
    std::memcpy(&body[8], &fn, 4);
    body[16] = static_cast<u8>(octets.size());
    std::copy(octets.begin(), octets.end(), body.begin() + 20);
    task_bench::Post(CB_MBX, L1_DATA_IND, sim, body);
}

// Does not wait, so blocks can be queued back to back; call Settle before taking results. A length
// of 22 cuts the block's last octet, and one above 23 pads it with 0x2B.
void PostBlock(u32 fn, const Block& block, u32 sim, int length)
{
    Bytes octets(block.begin(), block.end());
    octets.resize(static_cast<size_t>(length), 0x2B);
    PostRaw(fn, octets, sim);
}

Bytes Page(u16 serNum, u16 mid, u8 dcs, u8 pagePar, const Bytes& content)
{
    Bytes page{static_cast<u8>(serNum >> 8), static_cast<u8>(serNum), static_cast<u8>(mid >> 8), static_cast<u8>(mid), dcs,
               pagePar};
    page.insert(page.end(), content.begin(), content.end());
    page.resize(88, 0x2B);
    return page;
}

std::vector<Block> Blocks(const Bytes& page, int blocks, u8 firstSeq)
{
    std::vector<Block> out;
    for (int k = 0; k < blocks; ++k) {
        Block b;
        // The last block carries 0x10 and only the first takes firstSeq: four blocks with firstSeq
        // 8 start with 0x28, 0x21, 0x22, 0x33. A lone block is first and last at once.
        b[0] = static_cast<u8>(0x20 | (k == blocks - 1 ? 0x10 : 0) | (k == 0 ? firstSeq : k));
        std::copy_n(page.begin() + 22 * k, 22, b.begin() + 1);
        out.push_back(b);
    }
    return out;
}

void SendPage(u32 slot, const Bytes& page, int blocks, u8 firstSeq, u32 sim)
{
    const std::vector<Block> bs = Blocks(page, blocks, firstSeq);
    // Blocks of a page lie 51 frames apart, at 0, 51, 102 and 153 from the slot's start.
    for (size_t k = 0; k < bs.size(); ++k) { PostBlock(slot * kFramesPerSlot + 51 * static_cast<u32>(k), bs[k], sim); }
    Settle();
}

Bytes Pack7(const Bytes& septets)
{
    Bytes out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = 7 * i;
        out[bit / 8] |= static_cast<u8>(septets[i] << (bit % 8));
        // A septet starting at bit 0 or 1 fits in its octet; a later start spills its high bits
        // into the next. For "he", 0x68 and 0x65 give 0xE8, 0x32. Without the test, the eighth
        // septet, at bit 49, would write past the seven octets.
        if (bit % 8 > 1) { out[bit / 8 + 1] |= static_cast<u8>(septets[i] >> (8 - bit % 8)); }
    }
    return out;
}

Bytes Septets(const std::string& ascii) { return Bytes(ascii.begin(), ascii.end()); }

std::vector<MsgRec> TakeMessages()
{
    std::vector<MsgRec> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(CB_MSGREC_IND))) {
        // The length at octet 2 counts data octets only, which start at octet 5 behind the coding
        // scheme.
        const u16 len = Le16(g.body, 2);
        out.push_back({Le16(g.body, 0), g.At(4), Bytes(g.body.begin() + 5, g.body.begin() + 5 + len), g.sim});
    }
    return out;
}

std::vector<Bytes> TakePages()
{
    std::vector<Bytes> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(CB_PAGREC_IND))) {
        out.emplace_back(g.body.begin() + 1, g.body.begin() + 1 + g.At(0));
    }
    return out;
}

std::vector<u8> TakeSkips()
{
    std::vector<u8> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(L1_CBCH_SKIP_REQ))) {
        EXPECT_EQ(g.At(0), 0x10) << "the CBCH's bit";
        out.push_back(g.At(1));
    }
    return out;
}

std::vector<u8> TakeCbchReqs()
{
    std::vector<u8> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RR_CBCH_REQ))) { out.push_back(g.At(0)); }
    return out;
}

}  // namespace cb_test
