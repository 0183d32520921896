#include "foundation/file_calls.h"

#include <windows.h>
#include <winternl.h>

#include <string.h>

// The information classes of the ntdll calls, as every NT system numbers
// them (FileIdBothDirectoryInformation since XP).
enum {
    gcFileBasicInformation = 4,
    gcFileRenameInformation = 10,
    gcFileDispositionInformation = 13,
    gcFileIdBothDirectoryInformation = 37,
};

static FileCalls Calls;
static int Resolved;
static int ResolvedAsOnXp;

// Fails a stand-in with error, as the system's call fails.
static BOOL Refuse(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// A stand-in's answer from the status of the ntdll call that did its work.
static BOOL FromStatus(NTSTATUS status)
{
    if (status >= 0)
        return TRUE;
    return Refuse(Calls.RtlNtStatusToDosError ? Calls.RtlNtStatusToDosError(status) : ERROR_CALL_NOT_IMPLEMENTED);
}

// GetFileInformationByHandleEx for what the layer asks: the attributes and
// times (FILE_BASIC_INFO is FILE_BASIC_INFORMATION) and a folder's listing
// (FILE_ID_BOTH_DIR_INFO is FILE_ID_BOTH_DIR_INFORMATION), restarted or
// read on, several entries at a time, as the system's call reads it.
static BOOL WINAPI FileInformationStandIn(HANDLE object, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size)
{
    IO_STATUS_BLOCK io;
    if (kind == FileBasicInfo) {
        if (!Calls.NtQueryInformationFile)
            return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
        return FromStatus(Calls.NtQueryInformationFile(object, &io, data, size, gcFileBasicInformation));
    }
    if (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo) {
        if (!Calls.NtQueryDirectoryFile)
            return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
        const BOOLEAN restart = kind == FileIdBothDirectoryRestartInfo;
        return FromStatus(Calls.NtQueryDirectoryFile(object, nullptr, nullptr, nullptr, &io, data, size,
                                                     gcFileIdBothDirectoryInformation, FALSE, nullptr, restart));
    }
    return Refuse(ERROR_NOT_SUPPORTED);
}

// SetFileInformationByHandle for the deletion (FILE_DISPOSITION_INFO is
// FILE_DISPOSITION_INFORMATION) and the rename (FILE_RENAME_INFO is
// FILE_RENAME_INFORMATION: the layer gives the new name as a "\??\" full
// name, which the system takes as it is).
static BOOL WINAPI SetInformationStandIn(HANDLE object, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size)
{
    ULONG information;
    if (kind == FileDispositionInfo)
        information = gcFileDispositionInformation;
    else if (kind == FileRenameInfo)
        information = gcFileRenameInformation;
    else
        return Refuse(ERROR_NOT_SUPPORTED);
    if (!Calls.NtSetInformationFile)
        return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
    IO_STATUS_BLOCK io;
    return FromStatus(Calls.NtSetInformationFile(object, &io, data, size, information));
}

// 1 when a part of path holds a '~', which a short (8.3) name does.
static int MayHoldShortName(const wchar_t* path)
{
    return wcschr(path, L'~') != nullptr;
}

// GetFinalPathNameByHandleW for what the layer asks (the normalised name
// with its drive): the name the system keeps for the object, which is the
// name after every link on the way was followed, with its device mapped to
// its drive. That name is the one the object was opened by, so a part
// spelt as a short name is given its long form, as the normalised name
// has it.
static DWORD WINAPI FinalPathStandIn(HANDLE object, LPWSTR path, DWORD size, DWORD flags)
{
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS))
        return Refuse(ERROR_NOT_SUPPORTED);
    if (!Calls.NtQueryObject)
        return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
    enum { gcNameSize = 2 * MAX_PATH };
    union {
        UNICODE_STRING name;
        BYTE bytes[sizeof(UNICODE_STRING) + gcNameSize * sizeof(wchar_t)];
    } kept;
    ULONG returned = 0;
    const NTSTATUS status = Calls.NtQueryObject(object, ObjectNameInformation, &kept, sizeof kept, &returned);
    if (status < 0)
        return FromStatus(status);
    const size_t length = kept.name.Length / sizeof(wchar_t);
    if (length >= gcNameSize)
        return Refuse(ERROR_FILENAME_EXCED_RANGE);
    wchar_t objectName[gcNameSize];
    memcpy(objectName, kept.name.Buffer, length * sizeof(wchar_t));
    objectName[length] = 0;

    // What each drive letter there is names now (drives come and go).
    wchar_t targets[26][MAX_PATH];
    const wchar_t* named[26];
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; letter++) {
        const wchar_t drive[3] = {(wchar_t)(L'A' + letter), L':', 0};
        named[letter] = (drives & (1u << letter)) && QueryDosDeviceW(drive, targets[letter], MAX_PATH)
                            ? targets[letter]
                            : nullptr;
    }
    wchar_t found[gcNameSize];
    if (!DrivePathOfObjectName(objectName, named, found, gcNameSize))
        return Refuse(ERROR_PATH_NOT_FOUND);
    if (MayHoldShortName(found)) {
        wchar_t longForm[gcNameSize];
        const DWORD longLength = GetLongPathNameW(found, longForm, gcNameSize);
        if (!longLength || longLength >= gcNameSize)
            return Refuse(ERROR_PATH_NOT_FOUND);
        wcscpy(found, longForm);
    }
    const DWORD foundLength = (DWORD)wcslen(found);
    if (foundLength >= size)
        return foundLength + 1;
    wcscpy(path, found);
    return foundLength;
}

