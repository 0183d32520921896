#include "install/shortcuts.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "foundation/file_access.h"
#include "foundation/folder_removal.h"
#include "foundation/held_objects.h"
#include "foundation/run_log.h"
#include "install/product_files.h"
#include "install/registration.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"

// One row of the shortcut set. A target is either a text of its own (web
// and mail addresses) or a path inside the install folder.
struct ShortcutRow {
    const char* const* LinkName;
    const char* const* Target;       // null when InstallTarget is used
    const char* InstallTarget;       // relative to the install folder
    const char* const* Description;
    int CanGoOnDesktop;              // the two programs, when DesktopIcons
    int PerUser;                     // the uninstaller is the user's own
};

enum { gcShortcutCount = 7 };

// In the order the links are made (and removed).
static const ShortcutRow ShortcutSet[gcShortcutCount] = {
    {&ProgramTexts.BuilderLink, nullptr, PRODUCT_BUILDER_PROGRAM, &ProgramTexts.BuilderDescription, 1, 0},
    {&ProgramTexts.ViewerLink, nullptr, PRODUCT_VIEWER_PROGRAM, &ProgramTexts.ViewerDescription, 1, 0},
    {&ProgramTexts.WebSiteLink, &ProgramTexts.WebSiteAddress, nullptr,
     &ProgramTexts.WebSiteDescription, 0, 0},
    {&ProgramTexts.HelpLink, nullptr, PRODUCT_HELP_FILE, &ProgramTexts.HelpDescription, 0, 0},
    {&ProgramTexts.SupportMailLink, &ProgramTexts.SupportMailTarget, nullptr,
     &ProgramTexts.SupportMailDescription, 0, 0},
    {&ProgramTexts.LatestInfoLink, &ProgramTexts.LatestInfoAddress, nullptr,
     &ProgramTexts.LatestInfoDescription, 0, 0},
    {&ProgramTexts.UninstallLink, nullptr, PRODUCT_UNINSTALLER,
     &ProgramTexts.UninstallDescription, 0, 1},
};

SpecialFolderLookup ShortcutFolderLookup = LookUpSpecialFolder;

static char StrippedFolder[MAX_PATH];

static KnownFoldersRecord KnownFolders;

static void AskSystemForSpecialFolder(int csidl, char* path)
{
    path[0] = 0;
    LPITEMIDLIST folder = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(WizardState.MainWindow, csidl, &folder)) || !folder)
        return;
    if (!SHGetPathFromIDListA(folder, path))
        path[0] = 0;
    CoTaskMemFree(folder);
}

void LookUpKnownFolder(KnownFoldersRecord* known, int csidl, char* path, SpecialFolderLookup ask)
{
    for (int i = 0; i < known->Count; i++) {
        if (known->Folders[i].Csidl == csidl) {
            lstrcpynA(path, known->Folders[i].Path, MAX_PATH);
            return;
        }
    }
    ask(csidl, path);
    if (!path[0] || known->Count >= gcKnownFolderCount)
        return;
    KnownFolderRecord* added = &known->Folders[known->Count++];
    added->Csidl = csidl;
    lstrcpynA(added->Path, path, MAX_PATH);
}

// The folders being asked ahead on a thread of its own; until it is done
// the table is the thread's alone.
struct KnownFolderWarmUpRecord {
    HANDLE Thread;
    const int* Csidls;
    int Count;
};
static KnownFolderWarmUpRecord WarmUp;

static DWORD WINAPI AskKnownFoldersAhead(void*)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char path[MAX_PATH];
    for (int i = 0; i < WarmUp.Count; i++)
        LookUpKnownFolder(&KnownFolders, WarmUp.Csidls[i], path, AskSystemForSpecialFolder);
    CoUninitialize();
    return 0;
}

