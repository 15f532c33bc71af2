// Reading RR's SIM files: the file status gives each file's size, the size the read request,
// and each file's contents the next requests. The answers are the card's: their sizes and
// contents are bounded before anything is copied, and a list RR keeps is allocated from the
// size the card announced and filled only up to it.
#include "rr_sim_read.h"

#include <algorithm>
#include <cstring>

#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_plmn.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_mem.h"

namespace {

// Runs the reading of the SIM as a chain driven by the card's answers. rri_StartSimRead asks for
// the status of two files; rr_ReadSimFileSt notes each size, prepares lists and requests the
// contents; SaveData then stores them and issues the requests that follow from them. Both kinds of
// answer are taken from RecMsg, and the state between them is held in Rri. SimType selects the set
// of files, so rri_SaveSimOpenInd has to run before the chain starts.
constexpr u8 kPlmnOctets = 3;
constexpr u8 kWactOctets = 5;            // PLMN and access technology
constexpr u8 kSwOk = 0x90;
constexpr u8 kFcpTemplate = 0x62;
constexpr u8 kFcpFileSize = 0x80;
constexpr u8 kSstPlmnWactOctet = 10;     // services 43 and 44: user and operator PLMN with access technology
constexpr u8 kSstPlmnWactBoth = 0xF0;

rri_Data_t& Rri() { return pRRCtx->Rri; }
bool Usim() { return Rri().SimType == 1; }

// The files RR reads, on a SIM and on a USIM.
struct Files {
    u8 imsi, kc, hplmn, sst, acc, fplmn, loci, ad, plmnWact, oplmnWact;
};
constexpr Files kSimFiles{API_SIM_EF_IMSI, API_SIM_EF_KC,     API_SIM_EF_HPLMN, API_SIM_EF_SST,
                          API_SIM_EF_ACC,  API_SIM_EF_FPLMN,  API_SIM_EF_LOCI,  API_SIM_EF_AD,
                          API_SIM_EF_PLMNWACT, API_SIM_EF_OPLMNWACT};
constexpr Files kUsimFiles{API_USIM_EF_IMSI, API_USIM_EF_KC,    API_USIM_EF_HPLMN, API_USIM_EF_UST,
                           API_USIM_EF_ACC,  API_USIM_EF_FPLMN, API_USIM_EF_LOCI,  API_USIM_EF_AD,
                           API_USIM_EF_PLMNWACT, API_USIM_EF_OPLMNWACT};
const Files& MyFiles() { return Usim() ? kUsimFiles : kSimFiles; }

// data is a view into the received message, not a copy, so it must not be kept after that message
// is released.
struct Answer {
    u8 sw1 = 0;
    u8 file = 0;
    std::span<const u8> data;
};

// The answer being processed: status words, file and the data octets the block holds.
bool TakeAnswer(Answer& a)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    // Requires the status words and file number but no contents, so data may be empty and users
    // must check its size.
    if (body.size() < offsetof(sim_CnfWithFile_t, Data)) {
        sxs_fprintf(RR_TRC_ERR, "RR: SIM answer of %u octets dropped", static_cast<unsigned>(body.size()));
        return false;
    }
    a.sw1 = body[offsetof(sim_CnfWithFile_t, Sw1)];
    a.file = body[offsetof(sim_CnfWithFile_t, File)];
    a.data = body.subspan(offsetof(sim_CnfWithFile_t, Data));
    return true;
}

// A heap list of `octets` (none for 0), or NULL (traced) when there is no memory: the list is
// then empty.
u8* NewList(u16 octets) { return octets != 0 ? rr_Alloc<u8>(octets) : nullptr; }

// Asks the heap for the size of the block itself, so the bound does not depend on counts that a
// later status answer may have changed.
u16 Capacity(const u8* list) { return list != nullptr ? sxr_GetMemSize(const_cast<u8*>(list)) : 0; }