// CompareStringOrdinal: the system's uppercase table, as the system's call
// compares (it is the same comparison).
static int WINAPI CompareOrdinalStandIn(LPCWCH first, int firstLength, LPCWCH second, int secondLength,
                                        BOOL ignoreCase)
{
    if (!Calls.RtlCompareUnicodeString)
        return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
    if (!first || !second)
        return Refuse(ERROR_INVALID_PARAMETER);
    const size_t firstCount = firstLength < 0 ? wcslen(first) : (size_t)firstLength;
    const size_t secondCount = secondLength < 0 ? wcslen(second) : (size_t)secondLength;
    if (firstCount > 32767 || secondCount > 32767)
        return Refuse(ERROR_INVALID_PARAMETER);
    UNICODE_STRING a;
    a.Buffer = (PWSTR)first;
    a.Length = a.MaximumLength = (USHORT)(firstCount * sizeof(wchar_t));
    UNICODE_STRING b;
    b.Buffer = (PWSTR)second;
    b.Length = b.MaximumLength = (USHORT)(secondCount * sizeof(wchar_t));
    const LONG order = Calls.RtlCompareUnicodeString(&a, &b, ignoreCase ? TRUE : FALSE);
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

// *call becomes name's address in module (null when either is missing).
template <typename Call>
static void LookUp(Call* call, HMODULE module, const char* name)
{
    *call = module ? (Call)(void*)GetProcAddress(module, name) : nullptr;
}

int ResolveLayerCalls(int asOnXp)
{
    // Filled aside and copied whole: a worker thread's first use may look
    // the record up at the same time, and every entry it reads then is
    // already its final value.
    FileCalls found;
    const HMODULE kernel = asOnXp ? nullptr : GetModuleHandleA("kernel32.dll");
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    LookUp(&found.GetFileInformationByHandleEx, kernel, "GetFileInformationByHandleEx");
    LookUp(&found.SetFileInformationByHandle, kernel, "SetFileInformationByHandle");
    LookUp(&found.GetFinalPathNameByHandleW, kernel, "GetFinalPathNameByHandleW");
    LookUp(&found.CompareStringOrdinal, kernel, "CompareStringOrdinal");
    if (!found.GetFileInformationByHandleEx)
        found.GetFileInformationByHandleEx = FileInformationStandIn;
    if (!found.SetFileInformationByHandle)
        found.SetFileInformationByHandle = SetInformationStandIn;
    if (!found.GetFinalPathNameByHandleW)
        found.GetFinalPathNameByHandleW = FinalPathStandIn;
    if (!found.CompareStringOrdinal)
        found.CompareStringOrdinal = CompareOrdinalStandIn;
    LookUp(&found.NtQueryObject, ntdll, "NtQueryObject");
    LookUp(&found.NtCreateFile, ntdll, "NtCreateFile");
    LookUp(&found.NtOpenFile, ntdll, "NtOpenFile");
    LookUp(&found.NtQueryInformationFile, ntdll, "NtQueryInformationFile");
    LookUp(&found.NtSetInformationFile, ntdll, "NtSetInformationFile");
    LookUp(&found.NtQueryDirectoryFile, ntdll, "NtQueryDirectoryFile");
    LookUp(&found.RtlNtStatusToDosError, ntdll, "RtlNtStatusToDosError");
    LookUp(&found.RtlCompareUnicodeString, ntdll, "RtlCompareUnicodeString");
    const int before = ResolvedAsOnXp;
    Calls = found;
    ResolvedAsOnXp = asOnXp;
    Resolved = 1;
    return before;
}

FileCalls* LayerCalls()
{
    if (!Resolved)
        ResolveLayerCalls(0);
    return &Calls;
}

// ---- Decisions ----

// 1 when name begins with prefix (any case) followed by '\' or its end.
static int StartsWithPart(const wchar_t* name, const wchar_t* prefix, size_t* prefixLength)
{
    const size_t length = wcslen(prefix);
    if (!length || _wcsnicmp(name, prefix, length) != 0 || (name[length] && name[length] != L'\\'))
        return 0;
    *prefixLength = length;
    return 1;
}

// out = first followed by rest; 0 when that does not fit size.
static int Joined(const wchar_t* first, const wchar_t* rest, wchar_t* out, size_t size)
{
    if (wcslen(first) + wcslen(rest) >= size)
        return 0;
    wcscpy(out, first);
    wcscat(out, rest);
    return 1;
}

int DrivePathOfObjectName(const wchar_t* objectName, const wchar_t* const driveTargets[26], wchar_t* out,
                          size_t size)
{
    size_t length = 0;
    if (StartsWithPart(objectName, L"\\??", &length))
        return objectName[length] && Joined(L"\\\\?", objectName + length, out, size);
    // A network name: the redirector's own parts (";Z:0000...") are left
    // out; the rest is "\server\share\...".
    static const wchar_t* const redirectors[] = {L"\\Device\\Mup", L"\\Device\\LanmanRedirector"};
    for (const wchar_t* redirector : redirectors) {
        if (!StartsWithPart(objectName, redirector, &length))
            continue;
        const wchar_t* rest = objectName + length;
        while (rest[0] == L'\\' && rest[1] == L';') {
            const wchar_t* next = wcschr(rest + 1, L'\\');
            if (!next)
                return 0;
            rest = next;
        }
        // A server and a share, at least.
        const wchar_t* share = rest[0] == L'\\' && rest[1] ? wcschr(rest + 1, L'\\') : nullptr;
        if (!share || share == rest + 1 || !share[1] || share[1] == L'\\')
            return 0;
        return Joined(L"\\\\?\\UNC", rest, out, size);
    }
    for (int letter = 0; letter < 26; letter++) {
        const wchar_t* target = driveTargets[letter];
        // A subst drive names a path ("\??\C:\folder"), not a device: the
        // files behind it have the names of their own drive.
        if (!target || target[0] != L'\\' || wcsncmp(target, L"\\??\\", 4) == 0
            || !StartsWithPart(objectName, target, &length))
            continue;
        const wchar_t drive[7] = {L'\\', L'\\', L'?', L'\\', (wchar_t)(L'A' + letter), L':', 0};
        const wchar_t* rest = objectName + length;
        return Joined(drive, rest[0] ? rest : L"\\", out, size);
    }
    return 0;
}
