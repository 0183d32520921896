#include "foundation/folder_removal.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "foundation/file_access.h"

// Writes "first\second" (or "first" + second when separator is 0) into a
// MAX_PATH buffer; 0, with nothing usable in the buffer, when it would not fit.
static int JoinPath(char* out, const char* first, char separator, const char* second)
{
    int length = separator ? snprintf(out, MAX_PATH, "%s%c%s", first, separator, second)
                           : snprintf(out, MAX_PATH, "%s%s", first, second);
    return length >= 0 && length < MAX_PATH;
}

int DeleteFolderTree(const char* path)
{
    if (strnlen(path, MAX_PATH) >= MAX_PATH)
        return 0;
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
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA(entry);
                else if (found.cFileName[0] != '.')
                    DeleteFolderTree(entry);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    return RemoveDirectoryA(path);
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
    if (!IsBareDrive(path))
        RemoveDirectoryA(path);
    for (int at = length - 1; at >= 1; at--) {
        if (path[at] != '\\')
            continue;
        if ((at == 1 || at == 2) && path[1] == ':')
            continue;
        path[at] = 0;
        RemoveDirectoryA(path);
    }
}