int StartKnownFolderWarmUp(const int* csidls, int count)
{
    if (WarmUp.Thread || count <= 0)
        return 0;
    WarmUp.Csidls = csidls;
    WarmUp.Count = count;
    WarmUp.Thread = CreateThread(nullptr, 0, AskKnownFoldersAhead, nullptr, 0, nullptr);
    return WarmUp.Thread != nullptr;
}

void FinishKnownFolderWarmUp()
{
    if (!WarmUp.Thread)
        return;
    WaitForSingleObject(WarmUp.Thread, INFINITE);
    CloseHandle(WarmUp.Thread);
    WarmUp.Thread = nullptr;
}

void LookUpSpecialFolder(int csidl, char* path)
{
    FinishKnownFolderWarmUp();
    LookUpKnownFolder(&KnownFolders, csidl, path, AskSystemForSpecialFolder);
}

void RestoreSpecialFolderLookup()
{
    ShortcutFolderLookup = LookUpSpecialFolder;
}

void WorkingFolderOf(const char* target, char* folder)
{
    lstrcpynA(folder, target, MAX_PATH);
    char* lastBackslash = nullptr;
    for (char* c = folder; *c; c++)
        if (*c == '\\')
            lastBackslash = c;
    if (lastBackslash)
        *lastBackslash = 0;
}

const char* StripFirstFolder(const char* relative)
{
    const char* rest = relative;
    while (*rest && *rest != '\\')
        rest++;
    lstrcpynA(StrippedFolder, *rest ? rest + 1 : relative, MAX_PATH);
    return StrippedFolder;
}

void DefaultProgramFilesFolder(char* folder)
{
    ShortcutFolderLookup(CSIDL_PROGRAM_FILES, folder);
    if (!folder[0])
        lstrcpyA(folder, "C:\\Program Files");
}

// Saves one link named linkName in folder. The result of the last COM call:
// the save itself, or the step that stopped before it.
static HRESULT SaveShellLink(const char* folder, const char* target, const char* linkName,
                             const char* description)
{
    char linkPath[MAX_PATH];
    lstrcpynA(linkPath, folder, MAX_PATH);
    if (!AppendToPath(linkPath, linkName))
        return E_FAIL;

    // Saving replaces a link file of that name: one that is itself a link
    // would carry the write elsewhere, so the old one goes first, as itself.
    if (!DeleteCheckedObject(linkPath, HeldFile) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        LogFailure(linkPath, GetLastError());
        return E_ACCESSDENIED;
    }

    IShellLinkA* link = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                      (void**)&link);
    if (FAILED(result) || !link)
        return FAILED(result) ? result : E_FAIL;

    char workingFolder[MAX_PATH];
    WorkingFolderOf(target, workingFolder);
    link->SetPath(target);
    link->SetWorkingDirectory(workingFolder);
    link->SetDescription(description);

    IPersistFile* file = nullptr;
    result = link->QueryInterface(IID_IPersistFile, (void**)&file);
    if (SUCCEEDED(result) && file) {
        WCHAR widePath[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH);
        result = file->Save(widePath, TRUE);
        file->Release();
    }
    link->Release();
    if (SUCCEEDED(result))
        LogLine("Link written: %s -> %s", linkPath, target);
    else
        LogFailure(linkPath, (DWORD)result);
    return result;
}

// A folder the system gives for links, in the form it resolves to: the
// group and the links below it must then lead nowhere else.
static void LinkFolderLookup(int csidl, char* folder)
{
    ShortcutFolderLookup(csidl, folder);
    if (folder[0])
        ResolveSystemFolder(folder, folder);
}

// SaveShellLink while folder is held open without delete sharing, so that
// it cannot be renamed or swapped meanwhile, once it is known to be the
// folder meant. A folder reached through a link gets nothing (logged).
static HRESULT SaveInHeldFolder(const char* folder, const char* target, const char* linkName,
                                const char* description)
{
    HANDLE held = OpenCheckedObject(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!held)
        return E_ACCESSDENIED;
    HRESULT result = SaveShellLink(folder, target, linkName, description);
    CloseHandle(held);
    return result;
}

