// The one table of user-visible texts. Every caption, page text, button label
// and message of start-up, the wizard and the install and removal steps is an
// entry here; code refers to the entry, never to a literal. The foundation,
// the library reader and the bitmap loader keep their own fixed messages.
//
// Texts are single-byte ANSI (code page 1252); "\n" is a single line feed.
#pragma once

struct ProgramTextTable {
    // Button labels
    const char* BackLabel;          // "< Back"
    const char* NextLabel;          // "Next >"
    const char* CancelLabel;        // "Cancel"; also decides the cancel rule
    const char* SkipLabel;
    const char* YesLabel;
    const char* NoLabel;
    const char* FinishLabel;
    const char* RepairLabel;
    const char* ExitLabel;
    const char* OkLabel;

    // Page titles
    const char* ProductTitle;       // "Lumivane"
    const char* LicenceTitle;
    const char* LocationTitle;      // also the folder label of dialog 102
    const char* StartMenuTitle;
    const char* UninstallReasonTitle;
    const char* OrphanedFilesTitle;

    // Captions
    const char* SetupCaption;
    const char* AddOnCaption;

    // Page bodies
    const char* InstallQuestion;
    const char* RepairQuestion;
    const char* UninstallQuestion;
    const char* LocationBody;
    const char* StartMenuBody;
    const char* InstallCompleted;
    const char* UninstallCompleted;
    const char* UninstallRestartNeeded;  // follows UninstallCompleted after a blank line
    const char* UninstallIncomplete;     // a file stays: the installation stays registered
    const char* OrphanedFilesBody;
    const char* UninstallReasonBody;

    // Questions and notices
    const char* CancelConfirmation;
    const char* StatusInitialising;
    const char* BlankStatus;        // " ": the status line when idle
    const char* CopyrightNotice;

    // Start-up
    const char* DirectXUpgrade;     // follows the detection sentence and ", "
    const char* RefuseWin32s;
    const char* RefuseWindows95;
    const char* RefuseWindowsNT3;
    const char* NotInstalled;
    const char* NewerInstalled;     // a newer version is installed: no downgrade
    const char* AddOnNeedsProduct;
    const char* RelaunchFailed;     // the uninstaller could not copy and start itself
    const char* AlreadyRunning;     // another setup or uninstaller of the product runs
    const char* InstalledElsewhereFormat;  // "%s" the installed folder, "%s" the /D= folder

    // Command line (run_options.h)
    const char* CommandLineRefusedFormat;  // "%s" the reason, then "%s" the word
    const char* CommandLineUnknownSwitch;
    const char* CommandLineEmptyFolder;
    const char* CommandLineFolderTooLong;
    const char* CommandLineFolderNotFull;
    const char* CommandLineFolderIllegal;
    const char* CommandLineFolderTwice;
    const char* CommandLineNoSuchDrive;
    const char* CommandLineFolderProtected;
    const char* CommandLineEmptyLog;
    const char* CommandLineLogTooLong;
    const char* CommandLineLogNotOpened;
    const char* CommandLineLogNotPlainFile;
    const char* CommandLineHelp;    // the switches, for /? and /help

    // System requirements
    const char* DirectXInstalledFormat;   // "%s" is the version text
    const char* DirectXMissing;
    const char* InsufficientSpace;

    // Input pages
    const char* LicenceRefused;
    const char* CreateFolderQuestion;
    const char* FolderNotCreated;
    const char* FolderTooLong;
    const char* FolderTooLongForPayload;  // a folder the payload's longest name does not fit below
    const char* FolderProtected;    // a drive root or one of the system's own folders

    // Copy phase
    const char* CopyingWord;
    const char* PayloadCorrupt;
    const char* FileInUseFormat;    // "%s" is the file's path; Retry and Cancel
    const char* FileInUseHeldBy;    // "%s" the programs holding it; follows the path, after a blank line

    // Control texts of the wizard dialogs (see ControlTextTable)
    const char* DoNotAcceptLabel;
    const char* AcceptLabel;
    const char* IconsLocationLabel;
    const char* CompanyGroupChoice;
    const char* ProductGroupChoice;
    const char* DesktopIconsLabel;
    const char* RemoveOrphansLabel;
    const char* ReasonIncompatible;
    const char* ReasonNotWanted;
    const char* ReasonFeatures;
    const char* ReasonQuality;
    const char* ReasonPrice;

    // Start-menu groups
    const char* CompanyGroup;       // "Corvexa\Lumivane"

    // Shortcuts: link file names and descriptions
    const char* BuilderLink;
    const char* BuilderDescription;
    const char* ViewerLink;
    const char* ViewerDescription;
    const char* WebSiteLink;
    const char* WebSiteDescription;
    const char* HelpLink;
    const char* HelpDescription;
    const char* SupportMailLink;
    const char* SupportMailDescription;
    const char* LatestInfoLink;
    const char* LatestInfoDescription;
    const char* UninstallLink;
    const char* UninstallDescription;
    const char* WebSiteAddress;
    const char* SupportMailTarget;
    const char* LatestInfoAddress;

    // Uninstall feedback e-mail
    const char* FeedbackSubject;
    const char* FeedbackRecipientName;
    const char* FeedbackAddress;
    const char* FeedbackOpening;    // followed by ProgramCaption
    const char* FeedbackIncompatible;
    const char* FeedbackNotWanted;
    const char* FeedbackFeatures;
    const char* FeedbackQuality;
    const char* FeedbackPrice;
    const char* FeedbackNoReason;
};

extern const ProgramTextTable ProgramTexts;
