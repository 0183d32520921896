// The wizard driver: its table of step transitions, and whole runs of each
// mode over the real pages (worked by the page robot), the tiny payload this
// test program carries and scratch special folders.
#include "wizard/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/general.h"
#include "install/registration.h"
#include "page_robot.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "foundation/run_log.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "wizard_fixture.h"

// The three modes open on three different steps; as the table below shows, the uninstall and
// add-on runs begin with steps that report 1 or 0 rather than with a page that returns a button
// id.
TEST(WizardSteps, EachModeStartsWithItsFirstStep)
{
    EXPECT_EQ(SetupLicence, FirstWizardStep(SetupMode));
    EXPECT_EQ(UninstallRemove, FirstWizardStep(UninstallMode));
    EXPECT_EQ(AddOnCopy, FirstWizardStep(AddOnMode));
}

// Page steps report the id of the button that ended them, and the other steps report 1 for success
// or 0 for failure. A 0, or a Cancel on an input page, leads to WizardStopped. Back and Cancel on
// a completion page lead on to its finish step, except that SetupCompleted with IDC_BACK returns
// to SetupShortcuts.
TEST(WizardSteps, ResultsLeadToTheNextStep)
{
    const struct {
        WizardStep step;
        int result;
        WizardStep next;
    } cases[] = {
        {SetupLicence, IDC_NEXT, SetupInstallFolder},
        {SetupLicence, IDC_CANCEL, WizardStopped},
        {SetupInstallFolder, IDC_NEXT, SetupCopy},
        {SetupInstallFolder, IDC_BACK, SetupLicence},
        {SetupInstallFolder, IDC_CANCEL, WizardStopped},
        {SetupCopy, 1, SetupShortcuts},
        {SetupCopy, 0, WizardStopped},
        {SetupShortcuts, 1, SetupRegister},
        {SetupShortcuts, IDC_BACK, SetupInstallFolder},
        {SetupRegister, 1, SetupCompleted},
        {SetupCompleted, IDC_NEXT, SetupFinish},
        {SetupCompleted, IDC_BACK, SetupShortcuts},
        {SetupCompleted, IDC_CANCEL, SetupFinish},
        {SetupFinish, 1, WizardDone},

        {UninstallRemove, 1, UninstallCleanUp},
        {UninstallRemove, 0, WizardStopped},
        {UninstallCleanUp, 1, UninstallReasons},
        {UninstallReasons, 1, UninstallCompleted},
        {UninstallCompleted, IDC_NEXT, UninstallFinish},
        {UninstallCompleted, IDC_BACK, UninstallFinish},
        {UninstallCompleted, IDC_CANCEL, UninstallFinish},
        {UninstallFinish, 1, WizardDone},

        {AddOnCopy, 1, AddOnRegister},
        {AddOnCopy, 0, WizardStopped},
        {AddOnRegister, 1, AddOnCompleted},
        {AddOnCompleted, IDC_NEXT, AddOnFinish},
        {AddOnCompleted, IDC_BACK, AddOnFinish},
        {AddOnFinish, 1, WizardDone},
    };
    // The step and the result go into the failure message so that a wrong row can be told apart
    // among the 28.
    for (const auto& c : cases)
        EXPECT_EQ(c.next, NextWizardStep(c.step, c.result)) << "step " << c.step << ", result " << c.result;
}

namespace {

// Only default handling is needed here; the window just has to exist so that the driver can use it
// and destroy it.
LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// A plain window stands in for the background window: the pages' owner,
// the progress bar's parent, and what the driver destroys at the end.
class WizardRun : public WizardTest {
protected:
    // The fixture's own SetUp runs first and resets the run-wide records; only then is MainWindow
    // filled in, so the reset comes before the window is stored.
    void SetUp() override
    {
        WizardTest::SetUp();
        WNDCLASSA windowClass;
        memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.lpszClassName = "WizardRunTestWindow";
        // The class is never unregistered, so from the second test on this call fails because the
        // class already exists, and its return value is ignored. CreateWindowExA then uses the
        // earlier registration, whose procedure is this same function.
        RegisterClassA(&windowClass);
        WizardState.MainWindow = CreateWindowExA(0, "WizardRunTestWindow", "", WS_POPUP, 0, 0, 100, 100, nullptr,
                                                 nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, WizardState.MainWindow);
        // COM is started on the test thread for the whole run and stopped in TearDown after the
        // product's registration is removed.
        CoInitialize(nullptr);
    }

