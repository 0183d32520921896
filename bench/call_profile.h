// A per-call profile for the bench programs: the system calls a copy makes
// are counted and timed where the program calls them. The program's own
// imports of those calls (kernel32, user32) are pointed at wrappers that
// read the performance counter around the real call; the calls the file
// layer looks up at run time (ntdll's, the Vista ones) are handed out
// wrapped by a wrapped GetProcAddress. Only the calls of the thread that started the profile
// count (the workers' waits and inflating are not the copy's wall time);
// each kind's count and summed time are printed as
//   call NAME COUNT MILLISECONDS
// Header-only, for bench/extract_bench.cpp and bench/pipeline.cpp; start it
// before the first call to be counted (the file layer looks its ntdll calls
// up once, on first use).
#pragma once

#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <string.h>

namespace call_profile {

// Each Kind indexes Names, Wrappers and the arrays in State, so all three must list the calls in
// this same order, with KKinds counting them; RedirectImports also needs KNtQueryObject through
// KNtOpenFile to stay next to each other, since it skips that range by comparing kinds.
enum Kind {
    KCreateFileA, KCreateFileW, KWriteFile, KCloseHandle, KSetFileTime, KGetFileAttributesA,
    KGetFileAttributesExA, KFindFirstFileA, KCreateDirectoryA, KGetFileInformationByHandleEx,
    KGetFinalPathNameByHandleW, KSetEndOfFile, KSetEvent, KResetEvent, KWaitForSingleObject,
    KPeekMessageA, KSendMessageA, KInvalidateRect, KUpdateWindow, KNtQueryObject, KNtCreateFile,
    KNtOpenFile, KReadFile, KSetFilePointer, KGetSystemInfo, KKinds
};

// Names are matched exactly and case-sensitively against import names and GetProcAddress names, so
// a spelling here decides whether a call is profiled at all.
static const char* const Names[KKinds] = {
    "CreateFileA", "CreateFileW", "WriteFile", "CloseHandle", "SetFileTime", "GetFileAttributesA",
    "GetFileAttributesExA", "FindFirstFileA", "CreateDirectoryA", "GetFileInformationByHandleEx",
    "GetFinalPathNameByHandleW", "SetEndOfFile", "SetEvent", "ResetEvent", "WaitForSingleObject",
    "PeekMessageA", "SendMessageA", "InvalidateRect", "UpdateWindow", "NtQueryObject", "NtCreateFile",
    "NtOpenFile", "ReadFile", "SetFilePointer", "GetSystemInfo",
};

// One profile per program: every wrapper reads the real function from Real, and only Calls and
// Ticks change after Start.
static struct {
    DWORD Thread;
    // The address a wrapper forwards to, filled in as each import slot or looked-up name is
    // redirected; a later GetProcAddress of the same name overwrites it.
    void* Real[KKinds];
    unsigned long Calls[KKinds];
    // Summed performance-counter ticks per kind; Milliseconds turns them into time with Frequency.
    LONGLONG Ticks[KKinds];
    LARGE_INTEGER Frequency;
    // Set only when the program imports GetProcAddress by name, which is also the only case in
    // which WrappedGetProcAddress is installed.
    FARPROC(WINAPI* RealGetProcAddress)(HMODULE, LPCSTR);
    // Set: the number of processors the system reports.
    DWORD Processors;
} State;

static LONGLONG Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static void Note(Kind kind, LONGLONG start)
{
    // Calls from other threads still pass through the wrappers and are timed, but the result is
    // dropped here.
    if (GetCurrentThreadId() != State.Thread)
        return;
    State.Calls[kind]++;
    State.Ticks[kind] += Ticks() - start;
}

// The wrapped call's last error is saved before Note and restored afterwards, so the caller sees
// the real call's error. The time taken includes the GetLastError read.
#define CALL_PROFILE_WRAP(RET, NAME, PARAMS, ARGS)                                   \
    static RET WINAPI Wrapped##NAME PARAMS                                           \
    {                                                                                \
        const LONGLONG start = Ticks();                                              \
        RET result = ((RET(WINAPI*) PARAMS)State.Real[K##NAME])ARGS;                 \
        const DWORD error = GetLastError();                                          \
        Note(K##NAME, start);                                                        \
        SetLastError(error);                                                         \
        return result;                                                               \
    }

CALL_PROFILE_WRAP(HANDLE, CreateFileA, (LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g),
                  (a, b, c, d, e, f, g))
CALL_PROFILE_WRAP(HANDLE, CreateFileW, (LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g),
                  (a, b, c, d, e, f, g))
CALL_PROFILE_WRAP(BOOL, WriteFile, (HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e))
CALL_PROFILE_WRAP(BOOL, CloseHandle, (HANDLE a), (a))
CALL_PROFILE_WRAP(BOOL, SetFileTime, (HANDLE a, const FILETIME* b, const FILETIME* c, const FILETIME* d), (a, b, c, d))
CALL_PROFILE_WRAP(DWORD, GetFileAttributesA, (LPCSTR a), (a))
CALL_PROFILE_WRAP(BOOL, GetFileAttributesExA, (LPCSTR a, GET_FILEEX_INFO_LEVELS b, LPVOID c), (a, b, c))
CALL_PROFILE_WRAP(HANDLE, FindFirstFileA, (LPCSTR a, LPWIN32_FIND_DATAA b), (a, b))
CALL_PROFILE_WRAP(BOOL, CreateDirectoryA, (LPCSTR a, LPSECURITY_ATTRIBUTES b), (a, b))
CALL_PROFILE_WRAP(BOOL, GetFileInformationByHandleEx, (HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c, DWORD d),
                  (a, b, c, d))
CALL_PROFILE_WRAP(DWORD, GetFinalPathNameByHandleW, (HANDLE a, LPWSTR b, DWORD c, DWORD d), (a, b, c, d))
CALL_PROFILE_WRAP(BOOL, SetEndOfFile, (HANDLE a), (a))
CALL_PROFILE_WRAP(BOOL, SetEvent, (HANDLE a), (a))
CALL_PROFILE_WRAP(BOOL, ResetEvent, (HANDLE a), (a))
CALL_PROFILE_WRAP(DWORD, WaitForSingleObject, (HANDLE a, DWORD b), (a, b))
CALL_PROFILE_WRAP(BOOL, PeekMessageA, (LPMSG a, HWND b, UINT c, UINT d, UINT e), (a, b, c, d, e))
CALL_PROFILE_WRAP(LRESULT, SendMessageA, (HWND a, UINT b, WPARAM c, LPARAM d), (a, b, c, d))
CALL_PROFILE_WRAP(BOOL, InvalidateRect, (HWND a, const RECT* b, BOOL c), (a, b, c))
CALL_PROFILE_WRAP(BOOL, UpdateWindow, (HWND a), (a))
CALL_PROFILE_WRAP(NTSTATUS, NtQueryObject, (HANDLE a, OBJECT_INFORMATION_CLASS b, PVOID c, ULONG d, PULONG e),
                  (a, b, c, d, e))
CALL_PROFILE_WRAP(NTSTATUS, NtCreateFile,
                  (PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PIO_STATUS_BLOCK d, PLARGE_INTEGER e, ULONG f,
                   ULONG g, ULONG h, ULONG i, PVOID j, ULONG k),
                  (a, b, c, d, e, f, g, h, i, j, k))
CALL_PROFILE_WRAP(NTSTATUS, NtOpenFile, (PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PIO_STATUS_BLOCK d, ULONG e,
                                        ULONG f),
                  (a, b, c, d, e, f))
CALL_PROFILE_WRAP(BOOL, ReadFile, (HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e))
CALL_PROFILE_WRAP(DWORD, SetFilePointer, (HANDLE a, LONG b, PLONG c, DWORD d), (a, b, c, d))
#undef CALL_PROFILE_WRAP

static void WINAPI WrappedGetSystemInfo(LPSYSTEM_INFO information)
{
    ((void(WINAPI*)(LPSYSTEM_INFO))State.Real[KGetSystemInfo])(information);
    // When Processors is non-zero, it replaces the count the system reports, so code that sizes
    // itself from GetSystemInfo sees that number. This wrapper never calls Note, so GetSystemInfo
    // is never counted or printed.
    if (State.Processors)
        information->dwNumberOfProcessors = State.Processors;
}

// Indexed by Kind like Names; an entry out of order would send a call to a wrapper with a
// different signature.
static void* const Wrappers[KKinds] = {
    (void*)WrappedCreateFileA, (void*)WrappedCreateFileW, (void*)WrappedWriteFile, (void*)WrappedCloseHandle,
    (void*)WrappedSetFileTime, (void*)WrappedGetFileAttributesA, (void*)WrappedGetFileAttributesExA,
    (void*)WrappedFindFirstFileA, (void*)WrappedCreateDirectoryA, (void*)WrappedGetFileInformationByHandleEx,
    (void*)WrappedGetFinalPathNameByHandleW, (void*)WrappedSetEndOfFile, (void*)WrappedSetEvent,
    (void*)WrappedResetEvent, (void*)WrappedWaitForSingleObject, (void*)WrappedPeekMessageA,
    (void*)WrappedSendMessageA, (void*)WrappedInvalidateRect, (void*)WrappedUpdateWindow,
    (void*)WrappedNtQueryObject, (void*)WrappedNtCreateFile, (void*)WrappedNtOpenFile,
    (void*)WrappedReadFile, (void*)WrappedSetFilePointer, (void*)WrappedGetSystemInfo,
};

// A linear search over the names; -1 leaves a call unwrapped.
static int KindOf(const char* name)
{
    for (int kind = 0; kind < KKinds; kind++)
        if (strcmp(Names[kind], name) == 0)
            return kind;
    return -1;
}

// Every lookup of a known name hands out the wrapper and records the real address for it, so
// run-time calls such as the ntdll ones get profiled too.
static FARPROC WINAPI WrappedGetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC real = State.RealGetProcAddress(module, name);
    // Names whose pointer value is 0xffff or less are ordinals, not strings, so they are passed
    // through without being read. A failed lookup (null) is also passed through.
    const int kind = real && (ULONG_PTR)name > 0xffff ? KindOf(name) : -1;
    if (kind < 0)
        return real;
    State.Real[kind] = (void*)real;
    return (FARPROC)Wrappers[kind];
}

// Points the program's import slot of each known call at its wrapper.
static void RedirectImports()
{
    // The handle of the program's own module is its image base; every offset below is relative to
    // it.
    BYTE* base = (BYTE*)GetModuleHandleA(nullptr);
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The import descriptors end with one whose Name is zero.
    for (const IMAGE_IMPORT_DESCRIPTOR* dll = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
         dll->Name; dll++) {
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + dll->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + dll->FirstThunk);
        // Each DLL's name and address thunks run in parallel and end at a zero entry.
        for (; names->u1.AddressOfData; names++, slots++) {
            // Imports by ordinal carry no name to match, so they keep their real address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char* name = (const char*)((const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData))->Name;
            void* wrapper = nullptr;
            const int kind = KindOf(name);
            // The ntdll kinds are left out of the import pass; they are wrapped only when fetched
            // through GetProcAddress.
            if (kind >= 0 && (kind < KNtQueryObject || kind > KNtOpenFile)) {
                // Before the slot is overwritten, it holds the address the loader resolved, which
                // becomes the call's real target.
                State.Real[kind] = (void*)slots->u1.Function;
                wrapper = Wrappers[kind];
            } else if (strcmp(name, "GetProcAddress") == 0) {
                State.RealGetProcAddress = (FARPROC(WINAPI*)(HMODULE, LPCSTR))slots->u1.Function;
                wrapper = (void*)WrappedGetProcAddress;
            }
            if (!wrapper)
                continue;
            DWORD old;
            // The import address table may lie in read-only pages. The slot is made writable for
            // the single store and then given back its old protection.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            slots->u1.Function = (ULONG_PTR)wrapper;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        }
    }
}

// Starts counting the calls of this thread.
static void Start()
{
    QueryPerformanceFrequency(&State.Frequency);
    // The thread is recorded before the imports are redirected, so calls this thread makes
    // immediately after Start are counted.
    State.Thread = GetCurrentThreadId();
    RedirectImports();
}

// Forgets what was counted so far (the counting goes on).
static void Reset()
{
    // Only the counts and times are cleared; the real addresses, the redirected slots and
    // Frequency stay, so the wrappers keep working.
    memset(State.Calls, 0, sizeof State.Calls);
    memset(State.Ticks, 0, sizeof State.Ticks);
}

static double Milliseconds(int kind)
{
    // For example, 30000 ticks at a frequency of 10000000 per second give 3.000 milliseconds.
    return (double)State.Ticks[kind] * 1000.0 / (double)State.Frequency.QuadPart;
}

static void Print()
{
    // Lines come out in Kind order, and kinds with no counted call are left out.
    for (int kind = 0; kind < KKinds; kind++)
        if (State.Calls[kind])
            printf("call %s %lu %.3f\n", Names[kind], State.Calls[kind], Milliseconds(kind));
}

}  // namespace call_profile
