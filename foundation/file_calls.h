// The system calls of the checked-handle layer (held_objects) that not
// every Windows the programs run on exports. A program that imports a
// function its Windows lacks does not load at all, so these are looked up
// once, at the first use, into one record; where the system lacks one (XP
// lacks every one of the four Vista calls) the record holds a stand-in of
// the same signature built on the ntdll calls XP has, which gives the same
// answers for what the layer asks of it:
//   GetFileInformationByHandleEx - NtQueryInformationFile (FileBasicInfo),
//                                  NtQueryDirectoryFile (the directory listing)
//   SetFileInformationByHandle   - NtSetInformationFile (FileDispositionInfo,
//                                  FileRenameInfo with its "\??\" full name)
//   GetFinalPathNameByHandleW    - the object's name (NtQueryObject) with its
//                                  device mapped to a drive (QueryDosDeviceW)
//   CompareStringOrdinal         - RtlCompareUnicodeString, case-insensitive
// A stand-in asked for anything else, or one whose own calls are missing,
// fails with ERROR_NOT_SUPPORTED or ERROR_CALL_NOT_IMPLEMENTED, so the layer
// refuses (its checks fail closed) rather than act unchecked.
//
// The ntdll calls the layer makes itself (a walk opens entries relative to
// their folder's handle) are in the record too. Results as the system's
// calls give them.
#pragma once

#include <windows.h>
#include <winternl.h>

typedef NTSTATUS(NTAPI* NtQueryObjectCall)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI* NtCreateFileCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* NtOpenFileCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
typedef NTSTATUS(NTAPI* NtQueryInformationFileCall)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
typedef NTSTATUS(NTAPI* NtSetInformationFileCall)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
typedef NTSTATUS(NTAPI* NtQueryDirectoryFileCall)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                  ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
typedef ULONG(NTAPI* StatusToErrorCall)(NTSTATUS);
typedef LONG(NTAPI* CompareUnicodeCall)(const UNICODE_STRING*, const UNICODE_STRING*, BOOLEAN);

struct FileCalls {
    // Vista and later; a stand-in where the system lacks it.
    BOOL(WINAPI* GetFileInformationByHandleEx)(HANDLE object, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data,
                                               DWORD size);
    BOOL(WINAPI* SetFileInformationByHandle)(HANDLE object, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data,
                                             DWORD size);
    DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE object, LPWSTR path, DWORD size, DWORD flags);
    int(WINAPI* CompareStringOrdinal)(LPCWCH first, int firstLength, LPCWCH second, int secondLength,
                                      BOOL ignoreCase);
    // ntdll's (null only on a system without them: the layer then refuses).
    NtQueryObjectCall NtQueryObject;
    NtCreateFileCall NtCreateFile;
    NtOpenFileCall NtOpenFile;
    NtQueryInformationFileCall NtQueryInformationFile;
    NtSetInformationFileCall NtSetInformationFile;
    NtQueryDirectoryFileCall NtQueryDirectoryFile;
    StatusToErrorCall RtlNtStatusToDosError;
    CompareUnicodeCall RtlCompareUnicodeString;
};

// The record, looked up at the first call. A test may replace an entry (a
// system without a call) and put the record back with ResolveLayerCalls.
FileCalls* LayerCalls();

// Looks the record up again: asOnXp = 1 as a system without the Vista
// calls has it (every one a stand-in; the tests' seam), 0 as this system
// has it. Returns the asOnXp of the record it replaced.
int ResolveLayerCalls(int asOnXp);

// ---- Decisions ----

// The drive form ("\\?\C:\..." or "\\?\UNC\server\share\...") of an
// object's name as the system keeps it (objectName: "\??\C:\...",
// "\Device\HarddiskVolume1\...", "\Device\Mup\server\share\...",
// "\Device\LanmanRedirector\;Z:0000\server\share\..."), given what each
// drive letter names (driveTargets[0] for A: ... [25] for Z:, as
// QueryDosDeviceW gives it; null or empty for none), in out (size wide
// characters). A network name becomes its UNC form; a device name becomes
// the first drive whose device it is on. 1, or 0 when no drive has the
// device or the form does not fit.
int DrivePathOfObjectName(const wchar_t* objectName, const wchar_t* const driveTargets[26], wchar_t* out,
                          size_t size);