// The low octet of the file size in a file status answer.
u8 FileSize(std::span<const u8> data)
{
    if (!Usim()) { return data.size() > 3 ? data[3] : 0; }
    if (data.empty() || data[0] != kFcpTemplate) { return 0; }
    u8 used = 0;
    const u8 length = rr_DecodeDataLength(data.subspan(1), used);
    if (used == 0) { return 0; }
    // The template's stated length is cut to the octets received, so the walk cannot leave the
    // answer.
    std::span<const u8> objects = data.subspan(1 + used, std::min<size_t>(length, data.size() - 1 - used));
    while (objects.size() >= 2) {
        const u8 tag = objects[0];
        const u8 objLength = rr_DecodeDataLength(objects.subspan(1), used);
        if (used == 0) { return 0; }
        const std::span<const u8> value = objects.subspan(1 + used);
        // The size takes two octets, high one first, and both must be stated and present.
        if (tag == kFcpFileSize) { return value.size() >= 2 && objLength >= 2 ? value[1] : 0; }
        if (value.size() < objLength) { return 0; }
        objects = value.subspan(objLength);
    }
    return 0;
}

// Appends the valid PLMNs of `nb` records to PlmnSimL, within the list and the data received.
void AppendPlmns(std::span<const u8> data, u8 nb, u8 extra)
{
    u8* list = Rri().PlmnSimL;
    if (list == nullptr) { return; }
    // Relies on PlmnSimNb not exceeding the list's capacity; a larger count would wrap to a huge
    // room. Replacing the list therefore goes with setting PlmnSimNb to 0.
    const u16 room = static_cast<u16>(Capacity(list) / kPlmnOctets - Rri().PlmnSimNb);
    // The smallest bound wins: a 30-octet list holding 4 PLMNs has room for 6, so 8 announced
    // records and 50 octets of 5-octet records still give 6.
    const u16 records = std::min<u16>({nb, room, static_cast<u16>(data.size() / (kPlmnOctets + extra))});
    Rri().PlmnSimNb += rri_CopyPlmnL(list + kPlmnOctets * Rri().PlmnSimNb, data.data(), static_cast<u8>(records), extra);
}

void PlmnSimLoaded()
{
    if (rr_PrepMsg(&rr_OPlmnSimLoadedEvt, 0)) { rr_SendMsg(RR_TASK_MBX); }
}

void SaveLoci(std::span<const u8> data)
{
    // From offset 4: the LAI, the TMSI time and the update status.
    if (data.size() >= 7 && data[6] < 2 && !rri_InvalidPlmn(data.data())) {
        std::memcpy(Rri().LRPlmn, data.data(), kPlmnOctets);
    }
    // Sent whether or not the location was usable, so whoever waits for the event is not held up
    // by a blank file.
    PlmnSimLoaded();
}

// What a file's contents lead to, for the files a SIM and a USIM share.
bool SaveCommon(u8 file, std::span<const u8> data)
{
    const Files& f = MyFiles();
    if (file == f.acc) {
        std::memcpy(pRRCtx->Rrd.SimAcc, data.data(), std::min<size_t>(data.size(), sizeof pRRCtx->Rrd.SimAcc));
        // These files are read with fixed offsets and lengths, without a status request first.
        // EHPLMN varies in size, so its status is requested instead.
        rri_ReqSimData(f.imsi, 0, 9);
        rri_ReqSimData(f.loci, 4, 7);
        rri_ReqSimData(f.kc, 0, 8);
        rri_ReqSimData(f.fplmn, 0, 12);
        rri_ReqSimData(f.hplmn, 0, 1);
        if (Usim()) { rri_ReqSimStatus(API_USIM_EF_EHPLMN); }
    } else if (file == f.ad) {
        // The MNC length is the fourth octet of this file, which older cards lack. Both the
        // announced size and the answer must reach it, else 2 digits are assumed.
        Rri().MncLen = Rri().AdminSize >= 4 && data.size() >= 4 ? data[3] : 2;
        if (!data.empty()) { pRRCtx->OperMode = data[0]; }
        // On a USIM the chain reaches the ACC file from here; on a SIM rri_SavSimData requests it
        // after the service table.
        if (Usim()) { rri_ReqSimData(f.acc, 0, 2); }
    } else if (file == f.imsi) {
        rri_SavImsi(data.data(), static_cast<u16>(std::min<size_t>(data.size(), 9)));
    } else if (file == f.loci) {
        SaveLoci(data);
    } else if (file == f.kc) {
        u8* kc = pRRCtx->Rrd.GsmCtx.FreshKc;
        std::memcpy(kc, data.data(), std::min<size_t>(data.size(), sizeof pRRCtx->Rrd.GsmCtx.FreshKc));
    } else if (file == f.fplmn) {
        rri_SavFPlmn(data.data(), static_cast<u16>(std::min<size_t>(data.size(), 12)));
    } else if (file == f.hplmn) {
        if (!data.empty()) { Rri().HPlmnDur = data[0]; }
    } else if (file == f.plmnWact) {
        // Restarts the list, and the operator file below appends to it, so the user's PLMNs come
        // first. The shared list is allocated when the operator file's status is answered, so that
        // answer has to arrive before these contents.
        Rri().PlmnSimNb = 0;
        AppendPlmns(data, Rri().UPlmnWatNb, kWactOctets - kPlmnOctets);
    } else if (file == f.oplmnWact) {
        AppendPlmns(data, Rri().OPlmnWatNb, kWactOctets - kPlmnOctets);
    } else {
        return false;
    }
    return true;
}

