#include "foundation/file_access.h"

#include <stdio.h>
#include <string.h>

#include "foundation/general.h"
#include "foundation/held_objects.h"
#include "foundation/path_form.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "shell/program_state.h"
#include "shell/run_options.h"

// The block of memory opened as a file. Handle is MEMORY_FILE_HANDLE while it
// is open and null otherwise, so a closed memory file is no longer matched.
static struct {
    HANDLE Handle;
    const unsigned char* Base;
    DWORD Size;
    DWORD Position;
} MemoryFile;

FileLayerWatcher FileLayerWatch;

const char RestartReplacementSuffix[] = ".pending";

static const char OpenFailedText[] = "Could not open/read from a file that was asked for.";
static const char CreateFailedText[] = "Could not create a file that was asked for.";
static const char NameTooLongText[] = "The file name is too long to be used.";

static int IsMemoryFile(HANDLE file)
{
    return file && file == MemoryFile.Handle;
}

// 1 when path (with its terminator) fits a MAX_PATH buffer.
static int PathFits(const char* path)
{
    return strnlen(path, MAX_PATH) < MAX_PATH;
}

// Appends text to MessageBuffer, cutting it where the buffer ends.
static void AppendToMessage(const char* text)
{
    size_t used = strlen(MessageBuffer);
    size_t room = sizeof MessageBuffer - 1 - used;
    size_t length = strnlen(text, room);
    memcpy(MessageBuffer + used, text, length);
    MessageBuffer[used + length] = 0;
}

// Shows text followed by the name of the file it is about. A path too long
// for the buffer is cut, never written past it.
static void ShowFileError(const char* text, const char* path)
{
    MessageBuffer[0] = 0;
    AppendToMessage(text);
    AppendToMessage("\n\n");
    AppendToMessage("The file is called ");
    AppendToMessage(path);
    ShowError(MessageBuffer);
}

// After an open that failed: 1 once 500 ms have passed when another
// process holds a byte-range lock on the file (the open is tried again, for
// as long as it takes); 0 for any other failure, which ends the attempt.
static int WaitedForLock()
{
    if (GetLastError() != ERROR_LOCK_VIOLATION)
        return 0;
    if (BeforeProgramStandsStill)
        BeforeProgramStandsStill();
    Platform.Sleep(500);
    return 1;
}

// CreateFileA that waits while the file is locked. Null on failure.
static HANDLE CreateFileWaitingForLock(const char* path, DWORD access, DWORD share,
                                       DWORD disposition, DWORD flags)
{
    for (;;) {
        HANDLE file = Platform.CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (!WaitedForLock())
            return nullptr;
    }
}

