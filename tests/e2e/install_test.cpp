// End-to-end tests of installations: the real setup (and two test-only
// builds of it: one with a payload slow enough to watch, one whose digest
// does not match its payload) and the add-on setup, driven page by page
// from this process under Wine. The outcome is read through the Win32 API:
// the files against the payload as cfl extracts it, the registry rows byte
// for byte, the shell links through IShellLinkA.
//
// A fresh installation goes to the default folder under Program Files, so
// every test starts and ends by removing that folder, the links and the
// registry rows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/background_checks.h"
#include "e2e/copy_screen.h"
#include "e2e/default_folder_test.h"
#include "e2e/install_steps.h"
#include "resources/resource.h"
#include "robot/robot.h"
#include "robot/steps.h"
#include "support/unix_link.h"

namespace {

using steps::Program;

// The texts a user reads, written out here so that a changed entry of the
// text table shows up.
const char kInstallQuestion[] = "Do you wish to install Lumivane onto your PC?";
const char kRepairQuestion[] =
    "This software is already installed on your PC.\n\nDo you want to re-install it thus "
    "repairing any existing file damage? If not then simply exit.";
const char kLocationBody[] =
    "Displayed below is the location on your PC where Lumivane will be installed.\n\nClick on "
    "'Next' to copy the files to your PC.";
const char kStartMenuBody[] =
    "Where do you wish to create a program group in your Start Menu so that you can easily access "
    "each component of the software?";
const char kCompleted[] = "The installation has completed successfully.";
const char kCreateFolderQuestion[] =
    "This folder does not currently exist, do you want to create one?";
const char kCorrupted[] =
    "This program appears to be corrupted and will now exit.\n\nPlease re-download and try again.";
const char kCancelQuestion[] = "Are you sure that you want to cancel and exit?";

// The sample payload copies in well under a second; the slow one in a few.
const DWORD kCopyTimeoutMs = 60000;

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

class InstallTest : public install::DefaultFolderTest {
protected:
    void TearDown() override
    {
        EndPrograms();
        steps::DeleteTree(steps::TempFolder() + "lumivane-e2e");
        DefaultFolderTest::TearDown();
    }

    DWORD Id() const { return run_.process.id; }

    // Starts a setup program that is not one of the three.
    void StartFile(const std::string& path)
    {
        robot::EndProcess(&run_.process);
        ASSERT_TRUE(robot::StartProgram(path, "", "", &run_.process)) << path;
    }

    // From the start of a fresh installation to the folder page: the first
    // question answered Yes, the licence accepted.
    HWND FolderPageOfFreshRun() { return FolderPageAfter(kInstallQuestion, IDC_NEXT, "Yes"); }

    // The same for a repair: the first question answered Repair.
    HWND FolderPageOfRepair() { return FolderPageAfter(kRepairQuestion, IDC_BACK, "Repair"); }

    HWND FolderPageAfter(const char* question, int answer, const char* answerLabel)
    {
        HWND first = steps::WaitForMessagePage(Id());
        EXPECT_NE(first, nullptr) << "no first question";
        if (!first)
            return nullptr;
        EXPECT_EQ(robot::ControlText(first, IDC_BODY), question);
        EXPECT_EQ(robot::ControlText(first, answer), answerLabel);
        if (!install::PressAndWaitGone(first, answer))
            return nullptr;
        HWND licence = install::WaitForLicencePage(Id());
        EXPECT_NE(licence, nullptr) << "no licence page";
        if (!licence || !install::AcceptLicence(licence))
            return nullptr;
        HWND folder = install::WaitForFolderPage(Id());
        EXPECT_NE(folder, nullptr) << "no folder page";
        return folder;
    }

    // Next on the folder page (agreeing to create the folder when asked)
    // and the copy; the Start-menu page that follows.
    HWND CopyFromFolderPage(HWND folderPage, bool folderExists)
    {
        if (!robot::ClickButton(folderPage, IDC_NEXT))
            return nullptr;
        if (!folderExists && !install::AnswerFolderQuestion(Id(), IDYES))
            return nullptr;
        HWND startMenu = install::WaitForStartMenuPage(Id(), kCopyTimeoutMs);
        EXPECT_NE(startMenu, nullptr) << "no Start-menu page after the copy";
        return startMenu;
    }

    // Next on the Start-menu page with the choices given; the completion
    // page that follows.
    HWND LinkFromStartMenuPage(HWND page, bool companyGroup, bool desktopIcons)
    {
        if (!install::ChooseStartMenu(page, companyGroup, desktopIcons) ||
            !install::PressAndWaitGone(page, IDC_NEXT))
            return nullptr;
        HWND completion = install::WaitForCompletionPage(Id());
        EXPECT_NE(completion, nullptr) << "no completion page";
        return completion;
    }

    DWORD FinishCode(HWND completion)
    {
        DWORD code = 0xDEAD;
        EXPECT_TRUE(robot::ClickButton(completion, IDC_NEXT));
        EXPECT_TRUE(steps::WaitForEnd(run_, &code)) << "Finish did not end the run";
        return code;
    }

    DWORD ExitCode()
    {
        DWORD code = 0xDEAD;
        EXPECT_TRUE(steps::WaitForEnd(run_, &code)) << "the run did not end";
        return code;
    }
};

void ExpectRegistered(const std::string& installFolder)
{
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(installFolder))
        EXPECT_EQ(install::RegistryRowProblem(row), "");
}

