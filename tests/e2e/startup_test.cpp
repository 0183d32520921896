// End-to-end tests of start-up: the three real programs, started from this
// test process under Wine and driven through their windows. They cover what
// a run shows before the wizard: the background window, the first page of
// each mode and what its answers lead to, the cancel question, the
// uninstaller's restart from the temporary folder, the refusals, and the
// background picture and texts on the screen. The small screen has a test
// program of its own (small_screen_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/background_checks.h"
#include "resources/resource.h"
#include "robot/robot.h"
#include "robot/steps.h"
#include "shell/program_texts.h"

namespace {

using steps::Program;

// The texts a user reads, written out here rather than taken from the
// program, so that a changed entry of the text table shows up.
const char kTitle[] = "Lumivane";
const char kInstallQuestion[] = "Do you wish to install Lumivane onto your PC?";
const char kRepairQuestion[] =
    "This software is already installed on your PC.\n\nDo you want to re-install it thus "
    "repairing any existing file damage? If not then simply exit.";
const char kUninstallQuestion[] =
    "This is the un-install procedure for Lumivane.\n\nAre you sure that you want to remove "
    "this software from your PC? If you wish to repair this installation then please use the "
    "original Setup program.";
const char kCancelQuestion[] = "Are you sure that you want to cancel and exit?";
const char kNotInstalled[] =
    "Lumivane is not currently installed on your PC, the process will therefore be aborted.";
const char kRelaunchSwitch[] = "/ZXFWOSMC";

// Whether the product key names an installation when the program starts.
enum class Key { Absent, Folder, EmptyFolder, NewerVersion };

class StartupTest : public steps::ProgramTest {
protected:
    void TearDown() override
    {
        ProgramTest::TearDown();
        steps::DeleteTree(steps::TempFolder() + "lumivane-e2e");
    }

    // Puts the product key in the state the case asks for. With a folder,
    // the folder holds a small installation the uninstaller can remove: its
    // manifest and one file. A file beside it keeps the removal of empty
    // folders from going above the scratch folder.
    void InstallKey(Key key)
    {
        switch (key) {
        case Key::Absent:
            ASSERT_TRUE(steps::ClearProductKey());
            break;
        case Key::EmptyFolder:
            ASSERT_TRUE(steps::SetProductKey(""));
            break;
        case Key::Folder:
        case Key::NewerVersion: {
            const std::string scratch = steps::MakeScratchFolder("installation");
            const std::string folder = scratch + "\\Lumivane";
            ASSERT_TRUE(steps::WriteTextFile(scratch + "\\keep.txt", "stays\r\n"));
            installedFile_ = folder + "\\Readme.txt";
            ASSERT_TRUE(steps::WriteTextFile(installedFile_, "Lumivane\r\n"));
            ASSERT_TRUE(steps::WriteTextFile(folder + "\\UnInstall\\Manifest.txt",
                                             "Readme.txt\r\nUnInstall\\Manifest.txt\r\n"));
            ASSERT_TRUE(steps::SetProductKey(folder));
            if (key == Key::NewerVersion) {
                HKEY product = nullptr;
                ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, steps::ProductKeyPath().c_str(), 0,
                                                       KEY_SET_VALUE, &product));
                RegSetValueExA(product, "Version", 0, REG_SZ, (const BYTE*)"1.6.0.0", 8);
                RegCloseKey(product);
            }
            break;
        }
        }
    }

    // Starts the program with the key as asked and waits for its first page.
    HWND StartAtFirstPage(Program program, const char* arguments, Key key)
    {
        InstallKey(key);
        Start(program, arguments);
        HWND page = steps::WaitForMessagePage(run_.process.id);
        EXPECT_NE(page, nullptr) << "no first page";
        return page;
    }

    DWORD ExitCode()
    {
        DWORD code = 0xDEAD;
        EXPECT_TRUE(steps::WaitForEnd(run_, &code)) << "the run did not end";
        return code;
    }

    std::string installedFile_;  // a file of the small installation
};

