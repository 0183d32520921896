#include "wizard/wizard_driver.h"

#include <windows.h>

#include <stdio.h>

#include "foundation/general.h"
#include "install/copy_phase.h"
#include "install/registration.h"
#include "install/shortcuts.h"
#include "resources/resource.h"
#include "shell/background_window.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "uninstall/feedback.h"
#include "uninstall/removal.h"
#include "wizard/input_pages.h"
#include "wizard/message_page.h"

WizardStep FirstWizardStep(ProgramModeKind mode)
{
    switch (mode) {
    case UninstallMode:
        return UninstallRemove;
    case AddOnMode:
        return AddOnCopy;
    default:
        return SetupLicence;
    }
}

WizardStep NextWizardStep(WizardStep step, int result)
{
    switch (step) {
    case SetupLicence:
        return result == IDC_CANCEL ? WizardStopped : SetupInstallFolder;
    case SetupInstallFolder:
        if (result == IDC_BACK)
            return SetupLicence;
        return result == IDC_CANCEL ? WizardStopped : SetupCopy;
    case SetupCopy:
        return result ? SetupShortcuts : WizardStopped;
    case SetupShortcuts:
        // Back reaches the install folder after the files are in place;
        // Next there copies them again into the same folder.
        return result == IDC_BACK ? SetupInstallFolder : SetupRegister;
    case SetupRegister:
        return SetupCompleted;
    case SetupCompleted:
        // Back shows the Start-menu page again, which first removes the
        // links of this pass; the registration is then repeated.
        return result == IDC_BACK ? SetupShortcuts : SetupFinish;

    case UninstallRemove:
        return result ? UninstallCleanUp : WizardStopped;
    case UninstallCleanUp:
        return UninstallReasons;
    case UninstallReasons:
        return UninstallCompleted;
    case UninstallCompleted:
        return UninstallFinish;

    case AddOnCopy:
        return result ? AddOnRegister : WizardStopped;
    case AddOnRegister:
        return AddOnCompleted;
    case AddOnCompleted:
        return AddOnFinish;

    case SetupFinish:
    case UninstallFinish:
    case AddOnFinish:
        return WizardDone;
    default:
        return WizardStopped;
    }
}

// The last page of every mode: Finish ends the run. Skip is disabled on it;
// as the default button it keeps Enter from ending the run unasked.
static int CompletionPage(BOOL backEnabled, const char* body)
{
    SetPageParameters(backEnabled, TRUE, FALSE, ProgramTexts.BackLabel, ProgramTexts.FinishLabel,
                      ProgramTexts.SkipLabel, ProgramTexts.ProductTitle, body, IDC_CANCEL, IDB_PAGE_PICTURE);
    return MessagePage();
}

// The copy phase keeps the thread busy without pumping messages; the
// cursor says so, and the arrow comes back whatever the outcome.
// An upgrade reads the installed manifest before the copy replaces it, and
// removes what the new version no longer ships once the copy succeeded.
static int CopyWithBusyCursor()
{
    RefreshBackgroundWindow();
    ShowBusyCursor();
    if (WizardState.UpgradeInstall)
        RememberInstalledManifest(WizardState.InstallFolder);
    int copied = RunCopyPhase();
    if (copied)
        RemoveFilesNoLongerShipped(WizardState.InstallFolder);
    ForgetInstalledManifest();
    ShowArrowCursor();
    return copied;
}

static int RemoveWithBusyCursor()
{
    RefreshBackgroundWindow();
    ShowBusyCursor();
    int removed = RemoveInstallation();
    // On success the arrow comes back after the clean-up that follows.
    if (!removed)
        ShowArrowCursor();
    return removed;
}

// The removal's last page; a sentence more when files wait for the restart.
static int UninstallCompletionPage()
{
    static char body[1024];
    if (!RemovalNeedsRestart())
        return CompletionPage(FALSE, ProgramTexts.UninstallCompleted);
    snprintf(body, sizeof body, "%s\n\n%s", ProgramTexts.UninstallCompleted, ProgramTexts.UninstallRestartNeeded);
    return CompletionPage(FALSE, body);
}

static int FinishRun()
{
    DestroyWindow(WizardState.MainWindow);
    return 1;
}

int RunWizardStep(WizardStep step)
{
    switch (step) {
    case SetupLicence:
        return LicencePage();
    case SetupInstallFolder:
        return InstallFolderPage();
    case SetupCopy:
        return CopyWithBusyCursor();
    case SetupShortcuts:
        return RunShortcutStep();
    case SetupRegister:
        RegisterProduct();
        return 1;
    case SetupCompleted:
        return CompletionPage(TRUE, ProgramTexts.InstallCompleted);

    case UninstallRemove:
        return RemoveWithBusyCursor();
    case UninstallCleanUp:
        RemoveShortcuts();
        UnregisterProduct();
        ShowArrowCursor();
        return 1;
    case UninstallReasons:
        ShowUninstallReasonPage();
        return 1;
    case UninstallCompleted:
        return UninstallCompletionPage();

    case AddOnCopy: {
        // The add-on starts straight with the copy: no page has to be
        // wiped first, and the cursor is left as it is.
        int copied = RunCopyPhase();
        if (!copied)
            ShowArrowCursor();
        return copied;
    }
    case AddOnRegister:
        // The uninstaller removes what the add-on installed from this list.
        if (!RecordAddOnFiles(WizardState.InstallFolder))
            NoteRunFailure(ExitFailed);
        RegisterProduct();
        ShowArrowCursor();
        return 1;
    case AddOnCompleted:
        return CompletionPage(FALSE, ProgramTexts.InstallCompleted);

    case SetupFinish:
    case UninstallFinish:
    case AddOnFinish:
        return FinishRun();
    default:
        return 0;
    }
}

int RunWizard()
{
    WizardStep step = FirstWizardStep(ProgramMode);
    while (step != WizardStopped && step != WizardDone)
        step = NextWizardStep(step, RunWizardStep(step));
    if (step == WizardDone)
        NoteRunCompleted();
    return step == WizardDone;
}
