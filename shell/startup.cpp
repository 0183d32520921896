#include "shell/startup.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>
#include <objbase.h>

#include "archive/payload.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/held_objects.h"
#include "foundation/path_form.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "install/registration.h"
#include "install/system_requirements.h"
#include "resources/resource.h"
#include "shell/background_window.h"
#include "shell/product_version.h"
#include "shell/program_texts.h"
#include "shell/relaunch.h"
#include "shell/run_options.h"
#include "uninstall/removal.h"
#include "wizard/message_page.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

const char RelaunchSwitch[] = "/ZXFWOSMC";
const char ProductMutexName[] = "Corvexa.Lumivane.Setup";

static struct {
    HANDLE Mutex;  // the product's mutex while this process holds it
} ProductLock;

// The mutex under the global name, seen from every session; a system
// without sessions refuses that prefix, and gets the plain name.
static HANDLE OpenProductMutex()
{
    char name[128];
    snprintf(name, sizeof name, "Global\\%s", ProductMutexName);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex && GetLastError() != ERROR_ACCESS_DENIED)
        mutex = CreateMutexA(nullptr, FALSE, ProductMutexName);
    return mutex;
}

int TakeProductMutex(DWORD wait)
{
    if (ProductLock.Mutex)
        return 1;
    HANDLE mutex = OpenProductMutex();
    if (!mutex) {
        // Denied: made by a run of another account, which holds it.
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return 0;
        LogFailure("the product's mutex cannot be made", error);
        return 1;
    }
    DWORD waited = WaitForSingleObject(mutex, wait);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return 0;
    }
    ProductLock.Mutex = mutex;
    return 1;
}

void ReleaseProductMutex()
{
    if (!ProductLock.Mutex)
        return;
    ReleaseMutex(ProductLock.Mutex);
    CloseHandle(ProductLock.Mutex);
    ProductLock.Mutex = nullptr;
}

int IsSameFolder(const char* a, const char* b)
{
    size_t lengthA = strlen(a);
    size_t lengthB = strlen(b);
    while (lengthA && a[lengthA - 1] == '\\')
        lengthA--;
    while (lengthB && b[lengthB - 1] == '\\')
        lengthB--;
    return lengthA == lengthB && _strnicmp(a, b, lengthA) == 0;
}

void RestrictLibrarySearch()
{
    // Both calls are looked up rather than imported, so that a system
    // without them still starts the program.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD flags);
    typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR folder);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel)
        return;
    SetDefaultDllDirectoriesCall setDefault =
        (SetDefaultDllDirectoriesCall)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // An empty text takes the current folder out of the search order.
    SetDllDirectoryCall setFolder = (SetDllDirectoryCall)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setFolder)
        setFolder("");
}

// The process mitigation policy that makes the system refuse, for this
// process, junctions and other redirections that an ordinary user made.
enum { gcRedirectionTrustPolicy = 16, gcEnforceRedirectionTrust = 1 };

int EnableRedirectionGuardWith(SetMitigationPolicyCall setPolicy)
{
    if (!setPolicy)
        return 0;
    DWORD flags = gcEnforceRedirectionTrust;
    return setPolicy(gcRedirectionTrustPolicy, &flags, sizeof flags) ? 1 : 0;
}

int EnableRedirectionGuard()
{
    // Looked up: only recent systems have the call, and only some of those
    // the policy (the others refuse it, which changes nothing).
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return EnableRedirectionGuardWith(
        kernel ? (SetMitigationPolicyCall)GetProcAddress(kernel, "SetProcessMitigationPolicy") : nullptr);
}

int HasRelaunchSwitch(const char* commandLine)
{
    return commandLine && strstr(commandLine, RelaunchSwitch) != nullptr;
}

int MakeRelaunchParameters(const RunOptionsRecord* options, char* parameters, int size)
{
    int length = snprintf(parameters, size, "%s%s", RelaunchSwitch, options->Silent ? " /S" : "");
    if (length >= 0 && length < size && options->LogFile[0])
        length += snprintf(parameters + length, size - length, " \"/LOG=%s\"", options->LogFile);
    if (length < 0 || length >= size) {
        parameters[0] = '\0';
        return 0;
    }
    return 1;
}

