// Stage 3 of a card's files: service provider name, administrative data (test or normal card,
// MNC length), service table, the sizes of the phonebook files and the location and IMSI files
// (rehabilitated when invalidated); ended with 27 (normal card) or 26 (test card) to the
// power-on shell, or with 24 (a mandatory file missing) or 25 (the card cannot be used).
#include <algorithm>

#include "cfw_cb.h"
#include "sim_core_internal.h"
#include "sim_stage.h"

using namespace cfw_sim;

namespace {

// Context of one run. nFileSize and nRecordSize describe the file whose status was answered last;
// nIndex, nPbrRecords and nAdnBase serve the phonebook search of a USIM only.
struct CFW_SIMINITS3 {
    UINT16 nFileSize;
    UINT8 nRecordSize;
    UINT8 nEF;
    UINT8 nMEStatus;        // how an invalidated EF LOCI was let through
    UINT8 nSm_SimInitS3_prevStatus;
    UINT8 nSm_SimInitS3_currStatus;
    UINT8 nIndex;           // ADN file being sized
    UINT8 nPbrRecords;      // PBR records to read (at most 2)
    UINT8 nAdnBase;         // the first ADN file of the phonebook found
};
// The states name the kind of answer awaited, not the file: kStatus recurs for nearly every file,
// and nEF tells which one is meant.
enum : UINT8 { kStart = 1, kStatus = 5, kRead = 6, kRehabilitate = 8, kRecord = 9 };

// One display octet and 16 octets of name. The length is fixed, so this file is read without
// asking for its status first.
constexpr UINT8 kSpnRead = 17;
constexpr UINT8 kMaxPbrRecords = 2;
constexpr UINT8 kAdnTag = 0xC0;
constexpr UINT16 kPhonebookPath = 0x5F3A;

// Per SIM: the PBR record being read.
UINT8 PbkRecordNum[CFW_SIM_COUNT] = {1, 1};

// `pbk` and `misc` refer to the SIM's lasting parameters, so what the handlers write there
// outlives the stage's context.
struct Step {
    HAO hAo;
    CFW_SIMINITS3& ctx;
    CFW_SIM_ID sim;
    SIM_PBK_PARAM& pbk;
    SIM_MISC_PARAM& misc;
};

void Go(Step& s, UINT8 state) { Advance(s.ctx.nSm_SimInitS3_prevStatus, s.ctx.nSm_SimInitS3_currStatus, state); }

void EndWith(Step& s, UINT32 code, UINT32 p2, UINT8 type)
{
    CFW_SimPostStatus(code, p2, type, s.sim);
    EndProcedure(s.hAo);
}

void Send(Step& s, UINT32 r, UINT8 next)
{
    if (SentOrEnded(s.hAo, s.sim, r)) { Go(s, next); }
}

void Status(Step& s, UINT8 file)
{
    s.ctx.nEF = file;
    Send(s, SimElemFileStatusReq(file, s.sim), kStatus);
}

// Relies on nFileSize from the status answer just handled. The cap comes before the cast, since a
// size of 256 would otherwise become a request for 0 octets.
void ReadWhole(Step& s)
{
    Send(s, SimReadBinaryReq(s.ctx.nEF, 0, static_cast<UINT8>(std::min<UINT16>(s.ctx.nFileSize, 0xFF)), s.sim), kRead);
}

// Bit 0 is the ADN status, bit 1 the BDN status: ADN usable and BDN not gives 1, both give 3.
UINT32 PhonebookWord(const Step& s) { return (s.pbk.bADNStatus & 1u) | (s.pbk.bBDNStatus & 1u) << 1; }

// Posts nSimMode as the end code, so the normal or test decision must have been made. The file
// order ensures it: EF AD is dealt with before any path leads here.
void Ready(Step& s, UINT32 p2)
{
    (void)CFW_RegisterCreateAoProc(API_SIM_STATUSERROR_IND, SimSpySimCard);
    EndWith(s, s.misc.nSimMode, p2, 4);
}

void Missing(Step& s)
{
    s.misc.nSimMode = CFW_SIM_STATUS_FILE_MISSING;
    EndWith(s, CFW_SIM_STATUS_FILE_MISSING, 0, 3);
}

// p2 is 0 when the operation mode rules the card out, and 255 when a request, a rehabilitation or
// the terminal's profile does.
void Unusable(Step& s, UINT32 p2)
{
    s.misc.nSimMode = CFW_SIM_STATUS_UNUSABLE;
    EndWith(s, CFW_SIM_STATUS_UNUSABLE, p2, 3);
}

void NormalCard(Step& s)
{
    gTestSim[s.sim] = 0;
    s.misc.nSimMode = CFW_SIM_STATUS_NORMAL_CARD;
    gSimStatus[s.sim] = CFW_SIM_NORMAL;
}

// Octet 0 carries the display flag in its lowest bit and the name starts at octet 1. A failed read
// returns early and stores nothing, as the name is optional.
void OnSpn(Step& s, const api_SimFileCnf_t& cnf, bool good)
{
    if (!good) { return; }
    CFW_SPN_INFO spn{};
    spn.nSPNameLen = CFW_GetSPNLen(const_cast<UINT8*>(cnf.Data + 1));
    spn.nSPNDisplayFlag = cnf.Data[0] & 1;
    std::memcpy(spn.nSpnName, cnf.Data + 1, spn.nSPNameLen);
    CFW_SetSimSPN(s.sim, spn);
}

// False when the operation mode makes the card unusable (the stage has ended).
bool OnAd(Step& s, const api_SimFileCnf_t& cnf)
{
    // The MNC length is the fourth octet, which a file of 3 octets does not have; 255 is then
    // passed in its place.
    CFW_SetMNCLen(s.ctx.nFileSize < 4 ? 255 : cnf.Data[3], s.sim);
    const UINT8 mode = cnf.Data[0];
    gTestSim[s.sim] = mode != 0;
    switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0xFF:
        s.misc.nSimMode = CFW_SIM_STATUS_NORMAL_CARD;
        gSimStatus[s.sim] = CFW_SIM_NORMAL;
        return true;
    case 0x80:
    case 0x81:
        s.misc.nSimMode = CFW_SIM_STATUS_TEST_CARD;
        gSimStatus[s.sim] = CFW_SIM_TEST;
        return true;
    // Any other mode, 0x02 for example, ends the stage here; the false result keeps ReadAnswer
    // from asking for the service table.
    default:
        gSimStatus[s.sim] = CFW_SIM_ABNORMAL;
        Unusable(s, 0);
        return false;
    }
}

