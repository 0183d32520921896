// The uninstaller's copy of itself.
//
// The uninstaller deletes its own installation, its own file included, so it
// never runs from there: started without the relaunch switch it copies
// itself into a new folder and starts the copy, which does the work. The
// copy runs elevated, so nothing on its way may be predictable or
// replaceable:
//
// - run with administrator rights, the folder lies in the system's own
//   temporary folder (%SystemRoot%\Temp), where an ordinary user can neither
//   rename nor replace a folder of an administrator's; its security is given
//   at creation: full control for Administrators and SYSTEM, read and
//   execute for the user, nothing inherited. A run without those rights
//   uses the user's temporary folder: it has no rights to lose;
// - the folder is new, named from 128 bits of the system's cryptographic
//   random source, and made so that the call fails when it exists already;
// - from its creation until the copy has started, the folder is held open
//   without delete sharing (it cannot be renamed), and the copy, once made,
//   without write or delete sharing; the copy is started only while the
//   folder at its name is still the one held and the copy is a plain file
//   reached without a link;
// - the copy never replaces a file, and is started only when it was made;
// - the copy runs with its own folder as its current folder.
//
// A running program cannot delete its own file, so the copy schedules its
// file and folder for deletion at the next restart, and every relaunch first
// removes the folders of earlier runs whose programs have ended.
//
// The steps are separate functions (make the folder, copy, start) that
// SelfRelaunch (shell/startup.h) strings together, silently or not.
#pragma once

#include <windows.h>

#include "foundation/path_form.h"

// Folders of ours: this prefix followed by gcRelaunchRandomBytes as
// lowercase hexadecimal digits.
extern const char RelaunchFolderPrefix[];
enum { gcRelaunchRandomBytes = 16 };

// A silent first process moves its own running file beside the copy, under
// the copy's name followed by this suffix.
extern const char RelaunchAsideSuffix[];

// The folder name for the random bytes given (gcRelaunchRandomBytes of
// them), into name (MAX_PATH bytes).
void FormatRelaunchFolderName(const BYTE* random, char* name);

// 1 when name is a name FormatRelaunchFolderName makes, 0 otherwise.
int IsRelaunchFolderName(const char* name);

// gcRelaunchRandomBytes from the system's cryptographic random source.
// 1, or 0 when the source is not available.
int GetRelaunchRandom(BYTE* random);

// The folder the copy's folder is made in, into base (MAX_PATH bytes, long
// form, ending in a backslash): with elevated the system's temporary folder
// (the Windows folder's Temp), else the user's; where that folder is
// reached through a link, in the form it resolves to (ResolveSystemFolder),
// since the folders made below it are checked against their final paths.
// 1, or 0 when it cannot be had whole or does not exist.
int GetRelaunchBase(int elevated, char* base);

// What the first process holds while it prepares and starts the copy.
struct RelaunchHold {
    HANDLE Folder;   // the copy's folder: listing access, no delete sharing
    HANDLE Copy;     // the copy: read access, read sharing only
    FileIdentity FolderIdentity;
};

// Opens folder, just made, so that it can be neither renamed nor replaced
// while held (HoldCheckedFolder); it must be a plain folder at that path
// (no link in any component). 1, or 0 with nothing held.
int HoldRelaunchFolder(const char* folder, RelaunchHold* hold);

// Holds the copy at copyPath (read sharing only) once it is made, and
// confirms that the folder at its name is still the one held and the copy
// a plain file reached without a link. 1, or 0 (the copy is then not held).
int HoldRelaunchCopy(const char* copyPath, const char* folder, RelaunchHold* hold);

// 1 while the object at folder's name is the folder hold holds.
int RelaunchFolderStillHeld(const char* folder, const RelaunchHold* hold);

// Closes what hold holds and empties it.
void ReleaseRelaunchHold(RelaunchHold* hold);

// 1 when the process holds the Administrators group enabled (it runs
// elevated, or on a system without that distinction as an administrator),
// 0 otherwise.
int IsProcessElevated();

// The process's account as "DOMAIN\\user" into name (size bytes). 1, or 0
// with name empty when the system cannot say.
int GetProcessAccountName(char* name, int size);

// The security of a folder that only administrators may change: owner
// Administrators; a protected list (nothing inherited) giving Administrators
// and SYSTEM full control and user read and execute, all passed on to the
// files and folders made inside.
struct RelaunchFolderSecurity {
    SECURITY_DESCRIPTOR descriptor;
    BYTE list[256];
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE user[SECURITY_MAX_SID_SIZE];
};

