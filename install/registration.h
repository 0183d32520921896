// The product's entries in the registry: the ".Gallery" document type with
// its open and edit commands, the uninstall entry, and the product key that
// records the install folder (the one run-time input the program reads, to
// tell a repair from a fresh installation and to find what to remove).
//
// Registration checks no platform result and reports nothing: an entry that
// cannot be written or deleted (no rights to HKEY_LOCAL_MACHINE, say) is
// passed over and the rest are still tried. The product key's path and the
// value's name are stored scrambled and unscrambled at each use.
#pragma once

#include <stddef.h>
#include <windows.h>

// Writes every entry (Setup mode only: the uninstaller and the add-on setup
// must never replace the main product's entries). Keys are created as
// needed; running it again leaves the same entries. The program path of the
// uninstall command and of the document commands stands in quotes. Entries
// whose path would not fit MAX_PATH (see InstallPath), with its quotes where
// it has them, are left out.
void RegisterProduct();

// Deletes the document type, its ProgID, the uninstall entry and the product
// key, each with all its subkeys, in that order, then the maker's key above
// the product key when nothing else is in it. Reports nothing.
void UnregisterProduct();

// 1 with the stored folder in WizardState.InstallFolder, in its comparable
// form (MakeComparableFolder) where it names a folder of a drive or share,
// followed by one backslash unless the stored text is empty; 0 with
// InstallFolder empty when there is no product key or value, when the value
// is not REG_SZ text, or when the text with its backslash would not fit
// MAX_PATH.
int ReadInstallFolder();

// How the version in the product key stands to this program's.
enum InstalledVersionKind {
    InstalledVersionSame,     // a repair
    InstalledVersionOlder,    // an upgrade
    InstalledVersionNewer,    // refused: no downgrade
    InstalledVersionUnknown   // no Version value (installed before there was one) or a malformed one
};

// Reads a version of one to four parts ("1.6", "1.6.0.2"): decimal numbers
// of 0 to 65535 separated by single dots, nothing else; missing parts are 0.
// 1 with parts filled; 0 (parts untouched) for anything else.
int ParseProductVersion(const char* text, WORD parts[4]);

// installed (the product key's Version text; null when there is none)
// against ours (four parts). A text ParseProductVersion refuses is unknown.
InstalledVersionKind CompareInstalledVersion(const char* installed, const WORD ours[4]);

// The product key's Version against this program's version; its text (or
// "" when there is none or it is not REG_SZ text) into text (size bytes).
InstalledVersionKind ReadInstalledVersion(char* text, int size);

// WizardState.InstallFolder followed directly by relative, in one
// program-wide MAX_PATH buffer that the next call overwrites. When the two
// together would not fit, the result is an empty text: a cut path would name
// some other file.
const char* InstallPath(const char* relative);

// program in double quotes followed directly by arguments (may be null), as
// a command line the shell reads whole even when the path holds spaces,
// into command (size bytes). 1; 0 with command untouched when it would not
// fit.
int QuoteCommand(char* command, size_t size, const char* program, const char* arguments);

// Size of the uninstall entry's InstallDate text: "YYYYMMDD" and the
// terminator.
enum { gcInstallDateSize = 9 };

// date as the uninstall entry's InstallDate, "YYYYMMDD" (the form the list
// of installed programs reads), into text (gcInstallDateSize bytes).
void FormatInstallDate(const SYSTEMTIME* date, char* text);

// bytes as whole kilobytes for the uninstall entry's EstimatedSize: rounded
// up, so a payload that is not empty never shows as 0; at most 0xFFFFFFFF.
DWORD EstimatedSizeKilobytes(unsigned long long bytes);

// InstallPath(relative) enclosed in double quotes, as the program of a
// registered command, into quoted (MAX_PATH bytes). 1, or 0 with quoted
// empty when the path with its quotes would not fit MAX_PATH.
int QuoteInstallPath(const char* relative, char* quoted);
