// What the wizard tests share: the run-wide records put back before and
// after each test, the special folders (Programs, desktops, Program Files,
// application data) moved into a scratch tree, and drives that have room
// or not.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/message_recorder.h"
#include "support/scratch_folder.h"

class WizardTest : public ::testing::Test {
protected:
    WizardTest();
    void SetUp() override;
    void TearDown() override;

    // The scratch folder the special folders now lie in; "Program Files",
    // "Programs", "Common Programs", "Desktop", "Common Desktop", "AppData".
    ScratchFolder scratch;
    MessageRecorder recorder;

    // The free-space figures every drive now gives.
    static void GiveDrivesRoom(bool room);

    // InstallFolder becomes the scratch path of relative, with its backslash.
    void SetInstallFolder(const std::string& relative);
};
