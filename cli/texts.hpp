// SPDX-License-Identifier: MIT
// Every text the run prints but the report: the usage and --help, the
// error line and its reason, and the wording of warnings and refusals. A
// failed write stays in the stream's error flag, which the run checks once.
#pragma once

#include "file/lastuser_file.hpp"
#include "options/edit.hpp"

namespace xpirset {

// The usage text, as scripts and operators have always seen it.
void print_usage();
// --help: the reference card.
void print_help();
void print_version();
// A usage error's last line on standard error.
void try_help();

// A failed run's error line, on standard output unless that carries JSON,
// and its reason on standard error.
void print_failure(const Status& status, const char* path, bool json);
void print_unknown_flag(const char* word);
void print_no_file_name(bool json);
void print_no_date_for_renewal();
// Standard output could not be written; after an edit, the record was.
void print_output_failure(int error, bool record_written);

// An option that --strict refuses: as the refusal, or as the warning that
// says all the option did all the same.
void print_rejection(const char* arg, const OptionOutcome& outcome);
void print_warning(const char* arg, const OptionOutcome& outcome);
// What the line as a whole left in the record, said of the file: a refusal
// under --strict, or a warning that says whether --strict refuses it.
void print_record_warning(const char* path, const RecordWarning& warning, bool refusal);

}  // namespace xpirset
