// SPDX-License-Identifier: MIT
#include "record/codes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace xpirset {
namespace {

// Pins the code-to-name tables and the bit helpers for the flags byte and key masks to literal
// values, so a shifted entry or mask shows up as a mismatch. Each test stands alone and shares no
// state.
TEST(PrivNames, LevelsWrapIntoSixteenNames)
{
    const std::pair<int, std::string> cases[] = {
        {0, "Disgrace"}, {1, "Limited"},   {2, "Normal"},   {3, "Worthy"},    {4, "Privil"},
        {5, "Favored"},  {6, "Extra"},     {7, "Clerk"},    {8, "AsstSysop"}, {9, "Invalid"},
        {10, "Sysop"},   {11, "Hidden"},   {12, "Invalid"}, {13, "Invalid"},  {-2, "Invalid"},
        {-1, "Invalid"}, {16, "Disgrace"}, {26, "Sysop"},   {27, "Hidden"},
    };
    // The cast turns -2 into 0xFFFE, whose low four bits are 14, an Invalid slot; 26 is 16 + 10,
    // so it reads as Sysop.
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(priv_name(static_cast<std::uint16_t>(level)), name) << "level " << level;
    }
}

TEST(ExpiryNames, CodeThreeIsInvalid)
{
    EXPECT_STREQ(expiry_action_names[3], "Invalid");
    EXPECT_STREQ(expiry_basis_names[3], "Invalid");
    EXPECT_STREQ(expiry_action_names[expiry_action(0x08)], "Axe");
    EXPECT_STREQ(expiry_basis_names[expiry_basis(0x02)], "Minutes");
}

TEST(ExpiryFlags, SettingOneFieldKeepsTheOthers)
{
    // Action sits in bits 2-3 and basis in bits 0-1: axe is 2, so 0xFF becomes 0xFB, with the
    // other six bits kept.
    EXPECT_EQ(with_action(0xFF, ExpiryAction::axe), 0xFB);
    EXPECT_EQ(with_action(0x00, ExpiryAction::demote), 0x04);
    EXPECT_EQ(with_basis(0xFF, ExpiryBasis::date), 0xFD);
    EXPECT_EQ(with_basis(0xF0, ExpiryBasis::minutes), 0xF2);
}

TEST(KeyTable, OneBitPerKeyInBitOrder)
{
    std::string chars;
    for (std::size_t i = 0; i < key_table.size(); ++i) {
        EXPECT_EQ(key_table[i].mask, std::uint32_t{1} << i) << "entry " << i;
        chars += key_table[i].key_char;
    }
    EXPECT_EQ(chars, "12345678ABCDEFGHIJKLMNOPQRSTUVWX");
}

}  // namespace
}  // namespace xpirset