BOOL CreateShortcut(const char* target, const char* linkName, const char* description, int desktop,
                    int perUser)
{
    // InstallPath gives an empty text for a path that would not fit: a link
    // to nothing (or to a cut path) is worse than no link.
    if (!target[0])
        return FALSE;

    char folder[MAX_PATH];
    folder[0] = 0;
    int perUserFolders = perUser;
    if (!perUser)
        LinkFolderLookup(CSIDL_COMMON_PROGRAMS, folder);
    if (!folder[0]) {
        LinkFolderLookup(CSIDL_PROGRAMS, folder);
        perUserFolders = 1;
    }

    // An empty folder would put the group at the root of the current drive.
    int folderUsable = folder[0] && AppendToPath(folder, WizardState.StartMenuGroup);
    if (folderUsable && !FolderExists(folder))
        CreateFolderPath(folder, FolderPath);

    HRESULT result = E_FAIL;
    int passes = desktop == 1 ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        result = folderUsable ? SaveInHeldFolder(folder, target, linkName, description) : E_FAIL;
        if (pass + 1 < passes) {
            LinkFolderLookup(perUserFolders ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY,
                                 folder);
            folderUsable = folder[0] != 0;
        }
    }
    return SUCCEEDED(result);
}

int CreateShortcutSet()
{
    for (int i = 0; i < gcShortcutCount; i++) {
        const ShortcutRow& row = ShortcutSet[i];
        const char* target = row.Target ? *row.Target : InstallPath(row.InstallTarget);
        int desktop = row.CanGoOnDesktop ? (WizardState.DesktopIcons ? 1 : 0) : 0;
        CreateShortcut(target, *row.LinkName, *row.Description, desktop, row.PerUser);
    }
    return 1;
}

// Deletes folder\group\linkName when the path fits; an empty folder (one
// the system does not give) is skipped rather than read as the drive root.
static void DeleteLinkIn(const char* folder, const char* group, const char* linkName)
{
    char path[MAX_PATH];
    if (!folder[0])
        return;
    lstrcpynA(path, folder, MAX_PATH);
    if (group && !AppendToPath(path, group))
        return;
    if (AppendToPath(path, linkName) && DeleteCheckedObject(path, HeldFile))
        LogLine("Link removed: %s", path);
}

void DeleteShortcut(const char* linkName, int desktop)
{
    static const int FolderPairs[2][2] = {
        {CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY},
        {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY},
    };
    // Both group forms, whatever StartMenuGroup holds now: links made under
    // an earlier choice must go too.
    char productGroup[MAX_PATH];
    lstrcpynA(productGroup, StripFirstFolder(ProgramTexts.CompanyGroup), MAX_PATH);

    char folder[MAX_PATH];
    for (int pair = 0; pair < 2; pair++) {
        LinkFolderLookup(FolderPairs[pair][0], folder);
        DeleteLinkIn(folder, ProgramTexts.CompanyGroup, linkName);
        DeleteLinkIn(folder, productGroup, linkName);
        if (desktop == 1) {
            LinkFolderLookup(FolderPairs[pair][1], folder);
            DeleteLinkIn(folder, nullptr, linkName);
        }
    }
}

void RemoveShortcuts()
{
    for (int i = 0; i < gcShortcutCount; i++)
        DeleteShortcut(*ShortcutSet[i].LinkName, ShortcutSet[i].CanGoOnDesktop);

    char productGroup[MAX_PATH];
    lstrcpynA(productGroup, StripFirstFolder(ProgramTexts.CompanyGroup), MAX_PATH);

    static const int ProgramsFolders[2] = {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS};
    char folder[MAX_PATH];
    for (int i = 0; i < 2; i++) {
        LinkFolderLookup(ProgramsFolders[i], folder);
        if (!folder[0])
            continue;
        RemoveFolderChain(folder, ProgramTexts.CompanyGroup);
        RemoveFolderChain(folder, productGroup);
    }
}
