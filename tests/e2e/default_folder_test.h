// The fixture of the end-to-end tests that install into the default folder:
// no installation there before a test, none after it. The programs a test
// ran end first, since they may hold files of the installation.
#pragma once

#include "e2e/install_steps.h"
#include "robot/robot.h"
#include "robot/steps.h"

namespace install {

class DefaultFolderTest : public steps::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        RemoveInstallation(DefaultInstallFolder());
    }

    void TearDown() override
    {
        EndPrograms();
        RemoveInstallation(DefaultInstallFolder());
        ProgramTest::TearDown();
    }

    void EndPrograms()
    {
        robot::EndProcess(&run_.process);
        steps::EndLumivaneProcesses();
    }
};

}  // namespace install
