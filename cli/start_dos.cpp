// SPDX-License-Identifier: MIT
// The tool's start on DOS. The runtime has split the command line into
// words at spaces and tabs; a path is its bytes as typed, in the code page
// the system uses, which is also how DOS opens it.
#include <cstdio>

#include "cli/run.hpp"

bool dosrt_line_cut();

int dosrt_main(int argc, char** argv)
{
    // A line cut short can still read as a valid one, D12/31/2027 as
    // D12/31/202 or M1440 as M144: nothing of it is acted on.
    if (dosrt_line_cut()) {
        std::fputs("xpirset: DOS passes at most 126 characters of a command line, and this one "
                   "may be cut\n",
                   stderr);
        return xpirset::exit_usage;
    }
    return xpirset::run(argc, argv, argv);
}
