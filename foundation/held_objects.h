// Objects held by handle. The setup and the uninstaller run with an
// administrator's rights in folders an ordinary user controls (the per-user
// data folder, the per-user Start menu, a custom install folder), where a
// link planted under any component of a path would carry a write or a
// deletion made by name somewhere else. So the file layer opens an object
// without following a final link, checks that what it holds is the object
// meant (its final path, as the system resolves it, is the path intended:
// a link in any component shows there), and then acts on that handle: it
// writes to it, deletes it (FileDispositionInfo) or renames it
// (FileRenameInfo). A folder walk opens each entry relative to its
// folder's handle, never by a path rebuilt from strings, and holds each
// folder without delete sharing while it empties it, so that on Windows
// neither it nor a folder above it can be renamed or swapped mid-walk.
//
// What a link gets: a deletion removes the link itself where the system can
// (it reads the link's own reparse data), never what it leads to, and
// otherwise leaves it and logs it; a write through a redirected path is
// refused and logged with the final path found.
//
// The decisions are the small functions at the top; the rest calls the
// system, the calls Windows XP lacks through the record of
// foundation/file_calls.h (stand-ins built on ntdll where they are
// missing). Results are 1 or 0 (or a handle, null on failure); nothing
// here shows a message (the callers in the file layer do), and everything
// refused is written to the run log. One thread at a time, like the rest
// of the file layer.
#pragma once

#include <windows.h>

// ---- Decisions ----

// 1 when finalPath (as the system gives it for an open object: "\\?\C:\..."
// or "\\?\UNC\server\share\...", or without the prefix) names the path
// intended ("C:\...", "\\server\share\..." or with a prefix), both read as
// Windows reads a name it opens: case, '/' for '\', doubled separators, "."
// parts, ".." with the part before it, trailing dots and spaces of a part
// and a trailing separator are set aside; nothing else is: a different name
// in any component (a link resolved, a short name) is a different path.
// The one comparison of a held object's final path with a path meant.
int FinalPathIs(const wchar_t* finalPath, const wchar_t* intended);

// What a removal does with the object it holds, from the attributes read
// through its handle, whether its final path is the one meant, and
// whether the system hands out the object's own reparse data.
enum HeldRemoval {
    RemoveHeld = 0,      // the object meant: delete it (a folder after emptying it)
    RemoveLinkItself,    // a link opened as itself: deleting the handle takes only the link
    LeaveRedirected,     // reached through a link (or a link the system cannot remove as
                         // such): acting would touch what it leads to
};
HeldRemoval DecideRemoval(DWORD heldAttributes, int finalPathMatches, int linkDataReadable);

// ---- Acting on held objects ----

// The system's own folders (the application data folder, the Start menu,
// the desktop) are where the system says they are, even where that is a
// link (Wine links the desktop to the home folder). Only what a run adds
// below them must lead nowhere else, so such a folder is taken in the form
// it resolves to: folder's final path, as a full path without "\\?\", in
// resolved (MAX_PATH; may be folder). 1 then; 0, with resolved a copy of
// folder, when it cannot be opened or the form does not fit.
int ResolveSystemFolder(const char* folder, char* resolved);

// Opens path without following a final link (FILE_FLAG_OPEN_REPARSE_POINT
// is added to flags; a folder needs FILE_FLAG_BACKUP_SEMANTICS there) with
// the access, share and disposition given, and checks it is the object
// meant: not a link itself, and its final path is path (on its drive as
// the drive's root resolves: subst and mapped drives). A redirected object
// is closed (one this call created through the redirection is deleted
// again first) and logged, and the result is null with ERROR_ACCESS_DENIED
// as the last error. *created (may be null) is set to 1 when this call
// made the object. Null with the system's error for any other failure.
// CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing file only after
// the check (opening it as it is first), so a file behind a link is never
// emptied.
HANDLE OpenCheckedObject(const char* path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, int* created);

// The final path of what handle holds, in finalPath (MAX_PATH + 8 wide
// characters). 1, or 0 when the system gives none or it does not fit.
enum { gcFinalPathSize = MAX_PATH + 8 };
int HeldFinalPath(HANDLE object, wchar_t* finalPath);

// 1 when the final path of what object holds is path (a full path, in
// its long form), on its drive as the drive's root resolves (subst and
// mapped drives), as OpenCheckedObject checks it; 0 also when the system
// gives no final path.
int HeldIsAtPath(HANDLE object, const char* path);

// Marks the object held (opened with DELETE access) for deletion; it goes
// when its last handle closes. 1, or 0 with the system's error.
int DeleteHeldObject(HANDLE object);

// Renames the object held (opened with DELETE access) to newPath, a full
// path; replace allows an existing file there to be replaced. 1, or 0 with
// the system's error.
int RenameHeldObject(HANDLE object, const char* newPath, int replace);

