#include "shell/program_texts.h"

#include "shell/product_version.h"

// Product web presence; the three link targets below are built from these.
#define LUMIVANE_WEB_HOST "www.corvexa.com"
#define LUMIVANE_SUPPORT_ADDRESS "support@corvexa.com"

// Each format entry has a fixed count and order of "%s" that its caller fills:
// InstalledElsewhereFormat and CommandLineRefusedFormat take two each, and FileInUseFormat,
// FileInUseHeldBy and DirectXInstalledFormat take one each. Adding or removing a "%s" therefore
// needs the matching change where the text is formatted. "\\" in a literal stands for one
// backslash, so CompanyGroup names a nested Start Menu group and the group choices show a nested
// path. Message bodies break lines with "\n", while each feedback reason ends in "\r\n", the line
// end of the generated e-mail body.
const ProgramTextTable ProgramTexts = {
    // Button labels
    .BackLabel = "< Back",
    .NextLabel = "Next >",
    .CancelLabel = "Cancel",
    .SkipLabel = "Skip",
    .YesLabel = "Yes",
    .NoLabel = "No",
    .FinishLabel = "Finish",
    .RepairLabel = "Repair",
    .ExitLabel = "Exit",
    .OkLabel = "OK",

    // Page titles
    .ProductTitle = "Lumivane",
    .LicenceTitle = "End User Licence Agreement",
    .LocationTitle = "Installation Location",
    .StartMenuTitle = "Start Menu",
    .UninstallReasonTitle = "Uninstall Reason",
    .OrphanedFilesTitle = "Orphaned Files",

    // Captions
    .SetupCaption = LUMIVANE_PRODUCT_NAME " Setup v" LUMIVANE_VERSION_TEXT,
    .AddOnCaption = "Lumivane Add-On Setup",

    // Page bodies
    .InstallQuestion = "Do you wish to install Lumivane onto your PC?",
    .RepairQuestion = "This software is already installed on your PC.\n\nDo you want to re-install it thus "
    "repairing any existing file damage? If not then simply exit.",
    .UninstallQuestion = "This is the un-install procedure for Lumivane.\n\nAre you sure that you want to remove "
    "this software from your PC? If you wish to repair this installation then please use "
    "the original Setup program.",
    .LocationBody = "Displayed below is the location on your PC where Lumivane will be installed.\n\n"
    "Click on 'Next' to copy the files to your PC.",
    .StartMenuBody = "Where do you wish to create a program group in your Start Menu so that you can easily "
    "access each component of the software?",
    .InstallCompleted = "The installation has completed successfully.",
    .UninstallCompleted = "Lumivane has been successfully un-installed.",
    .UninstallRestartNeeded = "Some of its files are still in use: they will be removed when you restart your "
    "PC.",
    .UninstallIncomplete = "Lumivane could not be removed completely, because some of its files could not be "
    "deleted.\n\nLumivane stays installed. Close any program that may be using its files, then run the "
    "un-install procedure again.",
    .OrphanedFilesBody = "There are some files left in the Lumivane installation location that were not installed "
    "by the Lumivane setup program. These files will most likely have been put there by a "
    "user and are not critical to the running of your PC. Do you want to remove these files "
    "to create a clean uninstallation?",
    .UninstallReasonBody = "As you're uninstalling Lumivane, we assume that it's no longer of any use to you. We "
    "would appreciate it if you could take a moment to indicate why that is so, from which "
    "an email will be automatically generated and sent to Corvexa.",

    // Questions and notices
    .CancelConfirmation = "Are you sure that you want to cancel and exit?",
    .StatusInitialising = "Initialising the setup program, please wait ...",
    .BlankStatus = " ",
    .CopyrightNotice = LUMIVANE_COPYRIGHT,

    // Start-up
    .DirectXUpgrade = "you need version 9.0c or above to co-operate with Lumivane. You will need to upgrade "
    "DirectX before you can continue with the installation, see "
    "https://www.microsoft.com/download/details.aspx?id=35"
    " for further information.\n\nClick on Cancel to abort the installation.",
    .RefuseWin32s = "Lumivane is not designed for Win32S, you will need to upgrade to Windows 98 or newer."
    "\n\nAborting program.",
    .RefuseWindows95 = "Lumivane is not designed for Windows 95, you will need to upgrade to Windows 98 or newer."
    "\n\nAborting program.",
    .RefuseWindowsNT3 = "Lumivane is not designed for Windows NT 3.x, you will need to upgrade to Windows 98 or "
    "newer.\n\nAborting program.",
    .NotInstalled = "Lumivane is not currently installed on your PC, the process will therefore be aborted.",
    .NewerInstalled = "A newer version of Lumivane is already installed on your PC, so this older version "
    "cannot be installed over it.\n\nAborting program.",
    .AddOnNeedsProduct = "Lumivane is not installed on your PC, so this add-on cannot be installed.\n\n"
    "Please install Lumivane first, then run the add-on setup again.",
    .RelaunchFailed = "The un-install procedure for Lumivane could not prepare itself in the temporary folder, "
    "so nothing has been removed.\n\nPlease try again.",
    .AlreadyRunning = "Another setup or un-install procedure for Lumivane is already running on this PC.\n\n"
    "Please let it finish, then try again.",
    .InstalledElsewhereFormat = "Lumivane is already installed in %s, so it cannot be installed in %s.\n\n"
    "To repair the installation, run the setup without /D= or with that folder; to install it elsewhere, "
    "un-install it first.",

    // Command line
    .CommandLineRefusedFormat = "The command line cannot be used: %s (%s).\n\nAborting program.",
    .CommandLineUnknownSwitch = "unknown switch",
    .CommandLineEmptyFolder = "/D= names no folder",
    .CommandLineFolderTooLong = "the /D= folder is too long",
    .CommandLineFolderNotFull = "the /D= folder must be a full path on a drive, such as C:\\Lumivane",
    .CommandLineFolderIllegal = "the /D= folder holds characters or names a folder cannot have",
    .CommandLineFolderTwice = "/D= is given more than once",
    .CommandLineNoSuchDrive = "the /D= folder's drive does not exist",
    .CommandLineFolderProtected = "the /D= folder is a whole drive or one of Windows' own folders",
    .CommandLineEmptyLog = "/LOG= names no file",
    .CommandLineLogTooLong = "the /LOG= file name is too long",
    .CommandLineLogNotOpened = "the /LOG= file cannot be opened for writing",
    .CommandLineLogNotPlainFile = "the /LOG= file must be a plain file of its own, not a device, a folder or a "
    "link, in folders reached without a link",
    .CommandLineHelp = "The switches of this program (in any letter case):\n\n"
    "/S - silent: no window or question; every question gets its default answer, and running the setup "
    "silently accepts its licence.\n\n"
    "/D=folder - the install folder (the setup only), such as /D=C:\\Apps\\Lumivane. In quotes it may stand "
    "anywhere; without them it runs up to a following /S, /LOG= or /D=.\n\n"
    "/LOG=file - appends a log of the run to the file; quote a name with spaces.\n\n"
    "/? or /help - shows this list.",

    // System requirements
    .DirectXInstalledFormat = "DirectX version %s is currently installed",
    .DirectXMissing = "DirectX is not installed",
    .InsufficientSpace = "Insufficient free space to install this program.\n\nMake available some space and try "
    "again.",

    // Input pages
    .LicenceRefused = "You must accept the licence agreement to install Lumivane.",
    .CreateFolderQuestion = "This folder does not currently exist, do you want to create one?",
    .FolderNotCreated = "The folder location that you gave could not be created,\nit probably contains bad "
    "characters. Please try again",
    .FolderTooLong = "The folder location that you gave is too long.\n\nPlease choose a shorter location.",
    .FolderTooLongForPayload = "The folder location that you gave is too long for the files of Lumivane: the "
    "longest of their names would not fit below it.\n\nPlease choose a shorter location.",
    .FolderProtected = "The folder location that you gave is a whole drive or one of Windows' own "
    "folders.\n\nPlease choose a folder of its own for Lumivane.",

    // Copy phase
    .CopyingWord = "Copying",
    .PayloadCorrupt = "This program appears to be corrupted and will now exit.\n\nPlease re-download and try "
    "again.",
    .FileInUseFormat = "Another program is using a file that has to be written:\n\n%s\n\nClose that program "
                       "(Lumivane itself, if it is running) and press Retry, or press Cancel to stop.",
    .FileInUseHeldBy = "It is in use by: %s",

    // Control texts of the wizard dialogs
    .DoNotAcceptLabel = "I Do Not Accept",
    .AcceptLabel = "I Accept",
    .IconsLocationLabel = "Location of Icons",
    .CompanyGroupChoice = "All Programs\\Corvexa\\Lumivane",
    .ProductGroupChoice = "All Programs\\Lumivane",
    .DesktopIconsLabel = "Add program icons to the desktop",
    .RemoveOrphansLabel = "Remove all files from Lumivane installation location",
    .ReasonIncompatible = "Not compatible with my system",
    .ReasonNotWanted = "Not what I'm looking for",
    .ReasonFeatures = "Not as many features as I'm looking for",
    .ReasonQuality = "Not high enough quality",
    .ReasonPrice = "Too expensive to buy",

    // Start-menu groups
    .CompanyGroup = "Corvexa\\Lumivane",

    // Shortcuts
    .BuilderLink = "Lumivane Builder.lnk",
    .BuilderDescription = "Lumivane Builder",
    .ViewerLink = "Lumivane Viewer.lnk",
    .ViewerDescription = "Lumivane Viewer",
    .WebSiteLink = "Lumivane Web Site.lnk",
    .WebSiteDescription = "Lumivane Web Site",
    .HelpLink = "Help & Support.lnk",
    .HelpDescription = "Lumivane Help & Support",
    .SupportMailLink = "Email Technical Support.lnk",
    .SupportMailDescription = "Email Technical Support",
    .LatestInfoLink = "Latest Information.lnk",
    .LatestInfoDescription = "Latest Information",
    .UninstallLink = "Uninstall Lumivane.lnk",
    .UninstallDescription = "Uninstall Lumivane",
    .WebSiteAddress = "http://" LUMIVANE_WEB_HOST,
    .SupportMailTarget = "mailto:" LUMIVANE_SUPPORT_ADDRESS "?subject=Lumivane Technical Support Enquiry",
    .LatestInfoAddress = "http://" LUMIVANE_WEB_HOST "/lumivane/whats_new/whats_new.htm",

    // Uninstall feedback e-mail
    .FeedbackSubject = "Uninstalled Lumivane",
    .FeedbackRecipientName = "Corvexa Feedback",
    .FeedbackAddress = "feedback@corvexa.com",
    .FeedbackOpening = "Lumivane uninstalled, from ",
    .FeedbackIncompatible = "Not compatible with my system.\r\n",
    .FeedbackNotWanted = "Not what I'm looking for.\r\n",
    .FeedbackFeatures = "Not as many features as I'm looking for.\r\n",
    .FeedbackQuality = "Not high enough quality.\r\n",
    .FeedbackPrice = "Too expensive to buy.\r\n",
    .FeedbackNoReason = "No specific reason.\r\n",
};
