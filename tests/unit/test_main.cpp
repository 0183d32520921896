// Entry point of every unit-test program. Each program defines the mode its
// code runs in; tests that exercise another mode set ProgramMode themselves.
#include <gtest/gtest.h>

#include "shell/program_state.h"

ProgramModeKind ProgramMode = SetupMode;

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
