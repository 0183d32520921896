// Entry point of every unit-test program. Each program defines the mode its
// code runs in; tests that exercise another mode set ProgramMode themselves.
#include <gtest/gtest.h>

#include <string.h>

#include "foundation/file_calls.h"
#include "shell/program_state.h"
#include "support/helper_commands.h"

ProgramModeKind ProgramMode = SetupMode;

int main(int argc, char** argv)
{
    // A test may start this program again as a helper process; see
    // support/helper_commands.h.
    int helperExitCode = 0;
    if (RunHelperCommand(argc, argv, &helperExitCode))
        return helperExitCode;
    ::testing::InitGoogleTest(&argc, argv);
    // --as-on-xp runs the tests again over the file layer's stand-ins for
    // the calls Windows XP lacks, as the layer takes them there.
    if (argc > 1 && strcmp(argv[1], "--as-on-xp") == 0)
        ResolveLayerCalls(1);
    return RUN_ALL_TESTS();
}
