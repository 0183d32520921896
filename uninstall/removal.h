// Removal of an installation, the first step of the uninstaller's run: the
// files the installed-files manifest lists, the folders this leaves empty,
// the offer to remove whatever else is left in the install folder (the
// orphaned-files page), and the product's per-user data folder.
//
// Everything deleted lies below WizardState.InstallFolder or below the
// per-user data folder. The install folder comes from the product key, which
// anyone can edit, so a manifest line that could reach outside the install
// folder is skipped, and no tree is deleted when the install folder is a
// drive root or one of the system's own folders (or holds one of them).
//
// A listed file in use is deleted at the next restart, with the folders it
// keeps. A file that stays all the same (read-only, or the restart cannot
// be asked for) keeps the whole installation registered: the removal says
// so and ends as a failure, and can be run again. Otherwise nothing here
// reports a failure of its own: the file layer and the allocator show
// theirs.
// Single-threaded, on the program's one thread.
#pragma once

#include <windows.h>

#include "install/shortcuts.h"

// The manifest walk's two platform actions. RealManifestActions deletes a
// file and removes an empty folder through the checked handles of
// DeleteCheckedObject (with the results and errors DeleteFileA and
// RemoveDirectoryA would give); a test may record them instead.
struct ManifestActions {
    BOOL(WINAPI* Delete)(LPCSTR path);
    BOOL(WINAPI* RemoveFolder)(LPCSTR path);
};

extern const ManifestActions RealManifestActions;

// The special-folder lookup of this unit (the application-data folder and
// the system folders the tree deletions refuse). It starts as
// LookUpSpecialFolder; a test moves the folders into a scratch tree and
// puts it back with RestoreRemovalFolderLookup.
extern SpecialFolderLookup RemovalFolderLookup;
void RestoreRemovalFolderLookup();

// The list of what the add-on setup installed, beside the manifest.
extern const char AddOnManifestName[];

// Removes the installation in WizardState.InstallFolder (which ends in one
// backslash) after the user has confirmed it. Needs MainWindow and
// ProgramInstance set. What the add-on manifest lists goes first, then the
// manifest's files; the uninstaller and the lists go last, and only when
// every other file has gone or waits for the restart.
//   1: the manifest "uninstall\manifest.txt" was opened, read and walked.
//   0: opening or sizing it failed (the file layer has shown why), it was
//      empty, or no memory was left for it (the allocator has shown why);
//      or a listed file stays (ProgramTexts.UninstallIncomplete is shown,
//      and nothing more is removed).
// Otherwise the install folder's chain, the orphaned-files page (shown
// modally over MainWindow when the install folder still exists) and the
// per-user data folder are handled afterwards; when files wait for the
// restart, the install folder is scheduled after them.
//   0 at once, with nothing deleted and nothing shown, when InstallFolder is
// empty or not a full path (drive letter or network share): the removal
// would otherwise work relative to the current folder.
int RemoveInstallation();

// Walks a manifest text of size bytes (it need not be terminated and is not
// changed). Any byte below 0x20 ends a line and runs of them are skipped, so
// blank lines and CR LF, LF or CR line ends read alike; a last line without
// a line end is acted on too. For each line that IsSafeManifestLine accepts
// and that fits a MAX_PATH buffer after folder: delete folder + line; each
// folder of the line is tried (deepest first; only empty ones go) once the
// walk leaves it, that is before the next accepted line outside it is
// deleted, or at the end. folder must end in a backslash. No result is
// examined.
void WalkManifest(const char* text, DWORD size, const char* folder, const ManifestActions* actions);

// After files of the manifest text were scheduled for deletion at the
// restart: each folder of every listed file that is still there, deepest
// first and below folder, is scheduled for removal after them.
void ScheduleFoldersLeftForRestart(const char* text, DWORD size, const char* folder);

// 1 when the last RemoveInstallation left files for the next restart.
int RemovalNeedsRestart();

// An upgrade's removal of what the new version no longer ships. Before the
// copy, RememberInstalledManifest keeps the manifest of the installation in
// folder (ending in a backslash) in memory: 1 when it was read; 0 when there
// is none (nothing is shown) or it could not be read (the file layer has
// shown why). After a successful copy, RemoveFilesNoLongerShipped deletes,
// as WalkManifest does, every file the kept manifest lists that the new one
// in folder does not (compared without regard to case), except in the
// preserved data folders, and forgets the kept one. ForgetInstalledManifest
// drops it without removing anything (a failed copy).
int RememberInstalledManifest(const char* folder);
void RemoveFilesNoLongerShipped(const char* folder);
void ForgetInstalledManifest();

// The add-on setup's record of what it installed into the installation in
// folder (ending in a backslash): the names of its payload's entries, added
// to the add-on manifest (AddOnManifestName) that the removal walks first;
// names listed before stay listed. 1 when the list was written; 0 after the
// shown failure.
int RecordAddOnFiles(const char* folder);

// 1 when line (length bytes, no terminator needed) is a relative path that
// cannot leave the folder it is joined to: not empty, no colon (drive or
// stream), no leading backslash or slash, and no component made only of
// dots and spaces ("..", and the forms Windows shortens to it). 0 otherwise.
int IsSafeManifestLine(const char* line, int length);

// Starts asking the system, ahead of the removal, for the folders
// IsProtectedFolder compares with (the link folders and the application
// data folder among them): StartKnownFolderWarmUp. 1 when started.
int WarmUpRemovalFolders();

// 1 when folder (a trailing backslash or not) must never be deleted as a
// tree: an empty or relative path, a drive root or network share root, a
// folder RemovalFolderLookup gives for one of the system's own folders
// (Program Files, the Windows and system folders, the profile, desktop,
// documents, application data, Start menu), or a folder that holds one of
// them, under any alias (MakeComparableFolder, FolderCoversProtected: short
// names, doubled separators, "." and "..", a share or link that leads to
// one). The "\\?\" and "\\.\" forms are refused as well.
int IsProtectedFolder(const char* folder);

// Deletes folder with everything in it (DeleteFolderIfPresent), then the
// folder and each enclosing folder that this leaves empty. Does nothing to
// a protected folder. Reports nothing.
void RemoveOrphanedFiles(const char* folder);

// Deletes the per-user data folder (application data + "\Corvexa\Lumivane")
// with its content, then the maker folder when that is empty. Does nothing
// when the system gives no application-data folder.
void RemoveUserDataFolder();

// Dialog procedure of the orphaned-files page (dialog 108). Next with the
// check box ticked calls RemoveOrphanedFiles(InstallFolder). The page ends
// with the id of the button pressed (1002, 1003 or 1018).
INT_PTR CALLBACK OrphanedFilesPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
