// Program-wide state shared by start-up, the pages, the wizard driver and the
// installation and removal steps. Everything here lives for the whole run
// and is touched only on the program's one thread.
//
//   ProgramMode   - which of the three programs this build is (fixed by the
//                   build; see program_mode.cpp).
//   WizardState   - the run-wide settings the pages fill and the steps read.
//   DisplayState  - what the background window paints from; the copy phase
//                   writes it.
#pragma once

#include <windows.h>

enum ProgramModeKind {
    SetupMode = 0,      // the installer: install, or repair an installation
    UninstallMode = 1,  // the uninstaller shipped as UnInstall\Uninstall.exe
    AddOnMode = 2       // the setup of an add-on to an existing installation
};

// Defined once per program from the LUMIVANE_PROGRAM_MODE compile
// definition. The program never writes it; unit tests may, to exercise the
// other modes' paths in one test process.
extern ProgramModeKind ProgramMode;

struct WizardStateRecord {
    HINSTANCE ProgramInstance;
    const char* ProgramCaption;          // an entry of ProgramTexts
    char ProgramCaptionCopy[MAX_PATH];   // the same text, for window titles
    HWND MainWindow;                     // the background window, owner of pages
    char InstallFolder[MAX_PATH];        // ends in one backslash once chosen
    int InstallFolderLength;             // length without that backslash
    BOOL RepairInstall;
    BOOL UpgradeInstall;                 // a repair over an older (or unknown) version
    char StartMenuGroup[MAX_PATH];       // relative to a Programs folder
    BOOL GroupUnderCompany;              // "Corvexa\Lumivane" rather than "Lumivane"
    BOOL DesktopIcons;
    DWORD DirectXVersion;                // major*65536 + minor*256 + letter index
    const char* DirectXStatusText;
};

struct DisplayStateRecord {
    HWND ProgressBar;        // non-null while the copy phase shows its bar
    char PercentText[16];    // "42%", or empty
    const char* StatusLabel; // the status line; owned by whoever set it
};

extern WizardStateRecord WizardState;
extern DisplayStateRecord DisplayState;

// Puts both records back to their start-of-run values (tests use it between
// cases; the program starts with them already so).
void ResetProgramState();

// Picks ProgramCaption for ProgramMode and fills the 260-character copy.
void SelectProgramCaption();