void rri_SavSimData(u8 file, std::span<const u8> data)
{
    if (file == API_SIM_EF_SST) {
        rri_ReqSimData(API_SIM_EF_ACC, 0, 2);
        // Each service has two bits, so 0xF0 covers services 44 and 43 both allocated and
        // activated: 0xF3 qualifies and 0xCF does not. Otherwise the older PLMN selector file is
        // used.
        const bool both = Rri().SstSize > kSstPlmnWactOctet && data.size() > kSstPlmnWactOctet &&
                          data[kSstPlmnWactOctet] >= kSstPlmnWactBoth;
        if (!both) {
            rri_ReqSimStatus(API_SIM_EF_PLMNSEL);
        } else {
            rri_ReqSimStatus(API_SIM_EF_PLMNWACT);
            rri_ReqSimStatus(API_SIM_EF_OPLMNWACT);
        }
    } else if (file == API_SIM_EF_PLMNSEL) {
        Rri().PlmnSimNb = 0;
        // This older file has plain 3-octet records, so there is nothing to skip between PLMNs.
        AppendPlmns(data, Rri().PlmnSelecNb, 0);
    } else {
        (void)SaveCommon(file, data);
    }
}

void rri_SavUSimData(u8 file, std::span<const u8> data)
{
    if (file == API_USIM_EF_UST) {
        // The order matters: the user file's record count must be known when the operator file's
        // status sizes the shared list.
        rri_ReqSimStatus(API_USIM_EF_PLMNWACT);
        rri_ReqSimStatus(API_USIM_EF_OPLMNWACT);
    } else if (file == API_USIM_EF_EHPLMN) {
        // Bounded by the announced records, the list and the answer. With 3 records announced and
        // 7 octets received, 7 octets are copied and 2 whole PLMNs counted.
        const u16 octets = std::min<u16>({static_cast<u16>(kPlmnOctets * Rri().EHPlmnSimNb),
                                          Capacity(Rri().EHPlmnSimL), static_cast<u16>(data.size())});
        if (Rri().EHPlmnSimL != nullptr) { std::memcpy(Rri().EHPlmnSimL, data.data(), octets); }
        Rri().EHPlmnSimNb = static_cast<u8>(octets / kPlmnOctets);
    } else {
        (void)SaveCommon(file, data);
    }
}

void SaveData(u8 file, std::span<const u8> data)
{
    if (Usim()) {
        rri_SavUSimData(file, data);
    } else {
        rri_SavSimData(file, data);
    }
}

void NewData()
{
    Answer a;
    if (!TakeAnswer(a)) { return; }
    if (a.sw1 != kSwOk) {
        sxs_fprintf(RR_TRC_IDLE, "RR: SIM file %u not read (SW1 0x%x)", a.file, a.sw1);
        return;
    }
    SaveData(a.file, a.data);
}

}  // namespace

