// Commands a test program runs instead of its tests when started with a
// helper argument, so that a test can start its own program again as a
// second process that drives the first from outside.
//
//   test.exe --press-ok CAPTION TEXT
//       waits (up to 20 s) for a dialog captioned CAPTION, presses its OK
//       button, and exits 0 when its message text was TEXT, 2 when it was
//       another text, 1 when no such dialog appeared.
//
// Tests start a helper with StartHelper and collect its exit code with
// FinishHelper.
#pragma once

#include <windows.h>

// True when argv asked for a helper command; *exitCode is then its result.
bool RunHelperCommand(int argc, char** argv, int* exitCode);

// Starts this test program again with the given helper arguments (each
// quoted). Null when it could not be started.
HANDLE StartHelper(const char* command, const char* first, const char* second);

// Waits (up to 30 s) for the helper to end, closes its handle and returns its
// exit code, or -1 when it did not end in time (it is then stopped).
int FinishHelper(HANDLE process);