int IsInsideFolder(const char* path, const char* folder)
{
    size_t length = strlen(folder);
    while (length && folder[length - 1] == '\\')
        length--;
    return length && strlen(path) > length + 1 && _strnicmp(path, folder, length) == 0 && path[length] == '\\';
}

// The first process's own file while it lies beside the copy: its path
// there (empty when it stayed) and the identity of the file moved.
struct AsideRecord {
    char Path[MAX_PATH];
    FileIdentity Identity;
};

// The first process keeps running while a silent removal works, so its
// program file could not be deleted where it lies; a running program can be
// moved, though. When it lies in the installation the product key names, it
// goes beside the copy, into aside->Path.
static void MoveRunningProgramAside(const char* ownPath, const char* copyPath, AsideRecord* aside)
{
    aside->Path[0] = '\0';
    if (!ReadInstallFolder() || !IsInsideFolder(ownPath, WizardState.InstallFolder))
        return;
    if (snprintf(aside->Path, MAX_PATH, "%s%s", copyPath, RelaunchAsideSuffix) >= MAX_PATH) {
        aside->Path[0] = '\0';
        return;
    }
    // The file is held while it moves, and its identity is that of the
    // file held; the new name is never one that exists (the folder is new,
    // so whatever is there, a link included, was put there by someone).
    HANDLE held = OpenCheckedObject(ownPath, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, 0, nullptr);
    int moved = held && GetHandleIdentity(held, &aside->Identity) && RenameHeldObject(held, aside->Path, 0);
    const DWORD error = GetLastError();
    if (moved && !HeldIsAtPath(held, aside->Path)) {
        // The folder it went into is not the one named: back where it was.
        LogLine("Not moved: %s does not lead into the copy's folder", aside->Path);
        RenameHeldObject(held, ownPath, 0);
        moved = 0;
    }
    if (held)
        CloseHandle(held);
    if (moved) {
        LogLine("Moved the running uninstaller to %s", aside->Path);
        return;
    }
    LogFailure("the running uninstaller cannot be moved out of the installation", error);
    aside->Path[0] = '\0';
}

// After the removal: an installation that is still there (the removal
// failed or left files) gets its uninstaller back; only the very file moved
// out goes back in, never another one put under its name meanwhile. 1 when
// it was put back.
static int PutRunningProgramBack(const char* ownPath, const AsideRecord* aside)
{
    if (!aside->Path[0])
        return 0;
    char folder[MAX_PATH];
    lstrcpynA(folder, ownPath, MAX_PATH);
    char* name = strrchr(folder, '\\');
    if (name)
        *name = '\0';
    if (!FolderExists(folder))
        return 0;
    // What goes back is the file held, once it is known to be the one
    // moved out; a link or anything reached through one is never moved.
    HANDLE held = OpenCheckedObject(aside->Path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, 0, nullptr);
    FileIdentity now;
    if (!held || !GetHandleIdentity(held, &now) || !SameIdentity(&now, &aside->Identity)) {
        if (held)
            CloseHandle(held);
        LogLine("Not put back: %s is no longer the uninstaller moved there", aside->Path);
        return 0;
    }
    const int movedBack = RenameHeldObject(held, ownPath, 0);
    const DWORD error = GetLastError();
    CloseHandle(held);
    if (movedBack) {
        LogLine("Put the uninstaller back to %s", ownPath);
        return 1;
    }
    LogFailure(ownPath, error);
    return 0;
}

int FirstProcessExitCode(int copyCode, int ownFileLeft, int scheduled)
{
    if (!ownFileLeft || (copyCode != ExitSuccess && copyCode != ExitRestartNeeded))
        return copyCode;
    return scheduled ? (int)ExitRestartNeeded : (int)ExitFailed;
}

// The removal succeeded, but the program file of this process could not be
// moved out of the installation (it lies on another volume than the
// temporary folder) and, running, could not be deleted: it goes at the next
// restart, with its folder.
static int RemoveOwnFileAtRestart(const char* ownPath)
{
    if (!ScheduleDeleteAtRestart(ownPath)) {
        LogFailure("the uninstaller cannot be scheduled for deletion at the next restart", GetLastError());
        return 0;
    }
    LogLine("In use: %s is deleted at the next restart", ownPath);
    char folder[MAX_PATH];
    lstrcpynA(folder, ownPath, MAX_PATH);
    char* name = strrchr(folder, '\\');
    if (name) {
        *name = '\0';
        ScheduleDeleteAtRestart(folder);
    }
    return 1;
}

