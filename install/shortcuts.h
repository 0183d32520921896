// The product's shell links: the Start-menu group with its seven links and
// the two desktop links, made after the files are in place and removed
// before a new pass and by the uninstaller. Also the Program Files folder
// that the install-folder page proposes.
//
// The group folder is WizardState.StartMenuGroup below a Programs folder:
// the all-users one when the system has it, else the per-user one; the
// uninstall link always goes to the per-user folder, and a desktop link goes
// to the desktop of the same kind as its group. Nothing here shows a
// message: a link that cannot be made or deleted is simply missing or left.
// COM must already be initialised on the calling thread (start-up does it).
//
// Paths are composed in MAX_PATH buffers; a folder, group or link path that
// would not fit, and a special folder the system does not give, are skipped.
#pragma once

#include <windows.h>

#include "foundation/file_access.h"

// Creates the seven links from the current StartMenuGroup and DesktopIcons
// (Builder and Viewer also on the desktop when DesktopIcons). Always 1.
int CreateShortcutSet();

// Saves a shell link to target named linkName in the group folder, and, when
// desktop is 1, a second one on the desktop. perUser 1 puts it in the
// per-user Programs folder whatever the system offers. The working folder is
// the target up to its last backslash (the whole target when it has none).
// An empty target (an install path that did not fit) makes no link.
// TRUE when the last link attempted was saved; callers may ignore it.
BOOL CreateShortcut(const char* target, const char* linkName, const char* description,
                    int desktop, int perUser);

// Deletes linkName from both group forms ("Corvexa\Lumivane" and
// "Lumivane") under both Programs folders, and, when desktop is 1, from both
// desktops. Whatever is not there is passed over.
void DeleteShortcut(const char* linkName, int desktop);

// Deletes all seven links (and the two desktop links), then each group
// folder and every enclosing folder that this leaves empty.
void RemoveShortcuts();

// The part of relative after its first backslash ("Corvexa\Lumivane" gives
// "Lumivane"); a text without a backslash comes back whole. The result lies
// in one program-wide buffer that the next call overwrites.
const char* StripFirstFolder(const char* relative);

// Fills folder (MAX_PATH bytes) with the system's Program Files folder, or
// "C:\Program Files" when the system gives none.
void DefaultProgramFilesFolder(char* folder);

// The working folder of a link to target, into folder (MAX_PATH bytes): the
// target cut at its last backslash, or the whole target when it has none.
void WorkingFolderOf(const char* target, char* folder);

// How a special folder (a CSIDL value) is looked up: fills path (MAX_PATH
// bytes) with the folder, or makes it empty when the system gives none.
typedef void (*SpecialFolderLookup)(int csidl, char* path);

// The lookup every operation here uses. It starts as LookUpSpecialFolder; a
// test replaces it to make a folder unavailable or to move it elsewhere, and
// calls RestoreSpecialFolderLookup afterwards.
extern SpecialFolderLookup ShortcutFolderLookup;

// The real lookup: SHGetSpecialFolderLocation (owner MainWindow), then
// SHGetPathFromIDListA, each folder asked once a run (LookUpKnownFolder).
void LookUpSpecialFolder(int csidl, char* path);

// The special folders the system has named so far. Where a folder lies does
// not change while the program runs, and each question is costly (under
// Wine 2 to 7 ms: a parse through the shell namespace and back), while an
// uninstall asks some seventy of them. Answers beyond the table's room are
// simply asked again.
enum { gcKnownFolderCount = 32 };
struct KnownFolderRecord {
    int Csidl;
    char Path[MAX_PATH];
};
struct KnownFoldersRecord {
    int Count;
    KnownFolderRecord Folders[gcKnownFolderCount];
};

// Starts asking the system for the count folders of csidls (which must
// outlive the question) on a thread of its own, into the table
// LookUpSpecialFolder answers from; its first question waits for the thread.
// 1 when started; 0 when one is under way already or no thread can be had.
int StartKnownFolderWarmUp(const int* csidls, int count);

// Waits for the warm-up under way, if any (the first lookup does it too).
void FinishKnownFolderWarmUp();

// Fills path (MAX_PATH bytes) with csidl's folder from known, or else from
// ask; ask's answer is kept when it names a folder. An empty answer is
// asked again next time: a later step may make the folder.
void LookUpKnownFolder(KnownFoldersRecord* known, int csidl, char* path, SpecialFolderLookup ask);

void RestoreSpecialFolderLookup();