void ExpectNotRegistered()
{
    for (const install::RegistryRow& row : install::ExpectedRegistryRows("C:\\x\\"))
        EXPECT_FALSE(install::RegistryValueExists(row)) << row.key << " [" << row.valueName << "]";
}

void ExpectLinks(const std::string& installFolder, bool companyGroup, bool desktopIcons)
{
    install::LinkPlan plan;
    plan.installFolder = installFolder;
    plan.companyGroup = companyGroup;
    plan.desktopIcons = desktopIcons;
    const std::vector<std::string> problems = install::LinkProblems(plan);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
}

void ExpectProductFiles(const std::string& folder)
{
    const std::vector<std::string> problems =
        install::CompareTree(install::ReferenceFolder("product"), folder);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// ------------------------------------------------------------ fresh installation

TEST_F(InstallTest, FreshInstallationWalksEveryPage)
{
    Start(Program::Setup);
    HWND folder = FolderPageOfFreshRun();
    ASSERT_NE(folder, nullptr);
    const std::string installFolder = install::DefaultInstallFolder();

    steps::PageView view;
    ASSERT_TRUE(steps::ReadPage(folder, &view));
    EXPECT_EQ(view.title, "Installation Location");
    EXPECT_EQ(view.body, kLocationBody);
    EXPECT_EQ(robot::ControlText(folder, IDC_LOCATION_LABEL), "Installation Location");
    EXPECT_EQ(robot::ControlText(folder, IDC_FOLDER), installFolder);
    EXPECT_TRUE(robot::WindowStyle(GetDlgItem(folder, IDC_FOLDER)) & ES_READONLY);
    EXPECT_TRUE(view.back.enabled && view.next.enabled && view.cancel.enabled);

    // Back shows the licence again, refused, whatever was chosen before.
    ASSERT_TRUE(install::PressAndWaitGone(folder, IDC_BACK));
    HWND licence = install::WaitForLicencePage(Id());
    ASSERT_NE(licence, nullptr) << "Back did not show the licence";
    ASSERT_TRUE(steps::ReadPage(licence, &view));
    EXPECT_EQ(view.title, "End User Licence Agreement");
    EXPECT_EQ(robot::CheckState(licence, IDC_DO_NOT_ACCEPT), BST_CHECKED);
    EXPECT_EQ(robot::CheckState(licence, IDC_ACCEPT), BST_UNCHECKED);
    EXPECT_FALSE(view.next.enabled);
    EXPECT_FALSE(view.back.enabled);
    EXPECT_EQ(view.next.label, "Next >");
    // "I Do Not Accept" takes the acceptance back.
    ASSERT_TRUE(robot::SetCheck(licence, IDC_ACCEPT, true));
    EXPECT_TRUE(robot::WaitFor([&] { return robot::IsControlEnabled(licence, IDC_NEXT); }));
    ASSERT_TRUE(robot::SetCheck(licence, IDC_DO_NOT_ACCEPT, true));
    EXPECT_TRUE(robot::WaitFor([&] { return !robot::IsControlEnabled(licence, IDC_NEXT); }));
    ASSERT_TRUE(install::AcceptLicence(licence));
    folder = install::WaitForFolderPage(Id());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(robot::ControlText(folder, IDC_FOLDER), installFolder);

    // The folder is missing: asked, No keeps the page, Yes makes it.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        ASSERT_TRUE(robot::ClickButton(folder, IDC_NEXT));
        HWND box = robot::WaitForMessageBox(Id(), kCreateFolderQuestion);
        ASSERT_NE(box, nullptr) << "no question about the missing folder";
        robot::MessageBoxView question;
        ASSERT_TRUE(robot::ReadMessageBox(box, &question));
        EXPECT_EQ(question.text, kCreateFolderQuestion);
        EXPECT_EQ(question.caption, steps::kSetupCaption);
        EXPECT_EQ(question.owner, folder);
        EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
                     robot::BoxIconName(robot::BoxIcon::Question));
        ASSERT_TRUE(robot::AnswerMessageBox(box, answer));
        if (answer == IDNO) {
            ASSERT_TRUE(robot::WaitForPostedMessages(folder));
            EXPECT_TRUE(IsWindowVisible(folder)) << "No ended the page";
            EXPECT_FALSE(install::FolderExists(installFolder)) << "made without asking";
        }
    }

    HWND startMenu = install::WaitForStartMenuPage(Id(), kCopyTimeoutMs);
    ASSERT_NE(startMenu, nullptr) << "no Start-menu page after the copy";
    ASSERT_TRUE(steps::ReadPage(startMenu, &view));
    EXPECT_EQ(view.title, "Start Menu");
    EXPECT_EQ(view.body, kStartMenuBody);
    EXPECT_TRUE(view.back.enabled);
    EXPECT_TRUE(view.next.enabled);
    EXPECT_EQ(view.cancel.label, "Skip");
    EXPECT_FALSE(view.cancel.enabled);
    EXPECT_EQ(view.defaultId, IDC_NEXT);
    EXPECT_EQ(robot::CheckState(startMenu, IDC_COMPANY_GROUP), BST_CHECKED);
    EXPECT_EQ(robot::CheckState(startMenu, IDC_DESKTOP_ICONS), BST_CHECKED);
    // The files are in place before any link is made.
    ExpectProductFiles(installFolder);
    EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());

    HWND completion = LinkFromStartMenuPage(startMenu, true, true);
    ASSERT_NE(completion, nullptr);
    ASSERT_TRUE(steps::ReadPage(completion, &view));
    EXPECT_EQ(view.title, "Lumivane");
    EXPECT_EQ(view.body, kCompleted);
    EXPECT_EQ(view.back.label, "< Back");
    EXPECT_TRUE(view.back.enabled);
    EXPECT_EQ(view.next.label, "Finish");
    EXPECT_TRUE(view.next.enabled);
    EXPECT_EQ(view.cancel.label, "Skip");
    EXPECT_FALSE(view.cancel.enabled);
    // Skip, disabled, is the default: Enter must not finish unasked.
    EXPECT_EQ(view.defaultId, IDC_CANCEL);
    HWND background = steps::WaitForBackground(Id(), 0);
    EXPECT_EQ(FinishCode(completion), 0u);
    EXPECT_FALSE(IsWindow(background)) << "the background outlived the run";

    // Nothing but the payload, every file as stored.
    ExpectProductFiles(installFolder);
    EXPECT_EQ(install::ListFiles(installFolder),
              install::ListFiles(install::ReferenceFolder("product")));
    ExpectRegistered(installFolder + "\\");
    ExpectLinks(installFolder + "\\", true, true);
}