// The copy has ended: its file and folder go now rather than at a restart,
// and so does this process's own file where it was moved aside and the
// system lets a running program's file go. Where it does not, the folder
// stays with that file alone for the next uninstaller run to remove (it
// removes the folders of copies that have ended): a deletion scheduled for
// the restart would make a successful removal look as if it needed one.
// What cannot go is left to the restart only from the system's temporary
// folder (elevated), which keeps it as it is until then.
static void RemoveEndedCopy(const char* folder, const char* copyPath, const char* aside, int elevated)
{
    int copyGone = DeleteCheckedObject(copyPath, HeldFile) || !FileExists(copyPath);
    int asideLeft = aside[0] && FileExists(aside) && !DeleteCheckedObject(aside, HeldFile);
    if (DeleteCheckedObject(folder, HeldFolder))
        return;
    if (asideLeft && copyGone) {
        LogLine("%s stays until the next uninstaller run removes it", aside);
        return;
    }
    if (!elevated)
        return;
    if (!copyGone)
        ScheduleDeleteAtRestart(copyPath);
    if (asideLeft)
        ScheduleDeleteAtRestart(aside);
    ScheduleDeleteAtRestart(folder);
}

// The copy's exit code once it has ended, or ExitFailed when it cannot be
// had.
static int WaitForRelaunchedCopy(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    DWORD code = ExitFailed;
    if (!GetExitCodeProcess(process, &code))
        code = ExitFailed;
    CloseHandle(process);
    LogLine("The uninstaller's copy ended with exit code %lu", code);
    return (int)code;
}

// The uninstaller could not prepare its copy: the person is told (a silent
// run logs it), nothing has been removed.
static int RefuseRelaunch(const char* step, DWORD error)
{
    LogFailure(step, error);
    ShowMessageBox(nullptr, ProgramTexts.RelaunchFailed, WizardState.ProgramCaption, MB_ICONERROR);
    return RunOptions.Silent ? (int)ExitFailed : 0;
}

int SelfRelaunch()
{
    char ownPath[MAX_PATH];
    char tempFolder[MAX_PATH];
    char folder[MAX_PATH];
    char copyPath[MAX_PATH] = "";
    char parameters[gcRelaunchParametersSize];
    if (!GetRelaunchPlaces(ownPath, tempFolder))
        return RefuseRelaunch("the program's own path or the temporary folder cannot be had whole", GetLastError());
    LogLine("Temporary folder: %s", tempFolder);
    if (!MakeRelaunchParameters(&RunOptions, parameters, sizeof parameters))
        return RefuseRelaunch("the copy's command line is too long", ERROR_SUCCESS);
    const char* name = strrchr(ownPath, '\\');
    RemoveOldRelaunchFolders(tempFolder, name ? name + 1 : ownPath);
    const int elevated = IsProcessElevated();
    if (!MakeRelaunchFolder(tempFolder, elevated, folder)) {
        DWORD error = GetLastError();
        char what[MAX_PATH + 64];
        snprintf(what, sizeof what, "no folder for the copy can be made in %s", tempFolder);
        return RefuseRelaunch(what, error);
    }
    // Held from here until the copy runs: neither the folder nor the copy
    // can be renamed or replaced in between.
    RelaunchHold hold;
    if (!HoldRelaunchFolder(folder, &hold) || !CopyIntoRelaunchFolder(ownPath, folder, &hold, copyPath)
        || !HoldRelaunchCopy(copyPath, folder, &hold)) {
        DWORD error = GetLastError();
        DiscardRelaunchFolder(folder, copyPath, &hold);
        return RefuseRelaunch(copyPath[0] ? copyPath : "the uninstaller's copy cannot be prepared", error);
    }
    LogLine("Relaunching from %s %s", copyPath, parameters);
    AsideRecord aside;
    aside.Path[0] = '\0';
    if (RunOptions.Silent)
        MoveRunningProgramAside(ownPath, copyPath, &aside);
    HANDLE process = nullptr;
    if (!StartRelaunchCopy(copyPath, folder, parameters, &hold, RunOptions.Silent ? &process : nullptr)) {
        DWORD error = GetLastError();
        PutRunningProgramBack(ownPath, &aside);
        DiscardRelaunchFolder(folder, copyPath, &hold);
        return RefuseRelaunch("the uninstaller's copy cannot be started", error);
    }
    CloseHandle(hold.Copy);
    hold.Copy = nullptr;
    // The copy takes the product's mutex over: it waits for this process to
    // let go of it.
    ReleaseProductMutex();
    if (!process) {
        ReleaseRelaunchHold(&hold);
        return 0;
    }
    int code = WaitForRelaunchedCopy(process);
    const int putBack = PutRunningProgramBack(ownPath, &aside);
    ReleaseRelaunchHold(&hold);
    const int movedAside = aside.Path[0] != '\0';
    if (movedAside && !FileExists(aside.Path))
        aside.Path[0] = '\0';
    RemoveEndedCopy(folder, copyPath, aside.Path, elevated);
    // Never moved aside, and still there after a removal that unregistered
    // the product: the copy could not delete it.
    int ownFileLeft = !movedAside && !putBack && FileExists(ownPath) && !ReadInstallFolder();
    return FirstProcessExitCode(code, ownFileLeft, ownFileLeft && RemoveOwnFileAtRestart(ownPath));
}