// What DeleteCheckedObject may take away at path.
enum HeldKind {
    HeldFile = 0,    // a file, or a link of either kind as the link itself
    HeldFolder = 1,  // an empty folder that is not a link (a link stays)
    HeldLink = 2,    // only a link, as the link itself
    HeldFileEvenReadOnly = 3,  // as HeldFile, a read-only file too (its attribute
                               // is cleared through the handle first)
};

// Deletes the object of that kind at path, acting on the handle it
// checked. 1 when it is gone; 0 with the last error set: the system's own
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there,
// ERROR_DIR_NOT_EMPTY, ERROR_ACCESS_DENIED for a read-only file),
// ERROR_ACCESS_DENIED for a folder as a file or a link that may not go,
// ERROR_DIRECTORY for a file as a folder, or ERROR_ACCESS_DENIED with a log
// line when path is reached through a link, which stays.
int DeleteCheckedObject(const char* path, HeldKind kind);

// Makes the folder at path (a full path) in its parent folder, opened and
// checked like OpenCheckedObject, with security as CreateDirectoryA takes
// it (null: inherited): nothing is made behind a link in any component,
// and a name that exists already (a link included) fails as
// CreateDirectoryA does, with ERROR_ALREADY_EXISTS. 1, or 0 with the last
// error set (ERROR_ACCESS_DENIED, logged, for a parent reached through a
// link).
int MakeCheckedFolder(const char* path, const SECURITY_ATTRIBUTES* security);

// 1 when leaf is one plain name that the system takes as it is whether it
// comes with a path or relative to a folder handle: not empty, no
// separator, wildcard, stream or other character Windows refuses, not a
// device name, no trailing dot or space (a path would lose them).
int NewFileNameIsPlain(const char* leaf);

// Makes a new file called leaf in the folder held by folder (a folder
// handle OpenCheckedObject gave and the caller holds: the folder meant,
// not a link), for writing with access and share as OpenCheckedObject makes
// one with CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL, but relative to the
// held folder, so its path need not be asked again. Nothing that exists is
// opened: a name that is there already, a link included (which Wine would
// follow), fails with the system's error (ERROR_FILE_EXISTS), and so does a
// leaf that is not plain (ERROR_INVALID_NAME); the caller then opens the
// path, checked. The handle with 0 as the last error, or null.
HANDLE CreateNewFileIn(HANDLE folder, const char* leaf, DWORD access, DWORD share);

// Deletes everything below the folder at path and then the folder, as a
// walk of held handles: every entry is opened relative to its folder's
// handle and checked against its folder's final path. Folders whose names
// begin with "." are left (with everything above them), and so is every
// entry whose full path would not fit MAX_PATH. A link met (path itself
// included) is removed as the link where the system can do that, and left
// otherwise; nothing behind it is touched. 1 when path is gone.
int DeleteHeldTree(const char* path);

// Opens the folder at path checked as OpenCheckedObject checks it (not a
// link, its final path is path) and holds it for listing
// (FILE_LIST_DIRECTORY) without delete sharing: while it is held, on
// Windows, neither it nor a folder above it can be renamed or replaced.
// withDelete adds the right to delete it through the handle
// (DeleteHeldObject, once it is empty); a folder held so cannot be opened
// by others without delete sharing, which a started program's current
// folder is, so a folder a program is started in is held without it. The
// handle, or null with the system's error (ERROR_DIRECTORY for a file,
// ERROR_ACCESS_DENIED, logged, for a link or a path reached through one).
HANDLE HoldCheckedFolder(const char* path, int withDelete);

// One entry a folder walk meets.
struct HeldFolderEntry {
    const char* Path;   // the folder's path as given, a backslash and Name
    const char* Name;   // as the folder's listing gives it
    DWORD Attributes;   // as the folder's listing gives them
    DWORD SizeLow;      // the low 32 bits of a file's size
};

// Called for each entry of a walk; 1 to go on, 0 to end the whole walk.
typedef int (*HeldFolderVisit)(const HeldFolderEntry* entry, void* context);

// The one folder walk of the programs: lists the folder at path, held
// (HoldCheckedFolder) while it is listed, and calls visit for each entry
// but "." and "..". With recurse, each folder met that is not a link is
// entered after its visit: opened relative to its folder's handle, held
// the same way, and checked against its folder's final path (one that
// leads elsewhere is logged and not entered). An entry whose path would
// not fit MAX_PATH is passed over. 1 when the walk ran to its end; 0 when
// path could not be held (nothing is visited) or visit ended it.
int WalkHeldFolder(const char* path, int recurse, HeldFolderVisit visit, void* context);
