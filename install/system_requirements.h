// The two checks that decide whether the product can go on this machine:
// which DirectX the system has, and whether the target drive has room.
//
// Start-up runs DetectDirectX (or its threaded form) once and keeps its
// answer in WizardState (DirectXVersion, DirectXStatusText); the install-folder page runs
// CheckFreeSpace when the user presses Next. Detection never fails and never
// shows anything: whatever cannot be asked or read gives a lower version,
// down to 0 ("not installed").
//
// A DirectX version is major, minor and a letter (blank when the release has
// none). Its number is major * 65536 + minor * 256 + letter index (a = 1 ..
// z = 26, any other character 0), so 9.0c is 0x90003 and 9.0 is 0x90000.
//
// A file version is the 64-bit value dwFileVersionMS:dwFileVersionLS of the
// file's VS_FIXEDFILEINFO; its major part is the top 16 bits.
#pragma once

#include <windows.h>

// Room for the longest version text we ever make, terminator included.
enum { gcDirectXTextSize = 10 };

// Free space the product needs on the target drive at the least, in units
// of 1024 bytes.
enum { gcRequiredFreeKilobytes = 30720 };

// Free space, in units of 1024 bytes, that payloadBytes (the payload's
// expanded files, each rounded up to the drive's clusters) need: the bytes
// in whole kilobytes, rounded up, and never below gcRequiredFreeKilobytes.
unsigned long long RequiredFreeKilobytes(unsigned long long payloadBytes);

// True when freeClusters clusters of sectorsPerCluster x bytesPerSector bytes
// hold needKilobytes, the figure taken in full (over 4 TB free included) and
// a part of a kilobyte not counting.
BOOL DriveHasRoom(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD freeClusters,
                  unsigned long long needKilobytes);

// The version number of major.minor + letter; the letter counts in either case.
DWORD DirectXVersionNumber(DWORD major, DWORD minor, char letter);

// "%d.%d" when letter is blank (a space or a zero byte), otherwise "%d.%d%c"
// with the letter in lower case. Writes at most size bytes and always ends
// the text (nothing is written when size is 0).
void FormatDirectXVersion(DWORD major, DWORD minor, char letter, char* text, int size);

// Fills WizardState.DirectXVersion and the program-wide sentence "DirectX
// version 9.0c is currently installed" (or "DirectX is not installed" for 0),
// and returns that sentence (WizardState.DirectXStatusText).
const char* DetectDirectX();

// The same detection on a thread of its own, so that start-up goes on
// meanwhile (asking the DxDiag provider takes a third of a second): the
// answer reaches WizardState when FinishDirectXDetection has waited for it,
// answering sent messages as it waits. When no thread can be had, the
// detection runs at once. Finishing when none was started does nothing.
void StartDirectXDetection();
void FinishDirectXDetection();

// Puts the installed version's number in *number and, when text is given with
// a size above 0, its text. Asks the DxDiag provider first and falls back on
// the system files. Always succeeds.
void ReadDirectXVersion(DWORD* number, char* text, int textSize);

// Asks the system's DirectX diagnostic provider. 1 with major, minor and the
// letter when all three properties were there with the expected types, 0
// otherwise. Balances its own CoInitialize and releases what it obtained.
int QueryDxDiagVersion(DWORD* major, DWORD* minor, char* letter);

// How the provider's answers are accepted. A number must be a VT_UI4, the
// letter a non-null VT_BSTR whose first character (in the ANSI code page)
// becomes the letter. 1 when accepted, 0 otherwise (the result untouched).
int TakeDxDiagNumber(const VARIANT* value, DWORD* number);
int TakeDxDiagLetter(const VARIANT* value, char* letter);

// Infers the version from the versions of the system's DirectX files against
// a table of thresholds; the last row that matches gives the result. Gives 0,
// 0 and a blank when no row matches or the system folder is unknown.
void InferVersionFromFiles(DWORD* major, DWORD* minor, char* letter);

// The version of the file at path: S_OK with *version filled; E_INVALIDARG
// without a path or a result place; E_OUTOFMEMORY when no block could be had
// (after the allocator's message); E_FAIL when the file has no version
// information or version.dll cannot be loaded.
HRESULT ReadFileVersion(const char* path, ULONGLONG* version);

// -1, 0 or 1 as a is below, equal to or above b (unsigned, high half first).
int CompareFileVersions(ULONGLONG a, ULONGLONG b);

// Where detection takes its answers. They start as QueryDxDiagVersion and
// ReadFileVersion; tests replace them to play a given machine, and put them
// back with ResetDirectXSources(). ReadFileVersion is given full paths in
// the system folder.
struct DirectXSourceCalls {
    int (*QueryProvider)(DWORD* major, DWORD* minor, char* letter);
    HRESULT (*ReadFileVersion)(const char* path, ULONGLONG* version);
};
extern DirectXSourceCalls DirectXSources;
void ResetDirectXSources();

// True when the drive of folder (which must begin with a drive letter and a
// colon) has at least RequiredFreeKilobytes of the program's own payload
// free (its files rounded up to the drive's clusters; the floor alone when
// the payload cannot be measured). A repair counts the whole payload, as if
// none of its files were there yet. When it has less, shows
// ProgramTexts.InsufficientSpace (error icon, OK) owned by owner and returns
// false; when the drive cannot be queried, or folder has no drive letter,
// returns false without a message.
BOOL CheckFreeSpace(HWND owner, const char* folder);
