#include "uninstall/removal.h"

#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include "foundation/file_access.h"
#include "foundation/folder_removal.h"
#include "foundation/general.h"
#include "foundation/held_objects.h"
#include "foundation/path_form.h"
#include "foundation/run_log.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "wizard/message_page.h"

// Each removal acts on the handle it has checked: a listed path that now
// leads through a link is left.
static BOOL WINAPI DeleteListedFile(LPCSTR path)
{
    return DeleteCheckedObject(path, HeldFile);
}

static BOOL WINAPI RemoveListedFolder(LPCSTR path)
{
    return DeleteCheckedObject(path, HeldFolder);
}

const ManifestActions RealManifestActions = {DeleteListedFile, RemoveListedFolder};

SpecialFolderLookup RemovalFolderLookup = LookUpSpecialFolder;

void RestoreRemovalFolderLookup()
{
    RemovalFolderLookup = LookUpSpecialFolder;
}

static const char ManifestName[] = "uninstall\\manifest.txt";
static const char UserDataFolder[] = "Corvexa\\Lumivane";
static const char MakerFolder[] = "Corvexa";

// The system's own folders. Deleting any of them, or a folder above one,
// as a tree would wipe far more than the product.
static const int ProtectedFolderIds[] = {
    CSIDL_PROGRAM_FILES,    CSIDL_PROGRAM_FILES_COMMON,    CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_WINDOWS,          CSIDL_SYSTEM,                  CSIDL_SYSTEMX86,
    CSIDL_FONTS,
    CSIDL_PROFILE,          CSIDL_PERSONAL,                CSIDL_COMMON_DOCUMENTS,
    CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_APPDATA,          CSIDL_LOCAL_APPDATA,           CSIDL_COMMON_APPDATA,
    CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,        CSIDL_PROGRAMS,
    CSIDL_COMMON_PROGRAMS,  CSIDL_STARTUP,                 CSIDL_COMMON_STARTUP,
    CSIDL_TEMPLATES,        CSIDL_COMMON_TEMPLATES,
};

static int IsLineEnd(unsigned char byte)
{
    return byte < 0x20;
}

static int IsOnlyDotsAndSpaces(const char* part, int length)
{
    for (int at = 0; at < length; at++)
        if (part[at] != '.' && part[at] != ' ')
            return 0;
    return 1;
}

int IsSafeManifestLine(const char* line, int length)
{
    if (length <= 0 || line[0] == '\\' || line[0] == '/')
        return 0;
    if (memchr(line, ':', length))
        return 0;
    // Windows drops trailing dots and spaces from a name, so "..", ". ." and
    // "..." all climb or stay where they are; none names an installed file.
    // Windows takes a slash for a backslash.
    int partStart = 0;
    for (int at = 0; at <= length; at++) {
        if (at < length && line[at] != '\\' && line[at] != '/')
            continue;
        if (at > partStart && IsOnlyDotsAndSpaces(line + partStart, at - partStart))
            return 0;
        partStart = at + 1;
    }
    return 1;
}

// Deletes one installed file. A file that is there but stays (in use,
// read-only) is logged with its error and makes a silent removal end with
// a failure; one already gone is passed over, as always.
static void DeleteInstalledFile(const char* path, const ManifestActions* actions)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    int logged = RunLogIsOpen() && GetFileAttributesExA(path, GetFileExInfoStandard, &data);
    if (actions->DeleteFileA(path)) {
        if (logged)
            LogLine("Removed file %s (%lu bytes)", path, data.nFileSizeLow);
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return;
    LogFailure(path, error);
    NoteRunFailure(ExitFailed);
}

