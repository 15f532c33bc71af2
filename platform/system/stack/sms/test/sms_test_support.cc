/*
 * Drives the SMS task from both of its sides and turns what it sends into text that tests can
 * compare. The scenario helpers build a message body and pass it through Post to the task's
 * mailbox. Recording tasks stand in for its neighbours, and Timed takes their messages and renders
 * them with LineOf. Log builds on Timed, so a call to either one uses up the same recorded
 * messages.
 */
#include "sms_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "il_window.h"
#include "itf_mm.h"
#include "mm_test_sim_double.h"
#include "sxs_task_cfg.h"

namespace sms_test {

namespace tb = task_bench;

namespace {

Bytes Il(const Bytes& hdr, const Bytes& data, u8 offset) { return il_BodyBytes(hdr, data, offset); }
// Any path but 0 gets the GPRS offset, so a test can also send an invalid path such as 2.
u8 Offset(u8 path) { return path == 0 ? API_SMS_CS_DATA_OFFSET : API_SMS_PS_DATA_OFFSET; }

std::string Hex2(u8 b)
{
    char s[4];
    std::snprintf(s, sizeof s, "%02x", b);
    return s;
}

// The expectations in here run only when a scenario reads its messages through Log or Timed.
std::string LineOf(const tb::Got& g)
{
    const il_Window w = il_WindowOf(g.body);
    switch (g.id) {
    case MM_ESTAB_REQ: return "ESTAB_REQ " + Hex2(g.At(0)) + " " + Hex2(g.At(1));
    case MM_RELEASE_REQ: return "RELEASE_REQ " + Hex2(g.At(0));
    case MM_ESTAB_IND: return "ESTAB_IND " + Hex2(g.At(0));
    case MM_DATA_REQ: return "CS " + Hex(w.data);
    case MMP_DATA_REQ:
        EXPECT_EQ(w.hdr.at(0), MMP_SAPI_SMS);
        // Room left in front for GMM's and LLC's headers.
        EXPECT_GE(w.offset, API_SMS_PS_DATA_OFFSET - 3 - 5 - API_SMS_ADDRESS_LEN - 1);
        return "GPRS " + Hex(w.data);
    case SMSPP_ACK_IND: return "ACK_IND " + Hex(w.data);
    case SMSPP_ERROR_IND: {
        std::string s = "ERROR_IND " + std::to_string(w.hdr.at(0)) + " " + std::to_string(w.hdr.at(1)) + " " +
                        std::to_string(w.hdr.at(2));
        // The fourth header octet counts only for a cause length of 2: header 1, 2, 42, 7 with
        // data 55 gives "ERROR_IND 1 2 42 7 55".
        if (w.hdr.at(1) == 2) { s += " " + std::to_string(w.hdr.at(3)); }
        if (!w.data.empty()) { s += " " + Hex(w.data); }
        EXPECT_TRUE(w.inside);
        return s;
    }
    case SMSPP_RECEIVE_IND:
        // The first header octet is the address length, capped at 11 octets.
        return "RECEIVE_IND " + Hex(Bytes(w.hdr.begin() + 1, w.hdr.begin() + 1 + std::min<u8>(w.hdr.at(0), 11))) + " " +
               Hex(w.data);
    // An unexpected message still yields a line, so exact comparisons fail on it.
    default: return "? " + Hex2(static_cast<u8>(g.id));
    }
}

}  // namespace

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // An odd last digit is dropped, and empty input gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) { out.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16))); }
    return out;
}

std::string Hex(const Bytes& bytes)
{
    std::string s;
    for (u8 b : bytes) { s += Hex2(b); }
    return s;
}

void RunSms(const std::function<void()>& scenario, bool testSim, u64 limitSeconds)
{
    RunSmsWithMm(tb::kRecorder<MM_MBX>, scenario, testSim, limitSeconds);
}

void RunSmsWithMm(const sxs_TaskParse_t& mm, const std::function<void()>& scenario, bool testSim, u64 limitSeconds)
{
    // Reset comes before the SIM flag is set, so that it cannot undo the choice.
    mm_double::Reset();
    mm_double::g_testSim[0] = testSim;
    const sxs_TaskCfg_t tasks[] = {
        sxs_StackTask(SXS_TASK_MM, mm),
        sxs_StackTask(SXS_TASK_SMS, sms_TaskParse),
        sxs_StackTask(SXS_TASK_API, tb::kRecorder<API_MBX>),
    };
    tb::RunOnNewChip({.stack = tasks, .scenario = scenario, .limit = sim::Seconds(limitSeconds)});
}

void Post(u32 id, const Bytes& body, u32 sim)
{
    tb::Post(SMS_MBX, id, sim, body);
    // Each post moves simulated time on by 10 ms, which timing checks must tolerate.
    tb::Sleep(10);
}

void Send(const Bytes& tpdu, u8 path, u8 concat, const Bytes& address)
{
    // The address length is not checked here, so tests can send one that is too long.
    Bytes hdr = {path, concat, static_cast<u8>(address.size())};
    hdr.insert(hdr.end(), address.begin(), address.end());
    Post(SMSPP_SEND_REQ, Il(hdr, tpdu, Offset(path)));
}

void SendMma(u8 path) { Post(SMSPP_SEND_MMA_REQ, {path}); }
void Ack(u8 path, const Bytes& data) { Post(SMSPP_ACK_REQ, Il({path}, data, Offset(path))); }
void Error(u8 path, u8 causeLen, u8 cause, u8 cause2, const Bytes& data)
{
    Post(SMSPP_ERROR_REQ, Il({path, causeLen, cause, cause2}, data, Offset(path)));
}

void Net(const Bytes& cp, u8 path) { Post(path == 0 ? MM_DATA_IND : MMP_DATA_IND, Il({}, cp, 3)); }
void NetHex(const std::string& hex, u8 path) { Net(FromHex(hex), path); }
void EstabCnf(u8 pdti) { Post(MM_ESTAB_CNF, {pdti}); }
void ReleaseInd(u8 pdti) { Post(MM_RELEASE_IND, {pdti, MM_REL_RELEASED}); }

std::vector<Line> Timed()
{
    std::vector<Line> out;
    for (const tb::Got& g : tb::Take([](const tb::Got&) { return true; })) { out.push_back({LineOf(g), g.at}); }
    return out;
}

std::vector<std::string> Log()
{
    std::vector<std::string> out;
    for (const Line& l : Timed()) { out.push_back(l.text); }
    return out;
}

Bytes CpData(u8 pdti, const Bytes& rp)
{
    // The length is a single octet, so `rp` must stay within 255 octets; {0x03, 0x01} under 0x89
    // becomes 89 01 02 03 01.
    Bytes cp = {pdti, 0x01, static_cast<u8>(rp.size())};
    cp.insert(cp.end(), rp.begin(), rp.end());
    return cp;
}

}  // namespace sms_test
