/*
 * Joins the system folder and a file name into one full path, and loads a DLL by that path.
 */
#include "install/system_library.h"

#include <string.h>

int SystemFilePath(const char* fileName, char* path)
{
    path[0] = '\0';
    if (!fileName)
        return 0;
    char folder[MAX_PATH];
    UINT folderLength = GetSystemDirectoryA(folder, sizeof folder);
    // A zero return means failure, and a return at or above the buffer size is the room the path
    // would need, so the folder text is unusable either way.
    if (folderLength == 0 || folderLength >= sizeof folder)
        return 0;
    size_t nameLength = strlen(fileName);
    // Folder, backslash, name and terminator must all fit.
    if (folderLength + 1 + nameLength + 1 > MAX_PATH)
        return 0;
    memcpy(path, folder, folderLength);
    path[folderLength] = '\\';
    memcpy(path + folderLength + 1, fileName, nameLength + 1);
    return 1;
}

HMODULE LoadSystemLibrary(const char* fileName)
{
    char path[MAX_PATH];
    if (!SystemFilePath(fileName, path))
        return NULL;
    return LoadLibraryA(path);
}