    // A completed run destroys MainWindow itself, so it is destroyed here only when the run
    // stopped early and left it alive. UnregisterProduct clears what a Setup run registered, so
    // ReadInstallFolder in the next test starts from 0.
    void TearDown() override
    {
        if (IsWindow(WizardState.MainWindow))
            DestroyWindow(WizardState.MainWindow);
        UnregisterProduct();
        CoUninitialize();
        WizardTest::TearDown();
    }

    // The IDC_TITLE text of each page as it opened tells which page a visit was; std::map::at
    // throws if a page has no such control, which fails the test.
    static std::vector<std::string> Titles(const PageRobot& robot)
    {
        std::vector<std::string> titles;
        for (const PageVisit& visit : robot.Visits())
            titles.push_back(visit.snapshots[0].controls.at(IDC_TITLE).text);
        return titles;
    }

    // LoadCursorA with no module returns the shared system arrow, the same handle every time, so
    // comparing handles tells whether the driver put the arrow back after a busy cursor.
    static bool ArrowCursor() { return GetCursor() == LoadCursorA(nullptr, IDC_ARROW); }
};

}  // namespace

// Every page and step of Setup mode, with Back from the Start-menu page
// (the files are copied again) and from the completion page (the links are
// made again in the other group).
TEST_F(WizardRun, SetupGoesThroughEveryPageAndBackAgain)
{
    // The only box this run should show is the question whether to make the missing install
    // folder.
    recorder.Answer(IDYES);   // create the install folder
    // Visit by visit: accept the licence; Next on the folder page starts the copy; Back from the
    // Start-menu page returns to the folder page; Next copies again; Next on the Start-menu page
    // makes the links and registers; Back from the completion page; choose the other group and
    // Next, which makes the links again; Finish.
    PageRobot robot({
        {{Click, IDC_ACCEPT}, {Click, IDC_NEXT}},
        {{Click, IDC_NEXT}},
        {{Click, IDC_BACK}},
        {{Click, IDC_NEXT}},
        {{Click, IDC_NEXT}},
        {{Click, IDC_BACK}},
        {{Click, IDC_PRODUCT_GROUP}, {Click, IDC_NEXT}},
        {{Click, IDC_NEXT}},
    });

    EXPECT_EQ(1, RunWizard());

    EXPECT_FALSE(IsWindow(WizardState.MainWindow));
    std::vector<std::string> expectedTitles = {
        ProgramTexts.LicenceTitle,   ProgramTexts.LocationTitle, ProgramTexts.StartMenuTitle,
        ProgramTexts.LocationTitle,  ProgramTexts.StartMenuTitle, ProgramTexts.ProductTitle,
        ProgramTexts.StartMenuTitle, ProgramTexts.ProductTitle,
    };
    EXPECT_EQ(expectedTitles, Titles(robot));
    for (const PageVisit& visit : robot.Visits())
        EXPECT_FALSE(visit.timedOut);
    // The folder page was left with Next twice, yet only one box was shown, so only the first pass
    // asked about the folder.
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.CreateFolderQuestion, recorder.Boxes()[0].text);

    // Visit 5 is the first completion page: Back is still offered there, and Cancel carries the
    // Skip label but is disabled.
    const PageState& completed = robot.Visits().at(5).snapshots[0];
    EXPECT_EQ(ProgramTexts.InstallCompleted, completed.controls.at(IDC_BODY).text);
    EXPECT_TRUE(completed.controls.at(IDC_BACK).enabled);
    EXPECT_EQ(ProgramTexts.FinishLabel, completed.controls.at(IDC_NEXT).text);
    EXPECT_TRUE(completed.controls.at(IDC_NEXT).enabled);
    EXPECT_EQ(ProgramTexts.SkipLabel, completed.controls.at(IDC_CANCEL).text);
    EXPECT_FALSE(completed.controls.at(IDC_CANCEL).enabled);

    // Paths are relative to the scratch tree, where SetUp placed Program Files and the Start-menu
    // folders.
    const std::string installed = "Program Files\\Corvexa\\Lumivane\\";
    EXPECT_TRUE(scratch.Exists(installed + "Readme.txt"));
    EXPECT_TRUE(scratch.Exists(installed + "Bin\\Tiny.dat"));
    // The second shortcuts step used the group that the IDC_PRODUCT_GROUP click chose, and the
    // two-level group made on the first pass is no longer there.
    EXPECT_TRUE(scratch.Exists("Common Programs\\Lumivane\\Lumivane Viewer.lnk"));
    EXPECT_FALSE(scratch.Exists("Common Programs\\Corvexa\\Lumivane"));
    // 1 means the run stored the install folder in the product's registration; WizardState holds
    // it as the scratch path with a closing backslash.
    EXPECT_EQ(1, ReadInstallFolder());
    EXPECT_EQ(scratch.Path(installed), WizardState.InstallFolder);
    EXPECT_TRUE(ArrowCursor());
}

