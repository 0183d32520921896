// The pages of Setup mode that take input: the licence (dialog 106), the
// install folder (dialog 102) and the Start-menu group with the desktop
// option (dialog 107), and the Start-menu step that shows the last one and
// makes the shortcuts.
//
// Each page sets its PageParameters, runs its dialog modally over
// MainWindow and returns the page result: 1002 (Next), 1003 (Back) or 1018
// (Cancel). What a page decides is stored in WizardState for the steps that
// follow; every showing starts again from the page's opening. The checks
// behind the buttons are plain functions below, so that they can be tried
// without a dialog.
#pragma once

#include <windows.h>

// The licence page. Opens with "I Do Not Accept" selected and Next disabled;
// "I Accept" enables Next. Next without "I Accept" shows
// ProgramTexts.LicenceRefused and ends with 1018. Outside Setup mode 1002 at
// once, without a page.
int LicencePage();

// The install-folder page. Shows the default folder (Program Files +
// "\Corvexa\Lumivane"), or on a repair the stored folder, without its
// trailing backslash, in a read-only box. Next takes the folder through
// ConfirmInstallFolder; Back leaves InstallFolder as it was.
int InstallFolderPage();

// The Start-menu page: the group under the maker's folder or on its own,
// and the desktop icons. Next, Back and Skip all store the choices
// (StoreStartMenuChoices) before the page ends.
int StartMenuPage();

// The Start-menu step of Setup mode: removes the shortcuts of an earlier
// pass, shows StartMenuPage and on Next creates the shortcut set. 1003 when
// the user went Back, 1 otherwise (also when the page was skipped). Outside
// Setup mode 1 at once, without page or shortcuts.
int RunShortcutStep();

// The licence text of the BINARY resource 129 without its last two bytes
// (its final line break), in a new block from AllocMemoryBlock that the
// caller frees. The resource itself is never written. Null when the
// resource is missing (nothing shown) or no memory was left (shown).
char* LoadLicenceText();

// The same from size bytes of text: its first size - 2 bytes, terminated
// (an empty text when size is below 2).
char* CopyLicenceText(const void* text, DWORD size);

// The folder the install-folder page proposes: programFiles, a backslash
// (unless it ends in one) and "Corvexa\Lumivane", into folder (MAX_PATH
// bytes). 1, or 0 with folder empty when that would not fit.
int ComposeDefaultInstallFolder(const char* programFiles, char* folder);

// Removes one trailing backslash from folder, if it has one, and returns the
// remaining length.
int StripTrailingBackslash(char* folder);

// What Next does with text, the folder as read from the page (of any
// length), with owner owning the boxes:
//   - drops one trailing backslash;
//   - refuses a folder that with its backslash would not fit MAX_PATH
//     (ProgramTexts.FolderTooLong, warning icon), InstallFolder unchanged;
//   - turns it into its comparable form (MakeComparableFolder), refusing
//     with a warning, InstallFolder unchanged, a text that names no folder
//     (FolderNotCreated) and a drive root or protected folder
//     (IsProtectedFolder; FolderProtected);
//   - refuses a form below which the payload's longest name would not
//     fit (FolderHoldsNames; ProgramTexts.FolderTooLongForPayload, the name
//     and the lengths in the log), before anything is written and
//     InstallFolder unchanged; a silent run's /D= folder ends it with
//     ExitBadCommandLine, the default folder with ExitFailed;
//   - takes the form into InstallFolder and InstallFolderLength;
//   - CheckFreeSpace, which shows its own refusal;
//   - when nothing of that name exists, asks whether to create it
//     (CreateFolderQuestion) and creates it with every missing level,
//     warning with FolderNotCreated when that fails;
//   - after the free-space check, puts the backslash back at
//     InstallFolderLength, whatever the answer.
// 1 when the page may end with Next; 0 when it stays open.
int ConfirmInstallFolder(HWND owner, const char* text);

// 1 when a name of longestName characters fits below a folder of
// folderLength characters (without its trailing backslash): the folder, a
// backslash and the name within MAX_PATH - 1 characters, the longest path
// the copy writes.
int FolderHoldsNames(int folderLength, int longestName);

// Stores the Start-menu page's choices: StartMenuGroup "Corvexa\Lumivane"
// with GroupUnderCompany when companyGroup, otherwise "Lumivane"; and
// DesktopIcons.
void StoreStartMenuChoices(BOOL companyGroup, BOOL desktopIcons);