// ------------------------------------------------------------ first pages

struct FirstPageCase {
    const char* name;
    Program program;
    const char* arguments;
    Key key;
    const char* body;
    const char* labels[3];  // Back, Next, Cancel positions
    int defaultId;
};

const FirstPageCase kFirstPages[] = {
    {"setup, not installed", Program::Setup, "", Key::Absent, kInstallQuestion,
     {"No", "Yes", "Cancel"}, IDC_NEXT},
    {"setup, installed", Program::Setup, "", Key::Folder, kRepairQuestion,
     {"Repair", "Exit", "Cancel"}, IDC_BACK},
    {"uninstaller, installed", Program::Uninstall, kRelaunchSwitch, Key::Folder,
     kUninstallQuestion, {"No", "Yes", "Cancel"}, IDC_NEXT},
};

TEST_F(StartupTest, FirstPageOfEachMode)
{
    for (const FirstPageCase& c : kFirstPages) {
        SCOPED_TRACE(c.name);
        HWND page = StartAtFirstPage(c.program, c.arguments, c.key);
        ASSERT_NE(page, nullptr);
        HWND background = steps::WaitForBackground(run_.process.id);
        e2e::ExpectBackgroundWindow(background, c.program);
        EXPECT_EQ(robot::FindTopWindow("StatusWindow", nullptr, run_.process.id), nullptr)
            << "the status window stays up";

        steps::PageView view;
        ASSERT_TRUE(steps::ReadPage(page, &view));
        EXPECT_EQ(view.owner, background);
        EXPECT_EQ(view.caption, steps::ProgramCaption(c.program));
        EXPECT_EQ(view.title, kTitle);
        EXPECT_EQ(view.body, c.body);
        EXPECT_EQ(view.back.label, c.labels[0]);
        EXPECT_EQ(view.next.label, c.labels[1]);
        EXPECT_EQ(view.cancel.label, c.labels[2]);
        EXPECT_TRUE(view.back.enabled && view.next.enabled && view.cancel.enabled);
        EXPECT_EQ(view.back.defaultStyle, c.defaultId == IDC_BACK);
        EXPECT_EQ(view.next.defaultStyle, c.defaultId == IDC_NEXT);
        EXPECT_FALSE(view.cancel.defaultStyle);
        EXPECT_EQ(view.defaultId, c.defaultId);
        EXPECT_EQ(view.focusedId, c.defaultId);
        robot::EndProcess(&run_.process);
    }
}

// ------------------------------------------------------------ answers

enum class Answer { Back, Next, Enter, CancelYes };
enum class Outcome {
    End,    // the background window goes, the run ends with 0
    Start   // the wizard driver runs
};

struct AnswerCase {
    const char* name;
    Program program;
    const char* arguments;
    Key key;
    Answer answer;
    Outcome outcome;
};

const AnswerCase kAnswers[] = {
    {"install: No", Program::Setup, "", Key::Absent, Answer::Back, Outcome::End},
    {"install: Yes", Program::Setup, "", Key::Absent, Answer::Next, Outcome::Start},
    {"install: Enter is Yes", Program::Setup, "", Key::Absent, Answer::Enter, Outcome::Start},
    {"install: Cancel, Yes", Program::Setup, "", Key::Absent, Answer::CancelYes, Outcome::End},
    {"repair: Repair", Program::Setup, "", Key::Folder, Answer::Back, Outcome::Start},
    {"repair: Enter is Repair", Program::Setup, "", Key::Folder, Answer::Enter, Outcome::Start},
    {"repair: Exit", Program::Setup, "", Key::Folder, Answer::Next, Outcome::End},
    {"repair: Cancel, Yes", Program::Setup, "", Key::Folder, Answer::CancelYes, Outcome::End},
    {"uninstall: No", Program::Uninstall, kRelaunchSwitch, Key::Folder, Answer::Back,
     Outcome::End},
    {"uninstall: Yes", Program::Uninstall, kRelaunchSwitch, Key::Folder, Answer::Next,
     Outcome::Start},
    {"uninstall: Cancel, Yes", Program::Uninstall, kRelaunchSwitch, Key::Folder,
     Answer::CancelYes, Outcome::End},
};