// Keeps the service table, cut to the room in nServices, and raises the SPN display flag when the
// service is on. `spnOctet` and `spnBits` locate that service: a SIM packs four services of two
// bits into an octet, so octet 4 with 0x03 is service 17; a USIM packs eight of one bit, so octet
// 2 with 0x04 is service 19.
void KeepServices(Step& s, const api_SimFileCnf_t& cnf, UINT8 spnOctet, UINT8 spnBits)
{
    const UINT8 n = static_cast<UINT8>(std::min<UINT16>(s.ctx.nFileSize, CFW_SIM_SERVICES_MAX));
    std::memcpy(s.misc.nServices, cnf.Data, n);
    s.misc.nServicesSize = n;
    // Every bit of the mask must be set: on a SIM a service that is allocated but not activated
    // (only one of the two bits) does not count. The flag is only raised here, never cleared, and
    // only when a name is held.
    if ((cnf.Data[spnOctet] & spnBits) == spnBits && gSPNInfo[s.sim].nSPNameLen != 0) { gSPNInfo[s.sim].nSPNDisplayFlag = 1; }
}

// ---- A SIM ------------------------------------------------------------------------------

constexpr UINT8 kGsmPhonebook[] = {API_SIM_EF_ADN, API_SIM_EF_FDN, API_SIM_EF_BDN, API_SIM_EF_LND,
                                   API_SIM_EF_SDN, API_SIM_EF_MSISDN, API_SIM_EF_ECC};

// Walks the list in order: MSISDN follows SDN, and EF LOCI follows the last entry, ECC. `file`
// must be one of the list.
UINT8 NextGsm(UINT8 file)
{
    const auto* it = std::find(std::begin(kGsmPhonebook), std::end(kGsmPhonebook), file);
    return it + 1 < std::end(kGsmPhonebook) ? *(it + 1) : static_cast<UINT8>(API_SIM_EF_LOCI);
}

