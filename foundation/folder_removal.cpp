#include "foundation/folder_removal.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "foundation/file_access.h"
#include "foundation/held_objects.h"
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

int RemoveLink(const char* path)
{
    // Acting on the handle opened as the link itself, Windows takes only
    // the link away, a folder link whether or not its target is empty.
    return DeleteCheckedObject(path, HeldLink);
}

// Logs one entry of a walk left in place; the walk enters folders itself.
static int LogEntryLeft(const HeldFolderEntry* entry, void*)
{
    if (IsLinkAttributes(entry->Attributes))
        LogLine("Left in place: %s (a link)", entry->Path);
    else if (!(entry->Attributes & FILE_ATTRIBUTE_DIRECTORY))
        LogLine("Left in place: %s (%lu bytes)", entry->Path, entry->SizeLow);
    return 1;
}

void LogFilesLeft(const char* path)
{
    if (RunLogIsOpen())
        WalkHeldFolder(path, 1, LogEntryLeft, nullptr);
}

// What CountFilesBelow has counted so far, and where it stops.
struct FileCount {
    int Count;
    int Limit;
};

static int CountEntry(const HeldFolderEntry* entry, void* context)
{
    FileCount* count = (FileCount*)context;
    if (!(entry->Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLinkAttributes(entry->Attributes))
        count->Count++;
    return count->Count < count->Limit;
}

int CountFilesBelow(const char* path, int limit)
{
    FileCount count = {0, limit};
    if (strnlen(path, MAX_PATH) >= MAX_PATH || limit <= 0)
        return 0;
    WalkHeldFolder(path, 1, CountEntry, &count);
    return count.Count < limit ? count.Count : limit;
}

int DeleteFolderTree(const char* path)
{
    return DeleteHeldTree(path);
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
    return DeleteCheckedObject(path, HeldFolder);
}

// Removes path (length characters, no trailing backslash) and then each
// folder above it that ends at a backslash beyond floor, deepest first,
// each only when empty; a bare drive is never attempted. 0 when it met a
// link: a folder above a link lies outside it only as far as the link
// says, so the chain ends there.
static int RemoveEmptyFoldersUpTo(char* path, int length, int floor)
{
    if (IsBareDrive(path))
        return 1;
    if (PathIsLink(path))
        return 0;
    DeleteCheckedObject(path, HeldFolder);
    for (int at = length - 1; at > floor; at--) {
        if (path[at] != '\\')
            continue;
        if ((at == 1 || at == 2) && path[1] == ':')
            continue;
        path[at] = 0;
        if (PathIsLink(path))
            return 0;
        DeleteCheckedObject(path, HeldFolder);
    }
    return 1;
}

// Copies path into out (MAX_PATH; may be path) without its trailing
// backslashes; the length, or -1 when it would not fit.
static int WithoutTrailingBackslashes(const char* path, char* out)
{
    if (strnlen(path, MAX_PATH) >= MAX_PATH)
        return -1;
    if (out != path)
        lstrcpyA(out, path);
    int length = (int)strlen(out);
    while (length && out[length - 1] == '\\')
        out[--length] = 0;
    return length;
}

void RemoveFolderChain(const char* base, const char* relative)
{
    char start[MAX_PATH];
    char path[MAX_PATH];
    if (WithoutTrailingBackslashes(base, start) < 0 || !JoinPath(path, start, '\\', relative))
        return;
    if (*relative) {
        // The folders of relative are the caller's own, below a base the
        // system gives (a Start-menu folder, which may itself be a link):
        // they are checked in the form the base resolves to.
        ResolveSystemFolder(start, start);
        const int startLength = WithoutTrailingBackslashes(start, start);
        char below[MAX_PATH];
        if (startLength < 0 || !JoinPath(below, start, '\\', relative))
            return;
        const int length = WithoutTrailingBackslashes(below, below);
        if (length > startLength && !RemoveEmptyFoldersUpTo(below, length, startLength))
            return;
    }
    const int length = WithoutTrailingBackslashes(base, path);
    if (length >= 0)
        RemoveEmptyFoldersUpTo(path, length, 0);
}
