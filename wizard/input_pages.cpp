#include "wizard/input_pages.h"

#include <string.h>

#include <shlobj.h>

#include "archive/payload.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/path_form.h"
#include "foundation/run_log.h"
#include "install/creation_journal.h"
#include "install/shortcuts.h"
#include "install/system_requirements.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/relaunch.h"
#include "shell/run_options.h"
#include "uninstall/removal.h"
#include "wizard/message_page.h"

static void OpenInputPage(int dialogId, HWND dialog)
{
    ApplyControlTexts(dialogId, dialog);
    InitPageControls(dialog);
}

static int IsTicked(HWND dialog, int control)
{
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED;
}

static void ShowMessage(HWND owner, const char* text, UINT style)
{
    ShowMessageBox(owner, text, WizardState.ProgramCaption, style);
}

// ---- Licence ------------------------------------------------------------

char* CopyLicenceText(const void* text, DWORD size)
{
    DWORD length = size >= 2 ? size - 2 : 0;
    char* copy = (char*)AllocMemoryBlock((int)length + 1, 0);
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* LoadLicenceText()
{
    HRSRC resource = FindResourceA(WizardState.ProgramInstance, MAKEINTRESOURCEA(IDR_LICENCE), "BINARY");
    if (!resource)
        return nullptr;
    HGLOBAL loaded = LoadResource(WizardState.ProgramInstance, resource);
    const void* text = loaded ? LockResource(loaded) : nullptr;
    if (!text)
        return nullptr;
    // The resource lies in the program's read-only image: the text is cut
    // in a copy, never by writing a terminator into the resource.
    return CopyLicenceText(text, SizeofResource(WizardState.ProgramInstance, resource));
}

static void ShowLicenceText(HWND dialog)
{
    char* text = LoadLicenceText();
    SetDlgItemTextA(dialog, IDC_LICENCE_TEXT, text ? text : "");
    FreeMemoryBlock(text);
    // The dialog manager gives the licence the focus after WM_INITDIALOG
    // and selects all of it, which leaves it highlighted and (under Wine)
    // scrolled to its end. Queued now, these come after that and let the
    // licence open unselected at its first line.
    HWND licence = GetDlgItem(dialog, IDC_LICENCE_TEXT);
    PostMessageA(licence, EM_SETSEL, 0, 0);
    PostMessageA(licence, EM_SCROLLCARET, 0, 0);
}

static void EnableNextByAcceptance(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, IDC_NEXT), IsTicked(dialog, IDC_ACCEPT));
}

static int LicenceNext(HWND dialog)
{
    if (IsTicked(dialog, IDC_ACCEPT))
        return IDC_NEXT;
    // Next is disabled until the licence is accepted; a press that gets
    // through anyway (a keyboard or another program) ends the run with a
    // reason the user can read.
    ShowMessage(dialog, ProgramTexts.LicenceRefused, MB_ICONERROR);
    return IDC_CANCEL;
}

static INT_PTR CALLBACK LicencePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OpenInputPage(IDD_LICENCE, dialog);
        ShowLicenceText(dialog);
        CheckRadioButton(dialog, IDC_ACCEPT, IDC_DO_NOT_ACCEPT, IDC_DO_NOT_ACCEPT);
        EnableNextByAcceptance(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_ACCEPT:
    case IDC_DO_NOT_ACCEPT:
        EnableNextByAcceptance(dialog);
        break;
    case IDC_NEXT:
        EndPage(dialog, LicenceNext(dialog));
        break;
    case IDC_BACK:
        EndPage(dialog, IDC_BACK);
        break;
    case IDC_CANCEL:
        if (ConfirmCancel(dialog))
            EndPage(dialog, IDC_CANCEL);
        break;
    }
    // Esc and the close box (IDCANCEL) end no page.
    return TRUE;
}

// Running the setup silently is accepting its licence, as the README says.
static int LicenceAcceptedUnattended()
{
    LogLine("Licence accepted by running silently");
    return IDC_NEXT;
}

