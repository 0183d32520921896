// Folder removals used by the uninstaller and the shortcut removal. None of
// them reports anything: whatever cannot be deleted stays, and so does every
// folder above it, because a folder that is not empty cannot go. A path
// that would not fit MAX_PATH is skipped. Every removal acts on a handle it
// has checked (foundation/held_objects.h): nothing reached through a link in
// any component of its path is touched, and such a path is logged.
//
// A link (a junction or a symbolic link: Windows marks both with
// FILE_ATTRIBUTE_REPARSE_POINT) is never entered. A tree deletion removes a
// link it meets as the link itself and leaves what it points at alone; a
// folder-chain removal stops at a link, since removing it would take away a
// folder link even while its target holds files.
#pragma once

#include <windows.h>

// 1 when attributes (from GetFileAttributesA or a directory search) mark a
// link; 0 for INVALID_FILE_ATTRIBUTES.
int IsLinkAttributes(DWORD attributes);

// 1 when path names a link (to a folder or a file, or one whose target is
// gone); 0 otherwise, also for a missing path.
int PathIsLink(const char* path);

// Removes the link at path itself, never anything it points at (the link
// is judged through its handle). 1 when it went; 0, with nothing touched,
// when path is no longer a link or the system cannot read the link's own
// reparse data (Wine's Unix symbolic links), since a removal would then
// reach the target.
int RemoveLink(const char* path);

// Deletes every file below path and every folder whose name does not begin
// with "." (depth first), then the folder itself: DeleteHeldTree, each entry
// opened relative to its held folder. path has no trailing backslash. A link
// met on the way, or path itself when it is a link, is removed as a link.
// Non-zero when the folder or link is gone.
int DeleteFolderTree(const char* path);

// DeleteFolderTree when path (a trailing backslash allowed) is an existing
// folder or folder link; 0 otherwise.
int DeleteFolderIfPresent(const char* path);

// Logs every file below the folder path (no trailing backslash) as left in
// place, with its size; a link is logged as itself and never entered
// (WalkHeldFolder). Nothing to do without an open log, or for a path that
// is a link or reached through one.
void LogFilesLeft(const char* path);

// The files below path (a folder), counting a link met on the way as one
// entry and never entering it (WalkHeldFolder); the count stops at limit.
// 0 for a missing folder, a link or a path reached through one.
int CountFilesBelow(const char* path, int limit);

// Removes the empty folder at path unless it is a link; 0 for a link.
int RemoveFolderUnlessLink(const char* path);

// Removes base + relative and then each enclosing folder, each only when it
// is empty; a bare drive ("C:") is never attempted. The walk stops, removing
// nothing more, at the first folder that is a link. base is a folder the
// system gives (ResolveSystemFolder): the folders of relative are taken
// below the form it resolves to, and none of them may lead elsewhere.
void RemoveFolderChain(const char* base, const char* relative);