bool Give(Answer answer, HWND page)
{
    switch (answer) {
    case Answer::Back: return robot::ClickButton(page, IDC_BACK);
    case Answer::Next: return robot::ClickButton(page, IDC_NEXT);
    case Answer::Enter: return robot::PressKey(page, VK_RETURN);
    case Answer::CancelYes: return steps::CancelPage(page);
    }
    return false;
}

TEST_F(StartupTest, AnswersToTheFirstPage)
{
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.name);
        HWND page = StartAtFirstPage(c.program, c.arguments, c.key);
        ASSERT_NE(page, nullptr);
        const DWORD id = run_.process.id;
        ASSERT_TRUE(Give(c.answer, page));
        ASSERT_TRUE(robot::WaitForWindowGone(page)) << "the first page stays";

        if (c.outcome == Outcome::End) {
            // Ending is immediate: a page of the wizard showing up instead
            // keeps the run alive and fails the wait.
            EXPECT_EQ(ExitCode(), 0u);
        } else {
            // The wizard driver runs: the setup goes on with the licence;
            // the uninstaller removes the small installation and asks why.
            HWND next = nullptr, box = nullptr;
            ASSERT_TRUE(robot::WaitFor([&] {
                return !robot::IsRunning(run_.process) ||
                       (box = robot::FindMessageBox(id, nullptr)) != nullptr ||
                       (next = steps::FindWizardPage(id)) != nullptr;
            })) << "the run neither went on nor ended";
            ASSERT_EQ(box, nullptr) << "the run stopped with: " << robot::ControlText(box, 0xFFFF);
            ASSERT_NE(next, nullptr) << "the run ended instead of going on";
            if (c.program == Program::Setup) {
                EXPECT_NE(steps::FindLicencePage(id), nullptr) << "not the licence page";
            } else {
                EXPECT_NE(robot::FindPage(id, {IDC_REASON_INCOMPATIBLE, IDC_REASON_PRICE}), nullptr)
                    << "not the uninstall reasons page";
                std::string folder;
                EXPECT_FALSE(steps::ReadProductKey(&folder)) << "the product key stays";
                EXPECT_FALSE(steps::FileExists(installedFile_)) << "the installation stays";
            }
        }
        robot::EndProcess(&run_.process);
    }
}

// ------------------------------------------------------------ cancel question

TEST_F(StartupTest, CancelAsksBeforeEndingAndNothingElseEndsThePage)
{
    for (const FirstPageCase& c : kFirstPages) {
        SCOPED_TRACE(c.name);
        HWND page = StartAtFirstPage(c.program, c.arguments, c.key);
        ASSERT_NE(page, nullptr);
        steps::PageView before;
        ASSERT_TRUE(steps::ReadPage(page, &before));

        // Esc (as the key and as the command it becomes) and the close box.
        ASSERT_TRUE(robot::PressKey(page, VK_ESCAPE));
        ASSERT_TRUE(robot::PressEscape(page));
        ASSERT_TRUE(robot::PressCloseBox(page));
        ASSERT_TRUE(robot::WaitForPostedMessages(page));
        EXPECT_TRUE(IsWindowVisible(page)) << "Esc or the close box ended the page";
        EXPECT_EQ(robot::FindMessageBox(run_.process.id, nullptr), nullptr)
            << "Esc or the close box asked something";

        HWND question = steps::PressCancelForQuestion(page);
        ASSERT_NE(question, nullptr) << "Cancel did not ask";
        robot::MessageBoxView box;
        ASSERT_TRUE(robot::ReadMessageBox(question, &box));
        EXPECT_EQ(box.text, kCancelQuestion);
        EXPECT_EQ(box.caption, steps::ProgramCaption(c.program));
        EXPECT_EQ(box.owner, page);
        EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_EQ(box.defaultButton, IDNO);
        EXPECT_EQ(box.focusedButton, IDNO);
        EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(question)),
                     robot::BoxIconName(robot::BoxIcon::Question));

        // Enter takes the default answer, No: the page stays as it was.
        ASSERT_TRUE(robot::PressKey(question, VK_RETURN));
        ASSERT_TRUE(robot::WaitForWindowGone(question));
        ASSERT_TRUE(robot::WaitForPostedMessages(page));
        steps::PageView after;
        ASSERT_TRUE(steps::ReadPage(page, &after));
        EXPECT_TRUE(IsWindowVisible(page));
        EXPECT_EQ(after.body, before.body);
        EXPECT_EQ(after.back.label, before.back.label);
        EXPECT_EQ(after.next.label, before.next.label);
        EXPECT_EQ(after.cancel.label, before.cancel.label);
        EXPECT_TRUE(after.back.enabled && after.next.enabled && after.cancel.enabled);

        ASSERT_TRUE(steps::CancelPage(page));
        EXPECT_EQ(ExitCode(), 0u);
    }
}

