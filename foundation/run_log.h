// The run log that /LOG= asks for: plain text, appended, one line per event
// ("2026-12-13 01:02:03 [pid] text"), written through at once so that
// nothing is lost when the run ends abruptly, and so that the uninstaller's
// two processes can share one file. Without an open log every call does
// nothing. Logging never changes the thread's last Windows error.
#pragma once

#include <windows.h>

// Size of one composed line, time stamp included; longer lines are cut.
enum { gcLogLineSize = 2048 };

// Opens path (a full path) for appending, creating it, not its folder. 1
// when open; 0 when it cannot be opened, with the Windows error left as the
// last error: ERROR_CANT_ACCESS_FILE when path is not one plain file
// reached without a link (a device or stream name, a folder, a link in any
// part, a file with a second name); a file made for it is taken back. An
// already open log is closed first.
int OpenRunLog(const char* path);

// 1 while a log is open.
int RunLogIsOpen();

// Appends one line made from format and its arguments (printf rules). Line
// breaks inside the text become spaces: each event stays one line.
void LogLine(const char* format, ...);

// Appends "Failure: what (Windows error N: its description)", or without
// the parenthesis when windowsError is 0.
void LogFailure(const char* what, DWORD windowsError);

// Benchmark builds only: appends "Mark: what", for timing a run's steps
// between its log lines. Does nothing in the product.
void LogBenchMark(const char* what);

// Closes the log; nothing to do when none is open.
void CloseRunLog();