// Fills security for user (the account the folder is made for). 1, or 0
// when user is not a valid account identifier.
int BuildRelaunchFolderSecurity(PSID user, RelaunchFolderSecurity* security);

// The security of an install folder that the elevated setup makes outside
// Program Files, so that it is protected as Program Files is: owner
// Administrators; Administrators and SYSTEM full control, the Users group
// read and execute, passed on to everything made inside; nothing inherited
// from where it lies. 1, or 0 when it cannot be built.
int BuildInstallFolderSecurity(RelaunchFolderSecurity* security);

// 1 when an install folder made now needs BuildInstallFolderSecurity: the
// process is elevated and folder (comparable form) lies outside every one
// of the count programFiles folders (comparable forms; empty ones are
// passed over), whose own protection a folder inside inherits.
int NewInstallFolderNeedsProtection(int elevated, const char* folder, const char* const* programFiles, int count);

// Creates folder in its checked parent (MakeCheckedFolder: never behind a
// link), failing when anything of that name exists. With protect,
// the folder gets the security of BuildRelaunchFolderSecurity for the
// process's user at creation; without, the default. 1 or 0.
int CreateRelaunchFolder(const char* folder, int protect);

// A new folder of ours in tempFolder (ending in a backslash or not), path
// into folder (MAX_PATH bytes). 1, or 0 with folder empty when no random
// name could be had, the path would not fit, or the folder was not made.
int MakeRelaunchFolder(const char* tempFolder, int protect, char* folder);

// The path of the copy: folder (ending in a backslash or not) followed by
// the file name of ownPath, in copyPath (MAX_PATH bytes). 1, or 0 with
// copyPath empty when ownPath has no folder part or the result would not fit.
int MakeRelaunchPath(const char* ownPath, const char* folder, char* copyPath);

// Copies ownPath into folder, held by hold (HoldRelaunchFolder), under its
// own name (CopyToNewFile), never over an existing file. 1 with the copy's
// path in copyPath (MAX_PATH bytes), or 0.
int CopyIntoRelaunchFolder(const char* ownPath, const char* folder, const RelaunchHold* hold, char* copyPath);

// Starts copyPath with parameters, its current folder set to folder, and
// lets it run only while folder and copyPath still lead to what hold holds
// (HoldRelaunchCopy); a process made from anything else is ended before it
// runs. Without administrator rights the start goes through the shell,
// which asks for consent (the names are checked just before). 1 when it
// was started; then, if process is not null, *process is its handle (the
// caller closes it). 0 otherwise (ERROR_CANT_ACCESS_FILE for a name that
// no longer leads to what is held).
int StartRelaunchCopy(const char* copyPath, const char* folder, const char* parameters, const RelaunchHold* hold,
                      HANDLE* process);

// Removes the folders of ours directly in tempFolder that earlier runs left:
// the file programName in each (and a first process's file moved aside
// there), then the folder itself. A folder whose program still runs keeps
// its file and stays; so does one holding anything else. Names of ours that
// are not plain folders (links, junctions) are never followed, and each
// folder is held open for listing without delete sharing while its files
// go, so that it cannot be renamed or swapped meanwhile. Reports nothing.
void RemoveOldRelaunchFolders(const char* tempFolder, const char* programName);

// When ownPath lies directly in a folder of ours directly in tempFolder
// (letter case aside), 1 with that folder in folder (MAX_PATH bytes, no
// trailing backslash); 0 otherwise.
int RelaunchFolderOf(const char* ownPath, const char* tempFolder, char* folder);

// The program's own path and the folder copies are made in
// (GetRelaunchBase for this process's rights), both MAX_PATH bytes, in
// their long form so that a short name on either side compares equal. 1,
// or 0 when either cannot be had whole.
int GetRelaunchPlaces(char* ownPath, char* tempFolder);

// After a failed copy or start: whatever lies at copyPath (empty: nothing
// was copied) and then folder are deleted, read-only or not, provided the
// folder at that name is still the one hold holds (a hold without a folder
// deletes nothing); the hold is released. Reports nothing.
void DiscardRelaunchFolder(const char* folder, const char* copyPath, RelaunchHold* hold);

// In the copy: when the program runs with administrator rights from a
// folder of ours in the system's temporary folder, schedules its own file
// and then the folder for deletion at the next restart. Nothing else is
// ever scheduled: the system acts on those names at boot, with its own
// rights, whatever they then lead to. Reports nothing.
void ScheduleRelaunchRemoval();
