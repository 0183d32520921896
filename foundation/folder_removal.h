// Folder removals used by the uninstaller and the shortcut removal. None of
// them reports anything: whatever cannot be deleted stays, and so does every
// folder above it, because RemoveDirectoryA refuses a folder that is not
// empty. A path that would not fit MAX_PATH is skipped.
#pragma once

// Deletes every file below path and every folder whose name does not begin
// with "." (depth first), then the folder itself. path has no trailing
// backslash. Returns the result of the final RemoveDirectoryA (non-zero when
// the folder is gone).
int DeleteFolderTree(const char* path);

// DeleteFolderTree when path (a trailing backslash allowed) is an existing
// folder; 0 otherwise.
int DeleteFolderIfPresent(const char* path);

// Removes base + relative and then each enclosing folder, each only when it
// is empty; a bare drive ("C:") is never attempted.
void RemoveFolderChain(const char* base, const char* relative);
