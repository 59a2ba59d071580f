// SPDX-License-Identifier: MIT
// The tool's start on DOS. The runtime has split the command tail into
// words at spaces and tabs; a path is its bytes as typed, in the code page
// the system uses, which is also how DOS opens it.
#include "cli/run.hpp"

int dosrt_main(int argc, char** argv)
{
    return xpirset::run(argc, argv, argv);
}
