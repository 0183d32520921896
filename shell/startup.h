// Start-up: what a run does, decided once at the program's entry.
//
// It picks the caption of the mode, lets the uninstaller restart itself from
// a copy in the temporary folder, refuses Windows versions the product does
// not support, brings up COM, the common controls and the background window,
// and asks the first question of the mode. Going on posts WM_USER to the
// background window, whose procedure runs the wizard driver; anything else
// destroys the window. The message loop then runs until the window is gone.
//
// The decisions (the switch, the version, the first step
// and what its answer leads to) are plain functions; RunProgram strings them
// together with the platform calls.
#pragma once

#include <windows.h>

#include "install/registration.h"
#include "shell/program_state.h"
#include "shell/run_options.h"

// The switch the uninstaller's copy in the temporary folder is started with
// (shell/relaunch.h makes and starts the copy).
extern const char RelaunchSwitch[];

// The named mutex that every setup, uninstaller and add-on setup of the
// product holds while it runs, so that no two of them work side by side,
// whoever started them and in whichever session.
extern const char ProductMutexName[];

// How long the uninstaller's copy waits for the mutex: its first process
// lets go of it only once the copy has started.
enum { gcRelaunchMutexWait = 10000 };

// Takes the product's mutex, waiting at most wait milliseconds for another
// run to let go of it (one that ended without letting go counts as gone).
// 1 when this process holds it, or when the system makes no mutex at all
// (logged; the run goes on as it always did); 0 when another run holds it.
int TakeProductMutex(DWORD wait);

// Lets go of the product's mutex; nothing to do when it is not held.
void ReleaseProductMutex();

// 1 when the folders a and b are the same text, letter case and trailing
// backslashes aside (callers pass both in their full, long form).
int IsSameFolder(const char* a, const char* b);

// The oldest DirectX the product works with: 9.0c.
enum { gcRequiredDirectXVersion = 0x90003 };

// Size of the buffer the DirectX gate's body is assembled in.
enum { gcFirstPageBodySize = 1024 };

// The whole run, from the entry point. Returns the exit code: without /S 0,
// as always; with /S the run's code (RunExitCodeFor), and in the
// uninstaller's first process that of its copy.
int RunProgram(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showCommand);

// Stops the program from loading DLLs from its own or the current folder
// (a downloads or temporary folder may hold planted ones): system folder
// only where the system offers that, and never the current folder.
void RestrictLibrarySearch();

// SetProcessMitigationPolicy's shape.
typedef BOOL(WINAPI* SetMitigationPolicyCall)(int policy, void* buffer, SIZE_T length);

// Turns on the system's Redirection Guard for the process: with it, the
// system itself refuses to follow junctions and other redirections that an
// ordinary user made, whatever the program opens. A second line of defence
// beside the file layer's own checks. 1 when the system took the policy; 0
// when it lacks the call (EnableRedirectionGuard looks it up) or refused.
int EnableRedirectionGuard();
int EnableRedirectionGuardWith(SetMitigationPolicyCall setPolicy);

// 1 when the command line holds RelaunchSwitch anywhere (case-sensitive,
// also inside a longer word), 0 otherwise or without a command line.
int HasRelaunchSwitch(const char* commandLine);

// Size of the buffer the copy's command line is made in.
enum { gcRelaunchParametersSize = MAX_PATH + 32 };

// The copy's command line: RelaunchSwitch, then " /S" when options are
// silent and " \"/LOG=file\"" when they name a log, into parameters (size
// bytes). 1, or 0 with parameters empty when it would not fit.
int MakeRelaunchParameters(const RunOptionsRecord* options, char* parameters, int size);

// 1 when path lies below folder (a trailing backslash or not; letters
// compared without case), 0 otherwise, also for the folder itself.
int IsInsideFolder(const char* path, const char* folder);

// The exit code of a silent first process: the copy's, except that after a
// removal that succeeded its own program file still there (ownFileLeft: it
// could be neither moved aside nor deleted) makes it ExitRestartNeeded when
// its deletion at the restart was scheduled, else ExitFailed.
int FirstProcessExitCode(int copyCode, int ownFileLeft, int scheduled);

