// Which object a path names. The programs run with administrator rights
// on folders that ordinary users can name in many ways (a short name, a
// doubled backslash, "..", an administrative share, a subst drive), so a
// folder is checked and stored in one comparable form, and "is this the
// same folder" is answered by the file system's identity of the object,
// not by its text.
//
// The text decisions (NormaliseFolderText, the device names) are plain
// functions; the rest asks the file system. A handle's final path is
// compared with a path meant in one place, the held-object layer
// (FinalPathIs in held_objects.h). Nothing
// here shows a message. Paths are ANSI in MAX_PATH buffers.
#pragma once

#include <windows.h>

// ---- Comparable form ------------------------------------------------------

// The text part of the comparable form of folder, into out (MAX_PATH bytes):
// "X:\a\b" or "\\server\share\a"; slashes become backslashes, doubled
// separators one, "." parts go, ".." takes away the part before it (never
// the drive or share), trailing dots and spaces of every part go, and the
// "\\?\" and "\\.\" prefixes ("\\?\UNC\server\share" too) are taken off.
// No trailing backslash: a drive root comes out as "X:" and a share root as
// "\\server\share". 1, or 0 with out empty for a path that names no folder
// of a drive or share: empty, relative, "X:" without a backslash, a part
// holding a colon (a stream), a wildcard or < > | " or a control
// character, a part that is a device name, a part of only dots and spaces
// other than "." and "..", or a result that would not fit.
int NormaliseFolderText(const char* folder, char* out);

// The comparable form of folder into out (MAX_PATH bytes): the text form of
// NormaliseFolderText, then every existing part in its long name (short 8.3
// names resolved, as far as the folder exists). 1, or 0 with out empty when
// NormaliseFolderText refuses it.
int MakeComparableFolder(const char* folder, char* out);

// 1 when folder, in comparable form, is a drive root ("X:") or the root of
// a share ("\\server\share").
int IsRootFolderForm(const char* folder);

// 1 when path lies in folder or is folder, both in comparable form, letters
// compared without regard to case.
int IsAtOrBelowFolder(const char* path, const char* folder);

// 1 when the part of a name from start to end (exclusive) is a Windows
// device name whatever its extension: the text before its first dot,
// trailing spaces dropped, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to
// COM9, LPT1 to LPT9, or COM or LPT followed by a superscript 1, 2 or 3
// (code page 1252: 0xB9, 0xB2, 0xB3), in any letter case.
int IsDeviceNamePart(const char* start, const char* end);

// 1 when the part of a name from start to end (exclusive) may name a file
// or folder: no stream colon, no wildcard, control or other character
// Windows refuses in a name, not a device (IsDeviceNamePart). Separators
// are the caller's to look for.
int IsPlainNamePart(const char* start, const char* end);

// ---- Identity ---------------------------------------------------------------

// What makes two names the same object: its volume and its file index.
struct FileIdentity {
    DWORD Volume;
    DWORD IndexHigh;
    DWORD IndexLow;
};

// The identity of the object open as handle. 1, or 0 when the system does
// not give it.
int GetHandleIdentity(HANDLE handle, FileIdentity* identity);

// The identity of the object path leads to (links followed: an alias is the
// object it leads to). 1, or 0 when it cannot be opened.
int GetPathIdentity(const char* path, FileIdentity* identity);

// 1 when both name the same object.
int SameIdentity(const FileIdentity* a, const FileIdentity* b);

// 1 when folder (comparable form) is protectedFolder (comparable form) or
// holds it: by text, and where both exist by identity, comparing folder
// with protectedFolder and each folder above it, so that an alias of a
// protected folder or of one above it (an administrative share, a subst
// drive, a link) is caught too.
int FolderCoversProtected(const char* folder, const char* protectedFolder);

// The same for count protected folders at once (empty ones are passed
// over), each folder above them compared once however many share it.
// Single-threaded: it keeps its list of compared folders in one static
// record.
int FolderCoversAnyProtected(const char* folder, const char* const* protectedFolders, int count);

// ---- Final paths -------------------------------------------------------------

// 1 when the object open as handle is reached by intended (a full path,
// taken in its comparable form: short names long) without any link on the
// way: HeldIsAtPath (held_objects.h) with that form. 0 when intended has no
// comparable form or the system gives no final path.
int HandleIsAtPath(HANDLE handle, const char* intended);

// ---- Names nobody can guess ----------------------------------------------

// count bytes from the system's cryptographic random source. 1, or 0 when
// the source is not available.
int FillWithRandomBytes(BYTE* bytes, DWORD count);

// prefix followed by 32 lowercase hexadecimal digits of 16 random bytes
// and suffix, into name (MAX_PATH bytes). 1, or 0 with name empty.
int MakeRandomName(const char* prefix, const char* suffix, char* name);
