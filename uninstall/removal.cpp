#include "uninstall/removal.h"

#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include "archive/payload.h"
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
const char AddOnManifestName[] = "UnInstall\\AddOn Manifest.txt";

// What a removal could not do at once. A file in use is deleted at the next
// restart; one that cannot even be scheduled (or a read-only one) leaves
// the installation in place.
static struct {
    int ScheduledAtRestart;  // files whose deletion waits for the restart
    int LeftInPlace;         // files that stay, and the installation with them
} RemovalState;

// The uninstaller and the lists of what was installed go last, and only when
// everything else has gone (or goes at the restart): while anything stays,
// they stay too, so that the removal can be run again.
static const char* const RemovedLast[] = {"uninstall\\uninstall.exe", ManifestName, AddOnManifestName};

// Which lines a walk acts on.
enum ManifestPart { ManifestEverything, ManifestAllButLast, ManifestLastOnly };

static int IsRemovedLast(const char* line, int length)
{
    for (const char* name : RemovedLast)
        if ((int)strlen(name) == length && _strnicmp(line, name, length) == 0)
            return 1;
    return 0;
}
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

// 1 when a deletion that failed with error may be left to the restart: the
// file is in use. A read-only file would stay then as well.
static int DeletionWaitsForRestart(const char* path, DWORD error)
{
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

// Deletes one installed file. One in use is deleted at the next restart.
// A file that stays all the same (read-only, or the restart cannot be asked
// for) is logged with its error, keeps the installation registered and
// makes the run end with a failure; one already gone is passed over.
static void DeleteInstalledFile(const char* path, const ManifestActions* actions)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    int logged = RunLogIsOpen() && GetFileAttributesExA(path, GetFileExInfoStandard, &data);
    if (actions->Delete(path)) {
        if (logged)
            LogLine("Removed file %s (%lu bytes)", path, data.nFileSizeLow);
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return;
    if (DeletionWaitsForRestart(path, error)) {
        if (ScheduleDeleteAtRestart(path)) {
            LogLine("In use: %s is deleted at the next restart", path);
            RemovalState.ScheduledAtRestart++;
            NoteRestartNeeded();
            return;
        }
        LogFailure("the deletion at the next restart cannot be scheduled", GetLastError());
    }
    LogFailure(path, error);
    RemovalState.LeftInPlace++;
    NoteRunFailure(ExitFailed);
}

// A listed file that has become a folder link goes as the link, where the
// system can remove it as such; a file link goes as the link itself, never
// its target.
static void RemoveListedFile(const char* path, const ManifestActions* actions)
{
    DWORD attributes = GetFileAttributesA(path);
    if (IsLinkAttributes(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        RemoveLink(path);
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
// first; a folder that still holds something is left.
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
            actions->RemoveFolder(path);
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

// The next line of text from *at: its start and length, or 0 at the end.
// Runs of line-end bytes are skipped; the block's end closes an
// unterminated last line like a line end.
static int NextManifestLine(const char* text, DWORD size, DWORD* at, DWORD* start)
{
    const unsigned char* bytes = (const unsigned char*)text;
    while (*at < size && IsLineEnd(bytes[*at]))
        (*at)++;
    *start = *at;
    while (*at < size && !IsLineEnd(bytes[*at]))
        (*at)++;
    return (int)(*at - *start);
}

static void WalkManifestPart(const char* text, DWORD size, const char* folder, const ManifestActions* actions,
                             ManifestPart part)
{
    // A folder can only go once its last file has: its removal is tried
    // when the walk leaves it, not after every file in it. Under Wine a
    // RemoveDirectoryA that fails on a folder still holding files costs as
    // much as several deletions.
    const int folderLength = (int)strlen(folder);
    char previous[MAX_PATH];
    int walked = 0;
    DWORD at = 0;
    DWORD start = 0;
    int length;
    while ((length = NextManifestLine(text, size, &at, &start)) > 0) {
        char path[MAX_PATH];
        if (!ComposeEntryPath(text + start, length, folder, folderLength, path))
            continue;
        if (part != ManifestEverything && IsRemovedLast(text + start, length) != (part == ManifestLastOnly))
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

void WalkManifest(const char* text, DWORD size, const char* folder, const ManifestActions* actions)
{
    WalkManifestPart(text, size, folder, actions, ManifestEverything);
}

// The folders of a file whose deletion waits for the restart go after it,
// deepest first, each only if it is empty by then. Every listed file still
// there was scheduled before any folder is, so the restart meets the files
// first; a folder scheduled twice goes at its later turn.
static void ScheduleFoldersOfLine(char* path, int keep)
{
    for (int at = (int)strlen(path) - 1; at > keep; at--) {
        if (path[at] != '\\')
            continue;
        path[at] = 0;
        if (FolderExists(path) && !PathIsLink(path) && ScheduleDeleteAtRestart(path))
            LogLine("Folder %s is removed at the next restart when it is empty", path);
        path[at] = '\\';
    }
}

void ScheduleFoldersLeftForRestart(const char* text, DWORD size, const char* folder)
{
    const int folderLength = (int)strlen(folder);
    DWORD at = 0;
    DWORD start = 0;
    int length;
    while ((length = NextManifestLine(text, size, &at, &start)) > 0) {
        char path[MAX_PATH];
        if (ComposeEntryPath(text + start, length, folder, folderLength, path) && FileExists(path))
            ScheduleFoldersOfLine(path, folderLength);
    }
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

// Reads the manifest name of the installation in folder into a new block
// (*size bytes; the caller frees it). Null after the file layer or the
// allocator has shown why, or for an empty manifest.
static char* ReadManifest(const char* folder, const char* name, DWORD* size)
{
    // Room beyond MAX_PATH so that an over-long path reaches the file layer,
    // which refuses it with its own message.
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", folder, name);
    HANDLE file = OpenFileForReading(path);
    if (!file)
        return nullptr;
    *size = GetFileLength(file);
    char* text = *size ? (char*)AllocMemoryBlock((int)*size, 0) : nullptr;
    // A manifest that could not be read in full counts as unreadable: the
    // run must not go on to report a removal that did not happen.
    int read = text && ReadFromFile(file, text, *size);
    CloseFile(&file);
    if (!read)
        text = (char*)FreeMemoryBlock(text);
    return text;
}

// What the add-on setup installed goes first, as it lies in the product's
// folders; without an add-on there is no such list, and nothing is shown.
static void WalkAddOnManifest(const char* folder)
{
    char path[MAX_PATH];
    if (snprintf(path, sizeof path, "%s%s", folder, AddOnManifestName) >= (int)sizeof path || !FileExists(path))
        return;
    DWORD size = 0;
    char* text = ReadManifest(folder, AddOnManifestName, &size);
    if (!text)
        return;
    WalkManifestPart(text, size, folder, &RealManifestActions, ManifestAllButLast);
    if (RemovalState.ScheduledAtRestart)
        ScheduleFoldersLeftForRestart(text, size, folder);
    FreeMemoryBlock(text);
}

// Reads the manifest of the installation in folder and walks it. 1 when it
// was read and walked; 0 after the file layer or the allocator has shown
// why not, or for an empty manifest.
static int WalkInstalledManifest(const char* folder)
{
    DWORD size = 0;
    char* text = ReadManifest(folder, ManifestName, &size);
    if (!text)
        return 0;
    WalkAddOnManifest(folder);
    WalkManifestPart(text, size, folder, &RealManifestActions, ManifestAllButLast);
    if (!RemovalState.LeftInPlace) {
        char addOnList[MAX_PATH];
        if (snprintf(addOnList, sizeof addOnList, "%s%s", folder, AddOnManifestName) < (int)sizeof addOnList)
            DeleteInstalledFile(addOnList, &RealManifestActions);
        WalkManifestPart(text, size, folder, &RealManifestActions, ManifestLastOnly);
    }
    if (RemovalState.ScheduledAtRestart && !RemovalState.LeftInPlace)
        ScheduleFoldersLeftForRestart(text, size, folder);
    FreeMemoryBlock(text);
    return 1;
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
    char bareFolder[MAX_PATH];
    memcpy(bareFolder, folder, length + 1);
    folder[length] = '\\';
    folder[length + 1] = 0;

    LogLine("Install folder: %.*s", (int)length, folder);
    memset(&RemovalState, 0, sizeof RemovalState);
    int result = WalkInstalledManifest(folder);
    if (!IsProtectedFolder(folder))
        RemoveFolderChain(folder, "");
    if (RemovalState.LeftInPlace) {
        // The uninstall entry, the product key and the uninstaller stay, and
        // so does everything else the removal has not reached yet, so that it
        // can be run again once the files are free.
        ShowMessageBox(WizardState.MainWindow, ProgramTexts.UninstallIncomplete, WizardState.ProgramCaption,
                       MB_ICONERROR);
        return 0;
    }
    // Files that only wait for the restart are no one else's: the offer of
    // orphaned files is for what the setup did not install.
    const int waiting = RemovalState.ScheduledAtRestart;
    if (waiting && CountFilesBelow(bareFolder, waiting + 1) <= waiting)
        LogLine("Only files that are deleted at the next restart are left in %s", bareFolder);
    else
        OfferOrphanedFiles(folder);
    RemoveUserDataFolder();
    // The folder goes after the files in it that wait for the restart.
    if (RemovalState.ScheduledAtRestart && FolderExists(bareFolder) && !IsProtectedFolder(folder)
        && ScheduleDeleteAtRestart(bareFolder))
        LogLine("Folder %s is removed at the next restart when it is empty", bareFolder);
    return result;
}

int RemovalNeedsRestart()
{
    return RemovalState.ScheduledAtRestart != 0;
}

// The installed manifest an upgrade read before its copy.
static struct {
    char* Text;
    DWORD Size;
} OldManifest;

int RememberInstalledManifest(const char* folder)
{
    ForgetInstalledManifest();
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", folder, ManifestName);
    // An installation without a manifest has nothing to compare: the copy
    // goes on as a repair.
    if (!FileExists(path))
        return 0;
    OldManifest.Text = ReadManifest(folder, ManifestName, &OldManifest.Size);
    return OldManifest.Text != nullptr;
}

void ForgetInstalledManifest()
{
    OldManifest.Text = (char*)FreeMemoryBlock(OldManifest.Text);
    OldManifest.Size = 0;
}

// The lines of a manifest text, to look a name up without regard to case:
// an open-addressing table of the lines' offsets (plus one; 0 is empty).
struct ManifestLines {
    const char* Text;
    DWORD* Slots;
    DWORD Mask;
};

static DWORD HashLine(const char* line, int length)
{
    DWORD hash = 2166136261u;
    for (int at = 0; at < length; at++) {
        unsigned char byte = (unsigned char)line[at];
        if (byte >= 'A' && byte <= 'Z')
            byte = (unsigned char)(byte | 0x20);
        hash = (hash ^ byte) * 16777619u;
    }
    return hash;
}

static int LineLength(const char* text, DWORD size, DWORD start)
{
    DWORD at = start;
    while (at < size && !IsLineEnd((unsigned char)text[at]))
        at++;
    return (int)(at - start);
}

// 1 when the table holds line; with add, a line not found is added.
static int LookUpLine(ManifestLines* lines, DWORD size, const char* line, int length, int add)
{
    for (DWORD slot = HashLine(line, length) & lines->Mask;; slot = (slot + 1) & lines->Mask) {
        DWORD entry = lines->Slots[slot];
        if (!entry) {
            if (add)
                lines->Slots[slot] = (DWORD)(line - lines->Text) + 1;
            return 0;
        }
        const char* other = lines->Text + entry - 1;
        if (LineLength(lines->Text, size, entry - 1) == length && _strnicmp(other, line, length) == 0)
            return 1;
    }
}

// Fills a table of the lines of text (size bytes) in slots it allocates.
// 1, or 0 after the allocator's shown failure.
static int TableOfLines(const char* text, DWORD size, ManifestLines* lines)
{
    // Twice as many slots as the text can have lines, a power of two.
    DWORD slots = 2;
    while (slots < size + 2 && slots < 0x20000000u)
        slots <<= 1;
    lines->Text = text;
    lines->Mask = slots - 1;
    lines->Slots = (DWORD*)AllocMemoryBlock((int)(slots * sizeof(DWORD)), 0);
    if (!lines->Slots)
        return 0;
    DWORD at = 0;
    DWORD start = 0;
    int length;
    while ((length = NextManifestLine(text, size, &at, &start)) > 0)
        LookUpLine(lines, size, text + start, length, 1);
    return 1;
}

void RemoveFilesNoLongerShipped(const char* folder)
{
    if (!OldManifest.Text)
        return;
    DWORD newSize = 0;
    char* newText = ReadManifest(folder, ManifestName, &newSize);
    if (!newText)
        return;
    ManifestLines lines = {nullptr, nullptr, 0};
    char* dropped = (char*)AllocMemoryBlock((int)OldManifest.Size + 2, 0);
    if (dropped && TableOfLines(newText, newSize, &lines)) {
        // What the old version listed and this one does not: user data in
        // the preserved folders and anything never listed stay.
        DWORD at = 0;
        DWORD start = 0;
        DWORD used = 0;
        int length;
        while ((length = NextManifestLine(OldManifest.Text, OldManifest.Size, &at, &start)) > 0) {
            const char* line = OldManifest.Text + start;
            char name[MAX_PATH];
            if (length >= MAX_PATH || LookUpLine(&lines, newSize, line, length, 0))
                continue;
            memcpy(name, line, length);
            name[length] = 0;
            if (IsPreservedDataPath(name))
                continue;
            LogLine("No longer part of the product: %s", name);
            memcpy(dropped + used, line, length);
            used += length;
            dropped[used++] = '\n';
        }
        WalkManifest(dropped, used, folder, &RealManifestActions);
    }
    FreeMemoryBlock(dropped);
    FreeMemoryBlock(lines.Slots);
    FreeMemoryBlock(newText);
    ForgetInstalledManifest();
}

int RecordAddOnFiles(const char* folder)
{
    DWORD packSize = 0;
    char* pack = ListPayloadEntries(gcPayloadResource, &packSize);
    if (!pack)
        return 0;
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%s", folder, AddOnManifestName);
    // A pack installed before stays listed beside this one.
    DWORD oldSize = 0;
    char* old = FileExists(path) ? ReadManifest(folder, AddOnManifestName, &oldSize) : nullptr;
    char* merged = (char*)AllocMemoryBlock((int)(oldSize + packSize + 2), 0);
    ManifestLines lines = {nullptr, nullptr, 0};
    int written = 0;
    if (merged && TableOfLines(old ? old : "", oldSize, &lines)) {
        DWORD used = 0;
        if (old) {
            memcpy(merged, old, oldSize);
            used = oldSize;
            if (used && !IsLineEnd((unsigned char)merged[used - 1])) {
                merged[used++] = '\r';
                merged[used++] = '\n';
            }
        }
        DWORD at = 0;
        DWORD start = 0;
        int length;
        while ((length = NextManifestLine(pack, packSize, &at, &start)) > 0) {
            if (LookUpLine(&lines, oldSize, pack + start, length, 0))
                continue;
            memcpy(merged + used, pack + start, length);
            used += length;
            merged[used++] = '\r';
            merged[used++] = '\n';
        }
        CreateFolderPath(path, FilePath);
        HANDLE file = CreateFileForWriting(path);
        written = file && WriteToFile(file, merged, used);
        CloseFile(&file);
        if (written)
            LogLine("Listed the add-on's files in %s", path);
    }
    FreeMemoryBlock(lines.Slots);
    FreeMemoryBlock(merged);
    FreeMemoryBlock(old);
    FreeMemoryBlock(pack);
    return written;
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
