// The records-status image of EF SMS: each record's status byte and the counts by status, kept in
// step with every write and erase so that listing and counting need not read each record.
#include <algorithm>
#include <cstring>

#include "sms_sim_internal.h"

// Keeps, for each SIM, an array of record statuses and four counters that change together.
// cfw_initSimSMSRecordsImage must set the total first, as cfw_setSimSMSImage accepts only record
// numbers from 1 to that total. A search is set up by cfw_initSimSMSSeek and stepped by
// cfw_seekSimSMSNextRecord, with its status and position stored in the same image, so a SIM has
// one search at a time.
SimSMSRecordsInfo gSimSMSRecordsImage[CFW_SIM_COUNT];

namespace {

constexpr UINT8 kAnySent = 0xF5;
constexpr UINT8 kAnyUsed = 0xFF;

constexpr bool ImageValue(UINT8 s)
{
    constexpr UINT8 kValid[] = {0, 1, 3, 5, 7, 13, 21, 29};
    return std::find(std::begin(kValid), std::end(kValid), s) != std::end(kValid);
}

SimSMSRecordsInfo* ImageOf(CFW_SIM_ID sim) { return sim < CFW_SIM_COUNT ? &gSimSMSRecordsImage[sim] : nullptr; }

// The counter a status byte counts in; NULL for free records.
UINT16* CounterOf(SimSMSRecordsInfo& image, UINT8 s)
{
    if (s == 1) { return &image.nRead; }
    if (s == 3) { return &image.nUnRead; }
    // Must come before the mask test: 7 & 5 is also 5, so an unsent record would be counted as
    // sent.
    if (s == 7) { return &image.nUnSent; }
    if ((s & 0x05) == 0x05) { return &image.nSent; }
    return nullptr;
}

bool Matches(UINT8 searched, UINT8 s)
{
    // The low three bits of 5, 13, 21 and 29 are all 5, while 7 keeps its 7 and is left out.
    if (searched == kAnySent) { return (s & 7) == 5; }
    if (searched == kAnyUsed) { return (s & 1) == 1; }
    return s == searched;
}

}  // namespace

extern "C" BOOL cfw_initSimSMSRecordsImage(UINT32 TotalNum, CFW_SIM_ID nSimID)
{
    SimSMSRecordsInfo* image = ImageOf(nSimID);
    if (image == nullptr) { return FALSE; }
    std::memset(image, 0, sizeof *image);
    image->nTotal = static_cast<UINT16>(std::min<UINT32>(TotalNum, SMS_SIM_MAX_RECORDS));
    return TRUE;
}

extern "C" BOOL cfw_setSimSMSImage(UINT32 nRecordID, UINT8 nStatus, CFW_SIM_ID nSimID)
{
    SimSMSRecordsInfo* image = ImageOf(nSimID);
    if (image == nullptr || !ImageValue(nStatus) || nRecordID == 0 || nRecordID > image->nTotal) { return FALSE; }
    UINT8& entry = image->nImage[nRecordID - 1];
    // The old status leaves its counter before the new one enters: going from 3 to 1 lowers
    // nUnRead and raises nRead, and writing the same status again changes nothing.
    if (UINT16* old = CounterOf(*image, entry); old != nullptr && *old > 0) { --*old; }
    if (UINT16* now = CounterOf(*image, nStatus); now != nullptr) { ++*now; }
    entry = nStatus;
    return TRUE;
}

extern "C" BOOL cfw_initSimSMSSeek(UINT8 nStatus, CFW_SIM_ID nSimID)
{
    SimSMSRecordsInfo* image = ImageOf(nSimID);
    // The two wildcards are valid only as search values; ImageValue keeps them out of the image
    // itself.
    if (image == nullptr || (!ImageValue(nStatus) && nStatus != kAnySent && nStatus != kAnyUsed)) { return FALSE; }
    image->nSeekStatus = nStatus;
    image->nIndex = 0;
    return TRUE;
}

extern "C" UINT16 cfw_seekSimSMSNextRecord(CFW_SIM_ID nSimID)
{
    SimSMSRecordsInfo* image = ImageOf(nSimID);
    if (image == nullptr) { return 0; }
    for (UINT16 i = image->nIndex; i < image->nTotal; ++i) {
        if (Matches(image->nSeekStatus, image->nImage[i])) {
            // The array counts from 0 and records from 1, so one number serves twice: a match at
            // index 4 returns record 5, and the next call resumes at index 5.
            image->nIndex = static_cast<UINT16>(i + 1);
            return image->nIndex;
        }
    }
    // Further calls keep returning 0 until a new search or a new image resets the position.
    image->nIndex = image->nTotal;
    cfw_printSimSMSImage(nSimID);
    return 0;
}

extern "C" void cfw_printSimSMSImage(CFW_SIM_ID nSimID)
{
    const SimSMSRecordsInfo* image = ImageOf(nSimID);
    if (image == nullptr) { return; }
    sxs_fprintf(cfw_sim::kTrace, "SMS SIM %u image: %u records, read %u unread %u sent %u unsent %u", nSimID,
                image->nTotal, image->nRead, image->nUnRead, image->nSent, image->nUnSent);
    sxs_Dump(cfw_sim::kTrace, "%02x", image->nImage, image->nTotal);
}