// Back from the Start-menu page copies again; Back from the completion
// page replaces the links of the first pass and registers again.
TEST_F(InstallTest, GoingBackCopiesLinksAndRegistersAgain)
{
    Start(Program::Setup);
    HWND folder = FolderPageOfFreshRun();
    ASSERT_NE(folder, nullptr);
    const std::string installFolder = install::DefaultInstallFolder();
    HWND startMenu = CopyFromFolderPage(folder, false);
    ASSERT_NE(startMenu, nullptr);

    // Spoil the first copy: the second must put it right.
    ASSERT_TRUE(install::OverwriteFile(installFolder + "\\ReadMe.txt", "changed\r\n"));
    ASSERT_TRUE(DeleteFileA((installFolder + "\\Help\\Lumivane.chm").c_str()));
    ASSERT_TRUE(install::ChooseStartMenu(startMenu, false, false));
    ASSERT_TRUE(install::PressAndWaitGone(startMenu, IDC_BACK));
    folder = install::WaitForFolderPage(Id());
    ASSERT_NE(folder, nullptr) << "Back did not show the folder page";
    EXPECT_EQ(robot::ControlText(folder, IDC_FOLDER), installFolder);
    startMenu = CopyFromFolderPage(folder, true);
    ASSERT_NE(startMenu, nullptr);
    ExpectProductFiles(installFolder);
    // The choices made before Back are kept.
    EXPECT_EQ(robot::CheckState(startMenu, IDC_PRODUCT_GROUP), BST_CHECKED);
    EXPECT_EQ(robot::CheckState(startMenu, IDC_DESKTOP_ICONS), BST_UNCHECKED);

    HWND completion = LinkFromStartMenuPage(startMenu, true, true);
    ASSERT_NE(completion, nullptr);
    ExpectLinks(installFolder + "\\", true, true);
    ExpectRegistered(installFolder + "\\");

    // Without the rows of the first pass, the second pass must write them.
    install::DeleteRegistration();
    ASSERT_TRUE(install::PressAndWaitGone(completion, IDC_BACK));
    startMenu = install::WaitForStartMenuPage(Id());
    ASSERT_NE(startMenu, nullptr) << "Back did not show the Start-menu page";
    EXPECT_TRUE(install::ExistingLinks().empty())
        << "the links of the first pass are still there:" << Lines(install::ExistingLinks());
    completion = LinkFromStartMenuPage(startMenu, false, false);
    ASSERT_NE(completion, nullptr);
    ExpectLinks(installFolder + "\\", false, false);
    ExpectRegistered(installFolder + "\\");
    EXPECT_EQ(FinishCode(completion), 0u);
    ExpectProductFiles(installFolder);
}

// ------------------------------------------------------------ the copy on the screen