int LicencePage()
{
    if (ProgramMode != SetupMode)
        return IDC_NEXT;
    SetPageParameters(FALSE, TRUE, TRUE, ProgramTexts.BackLabel, ProgramTexts.NextLabel, ProgramTexts.CancelLabel,
                      ProgramTexts.LicenceTitle, nullptr, 0, IDB_PAGE_PICTURE);
    return RunPageDialog(IDD_LICENCE, LicencePageProc, LicenceAcceptedUnattended);
}

// ---- Install folder ----------------------------------------------------

int ComposeDefaultInstallFolder(const char* programFiles, char* folder)
{
    lstrcpynA(folder, programFiles, MAX_PATH);
    if (lstrlenA(programFiles) >= MAX_PATH || !AppendToPath(folder, ProgramTexts.CompanyGroup)) {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

int StripTrailingBackslash(char* folder)
{
    int length = lstrlenA(folder);
    if (length > 0 && folder[length - 1] == '\\')
        folder[--length] = '\0';
    return length;
}

// The page shows the folder without its backslash: the one /D= gave, else
// on a repair the folder the product key gave, else the default.
static void PrepareInstallFolder()
{
    if (RunOptions.InstallFolder[0]) {
        lstrcpynA(WizardState.InstallFolder, RunOptions.InstallFolder, MAX_PATH);
        return;
    }
    if (WizardState.RepairInstall) {
        StripTrailingBackslash(WizardState.InstallFolder);
        return;
    }
    char programFiles[MAX_PATH];
    DefaultProgramFilesFolder(programFiles);
    ComposeDefaultInstallFolder(programFiles, WizardState.InstallFolder);
}

// The security for the folders made now for the installation in folder:
// outside Program Files, an elevated setup gives them Program Files' own
// protection, since what it leaves there administrators later run
// elevated (the uninstaller above all). Null for the default, inherited
// security; else attributes, pointing into security.
static SECURITY_ATTRIBUTES* NewInstallFolderSecurity(const char* folder, RelaunchFolderSecurity* security,
                                                     SECURITY_ATTRIBUTES* attributes)
{
    static const int ProgramFilesIds[] = {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86};
    char forms[2][MAX_PATH];
    const char* programFiles[2];
    for (int i = 0; i < 2; i++) {
        char found[MAX_PATH];
        ShortcutFolderLookup(ProgramFilesIds[i], found);
        if (!found[0] || !MakeComparableFolder(found, forms[i]))
            forms[i][0] = '\0';
        programFiles[i] = forms[i];
    }
    if (!NewInstallFolderNeedsProtection(IsProcessElevated(), folder, programFiles, 2))
        return nullptr;
    if (!BuildInstallFolderSecurity(security)) {
        LogLine("The install folder's protection cannot be built; it inherits its security");
        return nullptr;
    }
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = &security->descriptor;
    attributes->bInheritHandle = FALSE;
    return attributes;
}

// Creates folder with every missing level, with the security the
// installation needs there. 1 when the last creation succeeded.
static int CreateInstallFolder(char* folder)
{
    RelaunchFolderSecurity security;
    SECURITY_ATTRIBUTES attributes;
    FileLayerWatch.NewFolderSecurity = NewInstallFolderSecurity(folder, &security, &attributes);
    int created = CreateFolderPath(folder, FolderPath);
    if (created && FileLayerWatch.NewFolderSecurity)
        LogLine("Made the install folder with the protection of Program Files: %s", folder);
    FileLayerWatch.NewFolderSecurity = nullptr;
    return created;
}

// 1 when folder is there or the user had it made; 0 to keep the page open.
static int MakeSureFolderExists(HWND owner, char* folder)
{
    // Wildcards would let the search match some other name; such a folder
    // cannot be made either, which the warning below then says. Anything
    // by that name counts as there, a file too.
    if (!strpbrk(folder, "*?") && FileOrFolderExists(folder))
        return 1;
    int answer = ShowMessageBox(owner, ProgramTexts.CreateFolderQuestion, WizardState.ProgramCaption,
                                      MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return 0;
    if (CreateInstallFolder(folder))
        return 1;
    ShowMessage(owner, ProgramTexts.FolderNotCreated, MB_ICONWARNING);
    return 0;
}

int FolderHoldsNames(int folderLength, int longestName)
{
    return folderLength >= 0 && longestName >= 0 && folderLength + 1 + longestName <= MAX_PATH - 1;
}

// Refuses, before anything is written, a folder (length characters of text)
// that the payload's longest name would not fit below: the copy would
// otherwise fail at that file after writing the others. 1 when it fits or
// the payload cannot be read (the digest check refuses that later).
static int PayloadFitsBelow(HWND owner, const char* text, int length)
{
    DWORD longest = 0;
    char name[MAX_PATH];
    if (!PayloadLongestEntryName(&longest, name) || FolderHoldsNames(length, (int)longest))
        return 1;
    LogLine("Install folder %.*s (%d characters) refused: the payload's longest name, %s (%lu characters), "
            "needs a folder of at most %d characters",
            length, text, length, name, longest, MAX_PATH - 2 - (int)longest);
    NoteRunFailure(RunOptions.InstallFolder[0] ? ExitBadCommandLine : ExitFailed);
    ShowMessage(owner, ProgramTexts.FolderTooLongForPayload, MB_ICONWARNING);
    return 0;
}

// The folder of text in its comparable form into form (MAX_PATH bytes),
// refused with a warning when it names no folder, a drive root or one of
// the system's own folders, or leaves no room for the backslash. 1 or 0.
static int SettleInstallFolder(HWND owner, const char* text, char* form)
{
    if (!MakeComparableFolder(text, form)) {
        ShowMessage(owner, ProgramTexts.FolderNotCreated, MB_ICONWARNING);
        return 0;
    }
    // A drive's root counts among the protected folders.
    if (IsProtectedFolder(form)) {
        ShowMessage(owner, ProgramTexts.FolderProtected, MB_ICONWARNING);
        return 0;
    }
    if (lstrlenA(form) + 2 > MAX_PATH) {
        ShowMessage(owner, ProgramTexts.FolderTooLong, MB_ICONWARNING);
        return 0;
    }
    return 1;
}

int ConfirmInstallFolder(HWND owner, const char* text)
{
    int length = lstrlenA(text);
    if (length > 0 && text[length - 1] == '\\')
        length--;
    // The backslash goes back on after the checks; a folder without room
    // for it and the terminator would be cut or run past InstallFolder.
    if (length + 2 > MAX_PATH) {
        ShowMessage(owner, ProgramTexts.FolderTooLong, MB_ICONWARNING);
        return 0;
    }
    // With its backslash, if it had one: "C:\" is the root, "C:" is not.
    char typed[MAX_PATH];
    char form[MAX_PATH];
    lstrcpynA(typed, text, length + 2);
    // What is checked, made, written into and stored is one form of the
    // folder, whatever spelling it came in.
    if (!SettleInstallFolder(owner, typed, form))
        return 0;
    length = lstrlenA(form);
    if (!PayloadFitsBelow(owner, form, length))
        return 0;
    memcpy(WizardState.InstallFolder, form, length + 1);
    WizardState.InstallFolderLength = length;

    if (!CheckFreeSpace(owner, WizardState.InstallFolder))
        return 0;
    // The folders made here belong to the run as much as the files the copy
    // writes into them: a failed copy takes them back too.
    if (CopyFailureIsUndone())
        OpenCreationJournal();
    int accepted = MakeSureFolderExists(owner, WizardState.InstallFolder);
    if (accepted)
        LogLine("Install folder: %s", WizardState.InstallFolder);
    WizardState.InstallFolder[length] = '\\';
    WizardState.InstallFolder[length + 1] = '\0';
    return accepted;
}

static INT_PTR CALLBACK InstallFolderPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OpenInputPage(IDD_INSTALL_FOLDER, dialog);
        PrepareInstallFolder();
        SetDlgItemTextA(dialog, IDC_FOLDER, WizardState.InstallFolder);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_NEXT: {
        // Twice the size a folder may have, so that a box holding too long
        // a text is seen to be too long rather than quietly cut.
        char text[2 * MAX_PATH];
        GetDlgItemTextA(dialog, IDC_FOLDER, text, sizeof text);
        if (ConfirmInstallFolder(dialog, text))
            EndPage(dialog, IDC_NEXT);
        break;
    }
    case IDC_BACK:
        EndPage(dialog, IDC_BACK);
        break;
    case IDC_CANCEL:
        if (ConfirmCancel(dialog))
            EndPage(dialog, IDC_CANCEL);
        break;
    }
    return TRUE;
}

// Nobody there: Next on the folder the page would show. A refusal (no
// room, a folder that cannot be made) ends the run, since nobody can pick
// another folder.
static int ProposedFolderUnattended()
{
    PrepareInstallFolder();
    char folder[MAX_PATH];
    lstrcpynA(folder, WizardState.InstallFolder, MAX_PATH);
    return ConfirmInstallFolder(WizardState.MainWindow, folder) ? IDC_NEXT : IDC_CANCEL;
}

int InstallFolderPage()
{
    SetPageParameters(TRUE, TRUE, TRUE, ProgramTexts.BackLabel, ProgramTexts.NextLabel, ProgramTexts.CancelLabel,
                      ProgramTexts.LocationTitle, ProgramTexts.LocationBody, 0, IDB_PAGE_PICTURE);
    return RunPageDialog(IDD_INSTALL_FOLDER, InstallFolderPageProc, ProposedFolderUnattended);
}

// ---- Start menu ------------------------------------------------------------

void StoreStartMenuChoices(BOOL companyGroup, BOOL desktopIcons)
{
    lstrcpynA(WizardState.StartMenuGroup, ProgramTexts.CompanyGroup, MAX_PATH);
    WizardState.GroupUnderCompany = companyGroup;
    if (!companyGroup)
        lstrcpynA(WizardState.StartMenuGroup, StripFirstFolder(ProgramTexts.CompanyGroup), MAX_PATH);
    WizardState.DesktopIcons = desktopIcons;
    LogLine("Start-menu group: %s; desktop links: %s", WizardState.StartMenuGroup, desktopIcons ? "yes" : "no");
}

// Every way off the page keeps the choices, so that going Back and coming
// again shows them as they were left.
static void EndStartMenuPage(HWND dialog, int result)
{
    StoreStartMenuChoices(IsTicked(dialog, IDC_COMPANY_GROUP), IsTicked(dialog, IDC_DESKTOP_ICONS));
    EndPage(dialog, result);
}

static INT_PTR CALLBACK StartMenuPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OpenInputPage(IDD_START_MENU, dialog);
        CheckRadioButton(dialog, IDC_COMPANY_GROUP, IDC_PRODUCT_GROUP,
                         WizardState.GroupUnderCompany ? IDC_COMPANY_GROUP : IDC_PRODUCT_GROUP);
        CheckDlgButton(dialog, IDC_DESKTOP_ICONS, WizardState.DesktopIcons ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    int id = LOWORD(wParam);
    if (id == IDC_NEXT || id == IDC_BACK)
        EndStartMenuPage(dialog, id);
    else if (id == IDC_CANCEL && ConfirmCancel(dialog))
        EndStartMenuPage(dialog, IDC_CANCEL);
    return TRUE;
}

// Nobody there: Next with the choices the page opens with.
static int OfferedGroupUnattended()
{
    StoreStartMenuChoices(WizardState.GroupUnderCompany, WizardState.DesktopIcons);
    return IDC_NEXT;
}

int StartMenuPage()
{
    SetPageParameters(TRUE, TRUE, FALSE, ProgramTexts.BackLabel, ProgramTexts.NextLabel, ProgramTexts.SkipLabel,
                      ProgramTexts.StartMenuTitle, ProgramTexts.StartMenuBody, IDC_NEXT, IDB_PAGE_PICTURE);
    return RunPageDialog(IDD_START_MENU, StartMenuPageProc, OfferedGroupUnattended);
}

int RunShortcutStep()
{
    if (ProgramMode != SetupMode)
        return 1;
    // A new pass starts clean: the links of an earlier pass or installation
    // may be in the other group form.
    RemoveShortcuts();
    int result = StartMenuPage();
    if (result == IDC_NEXT) {
        CreateShortcutSet();
        return 1;
    }
    return result == IDC_BACK ? IDC_BACK : 1;
}
