// SPDX-License-Identifier: MIT
// D+N, the renewal, across its parts: the reading of its operand, the run's
// verdict on where it comes to, and the edit under the file's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "file/lastuser_file.hpp"
#include "options/edit.hpp"
#include "options/reading.hpp"
#include "record/codes.hpp"
#include "support/record_bytes.hpp"
#include "support/temp_path.hpp"

namespace xpirset {
namespace {

constexpr LocalDate a_day{2026, 12, 17};

PackedDate stored(int year, unsigned month, unsigned day)
{
    return PackedDate::of(month, day, static_cast<unsigned>(year - first_year));
}

UserRecord expiring_on(PackedDate date)
{
    UserRecord record;
    record.expiry_flags = with_action(with_basis(0, ExpiryBasis::date), ExpiryAction::axe);
    record.expiry_date = date.bits;
    return record;
}

// Only '+' and digits worth at most 99999 renew; read_option gives the days
// in place of a date, in either case of the letter, with no verdict against
// the form.
TEST(Renewal, OperandsThatRenew)
{
    struct Case {
        const char* operand;
        int days;  // -1: not a renewal
    };
    const Case cases[] = {
        {"+30", 30},
        {"+030", 30},
        {"+0", 0},
        {"+00000", 0},
        {"+99999", 99999},
        {"+0099999", 99999},
        {"+100000", -1},
        {"+999999999999", -1},
        // Past 32 bits: 2^32 + 100 and 2^32 must not wrap to a renewal.
        {"+4294967396", -1},
        {"+4294967296", -1},
        {"+0004294967396", -1},
        {"+", -1},
        {"30", -1},
        {"+30x", -1},
        {"+ 30", -1},
        {" +30", -1},
        {"++30", -1},
        {"+-30", -1},
        {"+3 ", -1},
        {"+3/4", -1},
        {"+\xB3", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const auto days = read_renewal(c.operand);
        EXPECT_EQ(days ? static_cast<int>(*days) : -1, c.days) << "[" << c.operand << "]";
        const OptionReading option = read_option(std::string("d") + c.operand);
        EXPECT_EQ(option.letter, 'D');
        EXPECT_EQ(option.renewal ? static_cast<int>(*option.renewal) : -1, c.days)
            << "[d" << c.operand << "]";
        if (option.renewal) {
            EXPECT_TRUE(option.verdict.accepted) << "[d" << c.operand << "]";
        }
    }
}

// --strict refuses a renewal only where it would be cut short at the last
// date, and the warning says what was stored instead. Judged on the record
// as it stands, whatever its basis and today.
TEST(Renewal, StrictRefusesOnlyWhatIsClamped)
{
    struct Case {
        UserRecord record;
        const char* arg;
        LocalDate today;
        const char* effect;  // empty: accepted
    };
    const UserRecord last = expiring_on(stored(2107, 12, 31));
    const char* const clamped = "stored 2107-12-31";
    const char* const from_none = "stored 2107-12-31, and the basis went from None to Date";
    const Case cases[] = {
        {last, "D+0", a_day, ""},
        {last, "D+1", a_day, clamped},
        {UserRecord{}, "D+29579", a_day, ""},
        {UserRecord{}, "D+29580", a_day, from_none},
        {expiring_on(stored(2107, 12, 1)), "D+30", a_day, ""},
        {expiring_on(stored(2107, 12, 1)), "D+31", a_day, clamped},
        {UserRecord{}, "D+99999", LocalDate{1980, 1, 1}, from_none},
        {UserRecord{}, "D+0", LocalDate{2108, 1, 1}, from_none},  // a today past the record's
    };
    for (const Case& c : cases) {
        OptionRun run(c.record, c.today);
        const OptionOutcome outcome = run.take(c.arg);
        EXPECT_EQ(outcome.accepted, *c.effect == '\0') << c.arg << ": " << outcome.reason.data();
        EXPECT_EQ(text_of(outcome.effect), c.effect) << c.arg;
        if (!outcome.accepted) {
            EXPECT_EQ(text_of(outcome.reason).substr(text_of(outcome.reason).find(" on is past")),
                      " on is past 2107-12-31, the last date the record holds")
                << c.arg;
            EXPECT_EQ(packed_date(run.record().expiry_date).bits, stored(2107, 12, 31).bits)
                << c.arg;
        }
    }
}

// A tool that needs no wait is given a clock that fails the test if asked.
void no_wait(void* /*context*/, int ms)
{
    ADD_FAILURE() << "the edit waited " << ms << " ms";
}

// Two renewals at once add up: another run renews the user while this one
// holds its edit, and the file layer's second look before the write sees
// it. The edit starts over on the record as it now stands, and the renewal
// counts from the date the other run stored, not from the one read first.
TEST(Renewal, CountsFromTheRecordTheLockReread)
{
    const std::string path = test::own_temp_path();
    const test::NativeName native = test::native_name(path);
    const auto store = [&](PackedDate date) {
        const RecordImage image = test::encoded(expiring_on(date));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), record_size);
    };
    store(stored(2027, 3, 1));

    LastuserFile file(Waiter{no_wait, nullptr});
    ASSERT_TRUE(file.open(native.c_str(), Access::edit).ok());
    int rounds = 0;
    const Status status = file.update([&](UserRecord& record) {
        if (++rounds == 1) {
            store(stored(2027, 3, 31));  // the other run's D+30, landed meanwhile
        }
        OptionRun run(record, a_day);
        (void)run.take("D+30");
        record = run.record();
    });
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_TRUE(file.close().ok());
    EXPECT_EQ(rounds, 2);

    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    ASSERT_EQ(bytes.size(), record_size);
    RecordImage image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    const UserRecord after = test::decoded(image);
    EXPECT_EQ(after, expiring_on(stored(2027, 4, 30)));
}

}  // namespace
}  // namespace xpirset