static HANDLE OpenExistingForReading(const char* path)
{
    return CreateFileWaitingForLock(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}

// The text after the last backslash, or the whole path when it has none.
static const char* BareName(const char* path)
{
    const char* backslash = strrchr(path, '\\');
    return backslash ? backslash + 1 : path;
}

HANDLE OpenFileForReading(const char* path)
{
    if (!PathFits(path)) {
        ShowFileError(NameTooLongText, path);
        return nullptr;
    }
    HANDLE file = OpenExistingForReading(path);
    if (!file)
        file = OpenExistingForReading(BareName(path));
    if (!file)
        ShowFileError(OpenFailedText, path);
    return file;
}

// Makes or empties the file at path for writing once it is known to be the
// file meant (OpenCheckedObject). Waits while it is locked, as
// CreateFileWaitingForLock does. Null on failure, a redirected path
// included (ERROR_ACCESS_DENIED).
static HANDLE OpenCheckedForWriting(const char* path, int* created)
{
    for (;;) {
        HANDLE file = OpenCheckedObject(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, created);
        if (file || !WaitedForLock())
            return file;
    }
}

int ScheduleDeleteAtRestart(const char* path)
{
    return Platform.MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
}

int CopyToNewFile(const char* from, HANDLE folder, const char* to)
{
    char parent[MAX_PATH];
    lstrcpynA(parent, to, MAX_PATH);
    char* name = strrchr(parent, '\\');
    if (name)
        *name = '\0';
    if (!name || !HeldIsAtPath(folder, parent)) {
        LogLine("Refused to copy to %s: its folder is not the one held", to);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return Platform.CopyFileA(from, to, TRUE) ? 1 : 0;
}

int ScheduleReplaceAtRestart(const char* from, const char* to)
{
    return Platform.MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
}

// The file in use stays as it is until the restart; the new one is written
// beside it and takes its place then. Null, with the failure's error as the
// last error, when the beside file cannot be had or the replacement cannot
// be scheduled (the beside file is then deleted again).
static HANDLE CreateBesideFileInUse(const char* path, char* beside, int* created)
{
    size_t length = strlen(path);
    if (length + sizeof RestartReplacementSuffix > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    memcpy(beside, path, length);
    memcpy(beside + length, RestartReplacementSuffix, sizeof RestartReplacementSuffix);
    HANDLE file = OpenCheckedForWriting(beside, created);
    if (!file)
        return nullptr;
    if (!ScheduleReplaceAtRestart(beside, path)) {
        const DWORD error = GetLastError();
        // Taken back through the handle it was made and checked as.
        DeleteHeldObject(file);
        CloseHandle(file);
        SetLastError(error);
        return nullptr;
    }
    LogLine("In use: %s is written as %s, which replaces it at the next restart", path, beside);
    NoteRestartNeeded();
    return file;
}

// The folder a copy is writing new files in, held (HoldFolderForNewFiles).
static struct {
    HANDLE Handle;
    size_t Length;  // of Path
    char Path[MAX_PATH];
} NewFilesFolder;

// Length of the folder part of path (up to its last backslash); 0 when none.
static size_t FolderPartLength(const char* path)
{
    const char* backslash = strrchr(path, '\\');
    return backslash ? (size_t)(backslash - path) : 0;
}

// 1 when the folder of path (its first length characters) is the one held.
static int HeldFolderIs(const char* path, size_t length)
{
    return NewFilesFolder.Handle && length == NewFilesFolder.Length
           && strncmp(path, NewFilesFolder.Path, length) == 0;
}

int HoldFolderForNewFiles(const char* path)
{
    const size_t length = FolderPartLength(path);
    if (HeldFolderIs(path, length))
        return 1;
    ReleaseFolderForNewFiles();
    // A drive's root ("C:") is left to the checks by path.
    if (length < 3 || length >= MAX_PATH)
        return 0;
    memcpy(NewFilesFolder.Path, path, length);
    NewFilesFolder.Path[length] = 0;
    // Held without delete sharing: on Windows neither it nor a folder above
    // it can be renamed or swapped while new files are made in it.
    NewFilesFolder.Handle = HoldCheckedFolder(NewFilesFolder.Path, 0);
    NewFilesFolder.Length = NewFilesFolder.Handle ? length : 0;
    return NewFilesFolder.Handle != nullptr;
}

void ReleaseFolderForNewFiles()
{
    if (NewFilesFolder.Handle)
        CloseHandle(NewFilesFolder.Handle);
    NewFilesFolder.Handle = nullptr;
    NewFilesFolder.Length = 0;
}

// The new file at path made in the held folder when path lies directly in
// it and nothing is there yet; null otherwise (the caller goes by path).
static HANDLE CreateInHeldFolder(const char* path)
{
    const size_t length = FolderPartLength(path);
    if (FileCreationIsSteered() || !HeldFolderIs(path, length))
        return nullptr;
    return CreateNewFileIn(NewFilesFolder.Handle, path + length + 1, GENERIC_WRITE, 0);
}

HANDLE CreateFileForWriting(const char* path)
{
    if (!PathFits(path)) {
        ShowFileError(NameTooLongText, path);
        return nullptr;
    }
    HANDLE inHeld = CreateInHeldFolder(path);
    if (inHeld) {
        if (FileLayerWatch.Created)
            FileLayerWatch.Created(path, FilePath);
        return inHeld;
    }
    HANDLE file = nullptr;
    char beside[MAX_PATH];
    const char* made = path;
    int answer = FileInUseFail;
    int created = 0;
    for (;;) {
        file = OpenCheckedForWriting(path, &created);
        if (file)
            break;
        const DWORD error = GetLastError();
        answer = error == ERROR_SHARING_VIOLATION && FileLayerWatch.RetryInUse
                     ? FileLayerWatch.RetryInUse(path)
                     : FileInUseFail;
        if (answer == FileInUseRetry)
            continue;
        if (answer == FileInUseReplaceAtRestart) {
            file = CreateBesideFileInUse(path, beside, &created);
            made = beside;
            break;
        }
        // The failure's message (and the run log) must carry the creation's
        // error, not one left by the question.
        SetLastError(error);
        break;
    }
    if (!file) {
        if (answer == FileInUseGiveUp)
            LogFailure(path, GetLastError());
        else
            ShowFileError(CreateFailedText, made);
        return nullptr;
    }
    if (FileLayerWatch.Created && created)
        FileLayerWatch.Created(made, FilePath);
    return file;
}

static HANDLE RefuseTempFile()
{
    ShowMessageBox(WizardState.MainWindow, CreateFailedText, ErrorCaption(), MB_ICONERROR);
    return nullptr;
}

HANDLE CreateTempFile()
{
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    // A result of the buffer size or more is the size it would have needed.
    if (length == 0 || length >= sizeof folder)
        return RefuseTempFile();
    // The temporary folder belongs to the user: the file is made new, under
    // a name nobody can guess, in the one call that opens it, so that
    // nothing put there beforehand (a file, a link) is ever opened. Without
    // a fresh name the buffer would still hold an earlier message, which
    // must never be taken for a file name.
    char name[MAX_PATH];
    MessageBuffer[0] = 0;
    if (!MakeRandomName("lv", ".tmp", name) || length + strlen(name) >= sizeof MessageBuffer
        || length + strlen(name) >= MAX_PATH)
        return RefuseTempFile();
    memcpy(MessageBuffer, folder, length);
    memcpy(MessageBuffer + length, name, strlen(name) + 1);
    HANDLE file = Platform.CreateFileA(MessageBuffer, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return RefuseTempFile();
    return file;
}

HANDLE OpenMemoryFile(const void* base, DWORD size)
{
    MemoryFile.Handle = MEMORY_FILE_HANDLE;
    MemoryFile.Base = (const unsigned char*)base;
    MemoryFile.Size = size;
    MemoryFile.Position = 0;
    return MEMORY_FILE_HANDLE;
}

// A read that reaches past the end copies what is there and fails quietly;
// the reader decides what that means. A position beyond the end (seeks are
// unchecked) leaves nothing to copy.
static int ReadFromMemoryFile(void* buffer, DWORD count)
{
    DWORD available = MemoryFile.Position < MemoryFile.Size ? MemoryFile.Size - MemoryFile.Position : 0;
    DWORD copied = count <= available ? count : available;
    if (copied) {
        memcpy(buffer, MemoryFile.Base + MemoryFile.Position, copied);
        MemoryFile.Position += copied;
    }
    return copied == count;
}

const void* ReadInPlace(HANDLE file, DWORD count)
{
    if (!IsMemoryFile(file) || MemoryFile.Position > MemoryFile.Size
        || count > MemoryFile.Size - MemoryFile.Position)
        return nullptr;
    const void* at = MemoryFile.Base + MemoryFile.Position;
    MemoryFile.Position += count;
    return at;
}

int ReadFromFile(HANDLE file, void* buffer, DWORD count)
{
    if (IsMemoryFile(file))
        return ReadFromMemoryFile(buffer, count);
    DWORD read = 0;
    if (!ReadFile(file, buffer, count, &read, nullptr)) {
        ShowError(OpenFailedText);
        return 0;
    }
    if (read != count) {
        ShowError("File reading problem, not enough information was read.");
        return 0;
    }
    return 1;
}

int WriteToFile(HANDLE file, const void* buffer, DWORD count)
{
    // The memory file is a resource of the program: read-only.
    if (IsMemoryFile(file))
        return 0;
    DWORD written = 0;
    if (!WriteFile(file, buffer, count, &written, nullptr)) {
        ShowError("Unable to write information to a file.");
        return 0;
    }
    if (written != count) {
        ShowError("File writing problem, not enough information was written.");
        return 0;
    }
    return 1;
}

int SeekFile(HANDLE file, DWORD position)
{
    if (IsMemoryFile(file)) {
        MemoryFile.Position = position;
        return 1;
    }
    if (SetFilePointer(file, (LONG)position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        ShowError("Could not move to the position in the file that is needed.");
        return 0;
    }
    return 1;
}

DWORD GetFileLength(HANDLE file)
{
    if (IsMemoryFile(file))
        return MemoryFile.Size;
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        ShowError("Could not determine the size of one of the files that is needed.");
        return 0;
    }
    return size;
}

void CloseFile(HANDLE* file)
{
    if (IsMemoryFile(*file))
        memset(&MemoryFile, 0, sizeof MemoryFile);
    else if (*file)
        CloseHandle(*file);
    *file = nullptr;
}

int ExistenceNeedsSearch(const char* path)
{
    size_t length = strlen(path);
    if (strpbrk(path, "*?"))
        return 1;
    if (length && (path[length - 1] == '\\' || path[length - 1] == '/'))
        return 1;
    return length == 2 && path[1] == ':';
}

// The attributes of the first match of path, or -1 when nothing matches.
// The existence tests answer as a directory search would: a wildcard names
// its first match, a search finds nothing for a path that ends in a
// separator, and a bare drive is left to the search as well. Every other path is asked for its
// attributes directly, which under Wine is one server request instead of a
// directory scan (about 5 us against 260-350 us).
static DWORD FirstMatchAttributes(const char* path)
{
    if (!PathFits(path))
        return (DWORD)-1;
    if (!ExistenceNeedsSearch(path)) {
        DWORD attributes = GetFileAttributesA(path);
        return attributes == INVALID_FILE_ATTRIBUTES ? (DWORD)-1 : attributes;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return (DWORD)-1;
    FindClose(search);
    return found.dwFileAttributes;
}

int FileExists(const char* path)
{
    DWORD attributes = FirstMatchAttributes(path);
    return attributes != (DWORD)-1 && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int FolderExists(const char* path)
{
    DWORD attributes = FirstMatchAttributes(path);
    return attributes != (DWORD)-1 && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int FileOrFolderExists(const char* path)
{
    return FirstMatchAttributes(path) != (DWORD)-1;
}

// 1 when the folder that holds the file named by path exists. The first
// character is not looked at: "\x" names a file in the root.
static int ContainingFolderExists(char* path)
{
    char* backslash = strrchr(path + 1, '\\');
    if (!backslash)
        return 0;
    *backslash = 0;
    int exists = FolderExists(path);
    *backslash = '\\';
    return exists;
}

// The first folder creation of a CreateFolderPath that failed for another
// reason than an existing name (a full disk, say): the cause that the
// failures after it, "path not found" for every folder and file below,
// would otherwise hide.
static struct {
    DWORD Error;
    char Path[MAX_PATH];
} FolderFailure;

// Makes the folder at path in its checked parent: never behind a link.
static int CreateFolderWatched(const char* path)
{
    if (!MakeCheckedFolder(path, FileLayerWatch.NewFolderSecurity)) {
        // An existing name is the common answer along every path and costs
        // no look at the disk here; whether it is a folder matters only once
        // the whole creation has failed (ReportFolderFailure).
        DWORD error = GetLastError();
        if (FolderFailure.Error == ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
            FolderFailure.Error = error;
            lstrcpynA(FolderFailure.Path, path, MAX_PATH);
        }
        SetLastError(error);
        return 0;
    }
    if (FileLayerWatch.Created)
        FileLayerWatch.Created(path, FolderPath);
    return 1;
}

// After a failed creation of the folders of path up to end (its last
// backslash, or its terminator): logs the cause and leaves its error as the
// last error. The first folder along the path that is not there is the
// place: a file holding its name is the cause (ERROR_ALREADY_EXISTS), else
// the first error a creation gave.
static void ReportFolderFailure(char* path, char* end)
{
    DWORD error = FolderFailure.Error;
    char named[MAX_PATH];
    lstrcpynA(named, FolderFailure.Path, MAX_PATH);
    for (char* at = path + 1; at <= end; at++) {
        if (*at != '\\' && at != end)
            continue;
        char kept = *at;
        *at = 0;
        int bareDrive = path[1] == ':' && !path[2];
        int missing = !bareDrive && !FolderExists(path);
        if (missing && FileExists(path)) {
            error = ERROR_ALREADY_EXISTS;
            lstrcpynA(named, path, MAX_PATH);
        }
        *at = kept;
        if (missing)
            break;
    }
    if (error == ERROR_SUCCESS)
        return;
    char what[MAX_PATH + 40];
    snprintf(what, sizeof what, "the folder %s cannot be created", named);
    LogFailure(what, error);
    SetLastError(error);
}

// Where the folders along path that may be missing begin: just after the
// backslash that ends the deepest folder there already, asked from the
// deepest up (one attribute question each; the folder that ends at the last
// backslash only when lastMissing is 0), else path + 1. Making a folder that
// exists would only fail, after opening and checking its parent; each
// folder that is made still has its parent checked.
static char* FirstFolderToMake(char* path, int lastMissing)
{
    char* at = strrchr(path + 1, '\\');
    if (at && lastMissing)
        for (at--; at > path && *at != '\\'; at--) {
        }
    while (at && at > path + 1) {
        *at = 0;
        const int exists = FolderExists(path);
        *at = '\\';
        if (exists)
            return at + 1;
        for (at--; at > path && *at != '\\'; at--) {
        }
    }
    return path + 1;
}

// Creates every folder that ends at a backslash of path from the first one
// that may be missing on (FirstFolderToMake), left to right, and returns
// whether the last creation succeeded (1 when there was none). A folder
// that exists already, or a drive such as "D:", counts as a failure.
static int CreateFoldersAlong(char* path, int lastMissing)
{
    int created = 1;
    for (char* at = FirstFolderToMake(path, lastMissing); *at; at++) {
        if (*at != '\\')
            continue;
        *at = 0;
        created = CreateFolderWatched(path);
        *at = '\\';
    }
    return created;
}

int CreateFolderPath(char* path, PathKind kind)
{
    if (!PathFits(path))
        return 0;
    // An empty file path names a file in the current folder: nothing to make.
    if (!*path)
        return kind == FilePath;
    if (kind == FilePath && ContainingFolderExists(path))
        return 1;
    if (kind == FolderPath && FolderExists(path))
        return 1;
    FolderFailure.Error = ERROR_SUCCESS;
    int created = CreateFoldersAlong(path, kind == FilePath);
    if (kind == FolderPath)
        created = CreateFolderWatched(path);
    if (!created)
        ReportFolderFailure(path, kind == FolderPath ? path + strlen(path) : strrchr(path + 1, '\\'));
    return created;
}

int AppendToPath(char* path, const char* part)
{
    int length = lstrlenA(path);
    int separator = length > 0 && path[length - 1] == '\\' ? 0 : 1;
    int partLength = lstrlenA(part);
    if (length + separator + partLength >= MAX_PATH)
        return 0;
    if (separator)
        path[length++] = '\\';
    lstrcpyA(path + length, part);
    return 1;
}
