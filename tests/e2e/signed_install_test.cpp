// A whole installation from the signed setup that signed_build_test.sh
// built (E2E_SIGNED_DIR/build) with a throwaway certificate: the signature
// must change nothing the setup reads, so its payload passes the digest
// check and installs exactly the payload (with the signed uninstaller) that
// the script extracted into E2E_SIGNED_DIR/product.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/default_folder_test.h"
#include "e2e/install_steps.h"
#include "resources/resource.h"
#include "robot/robot.h"
#include "robot/steps.h"

namespace {

std::string SignedPath(const char* name)
{
    std::string path = std::string(E2E_SIGNED_DIR) + "\\" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class SignedInstall : public install::DefaultFolderTest {
protected:
    DWORD Id() const { return run_.process.id; }
};

TEST_F(SignedInstall, SignedSetupInstallsThePayloadWhole)
{
    const std::string setup = SignedPath("build\\LumivaneSetup.exe");
    ASSERT_TRUE(robot::StartProgram(setup, "", "", &run_.process)) << setup;

    HWND first = steps::WaitForMessagePage(Id());
    ASSERT_NE(first, nullptr) << "no first question";
    ASSERT_TRUE(install::PressAndWaitGone(first, IDC_NEXT));
    HWND licence = install::WaitForLicencePage(Id());
    ASSERT_NE(licence, nullptr);
    ASSERT_TRUE(install::AcceptLicence(licence));
    HWND folder = install::WaitForFolderPage(Id());
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(robot::ClickButton(folder, IDC_NEXT));
    ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));
    // A digest that no longer matched would stop the run here with the
    // corrupt-program message instead.
    HWND startMenu = install::WaitForStartMenuPage(Id(), 60000);
    ASSERT_NE(startMenu, nullptr) << "no Start-menu page after the copy";
    ASSERT_TRUE(install::PressAndWaitGone(startMenu, IDC_NEXT));
    HWND completion = install::WaitForCompletionPage(Id());
    ASSERT_NE(completion, nullptr);
    ASSERT_TRUE(robot::ClickButton(completion, IDC_NEXT));
    DWORD code = 0xDEAD;
    ASSERT_TRUE(steps::WaitForEnd(run_, &code));
    EXPECT_EQ(code, 0u);

    const std::string installed = install::DefaultInstallFolder();
    const std::string reference = SignedPath("product");
    const std::vector<std::string> problems = install::CompareTree(reference, installed);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: "
                                  << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(install::ListFiles(installed), install::ListFiles(reference));
    EXPECT_TRUE(install::SameBytes(installed + "\\UnInstall\\Uninstall.exe",
                                   SignedPath("build\\Uninstall.exe")))
        << "the installed uninstaller is not the signed one";
}

}  // namespace