// ------------------------------------------------------------ refusals

struct RefusalCase {
    const char* name;
    Program program;
    const char* arguments;
    Key key;
    const char* text;
};

TEST_F(StartupTest, RefusesWithoutAnInstallationOrOverANewerVersion)
{
    const RefusalCase cases[] = {
        {"uninstaller, no key", Program::Uninstall, kRelaunchSwitch, Key::Absent, kNotInstalled},
        // With an empty folder there is nothing to remove, and a removal
        // working from an empty folder would reach outside any installation.
        {"uninstaller, empty folder", Program::Uninstall, kRelaunchSwitch, Key::EmptyFolder,
         kNotInstalled},
        {"add-on, no key", Program::AddOn, "", Key::Absent, ProgramTexts.AddOnNeedsProduct},
        {"add-on, empty folder", Program::AddOn, "", Key::EmptyFolder,
         ProgramTexts.AddOnNeedsProduct},
        // No downgrade: the repair is not even offered.
        {"setup, a newer version installed", Program::Setup, "", Key::NewerVersion, ProgramTexts.NewerInstalled},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallKey(c.key);
        Start(c.program, c.arguments);
        HWND box = robot::WaitForMessageBox(run_.process.id, nullptr);
        ASSERT_NE(box, nullptr) << "no refusal";
        robot::MessageBoxView view;
        ASSERT_TRUE(robot::ReadMessageBox(box, &view));
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.caption, steps::ProgramCaption(c.program));
        EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
        EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
                     robot::BoxIconName(robot::BoxIcon::Error));
        // Owned by the background window, which is up by now.
        ASSERT_NE(view.owner, nullptr);
        e2e::ExpectBackgroundWindow(view.owner, c.program);
        EXPECT_EQ(steps::FindWizardPage(run_.process.id), nullptr);

        ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(ExitCode(), 0u);
        EXPECT_EQ(steps::FindWizardPage(run_.process.id), nullptr) << "a page after the refusal";
    }
}

// ------------------------------------------------------------ before anything runs

// What a person sees when a run cannot start: the refusal box without owner
// (no background window yet), and the run ends with 0 after OK.
void ExpectRefusalBox(DWORD processId, const std::string& text, robot::BoxIcon icon, Program program,
                      const std::string& screenshot = "")
{
    HWND box = robot::WaitForMessageBox(processId, nullptr);
    ASSERT_NE(box, nullptr) << "no message";
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_EQ(view.text, text);
    EXPECT_EQ(view.caption, steps::ProgramCaption(program));
    EXPECT_EQ(view.owner, nullptr);
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
    EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)), robot::BoxIconName(icon));
    EXPECT_EQ(steps::WaitForBackground(processId, 0), nullptr) << "the message comes before the background window";
    if (!screenshot.empty()) {
        robot::Screenshot shot;
        EXPECT_TRUE(robot::CaptureAndSave(screenshot, &shot));
    }
    ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
}

