#include "foundation/held_objects.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <string.h>

#include "foundation/file_calls.h"
#include "foundation/path_form.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"

#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif

// ---- Decisions ----

// path without the "\\?\" (or "\\.\") prefix the system puts in front;
// "\\?\UNC\server" becomes "\\server" (written into out).
static const wchar_t* WithoutLongPrefix(const wchar_t* path, wchar_t* out, size_t size)
{
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        if (wcslen(path + 8) + 3 > size)
            return nullptr;
        out[0] = L'\\';
        out[1] = L'\\';
        wcscpy(out + 2, path + 8);
        return out;
    }
    if (wcsncmp(path, L"\\\\?\\", 4) == 0 || wcsncmp(path, L"\\\\.\\", 4) == 0)
        return path + 4;
    return path;
}

static int IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The next part of path from *at (separators before it skipped): its start
// and its end once the trailing dots and spaces Windows drops when it opens
// a name are gone; *at moves past it. 0 at the end of the text.
static int NextPart(const wchar_t* path, size_t* at, size_t* start, size_t* end)
{
    while (IsSeparator(path[*at]))
        (*at)++;
    if (!path[*at])
        return 0;
    *start = *at;
    while (path[*at] && !IsSeparator(path[*at]))
        (*at)++;
    *end = *at;
    if (!(*end - *start == 1 && path[*start] == L'.') && !(*end - *start == 2 && wcsncmp(path + *start, L"..", 2) == 0))
        while (*end > *start && (path[*end - 1] == L'.' || path[*end - 1] == L' '))
            (*end)--;
    return 1;
}

// path in the form compared, as Windows resolves the text when it opens it:
// no long prefix, '\' only, no doubled separator, no "." part, ".." taking
// away the part before it (never the drive "X:" or the share
// "\\server\share"), no trailing dots or spaces on a part, no trailing
// separator. 0 when it does not fit or a part is nothing but dots and
// spaces (no name Windows would open as written).
static int ComparableForm(const wchar_t* path, wchar_t* out, size_t size)
{
    wchar_t unc[gcFinalPathSize];
    path = WithoutLongPrefix(path, unc, sizeof unc / sizeof unc[0]);
    if (!path)
        return 0;
    size_t length = 0;
    size_t at = 0;
    size_t rootParts = 0;  // the parts of a share's root, which ".." keeps
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        out[length++] = L'\\';
        rootParts = 2;
    } else if (path[0] && path[1] == L':') {
        out[length++] = path[0];
        out[length++] = L':';
        at = 2;
    }
    size_t rootLength = length;
    size_t start, end;
    while (NextPart(path, &at, &start, &end)) {
        const size_t partLength = end - start;
        if (!partLength)
            return 0;
        if (!rootParts && partLength == 1 && path[start] == L'.')
            continue;
        if (!rootParts && partLength == 2 && wcsncmp(path + start, L"..", 2) == 0) {
            while (length > rootLength && out[length - 1] != L'\\')
                length--;
            if (length > rootLength)
                length--;
            continue;
        }
        if (length + 1 + partLength >= size)
            return 0;
        out[length++] = L'\\';
        memcpy(out + length, path + start, partLength * sizeof(wchar_t));
        length += partLength;
        if (rootParts && !--rootParts)
            rootLength = length;
    }
    if (rootParts == 2)
        out[length++] = L'\\';  // a lone "\\" stays what it was
    out[length] = 0;
    return 1;
}

int FinalPathIs(const wchar_t* finalPath, const wchar_t* intended)
{
    wchar_t held[gcFinalPathSize];
    wchar_t meant[gcFinalPathSize];
    if (!ComparableForm(finalPath, held, gcFinalPathSize) || !ComparableForm(intended, meant, gcFinalPathSize)
        || !held[0])
        return 0;
    return LayerCalls()->CompareStringOrdinal(held, -1, meant, -1, TRUE) == CSTR_EQUAL;
}