// The total and record size fields of a phonebook file.
void SetSizes(Step& s, UINT8 file, UINT16 total, UINT8 recordSize)
{
    // Only the ADN total is stored with 16 bits; the other files use this eight-bit value.
    const auto t = static_cast<UINT8>(total);
    switch (file) {
    case API_SIM_EF_ADN: s.pbk.nADNTotalNum = total; s.pbk.nADNRecordSize = recordSize; break;
    case API_SIM_EF_FDN: case API_USIM_EF_FDN: s.pbk.nFDNTotalNum = t; s.pbk.nFDNRecordSize = recordSize; break;
    case API_SIM_EF_BDN: case API_USIM_EF_BDN: s.pbk.nBDNTotalNum = t; s.pbk.nBDNRecordSize = recordSize; break;
    case API_SIM_EF_LND: s.pbk.nLNDTotalNum = t; s.pbk.nLNDRecordSize = recordSize; break;
    case API_SIM_EF_SDN: case API_USIM_EF_SDN: s.pbk.nSDNTotalNum = t; s.pbk.nSDNRecordSize = recordSize; break;
    case API_SIM_EF_MSISDN: case API_USIM_EF_MSISDN: s.pbk.nMSISDNTotalNum = t; s.pbk.nMSISDNRecordSize = recordSize; break;
    default: s.pbk.nECCTotalNum = t; s.pbk.nECCRecordSize = recordSize; break;
    }
}

// Notes the sizes of one phonebook file and goes on to the next. A missing file gets zero sizes
// and does not end the stage, unlike a missing SST, LOCI or IMSI.
void GsmPhonebookStatus(Step& s, bool good, bool valid)
{
    const UINT8 file = s.ctx.nEF;
    if (!good) {
        SetSizes(s, file, 0, 0);
        if (file == API_SIM_EF_ADN) { s.pbk.bADNStatus = 0; }
        if (file == API_SIM_EF_BDN) { s.pbk.bBDNStatus = 0; }
    } else if (file == API_SIM_EF_ECC) {
        SetSizes(s, file, s.ctx.nFileSize, 3);   // transparent: the size counts
    } else {
        // A linear file of 2800 octets with 28-octet records holds 100 records. A record size of 0
        // gives 0 records instead of a division by zero.
        const UINT16 records = s.ctx.nRecordSize != 0 ? s.ctx.nFileSize / s.ctx.nRecordSize : 0;
        SetSizes(s, file, records, s.ctx.nRecordSize);
        // An invalidated EF ADN leaves 0 here. GsmLoci uses this to decide on rehabilitation, so
        // the phonebook files have to come before EF LOCI.
        if (file == API_SIM_EF_ADN) { s.pbk.bADNStatus = valid; }
        if (file == API_SIM_EF_BDN) { s.pbk.bBDNStatus = valid; }
    }
    Status(s, NextGsm(file));
}

void GsmLoci(Step& s, const api_SimFileCnf_t& cnf, bool valid)
{
    if (valid && cnf.Sw1 != 0x98) {
        Status(s, API_SIM_EF_IMSI);
        return;
    }
    // An invalidated EF LOCI is rehabilitated only where the terminal's profile allows it.
    CFW_PROFILE* profile = nullptr;
    (void)CFW_SimGetMeProfile(&profile, s.sim);
    // With bit 2 set, both low bits are needed: 7 allows it, 5 does not. With bit 2 clear, bit 0
    // is enough but only while EF ADN is unusable: 1 allows it when bADNStatus is 0 and refuses it
    // when it is 1. nMEStatus keeps which rule applied, for the word OnRehabilitate reports.
    const UINT16 w = profile->nStart_Profile;
    bool allowed = false;
    if ((w & 4) != 0) {
        allowed = (w & 3) == 3;
        s.ctx.nMEStatus = 1;
    } else {
        allowed = (w & 1) != 0 && s.pbk.bADNStatus == 0;
        s.ctx.nMEStatus = 0;
    }
    if (!allowed) {
        Unusable(s, 255);
        return;
    }
    Send(s, SimRehabilitateReq(API_SIM_EF_LOCI, s.sim), kRehabilitate);
}

