// SPDX-License-Identifier: MIT
#include "cli/report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/record_bytes.hpp"

namespace xpirset {
namespace {

using test::Bytes;
using test::decoded;
using test::image_with;

// Gives print a temporary file to write to and returns what landed there as one string. With no
// file it marks the test as failed and returns an empty string; ASSERT_NE cannot be used, as it
// needs a function that returns nothing.
std::string output_of(void (*print)(const UserRecord&, std::FILE*), const UserRecord& record)
{
    std::FILE* out = std::tmpfile();
    if (out == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    print(record, out);
    // C requires a repositioning call between writing to a stream and reading from it, and this
    // one also flushes what print left in the buffer.
    std::rewind(out);
    std::string text;
    // c stays an int so that byte 0xFF, read as 255, is not taken for EOF. The code page case
    // below has that byte in its name.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        text += static_cast<char>(c);
    }
    std::fclose(out);
    return text;
}

std::string report_of(const UserRecord& record)
{
    return output_of(print_settings, record);
}

std::string json_of(const UserRecord& record)
{
    return output_of(print_json, record);
}

// The action sits in bits 2 and 3 of the flag byte at offset 190 and the basis in bits 0 and 1, so
// one of each can be ORed: axe | by_minutes is 0x0A. Zero in either field is None. Cases that add
// 0xF0 show that the upper four bits do not reach the output.
constexpr std::uint8_t demote = 1 << 2, axe = 2 << 2, invalid_action = 3 << 2;
constexpr std::uint8_t by_date = 1, by_minutes = 2, invalid_basis = 3;

// Low byte, high byte of a packed date.
Bytes date_at_182(unsigned month, unsigned day, unsigned year)
{
    // year counts from 1980, so 47 is 2027. Nothing is checked here, which lets the JSON cases
    // store month 13 or day 0.
    const PackedDate d = PackedDate::of(month, day, year);
    return {182,
            {static_cast<std::uint8_t>(d.bits & 0xFF), static_cast<std::uint8_t>(d.bits >> 8)}};
}

// The name field holding text's bytes.
Bytes name(std::string_view text)
{
    // No NUL is added. A literal turned into a string_view ends at its first NUL, so the cases
    // with a NUL inside the name spell out their bytes instead.
    return {0, {text.begin(), text.end()}};
}

// What a record of zero bytes prints below the name: level 0 is Disgrace, and without keys the
// line ends in the space after the colon. Cases with a name put their own first line before it.
const std::string zero_after_name = "Current priv level: Disgrace\nCurrent Keys: \n";
const std::string zero_head = "User's name: \n" + zero_after_name;

// The whole report is expected, so a line too many fails as surely as a missing one.
struct ReportCase {
    const char* what;
    RecordImage image;
    std::string expected;
};

// Action None ends the report, and Demote adds the level to drop to. The basis then chooses the
// last line: Date gives the date, Minutes the count, and None or Invalid neither, even when both
// are stored. An Invalid action still shows its basis.
TEST(PrintSettings, PrintsTheLinesThatApply)
{
    // Numbers are stored low byte first: C4 FF FF FF is 0xFFFFFFC4, or -60, and 10 27 is 0x2710,
    // or 10000. Levels wrap at sixteen, so 27 shows as 11, Hidden; FE FF is -2, which is named
    // Twit only as the level to demote to. Years print as years since 1900, so 1980 + 23 gives
    // 103. Keys 80 01 00 80 set bits 7, 8 and 31: 8, A and X. The escape case splits its literal
    // because \x07E would be read as one hex escape.
    const ReportCase cases[] = {
        {"all-zero record", image_with({}), zero_head + "Expiry Action: None\n"},
        {"action None hides basis, date, minutes and demote-to",
         image_with({{0, {'B', 'o', 'b'}},
                     {140, {3}},
                     {180, {5}},
                     date_at_182(6, 15, 20),
                     {186, {60}},
                     {190, {by_date | 0xF0}},
                     {196, {0x03}}}),
         "User's name: Bob\nCurrent priv level: Worthy\nCurrent Keys: 12\nExpiry Action: None\n"},
        {"Demote with basis None", image_with({{180, {1}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Limited\nExpire based on: None\n"},
        {"Axe with negative minutes",
         image_with({{186, {0xC4, 0xFF, 0xFF, 0xFF}}, {190, {axe | by_minutes}}}),
         zero_head + "Expiry Action: Axe\nExpire based on: Minutes\nExpiration minutes: -60\n"},
        {"minutes at their extremes",
         image_with({{186, {0x00, 0x00, 0x00, 0x80}}, {190, {axe | by_minutes}}}),
         zero_head +
             "Expiry Action: Axe\nExpire based on: Minutes\nExpiration minutes: -2147483648\n"},
        {"action Invalid with Date",
         image_with({date_at_182(1, 2, 15), {190, {invalid_action | by_date}}}),
         zero_head + "Expiry Action: Invalid\nExpire based on: Date\nExpiration date: 01/02/95\n"},
        {"action Invalid with Minutes",
         image_with({{186, {0x10, 0x27}}, {190, {invalid_action | by_minutes}}}),
         zero_head +
             "Expiry Action: Invalid\nExpire based on: Minutes\nExpiration minutes: 10000\n"},
        {"basis Invalid ends the report",
         image_with({date_at_182(1, 2, 15), {186, {1}}, {190, {axe | invalid_basis}}}),
         zero_head + "Expiry Action: Axe\nExpire based on: Invalid\n"},
        {"demote to Twit", image_with({{180, {0xFE, 0xFF}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Twit\nExpire based on: None\n"},
        {"demote to 0xFFFF", image_with({{180, {0xFF, 0xFF}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Invalid\nExpire based on: None\n"},
        {"demote to 9", image_with({{180, {9}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Invalid\nExpire based on: None\n"},
        {"demote to 27", image_with({{180, {27}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Hidden\nExpire based on: None\n"},
        {"demote to 5", image_with({{180, {5}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Favored\nExpire based on: None\n"},
        {"demote to 7", image_with({{180, {7}}, {190, {demote}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Clerk\nExpire based on: None\n"},
        {"own level 4", image_with({{140, {4}}}),
         "User's name: \nCurrent priv level: Privil\nCurrent Keys: \nExpiry Action: None\n"},
        {"own level 22", image_with({{140, {22}}}),
         "User's name: \nCurrent priv level: Extra\nCurrent Keys: \nExpiry Action: None\n"},
        {"own level Twit has no name of its own", image_with({{140, {0xFE, 0xFF}}}),
         "User's name: \nCurrent priv level: Invalid\nCurrent Keys: \nExpiry Action: None\n"},
        {"own level 16", image_with({{140, {16}}}), zero_head + "Expiry Action: None\n"},
        {"empty date", image_with({{190, {axe | by_date}}}),
         zero_head + "Expiry Action: Axe\nExpire based on: Date\nExpiration date: 00/00/80\n"},
        {"31 December 2003", image_with({date_at_182(12, 31, 23), {190, {demote | by_date}}}),
         zero_head + "Expiry Action: Demote\nTo priv level: Disgrace\nExpire based on: Date\n"
                     "Expiration date: 12/31/103\n"},
        {"all keys", image_with({{196, {0xFF, 0xFF, 0xFF, 0xFF}}}),
         "User's name: \nCurrent priv level: Disgrace\n"
         "Current Keys: 12345678ABCDEFGHIJKLMNOPQRSTUVWX\nExpiry Action: None\n"},
        {"scattered keys", image_with({{196, {0x80, 0x01, 0x00, 0x80}}}),
         "User's name: \nCurrent priv level: Disgrace\nCurrent Keys: 8AX\nExpiry Action: None\n"},
        {"name after its NUL is not shown", image_with({{0, {'A', 'n', 'n', 0, 'x', 'y'}}}),
         "User's name: Ann\nCurrent priv level: Disgrace\nCurrent Keys: \nExpiry Action: None\n"},
        {"a newline in the name forges no line",
         image_with({name("Eve\nCurrent priv level: Sysop")}),
         "User's name: Eve?Current priv level: Sysop\n"
         "Current priv level: Disgrace\nCurrent Keys: \nExpiry Action: None\n"},
        {"an escape sequence in the name",
         image_with({name("\x1b[2J\x1b]0;x\x07"
                          "Eve\r")}),
         "User's name: ?[2J?]0;x?Eve?\n" + zero_after_name + "Expiry Action: None\n"},
        {"every control byte of the name and DEL",
         image_with({name("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                          "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f")}),
         "User's name: " + std::string(32, '?') + "\n" + zero_after_name + "Expiry Action: None\n"},
        {"the code page's bytes as they are", image_with({name(" ~\x80\x9b\xa0\xe9\xff")}),
         "User's name:  ~\x80\x9b\xa0\xe9\xff\n" + zero_after_name + "Expiry Action: None\n"},
    };
    // The images pass through decoded first, so a field read from the wrong offset fails here too.
    for (const auto& c : cases) {
        EXPECT_EQ(report_of(decoded(c.image)), c.expected) << c.what;
    }
}

// A name that uses all 36 bytes has no NUL of its own, so the printer has to stop by length.
// Running on would show the NOT stored just after the field.
TEST(PrintSettings, NameFillingItsFieldStopsAt36Bytes)
{
    RecordImage image = image_with({{36, {'N', 'O', 'T', 0}}});
    std::string name;
    for (std::size_t i = 0; i < user_name_size; ++i) {
        image[i] = static_cast<std::uint8_t>('A' + i % 26);
        name += static_cast<char>('A' + i % 26);
    }
    image[5] = 0xE9;  // bytes above 127 print as they are
    name[5] = static_cast<char>(0xE9);
    EXPECT_EQ(report_of(decoded(image)), "User's name: " + name +
                                             "\nCurrent priv level: Disgrace\nCurrent Keys: \n"
                                             "Expiry Action: None\n");
}

// Text from outside, a stored name or a file name echoed in an error line,
// reaches the terminal with each control byte (C0 and DEL) as '?' and every
// other byte as it is, so that UTF-8 and code page names read as typed.
TEST(PutShown, ControlBytesShowAsQuestionMarks)
{
    // A std::string keeps its length, so the NUL at b = 0 is one more control byte to show as '?'
    // and does not end the text.
    std::string all;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        expected += (b < 0x20 || b == 0x7F) ? '?' : static_cast<char>(b);
    }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    put_shown(all, out);
    // Written to the same stream, so this text must follow the 256 bytes directly. CE A9 is one
    // UTF-8 letter, and both its bytes have to survive.
    put_shown("no\nsuch\033[2Jfile \xCE\xA9", out);
    std::rewind(out);
    std::string shown;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        shown += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_EQ(shown, expected + "no?such?[2Jfile \xCE\xA9");
}

// A record with every field set, and its JSON line whole.
TEST(PrintJson, OneLineWithEveryKey)
{
    // 58 02 is 0x0258, or 600 minutes. 03 05 is 0x0503, bits 0, 1, 8 and 10, so keys 1, 2, A and
    // C. The flag byte is 0xF5, whose upper bits must not show in the codes.
    const RecordImage image = image_with({name("Ada Lindqvist"),
                                          {140, {2}},
                                          {180, {3}},
                                          date_at_182(12, 31, 47),
                                          {186, {0x58, 0x02}},
                                          {190, {demote | by_date | 0xF0}},
                                          {196, {0x03, 0x05}}});
    // Comparing the whole line fixes the order of the keys, the lack of spaces and the final
    // newline. The zero record below keeps all the keys; with month and day 0 its iso is null,
    // while the numbers are still given.
    EXPECT_EQ(json_of(decoded(image)),
              "{\"user_name\":\"Ada Lindqvist\",\"priv_level\":{\"code\":2,\"name\":\"Normal\"},"
              "\"keys\":\"12AC\",\"expiry\":{\"action\":{\"code\":1,\"name\":\"Demote\"},"
              "\"basis\":{\"code\":1,\"name\":\"Date\"},"
              "\"demote_to\":{\"code\":3,\"name\":\"Worthy\"},"
              "\"date\":{\"year\":2027,\"month\":12,\"day\":31,\"iso\":\"2027-12-31\"},"
              "\"minutes\":600}}\n");
    // Action None hides nothing from a script.
    EXPECT_EQ(json_of(decoded(image_with({}))),
              "{\"user_name\":\"\",\"priv_level\":{\"code\":0,\"name\":\"Disgrace\"},"
              "\"keys\":\"\",\"expiry\":{\"action\":{\"code\":0,\"name\":\"None\"},"
              "\"basis\":{\"code\":0,\"name\":\"None\"},"
              "\"demote_to\":{\"code\":0,\"name\":\"Disgrace\"},"
              "\"date\":{\"year\":1980,\"month\":0,\"day\":0,\"iso\":null},\"minutes\":0}}\n");
}

// Looks for pieces and not the whole line, so a case names just the keys it is about. An empty
// parts list would check nothing but the newline.
struct JsonCase {
    const char* what;
    RecordImage image;
    std::vector<std::string> parts;  // each must be in the line
};

// The code is the stored number, read as signed and not wrapped, while the name is: level 16 gives
// code 16 with the name of level 0.
TEST(PrintJson, CodesAsStoredNamesAsTheReportGivesThem)
{
    const JsonCase cases[] = {
        {"own level Twit is Invalid, demotion to Twit is Twit",
         image_with({{140, {0xFE, 0xFF}}, {180, {0xFE, 0xFF}}}),
         {R"("priv_level":{"code":-2,"name":"Invalid"})",
          R"("demote_to":{"code":-2,"name":"Twit"})"}},
        {"codes without a name",
         image_with({{140, {9}}, {180, {0xFF, 0xFF}}, {190, {invalid_action | invalid_basis}}}),
         {R"("priv_level":{"code":9,"name":"Invalid"})",
          R"("demote_to":{"code":-1,"name":"Invalid"})", R"("action":{"code":3,"name":"Invalid"})",
          R"("basis":{"code":3,"name":"Invalid"})"}},
        {"levels past 15 keep their code",
         image_with({{140, {16}}, {180, {27}}}),
         {R"("priv_level":{"code":16,"name":"Disgrace"})",
          R"("demote_to":{"code":27,"name":"Hidden"})"}},
        {"Axe by minutes, negative",
         image_with({{186, {0x00, 0x00, 0x00, 0x80}}, {190, {axe | by_minutes}}}),
         {R"("action":{"code":2,"name":"Axe"})", R"("basis":{"code":2,"name":"Minutes"})",
          R"("minutes":-2147483648})"}},
        {"all keys",
         image_with({{196, {0xFF, 0xFF, 0xFF, 0xFF}}}),
         {R"("keys":"12345678ABCDEFGHIJKLMNOPQRSTUVWX")"}},
        {"29 February of a leap year",
         image_with({date_at_182(2, 29, 48)}),
         {R"("date":{"year":2028,"month":2,"day":29,"iso":"2028-02-29"})"}},
        {"29 February 2100 is no day",
         image_with({date_at_182(2, 29, 120)}),
         {R"("date":{"year":2100,"month":2,"day":29,"iso":null})"}},
        {"31 April is no day",
         image_with({date_at_182(4, 31, 47)}),
         {R"("date":{"year":2027,"month":4,"day":31,"iso":null})"}},
        {"month 13",
         image_with({date_at_182(13, 1, 47)}),
         {R"("date":{"year":2027,"month":13,"day":1,"iso":null})"}},
        {"month 0",
         image_with({date_at_182(0, 15, 47)}),
         {R"("date":{"year":2027,"month":0,"day":15,"iso":null})"}},
        {"day 0",
         image_with({date_at_182(1, 0, 47)}),
         {R"("date":{"year":2027,"month":1,"day":0,"iso":null})"}},
        {"the last day the record holds",
         image_with({date_at_182(12, 31, 127)}),
         {R"("date":{"year":2107,"month":12,"day":31,"iso":"2107-12-31"})"}},
        {"a quote and a backslash", image_with({name("a\"b\\c")}), {R"("user_name":"a\"b\\c")"}},
        {"control bytes as escapes",
         image_with({name("\x01\x09\x0a\x1b\x1f\x7f.")}),
         {R"("user_name":"\u0001\u0009\u000a\u001b\u001f\u007f.")"}},
        {"code page 437",
         image_with({name("\x80\x9e\xb0\xc5\xe1\xe3\xfb\xfe\xff ~")}),
         {"\"user_name\":\"\xc3\x87\xe2\x82\xa7\xe2\x96\x91\xe2\x94\xbc\xc3\x9f\xcf\x80\xe2\x88"
          "\x9a\xe2\x96\xa0\xc2\xa0 ~\""}},
        {"the name ends at its NUL",
         image_with({{0, {'A', 'n', 'n', 0, 'x'}}}),
         {R"("user_name":"Ann")"}},
    };
    for (const JsonCase& c : cases) {
        const std::string line = json_of(decoded(c.image));
        // The first newline found has to be the last character; one let through raw from a name
        // would come earlier and fail.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": " << line;
        for (const std::string& part : c.parts) {
            EXPECT_NE(line.find(part), std::string::npos)
                << c.what << ": " << part << " in " << line;
        }
    }
}

TEST(PrintJson, NameFillingItsFieldStopsAt36Bytes)
{
    RecordImage image = image_with({{36, {'N', 'O', 'T', 0}}});
    std::string name;
    for (std::size_t i = 0; i < user_name_size; ++i) {
        image[i] = static_cast<std::uint8_t>('A' + i % 26);
        name += static_cast<char>('A' + i % 26);
    }
    // The closing quote and comma are part of the search, so a name that ran on into NOT would not
    // match.
    EXPECT_NE(json_of(decoded(image)).find("\"user_name\":\"" + name + "\","), std::string::npos);
}

}  // namespace
}  // namespace xpirset
