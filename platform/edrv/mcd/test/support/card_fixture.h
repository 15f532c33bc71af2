// A simulated chip with a memory card in its slot: the card is a model over an image file in
// a folder of the test's own (blank or made by mkfs.fat). The card's supply and the board's
// slot description are doubles here: the supply switches the power die's card LDO as the power
// driver does, the slot has no card-detect pin unless a test gives one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/chip.h"
#include "sim/models/sd_card.h"
#include "tgt_mcd_cfg.h"

class CardTest : public ::testing::Test {
public:
    // The slot the driver reads at its first open.
    static TGT_MCD_CONFIG_T slotConfig;

protected:
    CardTest();
    ~CardTest() override;

    // A card over a sparse image of `bytes`, zeros throughout.
    void InsertBlankCard(sim::SdCardKind kind, std::uint64_t bytes);
    // A card whose image mkfs.fat made with `options` (for instance "-F 16").
    void InsertFatCard(sim::SdCardKind kind, std::uint64_t bytes, const std::string& options);
    sim::RunResult Run(std::function<void()> body, sim::Time limit = sim::Seconds(3600));
    // A tool run on the image: its exit status, its output in `output`.
    int Tool(const std::string& command, std::string* output = nullptr) const;

    sim::SdCard& Card() { return *card_; }
    const std::string& Image() const { return image_; }

    sim::Board board;
    sim::Chip chip;

private:
    void InsertImage(sim::SdCardKind kind);
    std::string folder_;   // this test's own, removed with what it holds
    std::string image_;
    std::unique_ptr<sim::SdCard> card_;
};