// After the licence is accepted and the folder page is left with Back, the licence page shows the
// refusal checked again and Next disabled. Cancel then asks for confirmation, and the yes answer
// ends the run with 0.
TEST_F(WizardRun, BackFromTheFolderShowsTheLicenceRefusedAgain)
{
    recorder.Answer(IDYES);   // yes, cancel
    PageRobot robot({
        {{Click, IDC_ACCEPT}, {Click, IDC_NEXT}},
        {{Click, IDC_BACK}},
        {{Click, IDC_CANCEL}},
    });

    EXPECT_EQ(0, RunWizard());

    std::vector<std::string> expectedTitles = {ProgramTexts.LicenceTitle, ProgramTexts.LocationTitle,
                                               ProgramTexts.LicenceTitle};
    EXPECT_EQ(expectedTitles, Titles(robot));
    const PageState& again = robot.Visits().at(2).snapshots[0];
    EXPECT_TRUE(again.controls.at(IDC_DO_NOT_ACCEPT).checked);
    EXPECT_FALSE(again.controls.at(IDC_ACCEPT).checked);
    EXPECT_FALSE(again.controls.at(IDC_NEXT).enabled);
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.CancelConfirmation, recorder.Boxes()[0].text);
    // The caller destroys the window after a cancelled run.
    EXPECT_TRUE(IsWindow(WizardState.MainWindow));
    // No folder was made, since the run never got past the folder page.
    EXPECT_FALSE(scratch.Exists("Program Files\\Corvexa"));
}

// A file lying where the install folder should be makes the add-on copy fail before any page
// opens; the run reports this in one box and returns 0.
TEST_F(WizardRun, ACopyThatFailsEndsTheAddOnRunWithTheArrowBack)
{
    ProgramMode = AddOnMode;
    scratch.MakeFile("Blocked", "a file where the install folder should be");
    SetInstallFolder("Blocked");
    // With an empty action list, any page that opened would wait for the robot's 10 s limit, so an
    // empty Visits() shows that no page opened at all.
    PageRobot robot({});
    // The busy cursor is put up first so that ArrowCursor below shows that the failure path
    // restores the arrow.
    ShowBusyCursor();

    EXPECT_EQ(0, RunWizard());

    EXPECT_TRUE(robot.Visits().empty());
    EXPECT_EQ(1u, recorder.Boxes().size());
    EXPECT_TRUE(IsWindow(WizardState.MainWindow));
    EXPECT_TRUE(ArrowCursor());
}