// A listed file that has become a folder link goes as the link, where the
// system can remove it as such; a file link goes as the link itself, never
// its target.
static void RemoveListedFile(const char* path, const ManifestActions* actions)
{
    DWORD attributes = GetFileAttributesA(path);
    if (IsLinkAttributes(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        RemoveLink(path, attributes);
    else
        DeleteInstalledFile(path, actions);
}

// folder + line in path, or 0 for a line that is refused or would not fit.
static int ComposeEntryPath(const char* line, int length, const char* folder, int folderLength,
                            char* path)
{
    if (!IsSafeManifestLine(line, length) || folderLength + length >= MAX_PATH)
        return 0;
    memcpy(path, folder, folderLength);
    memcpy(path + folderLength, line, length);
    path[folderLength + length] = 0;
    return 1;
}

// Tries each folder of path that ends at a backslash beyond keep, deepest
// first; RemoveDirectoryA leaves every folder that still holds something.
// path is restored. A backslash at the line's first byte would name the
// install folder itself, which is left to the folder chain, so keep is at
// least the install folder's length. A folder link on the way (a data
// folder moved to another drive) stays, and so does everything above it.
static void RemoveFoldersBeyond(char* path, int keep, const ManifestActions* actions)
{
    for (int at = (int)strlen(path) - 1; at > keep; at--) {
        if (path[at] != '\\')
            continue;
        path[at] = 0;
        int link = PathIsLink(path);
        if (!link)
            actions->RemoveDirectoryA(path);
        path[at] = '\\';
        if (link)
            break;
    }
}

// The backslash ending the deepest folder that both paths lie in, at or
// beyond folderLength; folderLength when they share none below it.
static int SharedFolderEnd(const char* previous, const char* path, int folderLength)
{
    int shared = folderLength;
    for (int at = folderLength; previous[at] && previous[at] == path[at]; at++) {
        if (previous[at] == '\\')
            shared = at;
    }
    return shared;
}

void WalkManifest(const char* text, DWORD size, const char* folder, const ManifestActions* actions)
{
    // A folder can only go once its last file has: its removal is tried
    // when the walk leaves it, not after every file in it. Under Wine a
    // RemoveDirectoryA that fails on a folder still holding files costs as
    // much as several deletions.
    const int folderLength = (int)strlen(folder);
    char previous[MAX_PATH];
    int walked = 0;
    const unsigned char* bytes = (const unsigned char*)text;
    DWORD at = 0;
    while (at < size) {
        while (at < size && IsLineEnd(bytes[at]))
            at++;
        DWORD start = at;
        while (at < size && !IsLineEnd(bytes[at]))
            at++;
        // The block's end closes an unterminated last line like a line end.
        char path[MAX_PATH];
        if (at == start || !ComposeEntryPath(text + start, (int)(at - start), folder, folderLength, path))
            continue;
        if (walked)
            RemoveFoldersBeyond(previous, SharedFolderEnd(previous, path, folderLength), actions);
        RemoveListedFile(path, actions);
        memcpy(previous, path, strlen(path) + 1);
        walked = 1;
    }
    if (walked)
        RemoveFoldersBeyond(previous, folderLength, actions);
}

// "X:\..." or "\\server\share..."; the "\\?\" and "\\.\" forms are refused
// because they bypass the normalisation the folder checks rely on.
static int IsFullPath(const char* path)
{
    unsigned char first = (unsigned char)path[0];
    if (((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\')
        return 1;
    return path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\' && path[2] != '?' &&
           path[2] != '.';
}

static void DropTrailingBackslashes(char* path)
{
    size_t length = strlen(path);
    while (length && path[length - 1] == '\\')
        path[--length] = 0;
}

int WarmUpRemovalFolders()
{
    return StartKnownFolderWarmUp(ProtectedFolderIds, sizeof ProtectedFolderIds / sizeof ProtectedFolderIds[0]);
}

int IsProtectedFolder(const char* folder)
{
    char candidate[MAX_PATH];
    // A prefixed form is refused outright: a tree is never deleted through one.
    if (!IsFullPath(folder) || !MakeComparableFolder(folder, candidate) || IsRootFolderForm(candidate))
        return 1;
    enum { count = sizeof ProtectedFolderIds / sizeof ProtectedFolderIds[0] };
    static char forms[count][MAX_PATH];
    const char* protectedFolders[count];
    for (int i = 0; i < count; i++) {
        char special[MAX_PATH];
        RemovalFolderLookup(ProtectedFolderIds[i], special);
        if (!special[0] || !MakeComparableFolder(special, forms[i]))
            forms[i][0] = 0;
        protectedFolders[i] = forms[i];
    }
    return FolderCoversAnyProtected(candidate, protectedFolders, count);
}

void RemoveOrphanedFiles(const char* folder)
{
    if (IsProtectedFolder(folder))
        return;
    DeleteFolderIfPresent(folder);
    RemoveFolderChain(folder, "");
}

void RemoveUserDataFolder()
{
    char folder[MAX_PATH];
    RemovalFolderLookup(CSIDL_APPDATA, folder);
    // Without it the paths below would name folders at the root of the
    // current drive.
    if (!folder[0])
        return;
    // The system's folder is taken as it resolves; below it, a link
    // anywhere (Corvexa made a link included) stops the removal.
    ResolveSystemFolder(folder, folder);
    char path[MAX_PATH];
    lstrcpynA(path, folder, MAX_PATH);
    if (AppendToPath(path, UserDataFolder) && DeleteFolderIfPresent(path))
        LogLine("Removed the per-user data folder %s", path);
    lstrcpynA(path, folder, MAX_PATH);
    if (AppendToPath(path, MakerFolder))
        RemoveFolderUnlessLink(path);
}

// Reads the manifest of the installation in folder and walks it. 1 when it
// was read and walked; 0 after the file layer or the allocator has shown
// why not, or for an empty manifest.
static int WalkInstalledManifest(const char* folder)
{
    // Room beyond MAX_PATH so that an over-long path reaches the file layer,
    // which refuses it with its own message.
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", folder, ManifestName);
    HANDLE file = OpenFileForReading(path);
    if (!file)
        return 0;
    DWORD size = GetFileLength(file);
    char* text = size ? (char*)AllocMemoryBlock((int)size, 0) : nullptr;
    // A manifest that could not be read in full counts as unreadable: the
    // run must not go on to report a removal that did not happen.
    int read = text && ReadFromFile(file, text, size);
    CloseFile(&file);
    if (read)
        WalkManifest(text, size, folder, &RealManifestActions);
    text = (char*)FreeMemoryBlock(text);
    return read;
}

// Nobody there to say the files may go: a silent removal never deletes
// what the setup did not put there.
// What stays in the install folder, for whoever looks after the PC next.
static void LeaveOrphans()
{
    LogLine("Files not installed by the setup are left in place");
    char bare[MAX_PATH];
    lstrcpynA(bare, WizardState.InstallFolder, MAX_PATH);
    DropTrailingBackslashes(bare);
    LogFilesLeft(bare);
}

static int LeaveOrphansUnattended()
{
    LeaveOrphans();
    return IDC_NEXT;
}

// Shows the orphaned-files page when the install folder is still there and
// may be deleted as a tree; the way the page ends does not matter here.
static void OfferOrphanedFiles(const char* folder)
{
    char bare[MAX_PATH];
    lstrcpynA(bare, folder, MAX_PATH);
    DropTrailingBackslashes(bare);
    if (!FolderExists(bare) || IsProtectedFolder(folder))
        return;
    SetPageParameters(FALSE, TRUE, FALSE, ProgramTexts.BackLabel, ProgramTexts.NextLabel,
                      ProgramTexts.CancelLabel, ProgramTexts.OrphanedFilesTitle,
                      ProgramTexts.OrphanedFilesBody, IDC_NEXT, IDB_PAGE_PICTURE);
    RunPageDialog(IDD_ORPHANED_FILES, OrphanedFilesPage, LeaveOrphansUnattended);
}

int RemoveInstallation()
{
    // The install folder with exactly one trailing backslash, so that it
    // followed by a manifest line is that file's path.
    if (!IsFullPath(WizardState.InstallFolder))
        return 0;
    char folder[MAX_PATH];
    lstrcpynA(folder, WizardState.InstallFolder, MAX_PATH);
    DropTrailingBackslashes(folder);
    size_t length = strlen(folder);
    if (length + 1 >= MAX_PATH)
        return 0;
    folder[length] = '\\';
    folder[length + 1] = 0;

    LogLine("Install folder: %.*s", (int)length, folder);
    int result = WalkInstalledManifest(folder);
    if (!IsProtectedFolder(folder))
        RemoveFolderChain(folder, "");
    OfferOrphanedFiles(folder);
    RemoveUserDataFolder();
    return result;
}

INT_PTR CALLBACK OrphanedFilesPage(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        ApplyControlTexts(IDD_ORPHANED_FILES, page);
        InitPageControls(page);
        SendDlgItemMessageA(page, IDC_REMOVE_ORPHANS, BM_SETCHECK, BST_CHECKED, 0);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_CANCEL:
        if (ConfirmCancel(page))
            EndPage(page, IDC_CANCEL);
        break;
    case IDC_NEXT:
        if (SendDlgItemMessageA(page, IDC_REMOVE_ORPHANS, BM_GETCHECK, 0, 0) == BST_CHECKED)
            RemoveOrphanedFiles(WizardState.InstallFolder);
        else
            LeaveOrphans();
        EndPage(page, IDC_NEXT);
        break;
    case IDC_BACK:
        EndPage(page, IDC_BACK);
        break;
    }
    return TRUE;
}