// While a setup shows its first page, no other program of the product runs:
// each says so and ends; the first run goes on.
TEST_F(StartupTest, OneRunOfTheProductAtATime)
{
    HWND page = StartAtFirstPage(Program::Setup, "", Key::Folder);
    ASSERT_NE(page, nullptr);
    const struct {
        Program program;
        const char* arguments;
    } seconds[] = {{Program::Setup, ""}, {Program::Uninstall, ""}, {Program::AddOn, ""}};
    for (const auto& second : seconds) {
        SCOPED_TRACE(steps::ProgramFileName(second.program));
        steps::ProgramRun other;
        ASSERT_TRUE(steps::StartRun(second.program, second.arguments, &other));
        ExpectRefusalBox(other.process.id, ProgramTexts.AlreadyRunning, robot::BoxIcon::Error, second.program);
        DWORD code = 0xDEAD;
        EXPECT_TRUE(steps::WaitForEnd(other, &code));
        EXPECT_EQ(code, 0u);
        CloseHandle(other.process.handle);
        EXPECT_TRUE(steps::CopyFolders().empty()) << "the uninstaller relaunched itself beside the setup";
    }
    robot::Screenshot shot;
    EXPECT_TRUE(robot::CaptureAndSave("first_page_after_refusals", &shot));
    EXPECT_EQ(steps::FindMessagePage(run_.process.id), page) << "the first run did not go on";
    ASSERT_TRUE(steps::CancelPage(page));
    EXPECT_EQ(ExitCode(), 0u);

    // Once it has ended, the next one runs.
    Start(Program::Setup);
    EXPECT_NE(steps::WaitForMessagePage(run_.process.id), nullptr);
}

// The switches asked for, and a folder other than the installed one: told
// before anything runs.
TEST_F(StartupTest, TheCommandLineIsAnsweredBeforeAnythingRuns)
{
    InstallKey(Key::Folder);
    std::string installed;
    ASSERT_TRUE(steps::ReadProductKey(&installed));
    char elsewhereText[1024];
    snprintf(elsewhereText, sizeof elsewhereText, ProgramTexts.InstalledElsewhereFormat, installed.c_str(),
             "C:\\Elsewhere\\Lumivane");
    const struct {
        const char* name;
        Program program;
        const char* arguments;
        std::string text;
        robot::BoxIcon icon;
    } cases[] = {
        {"setup, /?", Program::Setup, "/?", ProgramTexts.CommandLineHelp, robot::BoxIcon::Information},
        {"uninstaller, /help", Program::Uninstall, "/HELP", ProgramTexts.CommandLineHelp,
         robot::BoxIcon::Information},
        {"setup, another folder", Program::Setup, "/D=C:\\Elsewhere\\Lumivane", elsewhereText,
         robot::BoxIcon::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.program, c.arguments);
        ExpectRefusalBox(run_.process.id, c.text, c.icon, c.program,
                         "command_line_" + std::to_string(&c - cases));
        EXPECT_EQ(ExitCode(), 0u);
    }
    EXPECT_TRUE(steps::CopyFolders().empty());
    EXPECT_FALSE(steps::FileExists("C:\\Elsewhere"));
}

// ------------------------------------------------------------ relaunch