TEST_F(WizardRun, AddOnCopiesAndFinishesWithoutInputPages)
{
    ProgramMode = AddOnMode;
    scratch.MakeFolder("Program Files\\Corvexa\\Lumivane");
    SetInstallFolder("Program Files\\Corvexa\\Lumivane");
    // Add-on mode with an existing folder opens only the completion page, and Next on it finishes
    // the run.
    PageRobot robot({{{Click, IDC_NEXT}}});

    EXPECT_EQ(1, RunWizard());

    EXPECT_FALSE(IsWindow(WizardState.MainWindow));
    ASSERT_EQ(1u, robot.Visits().size());
    const PageState& completed = robot.Visits()[0].snapshots[0];
    EXPECT_EQ(ProgramTexts.InstallCompleted, completed.controls.at(IDC_BODY).text);
    EXPECT_FALSE(completed.controls.at(IDC_BACK).enabled);
    EXPECT_TRUE(scratch.Exists("Program Files\\Corvexa\\Lumivane\\Readme.txt"));
    // The add-on setup leaves the product's registration alone.
    EXPECT_EQ(0, ReadInstallFolder());
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_TRUE(ArrowCursor());
}

// The install folder holds three files. The manifest lists all three, itself included, one per
// line ending in CRLF, and the other two hold placeholder text.
TEST_F(WizardRun, UninstallRemovesAsksWhyAndFinishes)
{
    ProgramMode = UninstallMode;
    const std::string installed = "Program Files\\Corvexa\\Lumivane\\";
    const char* const files[] = {"Lumivane Viewer.exe", "UnInstall\\Uninstall.exe", "UnInstall\\Manifest.txt"};
    std::string manifest;
    for (const char* file : files)
        manifest += std::string(file) + "\r\n";
    for (const char* file : files)
        scratch.MakeFile(installed + file, file == files[2] ? manifest : "installed");
    // The closing backslash is cut off because SetInstallFolder adds one.
    SetInstallFolder(installed.substr(0, installed.size() - 1));
    // Two pages open: the reasons page, left with Cancel, and the completion page, left with Next.
    PageRobot robot({
        {{Click, IDC_CANCEL}},   // Skip the reasons
        {{Click, IDC_NEXT}},
    });

    EXPECT_EQ(1, RunWizard());

    EXPECT_FALSE(IsWindow(WizardState.MainWindow));
    // Nothing remains of the folder one level below Program Files either.
    EXPECT_FALSE(scratch.Exists("Program Files\\Corvexa"));
    std::vector<std::string> expectedTitles = {ProgramTexts.UninstallReasonTitle, ProgramTexts.ProductTitle};
    EXPECT_EQ(expectedTitles, Titles(robot));
    const PageState& completed = robot.Visits().at(1).snapshots[0];
    EXPECT_EQ(ProgramTexts.UninstallCompleted, completed.controls.at(IDC_BODY).text);
    EXPECT_FALSE(completed.controls.at(IDC_BACK).enabled);
    EXPECT_EQ(ProgramTexts.FinishLabel, completed.controls.at(IDC_NEXT).text);
    EXPECT_FALSE(completed.controls.at(IDC_CANCEL).enabled);
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_TRUE(ArrowCursor());
}

// With no installation made in the scratch tree, the uninstaller stops with 0 before opening any
// page. It leaves MainWindow for the caller and restores the arrow cursor.
TEST_F(WizardRun, AnUnreadableInstallationStopsTheUninstaller)
{
    ProgramMode = UninstallMode;
    PageRobot robot({});
    ShowBusyCursor();

    EXPECT_EQ(0, RunWizard());

    EXPECT_TRUE(robot.Visits().empty());
    EXPECT_TRUE(IsWindow(WizardState.MainWindow));
    EXPECT_TRUE(ArrowCursor());
}