TEST_F(InstallTest, CopyShowsItsProgressOnTheScreen)
{
    copyscreen::Picture colour;
    ASSERT_TRUE(copyscreen::LoadProgramPicture(install::SlowCopySetupPath(), IDB_BACKGROUND, &colour));
    ASSERT_EQ(colour.width, 640);
    ASSERT_EQ(colour.height, 480);
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const copyscreen::Layout layout = copyscreen::CopyLayout(cx, cy, colour.width, colour.height);

    StartFile(install::SlowCopySetupPath());
    HWND folder = FolderPageOfFreshRun();
    ASSERT_NE(folder, nullptr);
    HWND background = steps::WaitForBackground(Id());
    ASSERT_NE(background, nullptr);
    ASSERT_TRUE(robot::ClickButton(folder, IDC_NEXT));
    ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));
    const copyscreen::CopyWatch watch = copyscreen::WatchCopy(
        background, colour, [&] { return install::WaitForStartMenuPage(Id(), 0) != nullptr; },
        kCopyTimeoutMs);
    HWND startMenu = install::WaitForStartMenuPage(Id(), 0);
    ASSERT_NE(startMenu, nullptr) << "the copy did not end";

    if (watch.first.width) {
        EXPECT_TRUE(robot::SaveBitmapFile(watch.first, robot::ScreenshotFolder() + "\\copy_first.bmp"));
        EXPECT_TRUE(robot::SaveBitmapFile(watch.middle, robot::ScreenshotFolder() + "\\copy_middle.bmp"));
        EXPECT_TRUE(robot::SaveBitmapFile(watch.last, robot::ScreenshotFolder() + "\\copy_last.bmp"));
    }
    ASSERT_GE(watch.inProgress, 3) << "too few captures of the copy in progress among "
                                   << watch.frames.size();

    // While the bar is there, every capture shows the picture grey above
    // and in colour below a row that only ever rises; while that row is
    // inside the picture, the bar, its frame and a growing fill are there
    // too. (Before the bar, the closing page may still be on the screen;
    // after it, the next page.)
    std::set<int> rowsSeen;
    int lastRows = 0, lastFill = 0, partlyFilled = 0;
    std::vector<const copyscreen::CopyFrame*> inProgress;
    for (const copyscreen::CopyFrame& frame : watch.frames) {
        SCOPED_TRACE("capture at " + std::to_string(frame.tick - watch.frames.front().tick) + " ms");
        if (frame.barWindow) {
            EXPECT_GE(frame.colouredRows, 0) << frame.problem;
        }
        if (frame.colouredRows < 0)
            continue;
        EXPECT_GE(frame.colouredRows, lastRows) << "the coloured part went down";
        lastRows = std::max(lastRows, frame.colouredRows);
        if (frame.colouredRows == 0 || frame.colouredRows == colour.height)
            continue;
        inProgress.push_back(&frame);
        rowsSeen.insert(frame.colouredRows);
        EXPECT_TRUE(frame.barWindow) << "no progress bar window at its place";
        EXPECT_TRUE(frame.frame) << "no raised frame around the bar";
        EXPECT_GE(frame.barFill, lastFill) << "the bar went back";
        lastFill = std::max(lastFill, frame.barFill);
        partlyFilled += frame.barFill > 0 && frame.barFill < layout.bar.right - layout.bar.left;
    }
    EXPECT_GE(rowsSeen.size(), 3u) << "the coloured part did not rise";
    EXPECT_GT(partlyFilled, 0) << "no capture shows the bar partly filled";

    // The percentage and "Copying" with an entry's name, as drawn by the
    // window; a capture may fall between the wiping and the drawing of a
    // text, so each must be seen in some capture, not in all.
    std::vector<std::string> statusLines;
    for (const std::string& name : install::ListFiles(install::SlowCopyTree()))
        statusLines.push_back("Copying " + name);
    int lastPercent = 0, percentShown = 0;
    std::string statusShown;
    for (const copyscreen::CopyFrame* frame : inProgress) {
        // The likely ones first: from the last percentage seen upwards.
        std::vector<std::string> percentages;
        for (int step = 0; step < 100; ++step)
            percentages.push_back(std::to_string((lastPercent + step) % 100) + "%");
        const std::string percent =
            copyscreen::FindShownText(frame->percent, layout.percentBox, 0, percentages);
        if (!percent.empty()) {
            ++percentShown;
            EXPECT_GE(std::stoi(percent), lastPercent) << "the percentage went back";
            lastPercent = std::stoi(percent);
        }
        if (statusShown.empty())
            statusShown = copyscreen::FindShownText(frame->status, layout.statusBox, DT_CENTER,
                                                    statusLines);
    }
    EXPECT_GT(percentShown, 0) << "no capture shows a percentage";
    EXPECT_NE(statusShown, "") << "no capture shows \"Copying\" and an entry's name";

    // Afterwards: the bar, its frame and the percentage are gone, the status
    // line is blank and the whole picture is in colour.
    EXPECT_EQ(GetDlgItem(background, 1016), nullptr) << "the progress bar outlived the copy";
    e2e::CheckScreenBehind(startMenu, false, "after_copy");
    robot::Screenshot shot;
    ASSERT_TRUE(robot::CaptureScreen(&shot));
    std::string problem;
    EXPECT_EQ(copyscreen::ColouredRows(shot, colour, layout.picture, &problem), colour.height)
        << problem;
    EXPECT_TRUE(copyscreen::IsBlack(shot, layout.band)) << "the frame or percentage stayed";
    EXPECT_TRUE(copyscreen::IsBlack(shot, layout.statusBox)) << "the status line is not blank";
}

// ------------------------------------------------------------ repair

