#include "foundation/run_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static struct {
    HANDLE File;  // null while no log is open
} RunLog;

int OpenRunLog(const char* path)
{
    CloseRunLog();
    // Appending writes land at the end whoever else has the file open: the
    // uninstaller's first process and its copy write to the same log.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    RunLog.File = file;
    return 1;
}

int RunLogIsOpen()
{
    return RunLog.File != nullptr;
}

static void WriteLine(const char* text)
{
    char line[gcLogLineSize];
    SYSTEMTIME now;
    GetLocalTime(&now);
    int length = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", now.wYear, now.wMonth,
                          now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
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