// Without the switch the uninstaller copies itself into a new folder of its
// own in the temporary folder, named anew each time, and the copy runs from
// there; the copy schedules its file and folder for deletion at the next
// restart, and the next relaunch removes the folder of a copy that has
// ended. Nothing lands directly in the temporary folder. With the switch
// the program runs where it is and schedules nothing.
TEST_F(StartupTest, UninstallerRestartsFromAFolderOfItsOwn)
{
    const struct {
        const char* arguments;
        bool relaunches;
    } cases[] = {
        {"", true},
        {"/zxfwosmc", true},  // the switch is case-sensitive
        {"-x/ZXFWOSMCy", false},  // found inside a longer word
        {"a /ZXFWOSMC", false},
    };
    const std::string inTemp = steps::TempFolder() + steps::ProgramFileName(Program::Uninstall);
    const std::string original = steps::ProgramPath(Program::Uninstall);
    WIN32_FILE_ATTRIBUTE_DATA originalData = {};
    ASSERT_TRUE(GetFileAttributesExA(original.c_str(), GetFileExInfoStandard, &originalData));

    std::vector<std::string> copyFolders;  // of the relaunches, in order
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("arguments \"") + c.arguments + "\"");
        InstallKey(Key::Absent);
        DeleteFileA(inTemp.c_str());
        const std::vector<std::string> foldersBefore = steps::CopyFolders();
        Start(Program::Uninstall, c.arguments);
        if (c.relaunches) {
            EXPECT_EQ(ExitCode(), 0u) << "the first process must end at once";
        }

        // The copy says that nothing is installed, over its own background.
        HWND box = robot::WaitForMessageBox(0, kNotInstalled);
        ASSERT_NE(box, nullptr) << "no uninstaller came up";
        const DWORD shown = robot::WindowProcessId(box);
        e2e::ExpectBackgroundWindow(robot::OwnerOf(box), Program::Uninstall);
        EXPECT_EQ(robot::WindowProcessId(robot::OwnerOf(box)), shown);
        EXPECT_FALSE(steps::FileExists(inTemp)) << "a copy directly in the temporary folder";
        const std::string image = robot::ProcessImagePath(shown);
        if (c.relaunches) {
            EXPECT_NE(shown, run_.process.id);
            const std::string folder = steps::CopyFolderOf(image);
            ASSERT_NE(folder, "") << image << " is not a copy in a folder of its own";
            for (const std::string& earlier : copyFolders)
                EXPECT_NE(_stricmp(folder.c_str(), earlier.c_str()), 0) << "a folder name came again";
            // The folder of the earlier copy, which has ended, is gone.
            if (!copyFolders.empty()) {
                EXPECT_EQ(GetFileAttributesA(copyFolders.back().c_str()), INVALID_FILE_ATTRIBUTES)
                    << copyFolders.back() << " stays";
            }
            copyFolders.push_back(folder);
            WIN32_FILE_ATTRIBUTE_DATA copied = {};
            ASSERT_TRUE(GetFileAttributesExA(image.c_str(), GetFileExInfoStandard, &copied));
            EXPECT_EQ(copied.nFileSizeLow, originalData.nFileSizeLow);
        } else {
            EXPECT_EQ(shown, run_.process.id);
            EXPECT_EQ(steps::CopyFolders(), foldersBefore) << "copied without need";
        }

        robot::Process copyRun;
        ASSERT_TRUE(robot::OpenProcessById(shown, &copyRun));
        ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
        DWORD code = 0xDEAD;
        EXPECT_TRUE(robot::WaitForExit(copyRun, robot::kDefaultTimeoutMs, &code));
        EXPECT_EQ(code, 0u);
        robot::EndProcess(&copyRun);
        robot::EndProcess(&run_.process);

        // The copy's file, then its folder, go at the next restart; the
        // program started where it lies is never scheduled.
        const std::vector<std::string> scheduled = steps::ScheduledDeletions();
        auto position = [&](const std::string& path) {
            for (size_t i = 0; i < scheduled.size(); i++)
                if (_stricmp(scheduled[i].c_str(), path.c_str()) == 0)
                    return static_cast<int>(i);
            return -1;
        };
        if (c.relaunches) {
            const int file = position(image), folder = position(copyFolders.back());
            EXPECT_GE(file, 0) << image << " is not scheduled for deletion";
            EXPECT_GT(folder, file) << copyFolders.back() << " is not scheduled after its file";
        } else {
            EXPECT_EQ(position(original), -1) << "the program itself is scheduled for deletion";
            EXPECT_EQ(position(original.substr(0, original.rfind('\\'))), -1);
        }
    }
    for (const std::string& folder : copyFolders)
        steps::DeleteTree(folder);
}

// ------------------------------------------------------------ Windows versions

