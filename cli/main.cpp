// SPDX-License-Identifier: MIT
// xpirset: show or edit the expiry settings of the user record at the start
// of a last-user file. The run's steps: split the command line, open the
// file, judge the options once on the record it holds, write the record or
// show it, let go of the file, and only then say what was found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/command_line.hpp"
#include "cli/report.hpp"
#include "cli/run.hpp"
#include "cli/texts.hpp"
#include "cli/today.hpp"
#include "file/lastuser_file.hpp"
#include "options/judgement.hpp"

namespace {

using xpirset::Access;
using xpirset::Flags;
using xpirset::LastuserFile;
using xpirset::LineJudgement;
using xpirset::LocalDate;
using xpirset::NativePath;
using xpirset::Options;
using xpirset::RecordWarning;
using xpirset::Status;
using xpirset::UserRecord;

using xpirset::exit_minus_one;
using xpirset::exit_usage;

int refuse()
{
    xpirset::try_help();
    return exit_usage;
}

// The file is let go of before a word is said: a paused terminal or a full
// pipe may stop the run in its output, and must not hold off other edits.
int fail(LastuserFile& file, const Status& status, const char* path, bool json)
{
    file.let_go();
    xpirset::print_failure(status, path, json);
    return xpirset::exit_minus_one;
}

// Output counts only once it has left the process: a full disk, a closed
// descriptor or a broken pipe turns a successful run into a failed one.
// Every printf before this is left unexamined; the stream's error flag
// keeps what they met. After an edit the record is on disk even so, and
// the message says so.
int finish(int status, bool record_written = false)
{
    bool written = std::ferror(stdout) == 0;
    int error = 0;                   // what an earlier printf met is no longer known
    if (std::fclose(stdout) != 0) {  // what is left flushed, then closed
        written = false;
        error = errno;
    }
    if (!written && status == EXIT_SUCCESS) {
        xpirset::print_output_failure(error, record_written);
        return xpirset::exit_minus_one;
    }
    return status;
}

// How a finding is said: as a refusal, which names only what --strict
// refuses, or as a warning. One teller for both, options and line.
struct Saying {
    const char* path;
    bool refusal;

