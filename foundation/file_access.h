// The file access layer: a thin layer over Windows file handles. Each
// operation reports its own failure through ShowError (MessageBuffer holds
// the composed text) and returns 0 or null; callers only decide to stop.
//
// A block of memory (a resource of the program) can be opened as a
// read-only "memory file"; every operation checks for its handle first.
// Only one memory file exists at a time.
//
// Paths are ANSI, at most MAX_PATH bytes with the terminator; a longer path
// is refused with a message naming it. Files and positions from 2 GiB up are
// outside the layer's range.
#pragma once

#include <windows.h>

// The reserved handle value of the memory file.
#define MEMORY_FILE_HANDLE ((HANDLE)(LONG_PTR)-2)

enum PathKind { FilePath = 0, FolderPath = 1 };

// What a caller adds to the layer's rules while it runs (the copy phase
// does); the entries start null, which leaves the rules as they are.
struct FileLayerWatcher {
    // Told the path of every file CreateFileForWriting makes where none was
    // (an existing file it truncates is not told) and of every folder
    // CreateFolderPath makes.
    void (*Created)(const char* path, PathKind kind);
    // Asked, with the path, when CreateFileForWriting meets a file that
    // another program holds open: a FileInUseAnswer.
    int (*RetryInUse)(const char* path);
    // Given to every folder CreateFolderPath makes, at its creation; null
    // for the default (inherited) security.
    SECURITY_ATTRIBUTES* NewFolderSecurity;
};

extern FileLayerWatcher FileLayerWatch;

// What RetryInUse decides about a file another program holds open.
enum FileInUseAnswer {
    FileInUseFail = 0,              // fail as usual, with the layer's message
    FileInUseRetry = 1,             // try again
    FileInUseReplaceAtRestart = 2,  // write beside it, replace it at the next restart
    FileInUseGiveUp = 3             // fail without a message: the person has seen the file named
};

// The name a file written beside one in use takes (its path followed by
// this) until the restart replaces the original with it.
extern const char RestartReplacementSuffix[];

// Opens for sequential reading (share: read). Waits in 500 ms steps while
// the file is byte-range locked; then tries the bare name (the part after
// the last backslash) in the current folder. Null after "Could not
// open/read from a file that was asked for." naming the path as given.
HANDLE OpenFileForReading(const char* path);

// Creates (or truncates) a file for writing, no sharing, with the same lock
// wait. The file is opened without following a link and truncated only
// once its final path is known to be path (held_objects.h): a link in any
// component refuses the write, writes nothing, and logs the path with the
// final path found. Null after "Could not create a file that was asked
// for." + path.
// While FileLayerWatch.RetryInUse is set, a file another program holds open
// (a sharing violation) is first offered to it (FileInUseAnswer). For
// FileInUseReplaceAtRestart the file is created beside the one in use
// (RestartReplacementSuffix) and scheduled to replace it at the next
// restart (NoteRestartNeeded); the handle returned is that file's, and when the name does not
// fit, the file cannot be made or the replacement cannot be scheduled the
// creation fails with the layer's message. FileInUseGiveUp fails with the
// failure logged but not shown.
HANDLE CreateFileForWriting(const char* path);

// A copy that makes many files folder by folder holds the folder of path
// (the part before its last backslash: a full path) with HoldCheckedFolder
// (held_objects.h: checked, without delete sharing) until
// ReleaseFolderForNewFiles or the next folder. While it is held,
// CreateFileForWriting makes a new file directly in it relative to the held
// handle, without asking its path again; a name that is there already (a
// link included) or not a plain name goes the checked way by path as
// before. 1 when the folder is held; 0 when it cannot be (nothing is held;
// every creation goes by path). Nothing is shown.
int HoldFolderForNewFiles(const char* path);
void ReleaseFolderForNewFiles();