// Wine answers GetVersionEx with the version set for the program in its
// AppDefaults key; the key is the test's own and goes again afterwards (and
// before, should an earlier run have stopped half-way: every later setup
// run would be refused).
class WindowsVersionTest : public StartupTest {
protected:
    void SetUp() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, AppDefaultsKey().c_str());
        StartupTest::SetUp();
    }

    void TearDown() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, AppDefaultsKey().c_str());
        StartupTest::TearDown();
    }

    static std::string AppDefaultsKey()
    {
        return std::string("Software\\Wine\\AppDefaults\\") +
               steps::ProgramFileName(Program::Setup);
    }

    static bool PretendWindows(const char* version)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, AppDefaultsKey().c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const bool set = RegSetValueExA(key, "Version", 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(version),
                                        static_cast<DWORD>(strlen(version) + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }
};

TEST_F(WindowsVersionTest, RefusesTheOldestSystems)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        GTEST_SKIP() << "needs Wine's per-program Windows version";

    const struct {
        const char* version;
        const char* refusal;  // null: the system passes
    } cases[] = {
        {"win31", "Lumivane is not designed for Win32S, you will need to upgrade to Windows 98 "
                  "or newer.\n\nAborting program."},
        {"win95", "Lumivane is not designed for Windows 95, you will need to upgrade to Windows "
                  "98 or newer.\n\nAborting program."},
        {"nt351", "Lumivane is not designed for Windows NT 3.x, you will need to upgrade to "
                  "Windows 98 or newer.\n\nAborting program."},
        {"win98", nullptr},
        {"winme", nullptr},
        {"nt40", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(PretendWindows(c.version));
        InstallKey(Key::Absent);
        Start(Program::Setup);
        if (!c.refusal) {
            HWND page = steps::WaitForMessagePage(run_.process.id);
            ASSERT_NE(page, nullptr) << "refused";
            EXPECT_EQ(robot::ControlText(page, IDC_BODY), kInstallQuestion);
            robot::EndProcess(&run_.process);
            continue;
        }
        HWND box = robot::WaitForMessageBox(run_.process.id, nullptr);
        ASSERT_NE(box, nullptr) << "not refused";
        robot::MessageBoxView view;
        ASSERT_TRUE(robot::ReadMessageBox(box, &view));
        EXPECT_EQ(view.text, c.refusal);
        EXPECT_EQ(view.caption, steps::kSetupCaption);
        EXPECT_EQ(view.owner, nullptr);
        EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
        EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
                     robot::BoxIconName(robot::BoxIcon::Error));
        robot::Screenshot shot;
        EXPECT_TRUE(robot::CaptureAndSave(std::string("refusal_") + c.version, &shot));
        EXPECT_EQ(steps::WaitForBackground(run_.process.id, 0), nullptr)
            << "the refusal comes before the background window";
        ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(ExitCode(), 0u);
    }
}

// ------------------------------------------------------------ the screen

TEST_F(StartupTest, BackgroundOnTheScreen)
{
    const struct {
        const char* name;
        Program program;
        const char* arguments;
        Key key;
        bool greyPicture;
    } cases[] = {
        {"setup", Program::Setup, "", Key::Absent, true},
        {"uninstall", Program::Uninstall, kRelaunchSwitch, Key::Folder, false},
        {"addon", Program::AddOn, "", Key::Absent, true},  // behind its refusal
    };
    const std::string size = std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                             std::to_string(GetSystemMetrics(SM_CYSCREEN));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallKey(c.key);
        Start(c.program, c.arguments);
        HWND front = nullptr;
        ASSERT_TRUE(robot::WaitFor([&] {
            return (front = steps::FindMessagePage(run_.process.id)) != nullptr ||
                   (front = robot::FindMessageBox(run_.process.id, nullptr)) != nullptr;
        })) << "nothing shown";
        e2e::CheckScreenBehind(front, c.greyPicture, std::string(c.name) + "_" + size);
        robot::EndProcess(&run_.process);
    }
}

}  // namespace
