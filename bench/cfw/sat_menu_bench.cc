// The toolkit's parse of a SET UP MENU of ten items (the alpha identifier, ten "Item n" items,
// an items next action indicator) into its command record: the work the framework does for a
// card's menu at every start.
//
// Run as `sat_menu_bench N` it parses N times and prints one line, for an instruction count per
// parse; run alone it measures host time and, where the emulator's instruction counter is at
// hand, guest instructions per parse. The record lives in the host's heap here (the framework's
// heap needs the kernel): the allocation is one call per parse either way.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "insn_count.h"
#include "per_second.h"
#include "sat_parse.h"
#include "sat_records.h"

extern "C" PVOID CSW_Malloc(UINT32 nSize) { return std::malloc(nSize); }
extern "C" BOOL CSW_Free(PVOID p)
{
    std::free(p);
    return TRUE;
}

namespace {

std::vector<UINT8> TenItemMenu()
{
    std::vector<UINT8> objects{0x85, 0x0C, 'T', 'o', 'o', 'l', 'k', 'i', 't', ' ', 'M', 'e', 'n', 'u'};
    for (UINT8 i = 1; i <= 10; ++i) {
        const std::string text = "Item " + std::to_string(i);
        objects.push_back(0x8F);
        objects.push_back(static_cast<UINT8>(text.size() + 1));
        objects.push_back(i);
        objects.insert(objects.end(), text.begin(), text.end());
    }
    objects.insert(objects.end(), {0x18, 0x0A, 0x24, 0x24, 0x24, 0x24, 0x24, 0x24, 0x24, 0x24, 0x24, 0x24});
    return objects;
}

const std::vector<UINT8> kMenu = TenItemMenu();

long ParseOnce()
{
    void* record = nullptr;
    if (fetchSetupMenu(&record, kMenu.data(), static_cast<UINT32>(kMenu.size())) != 0) { return -1; }
    long items = 0;
    for (auto* i = static_cast<CFW_SAT_MENU_RSP_LIST*>(record)->pItemList; i != nullptr; i = i->pNextItem) { ++items; }
    CSW_Free(record);
    return items;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        const long runs = std::strtol(argv[1], nullptr, 10);
        long checksum = 0;
        for (long i = 0; i < runs; ++i) { checksum += ParseOnce(); }
        std::printf("SET UP MENU of ten items: %ld parses (checksum %ld)\n", runs, checksum);
        return 0;
    }
    const bench::Rate r = bench::PerSecond(ParseOnce);
    std::printf("SET UP MENU of ten items: %.0f parses/s (%.2f us each, checksum %ld)\n", r.perSecond,
                r.secondsPerOperation * 1e6, r.checksum);
    constexpr long kCounted = 1000;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(kCounted)}, {"0"}, kCounted), "parse");
    return 0;
}