// Decodes a one-octet length, or 0x81 followed by one octet: 0x81 0x90 gives 144 with Consumed 2.
// Consumed 0 means no length could be read; callers must test it rather than the result, because 0
// is also a valid length.
u8 rr_DecodeDataLength(std::span<const u8> Data, u8& Consumed)
{
    Consumed = 0;
    if (Data.empty()) { return 0; }
    if (Data[0] < 0x80) {
        Consumed = 1;
        return Data[0];
    }
    if (Data[0] == 0x81 && Data.size() >= 2) {
        Consumed = 2;
        return Data[1] >= 0x80 ? Data[1] : 0;
    }
    return 0;
}

// Packs the valid PLMNs of Nb records and returns how many were copied. With Extra 2 and the
// second of three records invalid, it reads at 0, 5 and 10, writes at 0 and 3 and returns 2. Dst
// needs room for Nb PLMNs, and Src must hold Nb full records.
extern "C" u8 rri_CopyPlmnL(u8* Dst, const u8* Src, u8 Nb, u8 Extra)
{
    u8 copied = 0;
    for (u8 i = 0; i < Nb; ++i) {
        const u8* plmn = Src + i * (kPlmnOctets + Extra);
        if (rri_InvalidPlmn(plmn)) { continue; }
        std::memcpy(Dst + kPlmnOctets * copied, plmn, kPlmnOctets);
        ++copied;
    }
    return copied;
}

extern "C" void rri_ReqSimStatus(u8 File)
{
    const sim_FileReq_t req{RR_TASK_MBX, File};
    rr_SendBody(&rr_SimFileStatusReqEvt, &req, sizeof req, RR_SIM_MBX);
}

extern "C" void rri_ReqSimData(u8 File, u16 Offset, u8 NbByte)
{
    const sim_ReadBinaryReq_t req{RR_TASK_MBX, File, Offset, NbByte};
    rr_SendBody(&rr_SimReadBinReqEvt, &req, sizeof req, RR_SIM_MBX);
}

extern "C" void rri_UpdSimData(u8 File, u16 Offset, u8 NbByte, const u8* Data)
{
    sim_UpdateBinaryReq_t req{RR_TASK_MBX, File, Offset, NbByte, {}};
    std::memcpy(req.Data, Data, std::min<size_t>(NbByte, sizeof req.Data));
    rr_SendBody(&rr_SimUpdateBinReqEvt, &req, sizeof req, RR_SIM_MBX);
}

// Writes the whole forbidden PLMN file from RR's own list rather than a single changed entry.
extern "C" void rri_UpdFPlmnFile(void)
{
    u8 file[3 * RR_FPLMN_FILE_ENTRIES];
    rri_FPlmnQ2L(file);
    rri_UpdSimData(MyFiles().fplmn, 0, sizeof file, file);
}

extern "C" void rri_SaveSimOpenInd(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    // The SIM type follows directly after the stored lists. A shorter message gives 0, which
    // selects the SIM files. It is set before the return below, so the type is current in
    // cell-list mode too.
    Rri().SimType = body.size() > RR_STK_SIM_OPEN_LISTS ? body[RR_STK_SIM_OPEN_LISTS] : 0;
    // In cell-list mode the lists being gathered stay.
    if (rr_NoDeepSleep) { return; }
    // The old lists go before the new message is checked, so a short message leaves none instead
    // of those of an earlier card.
    rr_Free(Rri().MsStoreL);
    if (body.size() < RR_STK_SIM_OPEN_LISTS) {
        sxs_fprintf(RR_TRC_ERR, "RR: SIM-open indication of %u octets, no stored lists", static_cast<unsigned>(body.size()));
        return;
    }
    auto* lists = reinterpret_cast<rr_NwStoreListInd_t*>(NewList(RR_STK_SIM_OPEN_LISTS));
    if (lists == nullptr) { return; }
    std::memcpy(lists, body.data(), RR_STK_SIM_OPEN_LISTS);
    Rri().MsStoreL = lists;
    for (u8 sim = 0; sim < RR_SIM_COUNT; ++sim) {
        const rr_NwStoreListInd_t& l = lists[sim];
        sxs_fprintf(RR_TRC_IDLE, "RR: stored list %u: PLMN %02x %02x %02x, %u ARFCNs", sim, l.Plmn[0], l.Plmn[1],
                    l.Plmn[2], l.Count);
        // Count comes from the message and may exceed the array, so the dump is limited to the
        // entries that exist.
        sxs_Dump(RR_TRC_DUMP, "%4x", l.ArfcnL, static_cast<u16>(sizeof(u16) * std::min<u8>(l.Count, RR_STORE_LIST_ARFCNS)));
    }
}