const char* WindowsVersionRefusal(const OSVERSIONINFOA* version)
{
    switch (version->dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return ProgramTexts.RefuseWin32s;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (version->dwMajorVersion == 4 && version->dwMinorVersion == 0)
            return ProgramTexts.RefuseWindows95;
        return nullptr;
    case VER_PLATFORM_WIN32_NT:
        if (version->dwMajorVersion == 3)
            return ProgramTexts.RefuseWindowsNT3;
        return nullptr;
    default:
        return nullptr;
    }
}

int CheckWindowsVersion()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    // Unanswered, the record would read as Win32s and refuse a system that
    // merely restricts the call; only the old systems are refused.
    if (!Platform.GetVersionExA(&version)) {
        LogLine("Windows does not say its version");
        return 1;
    }
    LogLine("Windows %lu.%lu build %lu, platform %lu %s", version.dwMajorVersion, version.dwMinorVersion,
            version.dwBuildNumber & 0xFFFF, version.dwPlatformId, version.szCSDVersion);
    const char* refusal = WindowsVersionRefusal(&version);
    if (!refusal)
        return 1;
    NoteRunFailure(ExitUnsupportedSystem);
    ShowMessageBox(nullptr, refusal, WizardState.ProgramCaption, MB_ICONERROR);
    return 0;
}

int ModeAsksForDirectX(ProgramModeKind mode)
{
    // Only the setup's first step looks at the answer, and asking the
    // DxDiag provider loads Direct3D, DirectSound and their drivers: a third
    // of a second and some 14 MiB under Wine, for nothing elsewhere.
    return mode == SetupMode;
}

FirstStep ChooseFirstStep(ProgramModeKind mode, DWORD directXVersion, int readInstallFolder,
                          const char* installFolder)
{
    int folderKnown = readInstallFolder && installFolder && installFolder[0];
    switch (mode) {
    case UninstallMode:
        return folderKnown ? FirstStepUninstall : FirstStepNotInstalled;
    case AddOnMode:
        return folderKnown ? FirstStepAddOn : FirstStepAddOnNeedsProduct;
    case SetupMode:
    default:
        if (directXVersion < gcRequiredDirectXVersion)
            return FirstStepDirectXGate;
        return readInstallFolder ? FirstStepRepair : FirstStepInstall;
    }
}

