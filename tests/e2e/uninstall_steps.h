// Steps of the uninstaller's end-to-end tests, in a user's words: install
// Lumivane with the setup, start the installed uninstaller from its
// Start-menu link, see which page it shows next; and what those tests look at
// or prepare on the machine: the installation's files, the product's links
// and registry entries, the per-user data folder, the Simple MAPI library in
// the system folder and a scratch drive letter. Built on robot/steps.h.
//
// The helpers that act use gtest assertions; call them inside
// ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <windows.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "robot/robot.h"
#include "robot/steps.h"

namespace uninstall_steps {

// ------------------------------------------------------------ the machine

// The shell's folder for csidl, as the programs look it up.
std::string SpecialFolder(int csidl);

// The setup's proposal: Program Files, "\Corvexa\Lumivane".
std::string DefaultInstallFolder();

// The per-user data folder, application data + "\Corvexa\Lumivane", and the
// maker folder above it.
std::string UserDataFolder();
std::string MakerDataFolder();

bool IsFolder(const std::string& path);
bool Exists(const std::string& path);

// Every file and folder below root, as paths relative to it (folders end in
// a backslash), with the sizes of the files.
std::map<std::string, unsigned long> TreeEntries(const std::string& root);

// The lines of the installation's manifest (UnInstall\Manifest.txt).
std::vector<std::string> ManifestLines(const std::string& installFolder);

// The folders the manifest's files lie in, relative to the install folder,
// each enclosing one included ("Data Root\System\Lighting", "Data Root\System",
// "Data Root", ...).
std::set<std::string> ManifestFolders(const std::vector<std::string>& lines);

// The product's links and group folders that exist now, in the per-user and
// all-users Programs folders and on both desktops; empty when there are none.
std::vector<std::string> ProductLinks();

// The registry keys of the product that exist now: the document type, its
// ProgID, the uninstall entry and the product key.
std::vector<std::string> ProductRegistryKeys();

// Deletes everything an installation or a test can have left: the default
// install folder with Program Files\Corvexa, the links and group folders,
// the registry keys, the per-user data and maker folders, the uninstaller's
// copy in the temporary folder.
void RemoveProductTraces();

// ------------------------------------------------------------ installing

// Installs Lumivane with LumivaneSetup.exe as a user would, taking every
// proposal: Yes, I Accept, the default folder (created when asked), the
// company group with desktop icons, Finish. The product key must be absent.
void InstallToDefaultFolder();

// ------------------------------------------------------------ uninstalling

// One run of the installed uninstaller: the process the test started and
// the copy of it that runs from a folder of its own in the temporary folder.
struct UninstallRun {
    robot::Process started;
    robot::Process copy;
    std::string copyPath;

    UninstallRun() = default;
    UninstallRun(const UninstallRun&) = delete;
    UninstallRun& operator=(const UninstallRun&) = delete;
    ~UninstallRun();
};

// Where the copy lay before it had a folder of its own, and where none
// may be: the temporary folder, "Uninstall.exe".
std::string TemporaryCopyPath();

// Whether path is scheduled for deletion at the next restart (after the
// scheduled deletion of before, unless before is empty).
bool IsScheduledForDeletion(const std::string& path, const std::string& before = std::string());

// Starts the target of the per-user "Uninstall Lumivane.lnk" in the link's
// working folder, as the Start menu does; expects the started process to
// end with 0 and a copy in a folder of its own to come up.
void StartFromStartMenu(UninstallRun* run);

// Starts the uninstaller at path (in its own folder) and expects the same.
void StartUninstaller(const std::string& path, UninstallRun* run);

// Starts program with arguments, a program that starts the uninstaller
// (Wine's Programs and Features), and expects the same of it.
void StartThrough(const std::string& program, const std::string& arguments, UninstallRun* run);

// Runs program with arguments without a window, its output (and errors)
// into output; true once it has ended.
bool RunForOutput(const std::string& program, const std::string& arguments, std::string* output);

// The path of a program in the system folder ("start.exe").
std::string SystemProgram(const char* name);

// Waits for the first page of the copy, expects the uninstall question and
// answers Yes.
void ConfirmRemoval(const UninstallRun& run);

// What the copy shows after a step, or that it ended.
enum class Shown { OrphanedFiles, Reasons, Completion, MessageBox, Ended, Nothing };
const char* ShownName(Shown shown);
void PrintTo(Shown shown, std::ostream* out);  // for gtest's messages

struct NextScreen {
    Shown shown = Shown::Nothing;
    HWND window = nullptr;
};

// Waits for the next page or message box of the process, or for its end.
NextScreen WaitForNextScreen(const robot::Process& process,
                             DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Checks the reasons page as it opens: its texts, the buttons (Back
// disabled, Next, Skip), five unticked boxes with their labels.
void ExpectReasonsPage(HWND page);

// Checks the completion page (Back disabled, Finish, Skip disabled), presses
// Finish and expects the copy to end with 0.
void FinishCompletionPage(HWND page, const UninstallRun& run);

// Saves a screenshot named name once the screen has stopped changing.
void SaveSettledScreenshot(const std::string& name);

// ------------------------------------------------------------ Simple MAPI

// For its lifetime, the prefix's system-folder mapi32.dll is the recording
// stand-in (LUMIVANE_MAPI_STAND_IN) or missing, and the uninstaller is told
// to load a native mapi32 (Wine's builtin one must never be called). The
// stand-in writes each call into a record file in the temporary folder.
class SystemMapi {
public:
    enum Kind { StandIn, None };
    explicit SystemMapi(Kind kind);
    ~SystemMapi();
    SystemMapi(const SystemMapi&) = delete;
    SystemMapi& operator=(const SystemMapi&) = delete;

    // Whether the stand-in was called, and the fields it recorded
    // ("message.lpszSubject" ...; texts escaped: CR as \r, LF as \n).
    bool Called() const;
    std::map<std::string, std::string> Record() const;

private:
    void Restore();
    std::string path_, backup_, record_;
};

// ------------------------------------------------------------ a drive root

// For its lifetime, a free drive letter of the prefix that stands for the
// scratch folder given, made through Wine's mount manager (the way winecfg
// adds a drive). Root() is empty when no drive could be made.
class ScratchDrive {
public:
    explicit ScratchDrive(const std::string& folder);
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;

    const std::string& Root() const { return root_; }  // "R:\"

private:
    bool Define(char letter, const std::string& unixFolder);
    std::string root_;
};

}  // namespace uninstall_steps
