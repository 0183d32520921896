/*
 * Holds the run-wide wizard and display records with their start values. It can reset both
 * records, and it can set the caption that matches ProgramMode.
 */
#include "shell/program_state.h"

#include <string.h>

#include "shell/program_texts.h"

WizardStateRecord WizardState = {
    nullptr, nullptr, "", nullptr, "", 0, FALSE, FALSE, "", TRUE, TRUE, 0, nullptr,
};

DisplayStateRecord DisplayState = {nullptr, "", " "};

void ResetProgramState()
{
    memset(&WizardState, 0, sizeof WizardState);
    WizardState.GroupUnderCompany = TRUE;
    WizardState.DesktopIcons = TRUE;
    memset(&DisplayState, 0, sizeof DisplayState);
    DisplayState.StatusLabel = ProgramTexts.BlankStatus;
}

void SelectProgramCaption()
{
    WizardState.ProgramCaption = ProgramMode == AddOnMode ? ProgramTexts.AddOnCaption
                                                          : ProgramTexts.SetupCaption;
    // lstrcpynA copies at most MAX_PATH - 1 characters and always adds the terminator, so a long
    // caption is cut rather than overrunning the copy.
    lstrcpynA(WizardState.ProgramCaptionCopy, WizardState.ProgramCaption, MAX_PATH);
}