// The relaunch of the first process (the steps are shell/relaunch.h's):
// removes old folders of earlier copies, makes a new folder, copies the
// program into it and starts the copy there with MakeRelaunchParameters. A
// silent run waits for the copy, having moved its own program file, when it
// lies in the installation, beside the copy (RelaunchAsideSuffix) so that
// the copy can remove the installation whole; it is put back when the
// installation is still there. Once the copy has ended, its file is
// removed at once, and its folder unless the moved file, still running,
// keeps it for the next run; an own file that could not be moved aside and
// is still there is removed at the restart (FirstProcessExitCode). When the copy cannot be prepared or started,
// the person is told (a silent run logs it) and nothing is removed. Returns
// the first process's exit code: 0, as always, or ExitFailed silently when
// the copy was not started; in a silent run otherwise the copy's.
int SelfRelaunch();

// The refusal text for the version described, or null when the product
// runs on it: Win32s, Windows 95 (4.0) and Windows NT 3.x are refused.
const char* WindowsVersionRefusal(const OSVERSIONINFOA* version);

// Asks the system its version (Platform.GetVersionExA). 1 to go on; 0 after
// the refusal has been shown (no owner window). A system that does not
// answer is taken as a current one.
int CheckWindowsVersion();

// 1 when start-up of mode detects DirectX: every mode but Uninstall, whose
// first step does not depend on the answer (WizardState.DirectXVersion then
// stays 0).
int ModeAsksForDirectX(ProgramModeKind mode);

// What the run shows first.
enum FirstStep {
    FirstStepDirectXGate,        // Setup: DirectX older than 9.0c; only Cancel
    FirstStepInstall,            // Setup: install onto this PC?
    FirstStepRepair,             // Setup: installed already; repair or exit?
    FirstStepUninstall,          // Uninstall: remove the product?
    FirstStepNotInstalled,       // Uninstall: nothing to remove; a refusal
    FirstStepAddOn,              // Add-on: the product is there; start at once
    FirstStepAddOnNeedsProduct,  // Add-on: no product to add to; a refusal
    FirstStepNewerInstalled      // Setup: a newer version is installed; a refusal
};

// The first step of mode. readInstallFolder is what ReadInstallFolder
// returned and installFolder what it left in WizardState. Setup mode
// offers the repair whenever the product key was read; the uninstaller and
// the add-on setup need a folder, since they work inside it.
FirstStep ChooseFirstStep(ProgramModeKind mode, DWORD directXVersion, int readInstallFolder,
                          const char* installFolder);

// Sets PageParameters for the page of step; the DirectX gate's body (the
// detection sentence, ", " and the upgrade text) is assembled in body, of
// bodySize bytes, which must outlive the page. 1 when step shows a page;
// 0 (nothing set) for the steps that do not.
int PrepareFirstPage(FirstStep step, const char* directXStatusText, char* body, int bodySize);

// The step once the installed version is known: a repair offered over a
// newer version is refused instead; every other step stays.
FirstStep RefuseDowngrade(FirstStep step, InstalledVersionKind installed);

// What a silent run ends with when it stops at step: the refusals' codes,
// ExitSuccess for the steps that go on.
RunExitCode FirstStepExitCode(FirstStep step);

// The refusal a step without page shows, or null.
const char* FirstStepRefusal(FirstStep step);

enum FirstAction {
    FirstActionEnd,     // destroy the background window: the run ends
    FirstActionStart,   // post WM_USER: the wizard driver runs
    FirstActionRepair   // read the product key again, then start as a repair
};

// What the answer pageResult (1002, 1003 or 1018; ignored for steps without
// a page) to the first step leads to.
FirstAction FirstPageAction(FirstStep step, int pageResult);

// Dispatches messages, through IsDialogMessageA for MainWindow first, until
// WM_QUIT. Returns the WM_QUIT's code (0 if the loop broke down).
int RunMessageLoop();