void GsmStatus(Step& s, const api_SimFileCnf_t& cnf)
{
    // 98 10 reports a conflict with the invalidation status: the file exists but is invalidated.
    // It counts as good here so that LOCI and IMSI reach their rehabilitation instead of being
    // reported missing.
    const bool good = CFW_SimGoodSW(cnf.Sw1, cnf.Sw2) || (cnf.Sw1 == 0x98 && cnf.Sw2 == 0x10);
    s.ctx.nFileSize = static_cast<UINT16>(cnf.Data[2] << 8 | cnf.Data[3]);
    s.ctx.nRecordSize = cnf.Data[14];
    // Bit 0 of the file status octet is 0 for an invalidated file.
    const bool valid = (cnf.Data[11] & 1) != 0;
    switch (s.ctx.nEF) {
    case API_SIM_EF_AD:
        if (good) {
            ReadWhole(s);
        } else {
            // EF AD is not mandatory: without it the card is taken as a normal one and the stage
            // goes on.
            NormalCard(s);
            Status(s, API_SIM_EF_SST);
        }
        return;
    case API_SIM_EF_SST:
        if (good) {
            ReadWhole(s);
        } else {
            Missing(s);
        }
        return;
    case API_SIM_EF_LOCI:
        if (good) {
            GsmLoci(s, cnf, valid);
        } else {
            Missing(s);
        }
        return;
    case API_SIM_EF_IMSI:
        if (!good) {
            Missing(s);
        } else if (valid && cnf.Sw1 != 0x98) {
            Ready(s, PhonebookWord(s));
        } else {
            // The profile is not consulted for EF IMSI; the check in GsmLoci applies to EF LOCI
            // alone.
            Send(s, SimRehabilitateReq(API_SIM_EF_IMSI, s.sim), kRehabilitate);
        }
        return;
    default:
        GsmPhonebookStatus(s, good, valid);
        return;
    }
}

// Read answers of SPN, AD, SST (only 90 00 counts). A failing AD counts as a normal card, a
// failing SST as a missing service table.
void ReadAnswer(Step& s, const api_SimFileCnf_t& cnf, bool usim)
{
    const bool good = cnf.Sw1 == 0x90 && cnf.Sw2 == 0x00;
    const UINT8 file = s.ctx.nEF;
    if (file == (usim ? API_USIM_EF_SPN : API_SIM_EF_SPN)) {
        OnSpn(s, cnf, good);
        Status(s, usim ? API_USIM_EF_AD : API_SIM_EF_AD);
    } else if (file == (usim ? API_USIM_EF_AD : API_SIM_EF_AD)) {
        if (!good) {
            NormalCard(s);
        } else if (!OnAd(s, cnf)) {
            return;
        }
        Status(s, usim ? API_USIM_EF_UST : API_SIM_EF_SST);
    } else if (file == API_SIM_EF_SST) {
        if (!good) {
            Missing(s);
            return;
        }
        KeepServices(s, cnf, 4, 0x03);
        Status(s, API_SIM_EF_ADN);
    } else if (file == API_USIM_EF_UST) {
        if (!good) {
            Missing(s);
            return;
        }
        KeepServices(s, cnf, 2, 0x04);
        // One bit per service, counted from 1: 0x02 is service 2 (FDN) and 0x20 is service 6
        // (BDN). Without FDN nothing restricts dialling to fixed numbers, so the ADN status
        // becomes 1.
        if ((cnf.Data[0] & 0x02) != 0) {
            s.pbk.bFDNAvailable = 1;
        } else {
            s.pbk.bADNStatus = 1;
            s.pbk.bFDNEnable = 0;
        }
        if ((cnf.Data[0] & 0x20) != 0) {
            s.pbk.bBDNAvailable = 1;
        } else {
            s.pbk.bBDNStatus = 0;
        }
        Status(s, API_USIM_EF_EST);
    } else {   // EST; a failing read skips it
        // EST tells which available services are switched on. FDN and ADN exclude each other: 0x01
        // with FDN available gives bADNStatus 0 and bFDNEnable 1, while 0x00 gives 1 and 0. A
        // service the UST did not offer stays off whatever its bit says.
        if (good) {
            const bool fdn = (cnf.Data[0] & 1) != 0 && s.pbk.bFDNAvailable;
            s.pbk.bADNStatus = fdn ? 0 : 1;
            s.pbk.bFDNEnable = fdn ? 1 : 0;
            s.pbk.bBDNEnable = (cnf.Data[0] & 2) != 0 && s.pbk.bBDNAvailable ? 1 : 0;
        }
        Status(s, API_USIM_EF_FDN);
    }
}