int PrepareFirstPage(FirstStep step, const char* directXStatusText, char* body, int bodySize)
{
    const ProgramTextTable& t = ProgramTexts;
    switch (step) {
    case FirstStepDirectXGate:
        snprintf(body, bodySize, "%s, %s", directXStatusText ? directXStatusText : "", t.DirectXUpgrade);
        SetPageParameters(FALSE, FALSE, TRUE, t.BackLabel, t.NextLabel, t.CancelLabel, t.ProductTitle, body,
                          IDC_CANCEL, IDB_PAGE_PICTURE);
        return 1;
    case FirstStepInstall:
        SetPageParameters(TRUE, TRUE, TRUE, t.NoLabel, t.YesLabel, t.CancelLabel, t.ProductTitle,
                          t.InstallQuestion, IDC_NEXT, IDB_PAGE_PICTURE);
        return 1;
    case FirstStepRepair:
        // Repair sits on the Back button and Exit on Next.
        SetPageParameters(TRUE, TRUE, TRUE, t.RepairLabel, t.ExitLabel, t.CancelLabel, t.ProductTitle,
                          t.RepairQuestion, IDC_BACK, IDB_PAGE_PICTURE);
        return 1;
    case FirstStepUninstall:
        SetPageParameters(TRUE, TRUE, TRUE, t.NoLabel, t.YesLabel, t.CancelLabel, t.ProductTitle,
                          t.UninstallQuestion, IDC_NEXT, IDB_PAGE_PICTURE);
        return 1;
    default:
        return 0;
    }
}

FirstStep RefuseDowngrade(FirstStep step, InstalledVersionKind installed)
{
    return step == FirstStepRepair && installed == InstalledVersionNewer ? FirstStepNewerInstalled : step;
}

const char* FirstStepRefusal(FirstStep step)
{
    if (step == FirstStepNotInstalled)
        return ProgramTexts.NotInstalled;
    if (step == FirstStepNewerInstalled)
        return ProgramTexts.NewerInstalled;
    if (step == FirstStepAddOnNeedsProduct)
        return ProgramTexts.AddOnNeedsProduct;
    return nullptr;
}

FirstAction FirstPageAction(FirstStep step, int pageResult)
{
    switch (step) {
    case FirstStepInstall:
    case FirstStepUninstall:
        return pageResult == IDC_NEXT ? FirstActionStart : FirstActionEnd;
    case FirstStepRepair:
        return pageResult == IDC_BACK ? FirstActionRepair : FirstActionEnd;
    case FirstStepAddOn:
        return FirstActionStart;
    default:
        return FirstActionEnd;
    }
}

RunExitCode FirstStepExitCode(FirstStep step)
{
    switch (step) {
    case FirstStepDirectXGate:
        return ExitUnsupportedSystem;
    case FirstStepNotInstalled:
    case FirstStepAddOnNeedsProduct:
        return ExitNotInstalled;
    case FirstStepNewerInstalled:
        return ExitNewerInstalled;
    default:
        return ExitSuccess;
    }
}

// The first step is the run's first decision; the refusals among them end a
// silent run with their code.
static void LogFirstStep(FirstStep step)
{
    static const char* const names[] = {
        "DirectX is older than 9.0c", "fresh installation", "offer of a repair",
        "removal", "the product is not installed", "add-on", "the product is not installed",
        "a newer version is installed",
    };
    // Only a mode that detects DirectX has an answer to log.
    if (ModeAsksForDirectX(ProgramMode))
        LogLine("DirectX: %s", WizardState.DirectXStatusText ? WizardState.DirectXStatusText : "");
    LogLine("First step: %s", names[step]);
    if (FirstStepExitCode(step) != ExitSuccess)
        NoteRunFailure(FirstStepExitCode(step));
}

// Over an installation the versions decide: the same is a repair, an older
// (or one that does not say) an upgrade, a newer one is refused.
static FirstStep WeighInstalledVersion(FirstStep step)
{
    if (step != FirstStepRepair)
        return step;
    char installed[64];
    InstalledVersionKind kind = ReadInstalledVersion(installed, sizeof installed);
    static const char* const names[] = {"the same", "older", "newer", "unknown"};
    LogLine("Installed version: %s (%s; this is %s)", installed[0] ? installed : "none", names[kind],
            LUMIVANE_FILE_VERSION_TEXT);
    WizardState.UpgradeInstall = kind == InstalledVersionOlder || kind == InstalledVersionUnknown;
    return RefuseDowngrade(step, kind);
}