// Starts the chain with the service table, which leads to the PLMN files, and the administrative
// data, which gives the MNC length.
extern "C" void rri_StartSimRead(void)
{
    if (Usim()) {
        rri_ReqSimStatus(API_USIM_EF_UST);
        rri_ReqSimStatus(API_USIM_EF_AD);
    } else {
        rri_ReqSimStatus(API_SIM_EF_SST);
        rri_ReqSimStatus(API_SIM_EF_AD);
    }
}

// Handles a file status answer: it records the size, prepares a list where one is kept and
// requests the contents. Returning early without memory or records means that file is not read.
extern "C" void rr_ReadSimFileSt(void)
{
    Answer a;
    if (!TakeAnswer(a)) { return; }
    const Files& f = MyFiles();
    rri_Data_t& rri = Rri();
    if (a.sw1 != kSwOk) {
        sxs_fprintf(RR_TRC_IDLE, "RR: status of SIM file %u refused (SW1 0x%x)", a.file, a.sw1);
        // The user list whose reading is under way still needs its place.
        if (a.file == f.oplmnWact) {
            rr_Free(rri.PlmnSimL);
            rri.PlmnSimNb = 0;
            // Sized for the user's records alone, since no operator records will follow.
            rri.PlmnSimL = NewList(static_cast<u16>(kPlmnOctets * rri.UPlmnWatNb));
        }
        return;
    }
    const u8 size = FileSize(a.data);
    if (a.file == f.sst) {
        rri.SstSize = size;
    } else if (a.file == f.ad) {
        rri.AdminSize = size;
    } else if (a.file == API_SIM_EF_PLMNSEL && !Usim()) {
        rri.PlmnSelecNb = size / kPlmnOctets;
        rr_Free(rri.PlmnSimL);
        rri.PlmnSimNb = 0;
        rri.PlmnSimL = NewList(size);
        if (rri.PlmnSimL == nullptr) { return; }
    } else if (a.file == f.plmnWact) {
        // Just the count is kept here; the list is allocated with the operator file's status, when
        // both counts are known.
        rri.UPlmnWatNb = size / kWactOctets;
        if (rri.UPlmnWatNb == 0) { return; }
    } else if (a.file == f.oplmnWact) {
        rri.OPlmnWatNb = size / kWactOctets;
        rr_Free(rri.PlmnSimL);
        rri.PlmnSimNb = 0;
        const u16 records = static_cast<u16>(rri.UPlmnWatNb + rri.OPlmnWatNb);
        if (records == 0) { return; }
        // One list serves both files, without the access technology octets: 40 and 50 octets give
        // 8 and 10 records, so 54 octets.
        rri.PlmnSimL = NewList(static_cast<u16>(kPlmnOctets * records));
        if (rri.PlmnSimL == nullptr) { return; }
    } else if (a.file == API_USIM_EF_EHPLMN && Usim()) {
        rr_Free(rri.EHPlmnSimL);
        rri.EHPlmnSimNb = size / kPlmnOctets;
        sxs_fprintf(RR_TRC_IDLE, "Sim Read File USIM_EF_EHPLMN NbByte = %d\n", size);
        if (rri.EHPlmnSimNb == 0) { return; }
        rri.EHPlmnSimL = NewList(size);
        if (rri.EHPlmnSimL == nullptr) {
            // Count and list go together: no memory for the list means no entries.
            rri.EHPlmnSimNb = 0;
            return;
        }
    } else {
        sxs_fprintf(RR_TRC_IDLE, "RR: status of SIM file %u, %u octets", a.file, size);
    }
    if (size == 0) {
        // Nothing to read (a read of 0 octets would ask the card for 256): the sequence goes on
        // as after an empty file.
        sxs_fprintf(RR_TRC_IDLE, "RR: SIM file %u is empty", a.file);
        SaveData(a.file, {});
        return;
    }
    rri_ReqSimData(a.file, 0, size);
}

extern "C" void rr_NewSimData(void) { NewData(); }
extern "C" void rr_NewSimRecord(void) { NewData(); }