// Goes on after a rehabilitation: LOCI leads to the status of IMSI, and IMSI, the last file of a
// SIM, ends the stage. Any answer but 90 00 makes the card unusable.
void OnRehabilitate(Step& s, const api_SimFileCnf_t& cnf, bool usim)
{
    if (cnf.Sw1 != 0x90 || cnf.Sw2 != 0x00) {
        Unusable(s, 255);
        return;
    }
    if (s.ctx.nEF == API_SIM_EF_LOCI) {
        Status(s, API_SIM_EF_IMSI);
        return;
    }
    s.misc.nSimMode = CFW_SIM_STATUS_NORMAL_CARD;
    // With nMEStatus 0 the ADN bit is reported as 1 whatever bADNStatus holds: ADN 0 and BDN 1
    // give 3, where nMEStatus 1 would give 2.
    Ready(s, (s.ctx.nMEStatus ? (s.pbk.bADNStatus & 1u) : 1u) | (s.pbk.bBDNStatus & 1u) << 1);
}

// ---- A USIM -----------------------------------------------------------------------------

constexpr UINT8 kUsimSized[] = {API_USIM_EF_FDN, API_USIM_EF_BDN, API_SIM_EF_LND, API_USIM_EF_SDN,
                                API_USIM_EF_MSISDN, API_USIM_EF_ECC};

// Same walk as NextGsm, with EF LOCI of the USIM after the last entry.
UINT8 NextUsim(UINT8 file)
{
    const auto* it = std::find(std::begin(kUsimSized), std::end(kUsimSized), file);
    return it + 1 < std::end(kUsimSized) ? *(it + 1) : static_cast<UINT8>(API_USIM_EF_LOCI);
}

void PhonebookEnd(Step& s) { Ready(s, PhonebookWord(s)); }

// No usable PBR: the application phonebook after the global one, then plain EF ADN.
void NextPhonebook(Step& s)
{
    if (s.ctx.nEF == API_USIM_EF_GB_PBR) {
        g_cfw_sim_adn_status[s.sim] = 1;
        Status(s, API_USIM_EF_PBR);
    } else {
        g_cfw_sim_adn_status[s.sim] = 2;
        Status(s, API_SIM_EF_ADN);
    }
}

// The record number is kept per SIM outside the context; UsimStatus sets it to 1 before the first
// record of each phonebook.
void ReadPbrRecord(Step& s)
{
    Send(s, SimReadRecordReq(s.ctx.nEF, PbkRecordNum[s.sim], API_SIM_RECORD_ABSOLUTE, s.ctx.nRecordSize, s.sim), kRecord);
}

// One PBR record: given to the stack, and its EF ADN identifier kept. The scan stays inside
// the record.
void OnPbrRecord(Step& s, const api_SimFileCnf_t& cnf)
{
    UINT8& record = PbkRecordNum[s.sim];
    if (!CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        record = 1;
        PhonebookEnd(s);
        return;
    }
    const UINT8 length = s.ctx.nRecordSize;
    (void)SimSetUsimPbk(cnf.Data, length, record, s.ctx.nEF == API_USIM_EF_GB_PBR ? 0 : 1, s.sim);
    // Looks for the first 0xFF or ADN tag. A 0xFF found first means the record names no ADN file,
    // so it is taken off the count UsimStatus set: of two records with the second blank,
    // nADNFileNum ends as 1.
    for (UINT16 i = 0; i < length; ++i) {
        if (cnf.Data[i] == 0xFF) {
            if (s.pbk.nADNFileNum != 0) { --s.pbk.nADNFileNum; }
            break;
        }
        if (cnf.Data[i] == kAdnTag) {
            // The identifier follows the tag and a length octet: C0 03 4F 3A gives 0x4F3A. Both
            // octets must lie inside the record.
            if (i + 3 < length && record <= 2) {
                ADNInfo[s.sim][record - 1].EFID = static_cast<UINT16>(cnf.Data[i + 2] << 8 | cnf.Data[i + 3]);
            }
            break;
        }
    }
    ++record;
    if (record <= s.ctx.nPbrRecords) {
        ReadPbrRecord(s);
        return;
    }
    record = 1;
    if (s.pbk.nADNFileNum == 0) {
        NextPhonebook(s);
        return;
    }
    // Two records may name the same ADN file; counted twice, its entries would be doubled in
    // nADNTotalNum. This must happen while the EFIDs are still those of the card, because
    // OnAdnStatus replaces them.
    if (s.pbk.nADNFileNum == 2 && ADNInfo[s.sim][0].EFID == ADNInfo[s.sim][1].EFID) { s.pbk.nADNFileNum = 1; }
    s.ctx.nAdnBase = s.ctx.nEF == API_USIM_EF_GB_PBR ? API_USIM_EF_GB_ADN : API_USIM_EF_ADN;
    s.ctx.nIndex = 0;
    // OnAdnStatus adds up the files from here: two of 250 entries give 500.
    s.pbk.nADNTotalNum = 0;
    Status(s, s.ctx.nAdnBase);
}