TEST_F(InstallTest, RepairKeepsTheUsersDataAndReplacesTheRest)
{
#ifndef E2E_SAMPLE_PRODUCT
    GTEST_SKIP() << "changes files of the sample product, and this build packs another";
#endif
    enum class Change { Edit, Delete, Touch, None };
    const struct {
        const char* file;
        Change change;
        bool kept;  // else as stored in the payload afterwards
    } cases[] = {
        {"Data Root\\Gallery Configurations\\Default.gcf", Change::Edit, true},
        {"Data Root\\Gallery Configurations\\Studio.gcf", Change::Touch, true},
        {"Data Root\\Gallery Templates\\Basic Template.gtp", Change::Edit, true},
        {"Data Root\\Gallery Templates\\Portrait Template.gtp", Change::Delete, false},
        {"Data Root\\System\\Lighting\\Static Lighting\\Daylight.lgt", Change::Edit, true},
        // Beside a kept folder, not in it.
        {"Data Root\\System\\Lighting\\Default.txt", Change::Edit, false},
        {"Data Root\\System\\Settings.ini", Change::Delete, false},
        {"ReadMe.txt", Change::Edit, false},
        {"Lumivane Viewer.exe", Change::Edit, false},
        // Same bytes, another time: only a rewrite gives the stored time back.
        {"Help\\Lumivane.chm", Change::Touch, false},
    };
    const std::string reference = install::ReferenceFolder("product");
    const std::string installed = steps::MakeScratchFolder("repair") + "\\Lumivane";
    ASSERT_TRUE(install::CopyTree(reference, installed));
    const FILETIME longAgo = {0x12345678, 0x01C00000};
    for (const auto& c : cases) {
        const std::string path = installed + "\\" + c.file;
        if (c.change == Change::Edit) {
            ASSERT_TRUE(install::OverwriteFile(path, std::string("the user's ") + c.file));
        } else if (c.change == Change::Delete) {
            ASSERT_TRUE(DeleteFileA(path.c_str()));
        } else if (c.change == Change::Touch) {
            HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &longAgo));
            CloseHandle(file);
        }
    }
    // A file of the user's own, in a kept folder spelt in other letters.
    ASSERT_TRUE(MoveFileA((installed + "\\Data Root\\Gallery Templates").c_str(),
                          (installed + "\\Data Root\\GALLERY templates").c_str()));
    const std::string ownFile = installed + "\\Data Root\\GALLERY templates\\Mine.gtp";
    ASSERT_TRUE(steps::WriteTextFile(ownFile, "mine"));
    ASSERT_TRUE(steps::SetProductKey(installed));

    Start(Program::Setup);
    HWND folder = FolderPageOfRepair();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(robot::ControlText(folder, IDC_FOLDER), installed) << "the stored folder is not offered";
    HWND startMenu = CopyFromFolderPage(folder, true);
    ASSERT_NE(startMenu, nullptr);
    HWND completion = LinkFromStartMenuPage(startMenu, true, false);
    ASSERT_NE(completion, nullptr);
    EXPECT_EQ(FinishCode(completion), 0u);

    std::set<std::string> keptFiles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = installed + "\\" + c.file;
        if (!c.kept)
            continue;
        keptFiles.insert(c.file);
        if (c.change == Change::Edit) {
            std::string bytes;
            EXPECT_TRUE(install::ReadFileBytes(path, &bytes)) << "gone";
            EXPECT_EQ(bytes, std::string("the user's ") + c.file) << "overwritten";
        } else {
            const FILETIME time = install::WriteTime(path);
            EXPECT_EQ(CompareFileTime(&time, &longAgo), 0) << "rewritten";
        }
    }
    // Every other file is as the payload stores it, bytes and time.
    std::vector<std::string> problems;
    for (const std::string& problem : install::CompareTree(reference, installed)) {
        const std::string file = problem.substr(0, problem.find(": "));
        if (!keptFiles.count(file))
            problems.push_back(problem);
    }
    EXPECT_TRUE(problems.empty()) << Lines(problems);
    EXPECT_TRUE(steps::FileExists(ownFile)) << "the user's own file went";
    ExpectRegistered(installed + "\\");
    ExpectLinks(installed + "\\", true, false);
}

// A product key whose stored folder is empty still gets the repair
// question, but there is nothing to repair: the folder page offers the
// default folder, as on a first installation.
TEST_F(InstallTest, RepairOfAnEmptyStoredFolderOffersTheDefault)
{
    ASSERT_TRUE(steps::SetProductKey(""));
    Start(Program::Setup);
    HWND folder = FolderPageOfRepair();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(robot::ControlText(folder, IDC_FOLDER), install::DefaultInstallFolder());
}

// ------------------------------------------------------------ damaged payload

TEST_F(InstallTest, ADamagedPayloadStopsBeforeWritingAnything)
{
    const std::string installFolder = install::DefaultInstallFolder();
    StartFile(install::DamagedSetupPath());
    HWND folder = FolderPageOfFreshRun();
    ASSERT_NE(folder, nullptr);
    HWND background = steps::WaitForBackground(Id());
    ASSERT_NE(background, nullptr);
    ASSERT_TRUE(robot::ClickButton(folder, IDC_NEXT));
    ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));

    HWND box = robot::WaitForMessageBox(Id(), "corrupted", kCopyTimeoutMs);
    ASSERT_NE(box, nullptr) << "the damage went unnoticed";
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_EQ(view.text, kCorrupted);
    EXPECT_EQ(view.caption, steps::kSetupCaption);
    EXPECT_EQ(view.owner, background);
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
    EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
                 robot::BoxIconName(robot::BoxIcon::Error));
    robot::Screenshot shot;
    EXPECT_TRUE(robot::CaptureAndSave("damaged_payload", &shot));
    // The folder page made the folder; the copy wrote nothing into it.
    EXPECT_TRUE(install::FolderExists(installFolder));
    EXPECT_TRUE(install::ListFiles(installFolder).empty()) << Lines(install::ListFiles(installFolder));

    ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
    EXPECT_TRUE(robot::WaitForWindowGone(background)) << "the background stayed";
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(steps::FindWizardPage(Id()), nullptr);
    EXPECT_TRUE(install::ListFiles(installFolder).empty());
    ExpectNotRegistered();
    EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());
}

// ------------------------------------------------------------ a copy that fails

// Every file and folder below folder with the bytes of each file; empty when
// the folder is not there.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    if (!install::FolderExists(folder))
        return tree;
    for (const std::string& file : install::ListFiles(folder)) {
        std::string bytes;
        install::ReadFileBytes(folder + "\\" + file, &bytes);
        tree[file] = bytes;
    }
    return tree;
}

