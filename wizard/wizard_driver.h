// The wizard driver: the pages and steps of one run, after the first
// question has been answered in favour of going on. The background window
// calls it when it receives WM_USER (start-up posts that message once).
//
// Each mode's run is a short chain of steps. What a step does is
// RunWizardStep; where its result leads is NextWizardStep, a plain table
// that can be read (and tested) on its own. Page results are the ids of the
// buttons that ended the page (1002 Next, 1003 Back, 1018 Cancel); the
// other steps give 1 for success and 0 for failure.
#pragma once

#include "shell/program_state.h"

enum WizardStep {
    WizardStopped,            // cancelled or failed: the caller destroys MainWindow
    WizardDone,               // completed: MainWindow has been destroyed

    SetupLicence,             // licence page
    SetupInstallFolder,       // install-folder page
    SetupCopy,                // copy phase, busy cursor
    SetupShortcuts,           // Start-menu page and shortcuts
    SetupRegister,            // registry entries
    SetupCompleted,           // completion page, Back enabled
    SetupFinish,              // destroy MainWindow

    UninstallRemove,          // removal of the installed files, busy cursor
    UninstallCleanUp,         // shortcuts and registry entries
    UninstallReasons,         // uninstall-reason page and feedback
    UninstallCompleted,       // completion page
    UninstallFinish,          // destroy MainWindow

    AddOnCopy,                // copy phase
    AddOnRegister,            // registry entries
    AddOnCompleted,           // completion page
    AddOnFinish               // destroy MainWindow
};

// The first step of mode.
WizardStep FirstWizardStep(ProgramModeKind mode);

// The step that follows step when it gave result (a page result, or 1/0).
WizardStep NextWizardStep(WizardStep step, int result);

// Does step and returns its result: a page's result, RunShortcutStep's
// (1003 or 1), or 1/0 for the copy phase and the removal; 1 for steps whose
// result does not matter.
int RunWizardStep(WizardStep step);

// Runs the steps of ProgramMode from the first. True when it has itself
// destroyed MainWindow at the end of a completed run; false when a page was
// cancelled or a step failed, and the caller then destroys MainWindow.
int RunWizard();