HeldRemoval DecideRemoval(DWORD heldAttributes, int finalPathMatches, int linkDataReadable)
{
    if (!finalPathMatches)
        return LeaveRedirected;
    if (heldAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return linkDataReadable ? RemoveLinkItself : LeaveRedirected;
    return RemoveHeld;
}

// ---- The system's side ----

// The object's name as the system keeps it, when that already names a
// drive or share ("\??\C:\..."), in the "\\?\" form; 0 otherwise. Wine keeps
// every file's name that way, and this one call costs a tenth of
// GetFinalPathNameByHandleW there (about 15 us against 160 us), which
// matters once per file of a large copy. Windows keeps the device form
// ("\Device\HarddiskVolume3\..."), which the caller leaves to
// GetFinalPathNameByHandleW.
static int KeptDrivePath(HANDLE object, wchar_t* finalPath)
{
    const NtQueryObjectCall query = LayerCalls()->NtQueryObject;
    union {
        UNICODE_STRING name;
        BYTE bytes[sizeof(UNICODE_STRING) + gcFinalPathSize * sizeof(wchar_t)];
    } kept;
    ULONG returned = 0;
    if (!query || query(object, ObjectNameInformation, &kept, sizeof kept, &returned) < 0)
        return 0;
    const size_t length = kept.name.Length / sizeof(wchar_t);
    if (length < 4 || length + 1 >= gcFinalPathSize || wcsncmp(kept.name.Buffer, L"\\??\\", 4) != 0)
        return 0;
    memcpy(finalPath, kept.name.Buffer, length * sizeof(wchar_t));
    finalPath[length] = 0;
    finalPath[1] = L'\\';  // "\??\" becomes "\\?\"
    return 1;
}

int HeldFinalPath(HANDLE object, wchar_t* finalPath)
{
    if (KeptDrivePath(object, finalPath))
        return 1;
    DWORD length = LayerCalls()->GetFinalPathNameByHandleW(object, finalPath, gcFinalPathSize,
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length && length < gcFinalPathSize;
}

// The held object's attributes; INVALID_FILE_ATTRIBUTES when unreadable.
// (GetFileInformationByHandle would also ask for the volume, which costs
// Wine ten times as much.)
static DWORD HeldAttributes(HANDLE object)
{
    FILE_BASIC_INFO information;
    if (!LayerCalls()->GetFileInformationByHandleEx(object, FileBasicInfo, &information, sizeof information))
        return INVALID_FILE_ATTRIBUTES;
    return information.FileAttributes;
}

// 1 when the system hands out the held link's own reparse data, which it
// does for every link it can remove as a link. Wine 8 shows a Unix symbolic
// link as a reparse point but has no data for it (and follows it even when
// asked not to), so such a link is left alone.
static int LinkDataReadable(HANDLE object)
{
    BYTE reparseData[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD returned = 0;
    BOOL read = DeviceIoControl(object, FSCTL_GET_REPARSE_POINT, nullptr, 0, reparseData, sizeof reparseData,
                                &returned, nullptr);
    return read && returned >= sizeof(DWORD);
}

static int WidePath(const char* path, wchar_t* wide)
{
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, gcFinalPathSize) > 0;
}

// Logs that path was not followed because the object there resolves to
// finalPath.
static void LogRedirection(const char* what, const char* path, const wchar_t* finalPath)
{
    if (!RunLogIsOpen())
        return;
    char found[gcFinalPathSize * 2];
    if (!finalPath[0] || !WideCharToMultiByte(CP_ACP, 0, finalPath, -1, found, sizeof found, nullptr, nullptr))
        lstrcpyA(found, "(unknown)");
    LogLine("%s %s: it leads to %s", what, path, found);
}

// meant with its drive ("X:") replaced by what the system resolves that
// drive's root to, where that is somewhere else: the files of a subst drive
// or a mapped network drive have final paths that name the folder or share
// behind it. Drives are the system's (an elevated run does not see a
// user's own subst drives), so they are taken as they resolve; each is
// asked once a run. 0 when meant names no drive or its root resolves to
// itself.
static int MeantOnItsVolume(const wchar_t* meant, wchar_t* out)
{
    static wchar_t roots[26][gcFinalPathSize];
    static char asked[26];
    const wchar_t letter = (wchar_t)(ULONG_PTR)CharUpperW((LPWSTR)(ULONG_PTR)meant[0]);
    if (letter < L'A' || letter > L'Z' || meant[1] != L':' || !IsSeparator(meant[2]))
        return 0;
    const int index = letter - L'A';
    const wchar_t root[4] = {letter, L':', L'\\', 0};
    if (!asked[index]) {
        HANDLE held = CreateFileW(root, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (held != INVALID_HANDLE_VALUE) {
            if (!HeldFinalPath(held, roots[index]))
                roots[index][0] = 0;
            CloseHandle(held);
        }
        asked[index] = 1;
    }
    if (!roots[index][0] || FinalPathIs(roots[index], root) ||
        wcslen(roots[index]) + wcslen(meant) >= gcFinalPathSize)
        return 0;
    wcscpy(out, roots[index]);
    wcscat(out, L"\\");
    wcscat(out, meant + 3);
    return 1;
}

// 1 when the final path of what object holds (left in finalPath) is the
// path meant, on its drive as the drive resolves.
static int HeldAtMeant(HANDLE object, const wchar_t* meant, wchar_t* finalPath)
{
    finalPath[0] = 0;
    if (!HeldFinalPath(object, finalPath))
        return 0;
    if (FinalPathIs(finalPath, meant))
        return 1;
    wchar_t onVolume[gcFinalPathSize];
    return MeantOnItsVolume(meant, onVolume) && FinalPathIs(finalPath, onVolume);
}

int HeldIsAtPath(HANDLE object, const char* path)
{
    wchar_t meant[gcFinalPathSize];
    wchar_t finalPath[gcFinalPathSize];
    return WidePath(path, meant) && HeldAtMeant(object, meant, finalPath);
}

// What a removal does with the object held for path (wide, the path meant).
static HeldRemoval RemovalOfHeld(HANDLE object, const wchar_t* meant, wchar_t* finalPath, DWORD* attributes)
{
    *attributes = HeldAttributes(object);
    finalPath[0] = 0;
    const int matches = *attributes != INVALID_FILE_ATTRIBUTES && HeldAtMeant(object, meant, finalPath);
    const int linkData = matches && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) && LinkDataReadable(object);
    return DecideRemoval(*attributes, matches, linkData);
}

int ResolveSystemFolder(const char* folder, char* resolved)
{
    if (resolved != folder)
        lstrcpynA(resolved, folder, MAX_PATH);
    HANDLE held = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 0;
    wchar_t finalPath[gcFinalPathSize];
    wchar_t unc[gcFinalPathSize];
    const wchar_t* full = HeldFinalPath(held, finalPath) ? WithoutLongPrefix(finalPath, unc, gcFinalPathSize) : nullptr;
    CloseHandle(held);
    char narrow[MAX_PATH];
    BOOL lossy = FALSE;
    if (!full || !WideCharToMultiByte(CP_ACP, 0, full, -1, narrow, sizeof narrow, nullptr, &lossy) || lossy)
        return 0;
    lstrcpyA(resolved, narrow);
    return 1;
}

// 1 when the object held is the one meant for a write: not a link itself,
// and its final path (left in finalPath) is the path meant. A file the
// open has just made cannot be a link, so its attributes are not asked:
// a copy makes thousands, and every question is a round trip under Wine.
static int HeldIsMeant(HANDLE object, const wchar_t* meant, wchar_t* finalPath, int justMade)
{
    finalPath[0] = 0;
    if (!justMade) {
        const DWORD attributes = HeldAttributes(object);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return 0;
    }
    return HeldAtMeant(object, meant, finalPath);
}

int DeleteHeldObject(HANDLE object)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return LayerCalls()->SetFileInformationByHandle(object, FileDispositionInfo, &disposition, sizeof disposition)
               ? 1
               : 0;
}

int RenameHeldObject(HANDLE object, const char* newPath, int replace)
{
    // The name goes to the system as it is, so it is given in the system's
    // own form of a full path.
    union {
        FILE_RENAME_INFO info;
        BYTE bytes[sizeof(FILE_RENAME_INFO) + gcFinalPathSize * sizeof(wchar_t)];
    } rename;
    memset(&rename, 0, sizeof rename);
    wchar_t wide[gcFinalPathSize];
    if (!WidePath(newPath, wide) || wcslen(wide) + 4 >= gcFinalPathSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    wcscpy(rename.info.FileName, L"\\??\\");
    wcscat(rename.info.FileName, wide);
    rename.info.ReplaceIfExists = replace ? TRUE : FALSE;
    rename.info.FileNameLength = (DWORD)(wcslen(rename.info.FileName) * sizeof(wchar_t));
    return LayerCalls()->SetFileInformationByHandle(object, FileRenameInfo, &rename, sizeof rename) ? 1 : 0;
}

HANDLE OpenCheckedObject(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                         int* created)
{
    wchar_t meant[gcFinalPathSize];
    if (!WidePath(path, meant)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // Truncating on open would empty a file behind a link before it is
    // checked: the file is opened as it is and emptied once it is known.
    const int truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (disposition == CREATE_ALWAYS)
        disposition = OPEN_ALWAYS;
    else if (disposition == TRUNCATE_EXISTING)
        disposition = OPEN_EXISTING;
    // An object this call makes through a link must be taken back, so
    // creating dispositions ask for the right to delete it.
    const int mayCreate = disposition != OPEN_EXISTING;
    access |= FILE_READ_ATTRIBUTES | (mayCreate ? DELETE : 0);
    HANDLE object = Platform.CreateFileA(path, access, share, nullptr, disposition,
                                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return nullptr;
    const int made = mayCreate && GetLastError() != ERROR_ALREADY_EXISTS;
    wchar_t finalPath[gcFinalPathSize];
    const int meantOne = HeldIsMeant(object, meant, finalPath, made);
    if (meantOne && (made || !truncate || SetEndOfFile(object))) {
        if (created)
            *created = made;
        // Callers read ERROR_ALREADY_EXISTS as CreateFileA leaves it.
        SetLastError(made ? 0 : ERROR_ALREADY_EXISTS);
        return object;
    }
    if (meantOne) {
        const DWORD error = GetLastError();
        CloseHandle(object);
        SetLastError(error);
        return nullptr;
    }
    if (made)
        DeleteHeldObject(object);
    CloseHandle(object);
    LogRedirection("Refused to write through a link:", path, finalPath);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// The error a removal of that kind gives for the object held (0: go on).
static DWORD KindRefusal(HeldRemoval removal, DWORD attributes, HeldKind kind)
{
    if (removal == RemoveLinkItself)
        return kind == HeldFolder ? ERROR_ACCESS_DENIED : 0;
    if (kind == HeldLink)
        return ERROR_ACCESS_DENIED;
    const int isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((kind == HeldFile || kind == HeldFileEvenReadOnly) && isFolder)
        return ERROR_ACCESS_DENIED;  // as DeleteFileA answers for a folder
    if (kind == HeldFolder && !isFolder)
        return ERROR_DIRECTORY;  // as RemoveDirectoryA answers for a file
    return 0;
}

// Opens whatever is at path, itself and not what a link there leads to,
// with the right to delete it besides access, shared as share; meant
// receives path in wide characters. Null with the system's error.
static HANDLE OpenToRemove(const char* path, DWORD access, DWORD share, wchar_t* meant)
{
    if (!WidePath(path, meant)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    HANDLE object = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE | access, share, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return object == INVALID_HANDLE_VALUE ? nullptr : object;
}

// OpenToRemove and the decision on what it holds (its attributes in
// *attributes, its final path in finalPath); a path reached through a link
// is logged as left. Null, with nothing decided, when nothing could be
// opened.
static HANDLE OpenAndDecide(const char* path, DWORD access, DWORD share, HeldRemoval* removal, DWORD* attributes,
                            wchar_t* finalPath)
{
    wchar_t meant[gcFinalPathSize];
    HANDLE object = OpenToRemove(path, access, share, meant);
    if (!object)
        return nullptr;
    *removal = RemovalOfHeld(object, meant, finalPath, attributes);
    if (*removal == LeaveRedirected)
        LogRedirection("Not removed through a link:", path, finalPath);
    return object;
}

// Clears the read-only attribute of the object held (opened with
// FILE_WRITE_ATTRIBUTES) whose attributes are attributes; through ntdll,
// which every NT system has. 1, or 0 with the Windows error.
static int ClearHeldReadOnly(HANDLE object, DWORD attributes)
{
    const NtSetInformationFileCall set = LayerCalls()->NtSetInformationFile;
    const StatusToErrorCall toError = LayerCalls()->RtlNtStatusToDosError;
    if (!set || !toError) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    // Times of zero are left as they are; so would attributes of zero be.
    FILE_BASIC_INFORMATION basic;
    memset(&basic, 0, sizeof basic);
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (!basic.FileAttributes)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK status;
    const NTSTATUS result = set(object, &status, &basic, sizeof basic, FileBasicInformation);
    if (result < 0) {
        SetLastError(toError(result));
        return 0;
    }
    return 1;
}

int DeleteCheckedObject(const char* path, HeldKind kind)
{
    HeldRemoval removal;
    DWORD attributes = 0;
    wchar_t finalPath[gcFinalPathSize];
    const int evenReadOnly = kind == HeldFileEvenReadOnly;
    HANDLE object = OpenAndDecide(path, evenReadOnly ? FILE_WRITE_ATTRIBUTES : 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &removal, &attributes,
                                  finalPath);
    if (!object)
        return 0;
    DWORD error = 0;
    if (removal == LeaveRedirected)
        error = ERROR_ACCESS_DENIED;
    else if ((error = KindRefusal(removal, attributes, kind)) != 0)
        ;
    else if (evenReadOnly && removal == RemoveHeld && (attributes & FILE_ATTRIBUTE_READONLY)
             && !ClearHeldReadOnly(object, attributes))
        error = GetLastError();
    else if (!DeleteHeldObject(object))
        error = GetLastError();
    CloseHandle(object);
    SetLastError(error);
    return error == 0;
}

// Makes the object called leaf (one name) in the folder held by parent,
// never opening one that is there already (FILE_CREATE: a name that exists,
// a link included, fails). The handle in *made, or 0 with the Windows
// error.
static int CreateIn(HANDLE parent, const char* leaf, ACCESS_MASK access, ULONG attributes, ULONG share,
                    ULONG options, PSECURITY_DESCRIPTOR security, HANDLE* made)
{
    const NtCreateFileCall create = LayerCalls()->NtCreateFile;
    const StatusToErrorCall toError = LayerCalls()->RtlNtStatusToDosError;
    wchar_t name[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, 0, leaf, -1, name, MAX_PATH) - 1;
    if (!create || !toError || length <= 0) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    UNICODE_STRING objectName;
    objectName.Buffer = name;
    objectName.Length = objectName.MaximumLength = (USHORT)(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES objectAttributes;
    InitializeObjectAttributes(&objectAttributes, &objectName, OBJ_CASE_INSENSITIVE, parent, security);
    IO_STATUS_BLOCK status;
    *made = nullptr;
    const NTSTATUS created = create(made, access, &objectAttributes, &status, nullptr, attributes, share,
                                    FILE_CREATE, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (created < 0) {
        *made = nullptr;
        SetLastError(toError(created));
        return 0;
    }
    return 1;
}

// Makes the folder called leaf in the folder held by parent, with security
// (null: inherited); a name that exists already, a link included, fails.
// 1, or 0 with the Windows error.
static int MakeFolderIn(HANDLE parent, const char* leaf, const SECURITY_ATTRIBUTES* security)
{
    HANDLE folder = nullptr;
    if (!CreateIn(parent, leaf, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_ATTRIBUTE_NORMAL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE,
                  security ? security->lpSecurityDescriptor : nullptr, &folder))
        return 0;
    CloseHandle(folder);
    return 1;
}

int NewFileNameIsPlain(const char* leaf)
{
    const size_t length = strlen(leaf);
    if (!length || length >= MAX_PATH || strpbrk(leaf, "\\/") || !IsPlainNamePart(leaf, leaf + length))
        return 0;
    const char last = leaf[length - 1];
    return last != '.' && last != ' ';
}

HANDLE CreateNewFileIn(HANDLE folder, const char* leaf, DWORD access, DWORD share)
{
    if (!NewFileNameIsPlain(leaf)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // As OpenCheckedObject opens a file it may create: readable attributes
    // and the right to delete it.
    access |= FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE;
    HANDLE file = nullptr;
    if (!CreateIn(folder, leaf, access, FILE_ATTRIBUTE_NORMAL, share,
                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, &file))
        return nullptr;
    SetLastError(0);
    return file;
}

// 1 for "X:\..." and "\\server\share...": a folder a parent can be opened as.
static int IsFullFolderPath(const char* path)
{
    const char drive = (char)(path[0] | 0x20);
    if (drive >= 'a' && drive <= 'z' && path[1] == ':' && path[2] == '\\')
        return 1;
    const char* share = path[0] == '\\' && path[1] == '\\' ? strchr(path + 2, '\\') : nullptr;
    return share && share > path + 2 && share[1] && share[1] != '\\';
}

int MakeCheckedFolder(const char* path, const SECURITY_ATTRIBUTES* security)
{
    // "D:" names the current folder of drive D, which is there already.
    if (path[0] && path[1] == ':' && !path[2]) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return 0;
    }
    // A relative path is made where CreateDirectoryA would make it.
    char full[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (!fullLength || fullLength >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    char parent[MAX_PATH];
    lstrcpyA(parent, full);
    char* backslash = strrchr(parent, '\\');
    if (!backslash || !backslash[1]) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    const char* leaf = full + (backslash + 1 - parent);
    // "C:\X" is made in "C:\", the root, not in "C:", the current folder.
    backslash[backslash > parent && backslash[-1] == ':' ? 1 : 0] = 0;
    if (!IsFullFolderPath(parent)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    HANDLE held = OpenCheckedObject(parent, FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!held) {
        // Answer as CreateDirectoryA would: a missing parent is a missing
        // path, and a name that is there already (under a parent this run
        // may not add to, such as a drive root) exists.
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            error = ERROR_PATH_NOT_FOUND;
        else if (error == ERROR_ACCESS_DENIED && GetFileAttributesA(full) != INVALID_FILE_ATTRIBUTES)
            error = ERROR_ALREADY_EXISTS;
        SetLastError(error);
        return 0;
    }
    const int made = MakeFolderIn(held, leaf, security);
    const DWORD error = GetLastError();
    CloseHandle(held);
    SetLastError(made ? 0 : error);
    return made;
}

// ---- The walk ----

// Opens the entry called name (length characters, not terminated) in the
// folder held by folder, without following it when it is a link, with
// access (SYNCHRONIZE and FILE_READ_ATTRIBUTES added) and share. Null when
// it cannot be opened.
static HANDLE OpenRelative(HANDLE folder, const wchar_t* name, DWORD length, ACCESS_MASK access, ULONG share)
{
    const NtOpenFileCall open = LayerCalls()->NtOpenFile;
    if (!open)
        return nullptr;
    UNICODE_STRING entryName;
    entryName.Buffer = (PWSTR)name;
    entryName.Length = entryName.MaximumLength = (USHORT)(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &entryName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE entry = nullptr;
    const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
    if (open(&entry, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, share, options) < 0)
        return nullptr;
    return entry;
}

// OpenRelative for a removal: a folder is held as its parent is: listable,
// not renamable by others.
static HANDLE OpenEntry(HANDLE folder, const wchar_t* name, DWORD length, int isFolder)
{
    const ACCESS_MASK access = DELETE | (isFolder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : 0);
    const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | (isFolder ? 0 : FILE_SHARE_DELETE);
    return OpenRelative(folder, name, length, access, share);
}

static void EmptyHeldFolder(HANDLE folder, const wchar_t* folderFinal, size_t pathLength);

// Removes one entry of the folder held by folder: a file, a link as itself,
// or a folder with what it holds. pathLength is the entry's full path length.
static void RemoveEntry(HANDLE folder, const wchar_t* folderFinal, const wchar_t* name, DWORD length,
                        int isFolder, size_t pathLength)
{
    wchar_t entryName[MAX_PATH];
    if (length >= MAX_PATH)
        return;
    memcpy(entryName, name, length * sizeof(wchar_t));
    entryName[length] = 0;
    HANDLE entry = OpenEntry(folder, entryName, length, isFolder);
    if (!entry)
        return;
    wchar_t meant[gcFinalPathSize];
    size_t folderLength = wcslen(folderFinal);
    if (folderLength + 1 + length >= gcFinalPathSize) {
        CloseHandle(entry);
        return;
    }
    wcscpy(meant, folderFinal);
    meant[folderLength] = L'\\';
    wcscpy(meant + folderLength + 1, entryName);
    wchar_t entryFinal[gcFinalPathSize];
    DWORD attributes = 0;
    const HeldRemoval removal = RemovalOfHeld(entry, meant, entryFinal, &attributes);
    if (removal == LeaveRedirected) {
        char shown[gcFinalPathSize * 2];
        if (!WideCharToMultiByte(CP_ACP, 0, meant, -1, shown, sizeof shown, nullptr, nullptr))
            shown[0] = 0;
        LogRedirection("Not removed through a link:", shown, entryFinal);
    } else {
        if (removal == RemoveHeld && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            EmptyHeldFolder(entry, entryFinal, pathLength);
        DeleteHeldObject(entry);
    }
    CloseHandle(entry);
}

// Removes what the folder held by folder contains, entry by entry, as far
// as it can. folderFinal is its final path, pathLength the length of its
// full path as the caller gave it.
static void EmptyHeldFolder(HANDLE folder, const wchar_t* folderFinal, size_t pathLength)
{
    enum { gcListingSize = 16 * 1024 };
    // One listing buffer per level: an entry's folder is emptied before the
    // listing that named it is read on.
    BYTE* listing = (BYTE*)HeapAlloc(GetProcessHeap(), 0, gcListingSize);
    if (!listing)
        return;
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    while (LayerCalls()->GetFileInformationByHandleEx(folder, request, listing, gcListingSize)) {
        request = FileIdBothDirectoryInfo;
        for (DWORD at = 0;;) {
            const FILE_ID_BOTH_DIR_INFO* entry = (const FILE_ID_BOTH_DIR_INFO*)(listing + at);
            const DWORD length = entry->FileNameLength / sizeof(wchar_t);
            const wchar_t* name = entry->FileName;
            const int isFolder = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // "." and ".." and, as always, folders whose names begin with a
            // dot stay; so does an entry whose full path would not fit.
            const int skipped = (isFolder && name[0] == L'.') || pathLength + 1 + length >= MAX_PATH;
            if (length && !skipped)
                RemoveEntry(folder, folderFinal, name, length, isFolder, pathLength + 1 + length);
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
    HeapFree(GetProcessHeap(), 0, listing);
}

int DeleteHeldTree(const char* path)
{
    const size_t pathLength = strnlen(path, MAX_PATH);
    if (pathLength >= MAX_PATH)
        return 0;
    // Held without delete sharing while it is emptied: on Windows nobody
    // can rename it, or a folder above it, until the walk is done.
    HeldRemoval removal;
    DWORD attributes = 0;
    wchar_t finalPath[gcFinalPathSize];
    HANDLE folder = OpenAndDecide(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &removal, &attributes, finalPath);
    if (!folder)
        return 0;
    int removed = 0;
    if (removal == RemoveLinkItself) {
        removed = DeleteHeldObject(folder);
    } else if (removal == RemoveHeld && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        EmptyHeldFolder(folder, finalPath, pathLength);
        removed = DeleteHeldObject(folder);
    }
    CloseHandle(folder);
    return removed;
}

HANDLE HoldCheckedFolder(const char* path, int withDelete)
{
    HANDLE folder = OpenCheckedObject(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | (withDelete ? DELETE : 0),
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (folder && !(HeldAttributes(folder) & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(folder);
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return folder;
}

// A walk's place: the folder's path as given (MAX_PATH, extended entry by
// entry), what visits each entry, and whether it goes down.
struct HeldWalk {
    char Path[MAX_PATH];
    int Recurse;
    HeldFolderVisit Visit;
    void* Context;
    NtQueryDirectoryFileCall List;
};

static int WalkHeld(HeldWalk* walk, HANDLE folder, const wchar_t* folderFinal);

// Enters the folder called name (length characters) in the folder held by
// folder, whose path walk->Path now names: held for listing without delete
// sharing and walked, unless it turns out to be a link or to lead anywhere
// but below folderFinal. 0 when the walk was ended inside.
static int EnterHeld(HeldWalk* walk, HANDLE folder, const wchar_t* folderFinal, const wchar_t* name, DWORD length)
{
    const size_t folderLength = wcslen(folderFinal);
    if (folderLength + 1 + length >= gcFinalPathSize)
        return 1;
    HANDLE entry = OpenRelative(folder, name, length, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!entry)
        return 1;
    wchar_t meant[gcFinalPathSize];
    wcscpy(meant, folderFinal);
    meant[folderLength] = L'\\';
    memcpy(meant + folderLength + 1, name, length * sizeof(wchar_t));
    meant[folderLength + 1 + length] = 0;
    wchar_t entryFinal[gcFinalPathSize];
    const DWORD attributes = HeldAttributes(entry);
    int goOn = 1;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        ;
    else if (!HeldAtMeant(entry, meant, entryFinal))
        LogRedirection("Not walked through a link:", walk->Path, entryFinal);
    else
        goOn = WalkHeld(walk, entry, entryFinal);
    CloseHandle(entry);
    return goOn;
}

// Lists the folder held by folder (final path folderFinal, path
// walk->Path) and visits its entries. 0 when a visit ended the walk.
static int WalkHeld(HeldWalk* walk, HANDLE folder, const wchar_t* folderFinal)
{
    enum { gcListingSize = 16 * 1024 };
    // One listing buffer per level: an entry's folder is walked before the
    // listing that named it is read on.
    BYTE* listing = (BYTE*)HeapAlloc(GetProcessHeap(), 0, gcListingSize);
    if (!listing)
        return 1;
    const size_t pathLength = strlen(walk->Path);
    int goOn = 1;
    IO_STATUS_BLOCK status;
    BOOLEAN restart = TRUE;
    while (goOn && walk->List(folder, nullptr, nullptr, nullptr, &status, listing, gcListingSize,
                              FileDirectoryInformation, FALSE, nullptr, restart) >= 0) {
        restart = FALSE;
        for (DWORD at = 0; goOn;) {
            const FILE_DIRECTORY_INFORMATION* listed = (const FILE_DIRECTORY_INFORMATION*)(listing + at);
            const DWORD length = listed->FileNameLength / sizeof(wchar_t);
            const wchar_t* name = listed->FileName;
            const int dots = (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
            char narrow[MAX_PATH];
            const int narrowLength = length && !dots && length < MAX_PATH
                                         ? WideCharToMultiByte(CP_ACP, 0, name, (int)length, narrow,
                                                               MAX_PATH - 1, nullptr, nullptr)
                                         : 0;
            if (narrowLength > 0 && pathLength + 1 + narrowLength < MAX_PATH) {
                narrow[narrowLength] = 0;
                walk->Path[pathLength] = '\\';
                memcpy(walk->Path + pathLength + 1, narrow, narrowLength + 1);
                HeldFolderEntry entry;
                entry.Path = walk->Path;
                entry.Name = walk->Path + pathLength + 1;
                entry.Attributes = listed->FileAttributes;
                entry.SizeLow = listed->EndOfFile.LowPart;
                goOn = walk->Visit(&entry, walk->Context);
                const DWORD folderOnly = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
                if (goOn && walk->Recurse && (listed->FileAttributes & folderOnly) == FILE_ATTRIBUTE_DIRECTORY)
                    goOn = EnterHeld(walk, folder, folderFinal, name, length);
                walk->Path[pathLength] = 0;
            }
            if (!listed->NextEntryOffset)
                break;
            at += listed->NextEntryOffset;
        }
    }
    HeapFree(GetProcessHeap(), 0, listing);
    return goOn;
}

int WalkHeldFolder(const char* path, int recurse, HeldFolderVisit visit, void* context)
{
    HeldWalk walk;
    walk.List = LayerCalls()->NtQueryDirectoryFile;
    if (!walk.List || strnlen(path, MAX_PATH) >= MAX_PATH)
        return 0;
    lstrcpyA(walk.Path, path);
    walk.Recurse = recurse;
    walk.Visit = visit;
    walk.Context = context;
    // A trailing backslash is the separator the entries bring.
    size_t length = strlen(walk.Path);
    while (length && walk.Path[length - 1] == '\\')
        walk.Path[--length] = 0;
    HANDLE folder = HoldCheckedFolder(path, 0);
    if (!folder)
        return 0;
    wchar_t folderFinal[gcFinalPathSize];
    const int ended = !HeldFinalPath(folder, folderFinal) || !WalkHeld(&walk, folder, folderFinal);
    CloseHandle(folder);
    return !ended;
}
