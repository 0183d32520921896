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
// Nothing here reports a failure of its own: the file layer and the
// allocator show theirs; a file or folder that cannot be deleted stays.
// Single-threaded, on the program's one thread.
#pragma once

#include <windows.h>

#include "install/shortcuts.h"

// The manifest walk's two platform actions. RealManifestActions deletes a
// file and removes an empty folder through the checked handles of
// DeleteCheckedObject (with DeleteFileA's and RemoveDirectoryA's results);
// a test may record them instead.
struct ManifestActions {
    BOOL(WINAPI* DeleteFileA)(LPCSTR path);
    BOOL(WINAPI* RemoveDirectoryA)(LPCSTR path);
};

extern const ManifestActions RealManifestActions;

// The special-folder lookup of this unit (the application-data folder and
// the system folders the tree deletions refuse). It starts as
// LookUpSpecialFolder; a test moves the folders into a scratch tree and
// puts it back with RestoreRemovalFolderLookup.
extern SpecialFolderLookup RemovalFolderLookup;
void RestoreRemovalFolderLookup();

// Removes the installation in WizardState.InstallFolder (which ends in one
// backslash) after the user has confirmed it. Needs MainWindow and
// ProgramInstance set.
//   1: the manifest "uninstall\manifest.txt" was opened, read and walked.
//   0: opening or sizing it failed (the file layer has shown why), it was
//      empty, or no memory was left for it (the allocator has shown why).
// In both cases the install folder's chain, the orphaned-files page (shown
// modally over MainWindow when the install folder still exists) and the
// per-user data folder are handled afterwards.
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