// Shows the first question of the mode and acts on the answer, once the
// background window is up.
static void RunFirstStep()
{
    int readInstallFolder = ReadInstallFolder();
    // The first step is where the DirectX answer is needed.
    LogBenchMark("waiting for the DirectX answer");
    FinishDirectXDetection();
    FirstStep step = WeighInstalledVersion(
        ChooseFirstStep(ProgramMode, WizardState.DirectXVersion, readInstallFolder, WizardState.InstallFolder));

    // The gate's body lives here while its page is shown.
    char body[gcFirstPageBodySize];
    int pageResult = 0;
    LogFirstStep(step);
    if (PrepareFirstPage(step, WizardState.DirectXStatusText, body, sizeof body))
        pageResult = MessagePage();
    else if (const char* refusal = FirstStepRefusal(step))
        ShowMessageBox(WizardState.MainWindow, refusal, WizardState.ProgramCaption, MB_ICONERROR);

    switch (FirstPageAction(step, pageResult)) {
    case FirstActionRepair:
        ReadInstallFolder();
        WizardState.RepairInstall = WizardState.InstallFolder[0] != 0;
        WizardState.UpgradeInstall = WizardState.UpgradeInstall && WizardState.RepairInstall;
        LogLine("Decision: %s", WizardState.RepairInstall ? "repair" : "fresh installation");
        if (WizardState.UpgradeInstall)
            LogLine("Decision: upgrade to version %s", LUMIVANE_FILE_VERSION_TEXT);
        PostMessageA(WizardState.MainWindow, WM_USER, 0, 0);
        break;
    case FirstActionStart:
        PostMessageA(WizardState.MainWindow, WM_USER, 0, 0);
        break;
    case FirstActionEnd:
        DestroyWindow(WizardState.MainWindow);
        break;
    }
}