// BrokenBlockSetup carries the product with a damaged block in its middle
// entry under a digest that matches: the copy writes half the product and
// stops with the reader's message. A first installation then takes back
// what it wrote, down to the folder the folder page made; the user's own
// files in a folder that was there stay byte for byte. A repair keeps
// everything.
TEST_F(InstallTest, ACopyThatFailsPartWayLeavesTheFolderAsItWas)
{
    const std::string installFolder = install::DefaultInstallFolder();
    const std::string repaired = steps::TempFolder() + "lumivane-e2e\\broken-repair\\Lumivane";
    const struct {
        const char* name;
        std::vector<std::string> userFiles;  // below the folder before the run
        bool repair;
    } cases[] = {
        {"into a new folder", {}, false},
        {"into the user's folder", {"My Notes.txt", "Data Root\\My Scene.gallery"}, false},
        {"a repair", {"My Notes.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install::RemoveInstallation(installFolder);
        const std::string folder = c.repair ? repaired : installFolder;
        if (c.repair) {
            ASSERT_TRUE(install::CopyTree(install::ReferenceFolder("product"), folder));
            ASSERT_TRUE(steps::SetProductKey(folder));
        }
        for (const std::string& file : c.userFiles)
            ASSERT_TRUE(steps::WriteTextFile(folder + "\\" + file, std::string("the user's ") + file));
        const bool folderExisted = install::FolderExists(folder);
        const std::map<std::string, std::string> before = Snapshot(folder);
        std::string stored;

        StartFile(install::BrokenBlockSetupPath());
        HWND page = c.repair ? FolderPageOfRepair() : FolderPageOfFreshRun();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
        if (!folderExisted) {
            ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));
        }
        HWND box = robot::WaitForMessageBox(Id(), "Bad compressed block ID", kCopyTimeoutMs);
        ASSERT_NE(box, nullptr) << "the damaged block went unnoticed";
        // The entries before the damaged one are on the disk by now.
        const size_t written = install::ListFiles(folder).size();
        EXPECT_GT(written, c.userFiles.size() + 3) << "the copy stopped too early to tell";
        ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
        EXPECT_EQ(ExitCode(), 0u);

        if (c.repair) {
            // Nothing went: every file is still there (the payload's
            // entries before the damaged one rewritten, that one cut short).
            std::vector<std::string> names;
            for (const auto& entry : before)
                names.push_back(entry.first);
            EXPECT_EQ(install::ListFiles(folder), names);
            EXPECT_EQ(Snapshot(folder)["My Notes.txt"], "the user's My Notes.txt");
            EXPECT_TRUE(steps::ReadProductKey(&stored));
            EXPECT_EQ(stored, folder);
            ASSERT_TRUE(steps::ClearProductKey());
        } else {
            EXPECT_EQ(Snapshot(folder), before) << "the folder is not as it was";
            EXPECT_EQ(install::FolderExists(folder), folderExisted);
            EXPECT_FALSE(steps::ReadProductKey(&stored)) << "a product key for a failed copy";
            ExpectNotRegistered();
        }
        EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());
        steps::DeleteTree(folder);
    }
}

// The real case: the drive fills up part-way. The folder page offers only
// the default folder, so a small tmpfs is mounted on "Program Files\Corvexa"
// (a folder, not a link: the setup writes through no link): the free-space
// check sees drive C: and passes, and the copy meets a full drive. Needs
// root to mount.
TEST_F(InstallTest, AFullDriveLeavesNothingOfAFirstInstallation)
{
    const std::string installFolder = install::DefaultInstallFolder();
    const std::string maker = installFolder.substr(0, installFolder.rfind('\\'));
    const std::string mountPoint = maker;
    install::RemoveInstallation(installFolder);
    ASSERT_FALSE(install::FolderExists(maker)) << "Corvexa is in the way";
    ASSERT_TRUE(CreateDirectoryA(maker.c_str(), nullptr));
    // Whatever happens, the folder goes once the drive is unmounted (this
    // is destroyed last): later tests install into Corvexa.
    struct AtScopeEnd {
        std::function<void()> work;
        ~AtScopeEnd() { work(); }
    } removeFolder{[maker] { RemoveDirectoryA(maker.c_str()); }};
    TmpfsMount drive(mountPoint, "1m");
    if (!drive.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (not root, or no mount): " << drive.problem;
    // The setup lets go of the drive before it is unmounted.
    AtScopeEnd release{[this] {
        robot::EndProcess(&run_.process);
        steps::EndLumivaneProcesses();
    }};

    Start(Program::Setup);
    HWND page = FolderPageOfFreshRun();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));
    HWND box = robot::WaitForMessageBox(Id(), "", kCopyTimeoutMs);
    ASSERT_NE(box, nullptr) << "the full drive went unnoticed";
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_TRUE(view.text.find("writ") != std::string::npos ||
                view.text.find("Could not create") != std::string::npos)
        << view.text;
    EXPECT_FALSE(install::ListFiles(installFolder).empty()) << "nothing was written before the drive filled";
    ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
    EXPECT_EQ(ExitCode(), 0u);

    EXPECT_FALSE(install::FolderExists(installFolder)) << Lines(install::ListFiles(installFolder));
    EXPECT_TRUE(install::ListFiles(mountPoint).empty());
    std::string stored;
    EXPECT_FALSE(steps::ReadProductKey(&stored));
    EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());
}

