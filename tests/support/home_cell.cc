/*
 * Builds the broadcast blocks of a simulated cell and a SIM card to go with them, then boots the
 * image beside that cell. The location area in the blocks is also the one patched into an updated
 * card, so the two must change together.
 */
#include "home_cell.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scripted_cell.h"

namespace system_test {
namespace {

// Reads hex pairs into a block prefilled with the padding octet 0x2B, so a short message comes out
// padded; digits beyond the block are dropped.
sim::test::L2Block BlockOf(const std::string& hex)
{
    sim::test::L2Block b;
    b.fill(0x2B);
    for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < b.size(); i += 2) {
        b[i / 2] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return b;
}

}  // namespace

std::vector<sim::test::L2Block> HomeCellSystemInformation(unsigned paMfrms, const char* plmn, unsigned t3212Decihours)
{
    char control[7];
    // The paging octet holds the multiframe count minus 2: 5 with no periodic updating gives
    // 090300. Six digits and the terminator fill the buffer, so each value must fit two hex
    // digits.
    std::snprintf(control, sizeof control, "09%02x%02x", paMfrms - 2, t3212Decihours);
    const auto si1 = BlockOf("5506198fb38000000000000000000000000000e504002b");
    const auto si2 = BlockOf("59061a" "000000000000000000000000" "2008" "0000" "ff" "e50400");
    const auto si3 = BlockOf("49061b" "0001" + std::string(plmn) + "04d2" + control + "27" "5d40" "e50400" "2b2b2b2b");
    const auto si4 = BlockOf("31061c" + std::string(plmn) + "04d25d40e504002b2b2b2b2b2b2b2b2b2b");
    return {si1, si2, si3, si4, si1, si2, si3, si4};
}

sim::SimCardDescription Subscriber1004Card(bool updated)
{
    std::ifstream file(HX41_SOURCE_DIR "/scripts/network/subscriber_1004_card.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string json = text.str();
    const std::string notUpdated = "FF FF FF FF 00 F1 10 00 00 FF 01";
    // The replacement does not contain the searched text, so the loop ends once each match is
    // patched; 04 D2 is the area code in SI3 and SI4.
    for (std::size_t at; updated && (at = json.find(notUpdated)) != std::string::npos;) {
        json.replace(at, notUpdated.size(), "12 34 56 78 00 F1 10 04 D2 FF 00");
    }
    sim::SimCardDescription card;
    std::string error;
    if (!sim::ParseSimCardDescription(json, card, error)) { std::fprintf(stderr, "the card: %s\n", error.c_str()); }
    return card;
}

ReaderRun BootBesideHomeCell(const sim::SimCardDescription& card, double seconds,
                             const std::vector<std::vector<std::uint8_t>>& levels)
{
    sim::test::CellConfig config;
    config.arfcn = 871;
    config.band = 2;
    config.slots[0] = sim::test::SlotUse::BcchCcchSdcch4;
    config.link.epoch = sim::QuarterBits(1234);
    config.link.fnAtEpoch = 1000;
    sim::test::ScriptedCell cell(config);
    cell.SetBcch(HomeCellSystemInformation(5));
    sim::runner::OnAir onAir;
    onAir.transmitter = &cell;
    // The cell and the air get the same link, so both work from one frame timing.
    onAir.link = config.link;
    std::vector<std::pair<unsigned, sim::SimCardDescription>> cards {{0u, card}};
    sim::Board board;
    return BootWithReader(board, static_cast<sim::Time>(seconds * sim::kUnitsPerSecond), {}, levels, &cards, onAir);
}

}  // namespace system_test
