// Higher-level steps of the end-to-end tests: what a test of the Lumivane
// programs does in its own words (start the setup, read the page shown,
// press Cancel and answer the question, install the product key), built on
// the raw helpers of robot.h. Control ids come from resources/resource.h.
//
// The programs are found in the folder the build passes as
// LUMIVANE_PROGRAM_DIR; the product key's path and value name are read from
// install/scrambled_names.txt (LUMIVANE_SCRAMBLED_NAMES), the program's own
// source of them.
//
// A test that starts programs derives its fixture from ProgramTest, which
// ends every Lumivane process left running (a failed test must not leave a
// topmost background window over the next one) and puts the product key
// back as it found it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/robot.h"

namespace steps {

// The window classes and captions of the programs.
extern const char kBackgroundClass[];  // "LVSMainWindow"
extern const char kSetupCaption[];     // "Lumivane Setup v1.5" (setup, uninstaller)
extern const char kAddOnCaption[];     // "Lumivane Add-On Setup"

enum class Program { Setup, Uninstall, AddOn };

// "LumivaneSetup.exe", "Uninstall.exe", "LumivaneAddOnSetup.exe".
const char* ProgramFileName(Program program);

// The built program's full path (backslashes, drive letter).
std::string ProgramPath(Program program);

// The caption the program gives its windows.
const char* ProgramCaption(Program program);

// ------------------------------------------------------------ product key

// The product key (under HKEY_LOCAL_MACHINE) and its install folder value,
// as the programs read them.
std::string ProductKeyPath();
std::string InstallFolderValueName();

// Writes folder as the install folder value, creating the key: the product
// then counts as installed.
bool SetProductKey(const std::string& folder);

// Deletes the value and the key: the product counts as not installed.
bool ClearProductKey();

// true with the stored folder when the key and the value exist.
bool ReadProductKey(std::string* folder);

// ------------------------------------------------------------ scratch

// A new empty folder in the temporary folder, for an "installation".
std::string MakeScratchFolder(const std::string& name);

// Deletes folder with everything in it; quiet when it is not there.
void DeleteTree(const std::string& folder);

// Creates folder (a full path with a drive) and every folder above it.
void MakeFolderChain(const std::string& folder);

// Writes text into the file path (folders are made as needed).
bool WriteTextFile(const std::string& path, const std::string& text);

bool FileExists(const std::string& path);

// GetTempPathA: the temporary folder, ending in a backslash.
std::string TempFolder();

// ------------------------------------------------------------ the uninstaller's copy

// Where the uninstaller makes its copy's folder: the system's temporary
// folder (the Windows folder's Temp), since under Wine every program runs
// as an administrator; ends in a backslash.
std::string CopyBaseFolder();

// The folder of the uninstaller's copy when path is one: CopyBaseFolder, a
// folder named "LumivaneUninstall-" and 32 lowercase hexadecimal digits,
// "Uninstall.exe" (letter case of the rest aside). Empty otherwise.
std::string CopyFolderOf(const std::string& path);

// The folders of that form in CopyBaseFolder now (full paths).
std::vector<std::string> CopyFolders();

// The paths whose deletion at the next restart is scheduled: the entries of
// PendingFileRenameOperations with an empty new name, in order, without
// their "\??\" prefix.
std::vector<std::string> ScheduledDeletions();

// The replacements scheduled for the next restart: the entries of
// PendingFileRenameOperations with a new name, as "from>to" without the
// "\??\" prefixes ("!" before the new name, which marks replacing an
// existing file, is dropped too).
std::vector<std::string> ScheduledReplacements();

// ------------------------------------------------------------ pages

// A push button of a page as the user sees it.
struct ButtonView {
    std::string label;
    bool enabled = false;
    bool defaultStyle = false;
};

// A wizard page: caption, title, body, the three buttons in the positions
// Back (1003), Next (1002), Cancel (1018), the focus and the owner.
struct PageView {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string caption;
    std::string title;
    std::string body;
    ButtonView back, next, cancel;
    int defaultId = 0;   // DM_GETDEFID
    int focusedId = 0;   // control with the keyboard focus
};

bool ReadPage(HWND page, PageView* view);

// The message page (dialog 104) of the process: the common controls of the
// wizard dialogs and none of the other dialogs' own controls.
HWND FindMessagePage(DWORD processId);
HWND WaitForMessagePage(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Any wizard dialog of the process: the three buttons and the title.
HWND FindWizardPage(DWORD processId);

// The licence page (dialog 106) of the process.
HWND FindLicencePage(DWORD processId);

// ------------------------------------------------------------ runs

// One run of a program started by the test.
struct ProgramRun {
    Program program = Program::Setup;
    robot::Process process;
};

bool StartRun(Program program, const std::string& arguments, ProgramRun* run);

// The background window of the process, once it is shown.
HWND WaitForBackground(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Waits for the run to end; true with its exit code.
bool WaitForEnd(const ProgramRun& run, DWORD* exitCode, DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Presses the page's Cancel button and returns the confirmation question it
// opens ("Are you sure that you want to cancel and exit?"), or null.
HWND PressCancelForQuestion(HWND page);

// Presses Cancel on the page and answers the question with Yes.
bool CancelPage(HWND page);

// Ends every process that runs one of the programs' files (by file name,
// so the relaunched uninstaller too) or shows a Lumivane window (background
// window, status window, a window captioned like the programs); for tests
// that failed half-way.
void EndLumivaneProcesses();

// The fixture of every end-to-end test: the product key is saved before
// each test and put back after it, leftover programs are ended before and
// after, and a run started through Start is ended at the latest in
// TearDown.
class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the program and records the run for TearDown.
    void Start(Program program, const std::string& arguments = "");

    ProgramRun run_;

private:
    bool hadProductKey_ = false;
    std::string savedFolder_;
};

}  // namespace steps