// Takes the size of one ADN file and asks for the next until nADNFileNum is reached. A failing
// status still ends the stage with the card ready, since the phonebook is not mandatory.
void OnAdnStatus(Step& s, bool good, const CFW_UsimEfStatus& ef)
{
    if (!good) {
        PhonebookEnd(s);
        return;
    }
    SimADNInfo& info = ADNInfo[s.sim][s.ctx.nIndex];
    info.RecordSize = ef.recordLength;
    info.MaxRecords = ef.numberOfRecords;
    // Plain EF ADN is a single file outside any PBR, so the file count is 0 and its entries are
    // the whole total.
    if (s.ctx.nEF == API_SIM_EF_ADN) {
        info.EFID = 0x6F3A;
        s.pbk.nADNTotalNum = s.pbk.nADNRecordNum = ef.numberOfRecords;
        s.pbk.nADNRecordSize = ef.recordLength;
        s.pbk.nADNFileNum = 0;
        PhonebookEnd(s);
        return;
    }
    s.pbk.nADNTotalNum = static_cast<UINT16>(s.pbk.nADNTotalNum + ef.numberOfRecords);
    const UINT16 row = CFW_GetStackSimFileID(info.EFID, kPhonebookPath, s.sim);
    // From here on EFID holds the identifier used towards the stack, no longer the card's; without
    // a match it is the file's own number, the base plus the index.
    info.EFID = row != CFW_SIM_FILE_UNKNOWN ? row : static_cast<UINT16>(s.ctx.nAdnBase + s.ctx.nIndex);
    if (s.ctx.nIndex + 1 < s.pbk.nADNFileNum) {
        ++s.ctx.nIndex;
        Status(s, static_cast<UINT8>(s.ctx.nAdnBase + s.ctx.nIndex));
        return;
    }
    PhonebookEnd(s);
}

// Decodes the status of a USIM file and picks the next step by file. The shared decoded status is
// cleared first, so a failed answer leaves sizes of 0 rather than those of the previous file.
void UsimStatus(Step& s, const api_SimFileCnf_t& cnf)
{
    const bool good = CFW_SimGoodSW(cnf.Sw1, cnf.Sw2);
    CFW_UsimEfStatus& ef = gUsimEfStatus[s.sim];
    ef = CFW_UsimEfStatus{};
    if (good) { CFW_UsimDecodeEFFcp(cnf.Data, &ef); }
    s.ctx.nFileSize = static_cast<UINT16>(ef.fileSize);
    s.ctx.nRecordSize = ef.recordLength;
    const UINT8 file = s.ctx.nEF;
    switch (file) {
    case API_USIM_EF_AD:
        if (good) {
            ReadWhole(s);
        } else {
            NormalCard(s);
            Status(s, API_USIM_EF_UST);
        }
        return;
    case API_USIM_EF_UST:
        if (good) {
            ReadWhole(s);
        } else {
            Missing(s);
        }
        return;
    case API_USIM_EF_EST:
        if (good) {
            ReadWhole(s);
        } else {
            Status(s, API_USIM_EF_FDN);
        }
        return;
    // EF LOCI and EF IMSI only have to be present; their content is not read, and a USIM gets no
    // rehabilitation in this stage.
    case API_USIM_EF_LOCI:
        if (good) {
            Status(s, API_USIM_EF_IMSI);
        } else {
            Missing(s);
        }
        return;
    case API_USIM_EF_IMSI:
        if (good) {
            Status(s, API_USIM_EF_GB_PBR);
        } else {
            Missing(s);
        }
        return;
    case API_USIM_EF_GB_PBR:
    case API_USIM_EF_PBR:
        if (!good) {
            NextPhonebook(s);
            return;
        }
        // At most two PBR records are used, so a file of 5 gives 2. nADNFileNum starts from the
        // same number, and OnPbrRecord lowers it for blank records.
        s.ctx.nPbrRecords = std::min(ef.numberOfRecords, kMaxPbrRecords);
        s.pbk.nADNFileNum = s.ctx.nPbrRecords;
        if (s.ctx.nPbrRecords == 0) {
            PhonebookEnd(s);
            return;
        }
        PbkRecordNum[s.sim] = 1;
        ReadPbrRecord(s);
        return;
    default:
        break;
    }
    // What the switch did not take is either a file of the sized list or an ADN file; the latter
    // goes to OnAdnStatus.
    if (std::find(std::begin(kUsimSized), std::end(kUsimSized), file) != std::end(kUsimSized)) {
        SetSizes(s, file, good ? ef.numberOfRecords : 0, good ? ef.recordLength : 0);
        if (file == API_USIM_EF_BDN) { s.pbk.bBDNStatus = good ? 1 : 0; }
        Status(s, NextUsim(file));
        return;
    }
    OnAdnStatus(s, good, ef);
}

