#include "shell/startup.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "foundation/platform.h"
#include "install/registration.h"
#include "install/system_requirements.h"
#include "resources/resource.h"
#include "shell/background_window.h"
#include "shell/program_texts.h"
#include "wizard/message_page.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

const char RelaunchSwitch[] = "/ZXFWOSMC";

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

int HasRelaunchSwitch(const char* commandLine)
{
    return commandLine && strstr(commandLine, RelaunchSwitch) != nullptr;
}

int MakeRelaunchPath(const char* ownPath, const char* tempFolder, char* copyPath)
{
    copyPath[0] = 0;
    const char* name = strrchr(ownPath, '\\');
    if (!name)
        return 0;
    size_t folderLength = strlen(tempFolder);
    // GetTempPathA ends its folder in a backslash; the name brings its own.
    if (folderLength && tempFolder[folderLength - 1] == '\\')
        folderLength--;
    if (folderLength + strlen(name) >= MAX_PATH)
        return 0;
    memcpy(copyPath, tempFolder, folderLength);
    strcpy(copyPath + folderLength, name);
    return 1;
}

void SelfRelaunch()
{
    char ownPath[MAX_PATH];
    char tempFolder[MAX_PATH];
    char copyPath[MAX_PATH];
    DWORD ownLength = GetModuleFileNameA(WizardState.ProgramInstance, ownPath, MAX_PATH);
    DWORD tempLength = GetTempPathA(MAX_PATH, tempFolder);
    // A result of MAX_PATH or more means the text was cut (or did not fit).
    if (!ownLength || ownLength >= MAX_PATH || !tempLength || tempLength >= MAX_PATH)
        return;
    if (!MakeRelaunchPath(ownPath, tempFolder, copyPath))
        return;
    CopyFileA(ownPath, copyPath, FALSE);
    ShellExecuteA(nullptr, "open", copyPath, RelaunchSwitch, tempFolder, SW_SHOWNORMAL);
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
    if (!Platform.GetVersionExA(&version))
        return 1;
    const char* refusal = WindowsVersionRefusal(&version);
    if (!refusal)
        return 1;
    Platform.MessageBoxA(nullptr, refusal, WizardState.ProgramCaption, MB_ICONERROR);
    return 0;
}

int ModeAsksForDirectX(ProgramModeKind mode)
{
    // The uninstaller's first step never looks at the answer, and asking
    // the DxDiag provider loads Direct3D, DirectSound and their drivers:
    // a third of a second and some 14 MiB under Wine, for nothing.
    return mode != UninstallMode;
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

const char* FirstStepRefusal(FirstStep step)
{
    if (step == FirstStepNotInstalled)
        return ProgramTexts.NotInstalled;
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

// Shows the first question of the mode and acts on the answer, once the
// background window is up.
static void RunFirstStep()
{
    int readInstallFolder = ReadInstallFolder();
    FirstStep step =
        ChooseFirstStep(ProgramMode, WizardState.DirectXVersion, readInstallFolder, WizardState.InstallFolder);

    // The gate's body lives here while its page is shown.
    char body[gcFirstPageBodySize];
    int pageResult = 0;
    if (PrepareFirstPage(step, WizardState.DirectXStatusText, body, sizeof body))
        pageResult = MessagePage();
    else if (const char* refusal = FirstStepRefusal(step))
        Platform.MessageBoxA(WizardState.MainWindow, refusal, WizardState.ProgramCaption, MB_ICONERROR);

    switch (FirstPageAction(step, pageResult)) {
    case FirstActionRepair:
        ReadInstallFolder();
        WizardState.RepairInstall = WizardState.InstallFolder[0] != 0;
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

// Brings up COM, the controls, the DirectX answer and the background
// window, under the status window. 1 with MainWindow set; 0 when the
// window could not be made.
static int PrepareRun(HINSTANCE previousInstance, int showCommand)
{
    ShowStatusWindow(ProgramTexts.StatusInitialising, 400, 50);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;  // the eight classes from list view to animate, the progress bar among them
    InitCommonControlsEx(&controls);
    if (ModeAsksForDirectX(ProgramMode))
        DetectDirectX();

    if (!previousInstance && !RegisterBackgroundWindowClass()) {
        CloseStatusWindow();
        return 0;
    }
    HWND window = CreateBackgroundWindow(showCommand);
    if (!window) {
        CloseStatusWindow();
        return 0;
    }
    WizardState.MainWindow = window;
    CloseStatusWindow();
    return 1;
}

int RunProgram(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showCommand)
{
    RestrictLibrarySearch();
    WizardState.ProgramInstance = instance;
    SelectProgramCaption();

    if (ProgramMode == UninstallMode && !HasRelaunchSwitch(commandLine)) {
        SelfRelaunch();
        return 0;
    }
    if (!CheckWindowsVersion())
        return 0;
    if (!PrepareRun(previousInstance, showCommand)) {
        CoUninitialize();
        return 0;
    }
    RunFirstStep();
    int exitCode = RunMessageLoop();
    CoUninitialize();
    return exitCode;
}
