#include "foundation/folder_removal.h"

#include <windows.h>
#include <winioctl.h>

#include <stdio.h>
#include <string.h>

#include "foundation/file_access.h"
#include "foundation/run_log.h"

// Writes "first\second" (or "first" + second when separator is 0) into a
// MAX_PATH buffer; 0, with nothing usable in the buffer, when it would not fit.
static int JoinPath(char* out, const char* first, char separator, const char* second)
{
    int length = separator ? snprintf(out, MAX_PATH, "%s%c%s", first, separator, second)
                           : snprintf(out, MAX_PATH, "%s%s", first, second);
    return length >= 0 && length < MAX_PATH;
}

int IsLinkAttributes(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int PathIsLink(const char* path)
{
    return IsLinkAttributes(GetFileAttributesA(path));
}

// 1 when the system hands out the link's own reparse data, which it does
// for every link it can remove as a link. Wine 8 marks a Unix symbolic link
// to a folder as a reparse point but has no reparse data for it, and its
// RemoveDirectoryA and DeleteFileA on the link's path act on the target
// instead (an empty target folder would go, the link would stay): such a
// link is left alone.
static int SystemRemovesLinkItself(const char* path)
{
    static BYTE reparseData[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    HANDLE link = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (link == INVALID_HANDLE_VALUE)
        return 0;
    DWORD returned = 0;
    BOOL read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, reparseData, sizeof reparseData,
                                &returned, nullptr);
    CloseHandle(link);
    return read && returned >= sizeof(DWORD);
}

int RemoveLink(const char* path, DWORD attributes)
{
    if (!SystemRemovesLinkItself(path))
        return 0;
    // Windows removes a folder link, junction or symbolic, with
    // RemoveDirectoryA whether or not its target is empty, and never enters
    // it; DeleteFileA refuses it. A file link goes with DeleteFileA.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryA(path);
    return DeleteFileA(path);
}

// Deletes what path holds, then path itself: a folder known not to be a
// link (its entries' attributes come with the search, so a subfolder is
// never asked again).
static int DeleteFolderContents(const char* path)
{
    char pattern[MAX_PATH];
    if (JoinPath(pattern, path, '\\', "*.*")) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                char entry[MAX_PATH];
                // An entry whose full path does not fit stays, and so does
                // everything above it.
                if (!JoinPath(entry, path, '\\', found.cFileName))
                    continue;
                const DWORD entryAttributes = found.dwFileAttributes;
                if (!(entryAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA(entry);
                else if (found.cFileName[0] == '.')
                    continue;
                else if (IsLinkAttributes(entryAttributes))
                    RemoveLink(entry, entryAttributes);
                else
                    DeleteFolderContents(entry);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    return RemoveDirectoryA(path);
}

void LogFilesLeft(const char* path)
{
    if (!RunLogIsOpen())
        return;
    char pattern[MAX_PATH];
    if (!JoinPath(pattern, path, '\\', "*.*"))
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        char entry[MAX_PATH];
        if (!JoinPath(entry, path, '\\', found.cFileName))
            continue;
        const DWORD attributes = found.dwFileAttributes;
        if (IsLinkAttributes(attributes))
            LogLine("Left in place: %s (a link)", entry);
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            LogLine("Left in place: %s (%lu bytes)", entry, found.nFileSizeLow);
        else if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            LogFilesLeft(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int DeleteFolderTree(const char* path)
{
    if (strnlen(path, MAX_PATH) >= MAX_PATH)
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (IsLinkAttributes(attributes))
        return RemoveLink(path, attributes);
    return DeleteFolderContents(path);
}

int DeleteFolderIfPresent(const char* path)
{
    char folder[MAX_PATH];
    if (!JoinPath(folder, path, 0, ""))
        return 0;
    size_t length = strlen(folder);
    if (length && folder[length - 1] == '\\')
        folder[length - 1] = 0;
    if (!FolderExists(folder))
        return 0;
    return DeleteFolderTree(folder);
}

// "D:" names the current folder of drive D, not a folder to remove; an empty
// path names nothing.
static int IsBareDrive(const char* path)
{
    return !path[0] || (path[1] == ':' && !path[2]);
}

int RemoveFolderUnlessLink(const char* path)
{
    if (PathIsLink(path))
        return 0;
    return RemoveDirectoryA(path);
}

void RemoveFolderChain(const char* base, const char* relative)
{
    char path[MAX_PATH];
    size_t baseLength = strlen(base);
    const char* separator = baseLength && base[baseLength - 1] == '\\' ? "" : "\\";
    int length = snprintf(path, sizeof path, "%s%s%s", base, separator, relative);
    if (length < 0 || length >= MAX_PATH)
        return;
    if (length && path[length - 1] == '\\')
        path[--length] = 0;
    // A folder above a link lies outside it only as far as the link says:
    // the chain ends there.
    if (!IsBareDrive(path) && PathIsLink(path))
        return;
    if (!IsBareDrive(path))
        RemoveDirectoryA(path);
    for (int at = length - 1; at >= 1; at--) {
        if (path[at] != '\\')
            continue;
        if ((at == 1 || at == 2) && path[1] == ':')
            continue;
        path[at] = 0;
        if (PathIsLink(path))
            return;
        RemoveDirectoryA(path);
    }
}