UINT32 Awaited(UINT8 state)
{
    switch (state) {
    case kStatus: return API_SIM_ELEMFILESTATUS_CNF;
    case kRead: return API_SIM_READBINARY_CNF;
    case kRehabilitate: return API_SIM_REHABILITATE_CNF;
    default: return API_SIM_READRECORD_CNF;
    }
}

// One body for both card types. Only status and read answers depend on kUsim for their handler;
// record answers occur for a USIM's PBR alone.
template <bool kUsim>
UINT32 Stage3Proc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<CFW_SIMINITS3*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    Step s{hAo, *ctx, sim, *CFW_SimPbk(sim), *CFW_SimMisc(sim)};
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        ctx->nEF = kUsim ? API_USIM_EF_SPN : API_SIM_EF_SPN;
        // The first request is checked here directly: a refusal makes the card unusable, and the
        // state moves to kRead only once the request was accepted.
        if (SimReadBinaryReq(ctx->nEF, 0, kSpnRead, sim) != ERR_SUCCESS) {
            Unusable(s, 255);
            return ERR_SUCCESS;
        }
        Go(s, kRead);
        return ERR_SUCCESS;
    }
    if (pEvent->nEventId != Awaited(ctx->nSm_SimInitS3_currStatus)) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    const auto& cnf = *Body<api_SimFileCnf_t>(pEvent);
    switch (ctx->nSm_SimInitS3_currStatus) {
    case kStatus:
        if (kUsim) {
            UsimStatus(s, cnf);
        } else {
            GsmStatus(s, cnf);
        }
        break;
    case kRead: ReadAnswer(s, cnf, kUsim); break;
    case kRehabilitate: OnRehabilitate(s, cnf, kUsim); break;
    default: OnPbrRecord(s, cnf); break;
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_SimInitStage3Proc(HAO hAo, CFW_EV* pEvent) { return Stage3Proc<false>(hAo, pEvent); }
extern "C" UINT32 CFW_USimInitStage3Proc(HAO hAo, CFW_EV* pEvent) { return Stage3Proc<true>(hAo, pEvent); }

extern "C" UINT32 CFW_SimInitStage3(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    // The flag is set as the stage starts, not when it ends, so a second call is refused while the
    // first still runs.
    if (gSimStage3Finish[nSimID]) { return ERR_CME_ALREADY_IN_STATE; }
    auto* ctx = NewContext<CFW_SIMINITS3>();
    if (ctx == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    // Set only after the context was allocated, so that a call that failed for lack of memory can
    // be repeated.
    gSimStage3Finish[nSimID] = TRUE;
    ctx->nSm_SimInitS3_currStatus = kStart;
    const UINT32 r = StartForShell(CFW_SimInitStage3Proc, CFW_USimInitStage3Proc, ctx, nSimID);
    // The card's type is known and its PIN taken: the cell-broadcast selection is read again
    // from the right files, after the stage.
    if (r == ERR_SUCCESS) { (void)CFW_CbReadSimFilesAgain(nSimID); }
    return r;
}