// A repair while a program holds a product file open without sharing: the
// copy names the file and offers Retry and Cancel. Retry once the file is
// free completes the repair byte for byte; Cancel ends the run as a copy
// failure, with no second box and nothing removed.
TEST_F(InstallTest, AFileInUseIsNamedAndRetried)
{
    const std::string reference = install::ReferenceFolder("product");
    const std::vector<std::string> files = install::ListFiles(reference);
    ASSERT_FALSE(files.empty());
    // A file the repair rewrites: none of the folders whose files it keeps.
    std::string heldFile;
    for (size_t at = files.size() / 2; at < files.size() && heldFile.empty(); ++at) {
        std::string lower = files[at];
        CharLowerBuffA(&lower[0], (DWORD)lower.size());
        if (lower.find("gallery") == std::string::npos && lower.find("static lighting") == std::string::npos)
            heldFile = files[at];
    }
    ASSERT_FALSE(heldFile.empty());
    for (int answer : {IDRETRY, IDCANCEL}) {
        SCOPED_TRACE(answer == IDRETRY ? "Retry" : "Cancel");
        const std::string installed = steps::MakeScratchFolder("in-use") + "\\Lumivane";
        ASSERT_TRUE(install::CopyTree(reference, installed));
        const std::string held = installed + "\\" + heldFile;
        ASSERT_TRUE(install::OverwriteFile(held, "damaged"));
        ASSERT_TRUE(steps::SetProductKey(installed));
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);

        Start(Program::Setup);
        HWND page = FolderPageOfRepair();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
        HWND box = robot::WaitForMessageBox(Id(), "Another program is using", kCopyTimeoutMs);
        ASSERT_NE(box, nullptr) << "the file in use was not asked about";
        robot::MessageBoxView view;
        ASSERT_TRUE(robot::ReadMessageBox(box, &view));
        EXPECT_EQ(view.text, "Another program is using a file that has to be written:\n\n" + held +
                                 "\n\nClose that program (Lumivane itself, if it is running) and press "
                                 "Retry, or press Cancel to stop.");
        EXPECT_EQ(view.caption, steps::kSetupCaption);
        EXPECT_EQ(view.buttons, (std::vector<int>{IDRETRY, IDCANCEL}));
        EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
                     robot::BoxIconName(robot::BoxIcon::Warning));
        if (answer == IDRETRY) {
            robot::Screenshot shot;
            EXPECT_TRUE(robot::CaptureAndSave("file_in_use", &shot));
            // Still held: asked again.
            ASSERT_TRUE(robot::AnswerMessageBox(box, IDRETRY));
            box = robot::WaitForMessageBox(Id(), "Another program is using", kCopyTimeoutMs);
            ASSERT_NE(box, nullptr) << "not asked again while the file was held";
            CloseHandle(holder);
            ASSERT_TRUE(robot::AnswerMessageBox(box, IDRETRY));
            HWND startMenu = install::WaitForStartMenuPage(Id(), kCopyTimeoutMs);
            ASSERT_NE(startMenu, nullptr) << "the repair did not go on";
            HWND completion = LinkFromStartMenuPage(startMenu, true, false);
            ASSERT_NE(completion, nullptr);
            EXPECT_EQ(FinishCode(completion), 0u);
            ExpectProductFiles(installed);
        } else {
            // The question named the file: Cancel ends the run without a
            // second box about it (one would keep the run from ending).
            ASSERT_TRUE(robot::AnswerMessageBox(box, IDCANCEL));
            EXPECT_EQ(ExitCode(), 0u);
            CloseHandle(holder);
            EXPECT_EQ(install::ListFiles(installed), files) << "a repair removed something";
        }
        ASSERT_TRUE(steps::ClearProductKey());
        install::RemoveLinks();
        install::DeleteRegistration();
    }
}

// The setup ended in the middle of its copy (the machine went down): a new
// run installs over what it left, complete and byte for byte.
TEST_F(InstallTest, ACopyCutShortIsCompletedByTheNextRun)
{
    const std::string installFolder = install::DefaultInstallFolder();
    const std::vector<std::string> payload = install::ListFiles(install::SlowCopyTree());
    StartFile(install::SlowCopySetupPath());
    HWND page = FolderPageOfFreshRun();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    ASSERT_TRUE(install::AnswerFolderQuestion(Id(), IDYES));
    ASSERT_TRUE(robot::WaitFor([&] { return install::ListFiles(installFolder).size() >= payload.size() / 4; },
                               kCopyTimeoutMs))
        << "the copy did not get going";
    robot::EndProcess(&run_.process);
    const size_t left = install::ListFiles(installFolder).size();
    EXPECT_LT(left, payload.size()) << "the copy ended before it was cut";

    StartFile(install::SlowCopySetupPath());
    page = FolderPageOfFreshRun();
    ASSERT_NE(page, nullptr);
    HWND startMenu = CopyFromFolderPage(page, true);
    ASSERT_NE(startMenu, nullptr);
    HWND completion = LinkFromStartMenuPage(startMenu, true, false);
    ASSERT_NE(completion, nullptr);
    EXPECT_EQ(FinishCode(completion), 0u);

    EXPECT_EQ(install::ListFiles(installFolder), payload);
    std::vector<std::string> problems;
    for (const std::string& file : payload)
        if (!install::SameBytes(install::SlowCopyTree() + "\\" + file, installFolder + "\\" + file))
            problems.push_back(file);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
    std::string stored;
    EXPECT_TRUE(steps::ReadProductKey(&stored));
    EXPECT_EQ(stored, installFolder);
}

// ------------------------------------------------------------ cancel