// Schedules path, a file or a folder that will be empty by then, for
// deletion at the next restart (Platform.MoveFileExA with
// MOVEFILE_DELAY_UNTIL_REBOOT; only an administrator may). 1 when
// scheduled; 0 with the system's error as the last error. Shows nothing:
// the caller decides what a refusal means.
// This and ScheduleReplaceAtRestart are the layer's only operations on a
// name rather than a checked handle: the system carries them out at boot,
// long after every handle is gone, on whatever the name then leads to. So
// a name is scheduled only where ordinary users can neither write nor
// rename: the uninstaller's copy and its folder only from the system's
// temporary folder, never from the user's.
int ScheduleDeleteAtRestart(const char* path);

// Copies the file from to the new file to, which lies directly in the
// folder held by folder (HoldCheckedFolder: a plain folder at the path
// meant, which on Windows neither it nor any folder above it can be renamed
// away from while held), so the copy, made by name (Platform.CopyFileA),
// lands there and nowhere else; and it never replaces or writes through
// anything at to, a link included. 1, or 0 with the system's error
// (ERROR_ACCESS_DENIED, logged, when to's folder is not the folder held).
// Shows nothing. A process beyond the system's share modes (a Unix one
// under Wine) is not held back: the caller checks the copy it then holds.
int CopyToNewFile(const char* from, HANDLE folder, const char* to);

// Schedules from to replace to at the next restart (MOVEFILE_REPLACE_EXISTING
// with MOVEFILE_DELAY_UNTIL_REBOOT), as ScheduleDeleteAtRestart does.
int ScheduleReplaceAtRestart(const char* from, const char* to);

// A scratch file in the temporary folder that the system deletes on close,
// made new (CREATE_NEW) under a random name (MakeRandomName) and opened
// without sharing; its name is left in MessageBuffer. Null after an error
// box (no file name, not through ShowError).
HANDLE CreateTempFile();

// Makes size bytes at base readable as the memory file; returns its handle.
// The memory must stay valid until CloseFile of that handle.
HANDLE OpenMemoryFile(const void* base, DWORD size);

// 1 when exactly count bytes were read. A short read of the memory file
// copies what is there and returns 0 without a message; after a seek beyond
// its end nothing is copied.
int ReadFromFile(HANDLE file, void* buffer, DWORD count);

// For the memory file only: the address of its next count bytes, read in
// place, and the position moved past them. Null, with nothing moved, when
// file is not the memory file or fewer than count bytes are left. Shows
// nothing.
const void* ReadInPlace(HANDLE file, DWORD count);

// 1 when exactly count bytes were written. The memory file refuses writes.
int WriteToFile(HANDLE file, const void* buffer, DWORD count);

// Moves to position (from the start). 1, or 0 after a message.
int SeekFile(HANDLE file, DWORD position);

// Length in bytes, or 0 after a message.
DWORD GetFileLength(HANDLE file);

// Closes the file (or forgets the memory file) and nulls *file. Closing a
// null variable does nothing.
void CloseFile(HANDLE* file);

// 1 when path names an existing file that is not a folder / an existing
// folder / either; 0 otherwise (also for missing paths). They answer as a
// directory search for path would: a path with wildcards answers for its
// first match, a path ending in a separator gives 0 for all three.
int FileExists(const char* path);
int FolderExists(const char* path);
int FileOrFolderExists(const char* path);

// 1 when the existence tests must search for path rather than ask for its
// attributes: it holds a wildcard, ends in a separator or is a bare drive.
int ExistenceNeedsSearch(const char* path);

// Creates the folders along path (writable; restored before returning).
// FilePath: the folders above the last backslash; 1 at once when that
// folder exists. FolderPath: the whole path; 1 at once when it exists.
// Otherwise the result of the last creation. Each folder is made in its
// parent held and checked (MakeCheckedFolder), so none is made behind a
// link. 0 for a path longer than MAX_PATH. Shows nothing; a failure is
// logged with the first folder that could not be made and its Windows
// error, which is also left as the last error.
int CreateFolderPath(char* path, PathKind kind);

// Appends a backslash (unless path already ends in one) and part to path, a
// MAX_PATH buffer. 1 when it fits; 0 and path unchanged when it would not.
int AppendToPath(char* path, const char* part);