// A silent Setup run answers every page itself (no page opens, no box is
// shown) and installs into the /D= folder; on a drive without room (the
// Platform.GetDiskFreeSpaceA seam) it stops before anything is written,
// with the no-space exit code and the message in the log.
TEST_F(WizardRun, ASilentSetupAnswersEveryPageAndStopsOnAFullDrive)
{
    // The same silent run is made twice: once with 4 GiB free on every drive and once with 4 KiB
    // free, as PlayedDiskFreeSpace reports them.
    for (bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "full drive");
        GiveDrivesRoom(room);
        // Outcome and options are reset at the top of each pass so that the second pass does not
        // inherit the first one's result or folder.
        ResetRunOutcome();
        ResetRunOptions(&RunOptions);
        RunOptions.Silent = TRUE;
        // lstrcpynA stops at MAX_PATH characters, the terminator included. Each pass gets its own
        // target folder, so its checks cannot see the other pass's files.
        lstrcpynA(RunOptions.InstallFolder, scratch.Path(room ? "Silent Target" : "Full Target").c_str(), MAX_PATH);
        ASSERT_EQ(1, OpenRunLog(scratch.Path("silent.log").c_str()));
        // The successful first pass destroys MainWindow, so the second pass needs a new one; the
        // class is already registered by SetUp.
        if (!IsWindow(WizardState.MainWindow))
            WizardState.MainWindow = CreateWindowExA(0, "WizardRunTestWindow", "", WS_POPUP, 0, 0, 100, 100,
                                                     nullptr, nullptr, nullptr, nullptr);
        PageRobot robot({});

        EXPECT_EQ(room ? 1 : 0, RunWizard());

        // The log is closed before it is read back.
        CloseRunLog();
        RunOptions.Silent = FALSE;
        EXPECT_TRUE(robot.Visits().empty()) << "a page opened in a silent run";
        EXPECT_TRUE(recorder.Boxes().empty()) << "a box was shown in a silent run";
        const std::string log = scratch.ReadText("silent.log");
        if (room) {
            // RunExitCodeFor turns the outcome the run left in RunOutcome into the process exit
            // code.
            EXPECT_EQ(ExitSuccess, RunExitCodeFor(TRUE, &RunOutcome, 0));
            EXPECT_TRUE(scratch.Exists("Silent Target\\Readme.txt"));
            EXPECT_EQ(scratch.Path("Silent Target") + "\\", WizardState.InstallFolder);
            // The log records the Start-menu group and the desktop-link choice that the silent run
            // made without a page.
            EXPECT_NE(std::string::npos, log.find("Start-menu group: Corvexa\\Lumivane; desktop links: yes")) << log;
            // Answers in the words of the buttons pressed.
            EXPECT_NE(std::string::npos, log.find("Page \"Lumivane\": Finish\r\n")) << log;
            EXPECT_NE(std::string::npos, log.find("\": Next\r\n")) << log;
            // The answer is logged as the bare word, so the text "Next >" never appears.
            EXPECT_EQ(std::string::npos, log.find("Next >")) << log;
        } else {
            EXPECT_EQ(ExitNoSpace, RunExitCodeFor(TRUE, &RunOutcome, 0));
            // The refusal comes before anything is written: there is no target folder and no
            // registration.
            EXPECT_FALSE(scratch.Exists("Full Target"));
            EXPECT_EQ(0, ReadInstallFolder());
            // Only the first 40 characters of the message are sought, so the match does not depend
            // on the rest of its text.
            EXPECT_NE(std::string::npos, log.find("Message: " + std::string(ProgramTexts.InsufficientSpace).substr(0, 40)))
                << log;
            // The figures behind the refusal.
            EXPECT_NE(std::string::npos, log.find("Free space on " + scratch.Path().substr(0, 3) + ": ")) << log;
            // One free cluster of 8 × 512 bytes gives 4096 bytes, 4 KB, far below the 30720 KB
            // needed.
            EXPECT_NE(std::string::npos, log.find(" KB; needed: 30720 KB")) << log;
        }
        // The product is unregistered after each pass so that the full-drive pass's
        // ReadInstallFolder does not see what the first pass registered.
        UnregisterProduct();
    }
    // Options and outcome are reset again so that later tests do not run silent or inherit this
    // outcome.
    ResetRunOptions(&RunOptions);
    ResetRunOutcome();
}