TEST_F(InstallTest, CancelAsksFirstAndLeavesWhatWasDone)
{
    enum class Where { Licence, Folder, FolderAfterCopy };
    const struct {
        const char* name;
        Where where;
    } cases[] = {
        {"licence page", Where::Licence},
        {"folder page", Where::Folder},
        {"folder page after the copy", Where::FolderAfterCopy},
    };
    const std::string installFolder = install::DefaultInstallFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install::RemoveInstallation(installFolder);
        Start(Program::Setup);
        HWND page = nullptr;
        if (c.where == Where::Licence) {
            HWND first = steps::WaitForMessagePage(Id());
            ASSERT_NE(first, nullptr);
            ASSERT_TRUE(install::PressAndWaitGone(first, IDC_NEXT));
            page = install::WaitForLicencePage(Id());
        } else {
            page = FolderPageOfFreshRun();
            if (c.where == Where::FolderAfterCopy) {
                HWND startMenu = CopyFromFolderPage(page, false);
                ASSERT_NE(startMenu, nullptr);
                ASSERT_TRUE(install::PressAndWaitGone(startMenu, IDC_BACK));
                page = install::WaitForFolderPage(Id());
            }
        }
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(robot::ControlText(page, IDC_CANCEL), "Cancel");

        for (int answer : {IDNO, IDYES}) {
            HWND question = steps::PressCancelForQuestion(page);
            ASSERT_NE(question, nullptr) << "Cancel did not ask";
            robot::MessageBoxView view;
            ASSERT_TRUE(robot::ReadMessageBox(question, &view));
            EXPECT_EQ(view.text, kCancelQuestion);
            EXPECT_EQ(view.caption, steps::kSetupCaption);
            EXPECT_EQ(view.owner, page);
            EXPECT_EQ(view.buttons, (std::vector<int>{IDYES, IDNO}));
            ASSERT_TRUE(robot::AnswerMessageBox(question, answer));
            if (answer == IDNO) {
                ASSERT_TRUE(robot::WaitForPostedMessages(page));
                EXPECT_TRUE(IsWindowVisible(page)) << "No ended the page";
            }
        }
        EXPECT_EQ(ExitCode(), 0u);
        if (c.where == Where::FolderAfterCopy) {
            ExpectProductFiles(installFolder);
        } else {
            EXPECT_FALSE(install::FolderExists(installFolder)) << "a folder for a cancelled run";
        }
        ExpectNotRegistered();
        EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());
    }
}

// A folder too long for the payload's longest name is refused on the page,
// before anything is written, not by a copy failing part-way. The folder
// comes from /D= (the folder box is read-only): 256 characters leave no
// room below it for any name of the sample product.
TEST_F(InstallTest, AFolderTooLongForThePayloadIsRefusedOnThePage)
{
    const std::string folder = "C:\\" + std::string(253, 'f');
    steps::DeleteTree(folder);
    Start(Program::Setup, "/D=" + folder);
    HWND page = FolderPageOfFreshRun();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(robot::ControlText(page, IDC_FOLDER), folder);
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    HWND box = robot::WaitForMessageBox(Id(), "too long for the files of Lumivane");
    ASSERT_NE(box, nullptr) << "no refusal of the folder";
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_EQ(view.text, "The folder location that you gave is too long for the files of Lumivane: the longest "
                         "of their names would not fit below it.\n\nPlease choose a shorter location.");
    EXPECT_EQ(view.owner, page);
    robot::Screenshot shot;
    EXPECT_TRUE(robot::CaptureAndSave("folder_too_long_for_the_payload", &shot));
    ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
    ASSERT_TRUE(robot::WaitForPostedMessages(page));
    EXPECT_TRUE(IsWindowVisible(page)) << "the refusal ended the page";
    EXPECT_FALSE(install::FolderExists(folder)) << "the folder was made";
    ASSERT_TRUE(steps::CancelPage(page));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_FALSE(install::FolderExists(folder));
    ExpectNotRegistered();
}

// ------------------------------------------------------------ add-on

TEST_F(InstallTest, AddOnGoesStraightIntoTheInstalledFolder)
{
    const std::string installed = steps::MakeScratchFolder("addon") + "\\Lumivane";
    const std::string ownFile = installed + "\\ReadMe.txt";
    ASSERT_TRUE(steps::WriteTextFile(ownFile, "the product's own\r\n"));
    ASSERT_TRUE(steps::SetProductKey(installed));

    Start(Program::AddOn);
    // The first page of the run is its last: no licence, folder or
    // Start-menu page comes before it.
    HWND page = nullptr;
    ASSERT_TRUE(robot::WaitFor([&] { return (page = steps::FindWizardPage(Id())) != nullptr; },
                               kCopyTimeoutMs))
        << "no page";
    HWND completion = install::WaitForCompletionPage(Id(), 0);
    ASSERT_EQ(completion, page) << "the add-on showed another page first";
    steps::PageView view;
    ASSERT_TRUE(steps::ReadPage(completion, &view));
    EXPECT_EQ(view.caption, steps::kAddOnCaption);
    EXPECT_EQ(view.body, kCompleted);
    EXPECT_FALSE(view.back.enabled);
    EXPECT_TRUE(view.next.enabled);
    EXPECT_EQ(view.next.label, "Finish");
    EXPECT_FALSE(view.cancel.enabled);
    EXPECT_EQ(view.defaultId, IDC_CANCEL);

    const std::vector<std::string> problems =
        install::CompareTree(install::ReferenceFolder("addon"), installed);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
    EXPECT_EQ(FinishCode(completion), 0u);
    EXPECT_TRUE(steps::FileExists(ownFile));

    // The registry is as it was: the product key names the folder, nothing
    // else is registered.
    std::string stored;
    EXPECT_TRUE(steps::ReadProductKey(&stored));
    EXPECT_EQ(stored, installed);
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(installed + "\\")) {
        if (row.valueName != steps::InstallFolderValueName()) {
            EXPECT_FALSE(install::RegistryValueExists(row)) << row.key << " [" << row.valueName << "]";
        }
    }
    EXPECT_TRUE(install::ExistingLinks().empty()) << Lines(install::ExistingLinks());
}

}  // namespace
