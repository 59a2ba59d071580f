/*
 * Pins the tables and small functions that turn option letters and stored numbers into levels,
 * names, flag bits and keys. Letters are tried over all 256 byte values against lists written out
 * here, so a change in the code's own tables shows up as a failure. The order of key_table is
 * checked on its own, and the key_index test relies on it, since an entry number means a key only
 * while that order holds.
 */
#include "codes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace xpirset {
namespace {

TEST(PrivFromLetter, EveryByteGivesItsLevelOrDisgrace)
{
    const std::map<char, std::int16_t> letters = {
        {'A', 8}, {'C', 7}, {'D', 0},  {'F', 5},  {'H', 11}, {'L', 1},
        {'N', 2}, {'P', 4}, {'S', 10}, {'T', -2}, {'W', 3},
    };
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const bool lower = b >= 'a' && b <= 'z';
        const auto found = letters.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // D is level 0 too, so its result is the same as that of a byte with no level.
        const std::int16_t expected = found == letters.end() ? 0 : found->second;
        EXPECT_EQ(priv_from_letter(c), expected) << "byte " << b;
    }
    EXPECT_EQ(priv_from_letter('E'), 0) << "Extra has no letter";
    EXPECT_EQ(priv_from_letter('\0'), 0);
}

TEST(PrivNames, LevelsWrapIntoSixteenNames)
{
    // -2 becomes 65534 as an unsigned 16-bit number and wraps to 14, which has no name; 27 wraps
    // to 11, Hidden.
    const std::pair<int, std::string> cases[] = {
        {0, "Disgrace"}, {1, "Limited"},   {2, "Normal"},   {3, "Worthy"},    {4, "Privil"},
        {5, "Favored"},  {6, "Extra"},     {7, "Clerk"},    {8, "AsstSysop"}, {9, "Invalid"},
        {10, "Sysop"},   {11, "Hidden"},   {12, "Invalid"}, {13, "Invalid"},  {-2, "Invalid"},
        {-1, "Invalid"}, {16, "Disgrace"}, {26, "Sysop"},   {27, "Hidden"},
    };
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
    // 0xFF loses bits 2 and 3, which leaves 0xF3, and gains Axe's 0x08.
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

TEST(KeyIndex, EveryByteGivesItsEntryOrNone)
{
    // Entry i of key_table has the i-th of these characters (see KeyTable).
    const std::string key_chars = "12345678ABCDEFGHIJKLMNOPQRSTUVWX";
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const bool lower = b >= 'a' && b <= 'z';
        const std::size_t entry = key_chars.find(lower ? static_cast<char>(b - 'a' + 'A') : c);
        // npos stands for no entry on both sides.
        EXPECT_EQ(key_index(c).value_or(std::string::npos), entry) << "byte " << b;
    }
}

}  // namespace
}  // namespace xpirset