    void operator()(const char* arg, const xpirset::OptionOutcome& outcome) const
    {
        if (refusal) {
            xpirset::print_rejection(arg, outcome);
        } else {
            xpirset::print_warning(arg, outcome);
        }
    }
    void operator()(const RecordWarning& warning) const
    {
        if (!refusal || warning.refused()) {
            xpirset::print_record_warning(path, warning, refusal);
        }
    }
};

// Says what the judgement found, as the flags ask: the refusals of a line
// that --strict refuses, or else every warning, unless -q. Today is asked of
// the clock here only if a date warning waits for it. Returns whether
// --strict refuses the line.
bool say(LineJudgement& judged, Options options, const char* path, const Flags& flags)
{
    const Saying saying{path, flags.strict && judged.refused() > 0};
    if (!saying.refusal && flags.quiet) {
        return false;
    }
    if (!saying.refusal && judged.date_unjudged()) {
        judged.judge_date(xpirset::local_today());
    }
    judged.tell_options(options, saying);
    judged.tell_record(options, saying);
    return saying.refusal;
}

// --strict refuses a line with an option of a form it refuses even when the
// file cannot be opened or read: judged on the record if a preview can read
// it, where the edit's open was refused (a file it may read but not write);
// else of the forms alone, and of each C that cleared what the line set.
int refuse_unread(NativePath native_path, Options options, const char* path,
                  std::optional<LocalDate> today, bool edit_refused)
{
    LastuserFile preview;
    UserRecord record{};
    if (edit_refused && preview.open(native_path, Access::preview).ok() &&
        preview.read(record).ok()) {
        preview.let_go();
        LineJudgement judged(record, options, today);
        say(judged, options, path, Flags{.strict = true});
        return refuse();
    }
    preview.let_go();
    const Saying saying{path, true};
    xpirset::tell_form_refusals(options, saying, saying);
    return refuse();
}

// A report, or with --dry-run the record as the options would leave it:
// read under a shared lock, and let go of before it is judged.
int show(LastuserFile& file, const char* path, NativePath native_path, Options options,
         const Flags& flags, std::optional<LocalDate> today)
{
    UserRecord record{};
    if (const Status read = file.read(record); !read.ok()) {
        if (flags.strict && xpirset::any_form_refused(options)) {
            file.let_go();
            return refuse_unread(native_path, options, path, today, false);
        }
        return fail(file, read, path, flags.json);
    }
    if (const Status closed = file.close(); !closed.ok()) {
        return fail(file, closed, path, flags.json);
    }
    LineJudgement judged(record, options, today);
    if (say(judged, options, path, flags)) {
        return refuse();
    }
    if (flags.json) {
        xpirset::print_json(judged.record());
    } else {
        xpirset::print_settings(judged.record());
    }
    return finish(EXIT_SUCCESS);
}

// Every option, left to right, on the record as the file holds it, judged
// under the edit's lock; the record goes back even if no option changed it.
// A line that --strict refuses writes nothing.
int edit(LastuserFile& file, const char* path, NativePath native_path, Options options,
         const Flags& flags, std::optional<LocalDate> today)
{
    std::optional<LineJudgement> judged;
    const Status updated = file.update([&](UserRecord& record) {
        // Judged afresh on every try, and said after the last: the edit
        // starts over if the record changes meanwhile.
        judged.emplace(record, options, today);
        record = judged->record();
        return !flags.strict || judged->refused() == 0;
    });
    if (!updated.ok() && flags.strict && xpirset::any_form_refused(options)) {
        file.let_go();
        return refuse_unread(native_path, options, path, today, false);
    }
    // A line --strict refuses wrote nothing, and closing a file only read
    // can lose nothing: close() fails only after a write.
    if (const Status status = updated.ok() ? file.close() : updated; !status.ok()) {
        return fail(file, status, path, flags.json);
    }
    if (say(*judged, options, path, flags)) {
        return refuse();
    }
    if (flags.json) {
        xpirset::print_json(judged->record());
    }
    return finish(EXIT_SUCCESS, true);
}

}  // namespace

int xpirset::run(int argc, char** argv, const xpirset::NativePath* native_argv)
{
    if (argc < 2) {
        print_usage();
        try_help();
        return exit_minus_one;
    }
    const CommandLine line = split_command_line(argc, argv);
    const Flags& flags = line.flags;
    if (flags.help) {
        print_help();
        return finish(EXIT_SUCCESS);
    }
    if (flags.version) {
        print_version();
        return finish(EXIT_SUCCESS);
    }
    if (flags.unknown) {
        for (const char* word : line.flag_zone) {
            if (is_flag_word(word) && !is_known_flag(word)) {
                print_unknown_flag(word);
            }
        }
        return refuse();
    }
    if (line.path_index == 0) {
        print_no_file_name(flags.json);
        try_help();
        return exit_minus_one;
    }
    const char* path = argv[line.path_index];
    const NativePath native_path = native_argv[line.path_index];
    const Options options = line.options;
    // Today is asked once, so every renewal of the line counts from the same
    // day, and only for a renewal: a date warning asks when it is said.
    std::optional<LocalDate> today;
    if (any_renewal(options) && !(today = local_today())) {
        print_no_date_for_renewal();
        return exit_minus_one;
    }

    const bool editing = !options.empty() && !flags.dry_run;
    const Access access = editing ? Access::edit : flags.dry_run ? Access::preview : Access::report;
    LastuserFile file;
    if (const Status opened = file.open(native_path, access); !opened.ok()) {
        if (flags.strict && any_form_refused(options)) {
            file.let_go();
            return refuse_unread(native_path, options, path, today, editing);
        }
        return fail(file, opened, path, flags.json);
    }
    return editing ? edit(file, path, native_path, options, flags, today)
                   : show(file, path, native_path, options, flags, today);
}