int RunMessageLoop()
{
    MSG message;
    memset(&message, 0, sizeof message);
    BOOL got;
    // GetMessageA gives -1 when it fails; that must end the loop too.
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        if (!IsDialogMessageA(WizardState.MainWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return got == 0 ? (int)message.wParam : 0;
}

// Starts the work done ahead, brings up COM, the controls, the DirectX
// answer and the background window, under the status window. 1 with
// MainWindow set; 0 when the window could not be made.
static int PrepareRun(HINSTANCE previousInstance, int showCommand)
{
    // Work whose answers a later step needs runs beside the start-up and
    // the first page, on threads of its own: the payload's digest (a program
    // without a payload starts nothing) and, for a removal, where the
    // system's folders lie.
    LogBenchMark("start-up begins");
    StartPayloadDigest(gcPayloadResource);
    if (ProgramMode == UninstallMode)
        WarmUpRemovalFolders();
    if (!RunOptions.Silent)
        ShowStatusWindow(ProgramTexts.StatusInitialising, 400, 50);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;  // the eight classes from list view to animate, the progress bar among them
    InitCommonControlsEx(&controls);
    // The DirectX detection has run since the program started. A person
    // waits for it under the status window, which says start-up is at work;
    // a silent run goes on with its window meanwhile.
    if (!RunOptions.Silent)
        FinishDirectXDetection();

    if (!previousInstance && !RegisterBackgroundWindowClass()) {
        CloseStatusWindow();
        return 0;
    }
    // A silent run keeps its window, which owns the steps and ends the
    // message loop, out of sight.
    HWND window = CreateBackgroundWindow(RunOptions.Silent ? SW_HIDE : showCommand);
    if (!window) {
        CloseStatusWindow();
        return 0;
    }
    WizardState.MainWindow = window;
    CloseStatusWindow();
    LogBenchMark("window made");
    return 1;
}

// The account, its rights and the system's width, for whoever reads the
// log: most failures on a managed PC come from one of them.
static void LogRunEnvironment()
{
    if (!RunLogIsOpen())
        return;
    char account[2 * MAX_PATH] = "";
    if (!GetProcessAccountName(account, sizeof account))
        lstrcpynA(account, "(unknown)", sizeof account);
    // Looked up: systems before Windows XP SP2 lack it, and are 32-bit.
    typedef BOOL(WINAPI * IsWow64ProcessCall)(HANDLE process, BOOL* wow64);
    IsWow64ProcessCall isWow64 =
        (IsWow64ProcessCall)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!isWow64 || !isWow64(GetCurrentProcess(), &wow64))
        wow64 = FALSE;
    LogLine("Account: %s; administrator rights: %s; Windows: %s (this program is 32-bit)", account,
            IsProcessElevated() ? "yes" : "no", wow64 ? "64-bit" : "32-bit");
}

// 1 when the drive of folder ("X:\...") exists.
static int FolderDriveExists(const char* folder)
{
    char root[4] = {folder[0], ':', '\\', '\0'};
    return GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR;
}

// Notes a problem start-up finds beyond the parser's text checks, unless
// the parser found one that stops the run already.
static int NoteCommandLineProblem(int understood, RunOptionsProblem problem, const char* word)
{
    if (!understood && RunOptions.Problem != RunOptionsUnknownWord)
        return understood;
    RunOptions.Problem = problem;
    lstrcpynA(RunOptions.ProblemWord, word, gcProblemWordSize);
    return 0;
}

// Reads the switches and opens the log they ask for. 1 to go on.
static int ReadCommandLine(const char* commandLine)
{
    int understood = ParseRunOptions(commandLine, &RunOptions);
    // Only the setup installs into the folder; the other programs refuse a
    // /D= only when it names no folder at all.
    if (!SettleInstallFolderOption(&RunOptions, ProgramMode == SetupMode ? IsProtectedFolder : nullptr))
        understood = 0;
    if (RunOptions.LogFile[0]) {
        // The uninstaller's copy works in another folder: it gets the full path.
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(RunOptions.LogFile, MAX_PATH, full, nullptr);
        if (length && length < MAX_PATH)
            lstrcpynA(RunOptions.LogFile, full, MAX_PATH);
        if (!OpenRunLog(RunOptions.LogFile)) {
            RunOptionsProblem problem =
                GetLastError() == ERROR_CANT_ACCESS_FILE ? RunOptionsLogNotPlainFile : RunOptionsLogNotOpened;
            understood = NoteCommandLineProblem(understood, problem, RunOptions.LogFile);
        }
    }
    char program[MAX_PATH] = "";
    GetModuleFileNameA(WizardState.ProgramInstance, program, MAX_PATH);
    LogLine("%s (%s, version %s) started", program, WizardState.ProgramCaption, LUMIVANE_FILE_VERSION_TEXT);
    LogLine("Command line: %s", GetCommandLineA());
    LogRunEnvironment();
    if (RunOptions.InstallFolder[0] && !FolderDriveExists(RunOptions.InstallFolder))
        understood = NoteCommandLineProblem(understood, RunOptionsNoSuchDrive, RunOptions.InstallFolder);
    // Asked for the switches: shown instead of a run, which a silent run
    // has nobody to show to.
    if (RunOptions.Help) {
        NoteRunFailure(ExitBadCommandLine);
        ShowMessageBox(nullptr, ProgramTexts.CommandLineHelp, WizardState.ProgramCaption, MB_ICONINFORMATION);
        return 0;
    }
    if (understood)
        return 1;
    // Words the programs never knew were always passed over; a person who
    // got a new switch wrong is told. A silent run stops at anything.
    if (!RunOptions.Silent && RunOptions.Problem == RunOptionsUnknownWord)
        return 1;
    char text[gcFirstPageBodySize];
    snprintf(text, sizeof text, ProgramTexts.CommandLineRefusedFormat, RunOptionsProblemText(RunOptions.Problem),
             RunOptions.ProblemWord);
    NoteRunFailure(ExitBadCommandLine);
    ShowMessageBox(nullptr, text, WizardState.ProgramCaption, MB_ICONERROR);
    return 0;
}

// One setup or uninstaller of the product at a time. 1 when this run holds
// the product's mutex; 0 after the refusal (a silent run logs it).
static int TakeTurn(DWORD wait)
{
    if (TakeProductMutex(wait))
        return 1;
    LogLine("Another run holds %s", ProductMutexName);
    NoteRunFailure(ExitAlreadyRunning);
    ShowMessageBox(nullptr, ProgramTexts.AlreadyRunning, WizardState.ProgramCaption, MB_ICONERROR);
    return 0;
}

// folder in its comparable form (MakeComparableFolder) into result
// (MAX_PATH bytes); as given where it names no folder.
static void FullLongFolder(const char* folder, char* result)
{
    if (!MakeComparableFolder(folder, result))
        lstrcpynA(result, folder, MAX_PATH);
}

// 1 when both name one folder: in their text, or as the same object under
// two names (a share, a link).
static int NameOneFolder(const char* a, const char* b)
{
    FileIdentity first, second;
    return IsSameFolder(a, b)
           || (GetPathIdentity(a, &first) && GetPathIdentity(b, &second) && SameIdentity(&first, &second));
}

// The setup with /D= while the product is installed: a repair works in the
// installed folder only, and moving an installation is not offered. 1 to go
// on; 0 after the refusal naming both folders.
static int AcceptRequestedFolder()
{
    if (ProgramMode != SetupMode || !RunOptions.InstallFolder[0] || !ReadInstallFolder()
        || !WizardState.InstallFolder[0])
        return 1;
    char installed[MAX_PATH];
    char requested[MAX_PATH];
    FullLongFolder(WizardState.InstallFolder, installed);
    FullLongFolder(RunOptions.InstallFolder, requested);
    if (NameOneFolder(installed, requested)) {
        // The repair keeps the installation's own spelling of its folder,
        // which the entries and links already name.
        lstrcpynA(RunOptions.InstallFolder, installed, MAX_PATH);
        return 1;
    }
    LogLine("Installed folder: %s; /D= names %s", installed, requested);
    NoteRunFailure(ExitInstalledElsewhere);
    char text[gcFirstPageBodySize];
    snprintf(text, sizeof text, ProgramTexts.InstalledElsewhereFormat, installed, RunOptions.InstallFolder);
    ShowMessageBox(nullptr, text, WizardState.ProgramCaption, MB_ICONERROR);
    return 0;
}

// The run's exit code, logged; the log closes.
static int EndRun(int loopCode)
{
    // Work started ahead for a step that never came ends before the
    // program does, not in the middle of a system call; the digest stops at
    // its next slice.
    AbandonEarlyDigest();
    FinishKnownFolderWarmUp();
    FinishDirectXDetection();
    int code = RunExitCodeFor(RunOptions.Silent, &RunOutcome, loopCode);
    LogLine("Exit code %d", code);
    CloseRunLog();
    ReleaseProductMutex();
    return code;
}

int RunProgram(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showCommand)
{
    RestrictLibrarySearch();
    // Before the first file is opened (the log).
    const int guarded = EnableRedirectionGuard();
    WizardState.ProgramInstance = instance;
    SelectProgramCaption();
    // The DirectX detection (a few hundred milliseconds under Wine) runs
    // beside the reading of the command line, whose check of a /D= folder
    // asks the system for two dozen folders. Any way the run ends waits for
    // it (EndRun), so it never ends in the middle of a system call.
    if (ModeAsksForDirectX(ProgramMode))
        StartDirectXDetection();
    if (!ReadCommandLine(commandLine))
        return EndRun(0);
    LogLine("Redirection Guard: %s", guarded ? "on" : "not offered by this system");
    int relaunched = ProgramMode == UninstallMode && HasRelaunchSwitch(commandLine);
    if (!TakeTurn(relaunched ? gcRelaunchMutexWait : 0))
        return EndRun(0);

    if (ProgramMode == UninstallMode) {
        if (!relaunched) {
            int code = SelfRelaunch();
            LogLine("Exit code %d", code);
            CloseRunLog();
            return code;
        }
        // A silent run's first process waits for the copy and removes it
        // once it has ended; otherwise nobody is left to do so before the
        // restart.
        if (!RunOptions.Silent)
            ScheduleRelaunchRemoval();
    }
    if (!CheckWindowsVersion() || !AcceptRequestedFolder())
        return EndRun(0);
    if (!PrepareRun(previousInstance, showCommand)) {
        CoUninitialize();
        return EndRun(0);
    }
    RunFirstStep();
    int exitCode = RunMessageLoop();
    CoUninitialize();
    return EndRun(exitCode);
}
