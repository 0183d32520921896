#include "foundation/run_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "foundation/held_objects.h"
#include "foundation/path_form.h"

static struct {
    HANDLE File;  // null while no log is open
} RunLog;

// Appending writes land at the end whoever else has the file open: the
// uninstaller's first process and its copy write to the same log. A link
// met last is opened as itself, to be refused.
static const DWORD LogShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
static const DWORD LogFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// 1 when the folder path lies in is reached without a link, or cannot be
// opened at all (the file's own opening then says why).
static int LogFolderIsPlain(const char* path)
{
    char folder[MAX_PATH];
    lstrcpynA(folder, path, MAX_PATH);
    char* backslash = strrchr(folder, '\\');
    if (!backslash)
        return 1;
    backslash[backslash[-1] == ':' ? 1 : 0] = 0;
    HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES, LogShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 1;
    int plain = HandleIsAtPath(handle, folder);
    CloseHandle(handle);
    return plain;
}

// 1 when file is one plain file of its own on a disk, reached by path
// without any link: not a device, folder, link or a file with another name
// elsewhere (a hard link), any of which would carry the log to something
// the person starting the run did not name.
static int IsPlainLogFile(HANDLE file, const char* path)
{
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)
           && !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
           && information.nNumberOfLinks == 1 && HandleIsAtPath(file, path);
}

int OpenRunLog(const char* path)
{
    CloseRunLog();
    char form[MAX_PATH];
    if (!NormaliseFolderText(path, form) || !LogFolderIsPlain(path)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return 0;
    }
    int created = 0;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, LogShare, nullptr, OPEN_EXISTING,
                              LogFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | DELETE, LogShare, nullptr, CREATE_NEW,
                           LogFlags, nullptr);
        created = file != INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    if (!IsPlainLogFile(file, path)) {
        if (created)
            DeleteHeldObject(file);  // by its handle: nothing else of that name goes
        CloseHandle(file);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return 0;
    }
    RunLog.File = file;
    return 1;
}

int RunLogIsOpen()
{
    return RunLog.File != nullptr;
}

#ifdef LUMIVANE_BENCH_MARKS
// Benchmark builds only: milliseconds since the process was created, after
// the process id, so that a run's steps can be timed from its log.
static double MillisecondsSinceCreation()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER start = {{created.dwLowDateTime, created.dwHighDateTime}};
    ULARGE_INTEGER end = {{now.dwLowDateTime, now.dwHighDateTime}};
    return (double)(end.QuadPart - start.QuadPart) / 10000.0;
}
#endif

static void WriteLine(const char* text)
{
    char line[gcLogLineSize];
    SYSTEMTIME now;
    GetLocalTime(&now);
    int length = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", now.wYear, now.wMonth,
                          now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
#ifdef LUMIVANE_BENCH_MARKS
    if (length > 0 && length < (int)sizeof line) {
        int more = snprintf(line + length, sizeof line - length, "+%.1f ms ", MillisecondsSinceCreation());
        if (more > 0 && more < (int)sizeof line - length)
            length += more;
    }
#endif
    if (length < 0)
        return;
    // Two bytes stay for the line end.
    int room = (int)sizeof line - 2 - length;
    for (const char* p = text; *p && room > 0; p++, room--)
        line[length++] = (*p == '\r' || *p == '\n') ? ' ' : *p;
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(RunLog.File, line, (DWORD)length, &written, nullptr);
}

void LogLine(const char* format, ...)
{
    if (!RunLog.File)
        return;
    DWORD lastError = GetLastError();
    char text[gcLogLineSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    WriteLine(text);
    SetLastError(lastError);
}

void LogBenchMark(const char* what)
{
#ifdef LUMIVANE_BENCH_MARKS
    // With the processor time of the whole process and of this thread, to
    // tell work from waiting.
    FILETIME created, exited, kernel, user, threadKernel, threadUser;
    ULARGE_INTEGER k = {}, u = {}, tk = {}, tu = {};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)
        && GetThreadTimes(GetCurrentThread(), &created, &exited, &threadKernel, &threadUser)) {
        k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
        u = {{user.dwLowDateTime, user.dwHighDateTime}};
        tk = {{threadKernel.dwLowDateTime, threadKernel.dwHighDateTime}};
        tu = {{threadUser.dwLowDateTime, threadUser.dwHighDateTime}};
    }
    LogLine("Mark: %s (processor: process %.1f ms, this thread %.1f ms)", what,
            (double)(k.QuadPart + u.QuadPart) / 10000.0, (double)(tk.QuadPart + tu.QuadPart) / 10000.0);
#else
    (void)what;
#endif
}

void LogFailure(const char* what, DWORD windowsError)
{
    if (!RunLog.File)
        return;
    DWORD lastError = GetLastError();
    if (windowsError == ERROR_SUCCESS) {
        // A failure Windows did not report (a short read, a damaged entry).
        LogLine("Failure: %s", what);
        return;
    }
    char description[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, windowsError, 0,
                   description, sizeof description, nullptr);
    // The system's text ends in a line break; a blank line end reads better.
    size_t length = strlen(description);
    while (length && (description[length - 1] == '\n' || description[length - 1] == '\r'
                      || description[length - 1] == ' ' || description[length - 1] == '.'))
        description[--length] = '\0';
    if (length)
        LogLine("Failure: %s (Windows error %lu: %s)", what, windowsError, description);
    else
        LogLine("Failure: %s (Windows error %lu)", what, windowsError);
    SetLastError(lastError);
}

void CloseRunLog()
{
    if (!RunLog.File)
        return;
    CloseHandle(RunLog.File);
    RunLog.File = nullptr;
}
