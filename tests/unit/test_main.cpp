// Entry point of every unit-test program. Each program defines the mode its
// code runs in; tests that exercise another mode set ProgramMode themselves.
#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
