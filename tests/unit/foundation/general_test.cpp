#include <gtest/gtest.h>

#include "shell/program_state.h"
#include "shell/program_texts.h"

TEST(ProgramState, CaptionFollowsTheMode)
{
    ProgramMode = AddOnMode;
    SelectProgramCaption();
    EXPECT_STREQ("Lumivane Add-On Setup", WizardState.ProgramCaptionCopy);
    ProgramMode = SetupMode;
    SelectProgramCaption();
    EXPECT_STREQ("Lumivane Setup v1.5", WizardState.ProgramCaption);
}
