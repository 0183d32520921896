/*
 * Gives every wizard test the same starting point. The run-wide records and page parameters are
 * reset, and Setup mode with its caption is chosen. The special folders that the shortcut and
 * removal code look up are answered from a scratch tree. The disk free-space call is replaced by
 * one that reports plenty of room or almost none, as GiveDrivesRoom last chose. TearDown puts the
 * real lookups and platform calls back and resets the records again.
 */
#include "wizard_fixture.h"

#include <shlobj.h>

#include "foundation/platform.h"
#include "install/copy_progress.h"
#include "install/shortcuts.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "uninstall/removal.h"
#include "wizard/message_page.h"

// Kept at file scope because ScratchLookup is a plain function pointer with no context of its own;
// SetUp fills it before the lookups are installed.
static std::string ScratchRoot;

static void ScratchLookup(int csidl, char* path)
{
    const char* name = nullptr;
    switch (csidl) {
    case CSIDL_PROGRAM_FILES: name = "Program Files"; break;
    case CSIDL_PROGRAMS: name = "Programs"; break;
    case CSIDL_COMMON_PROGRAMS: name = "Common Programs"; break;
    case CSIDL_DESKTOPDIRECTORY: name = "Desktop"; break;
    case CSIDL_COMMON_DESKTOPDIRECTORY: name = "Common Desktop"; break;
    case CSIDL_APPDATA: name = "AppData"; break;
    }
    // An id not listed above gives an empty path.
    path[0] = '\0';
    if (name)
        lstrcpynA(path, (ScratchRoot + "\\" + name).c_str(), MAX_PATH);
}

static bool DrivesHaveRoom = true;

// Each cluster is 8 × 512 = 4096 bytes, so 0x100000 free clusters make 4 GiB and 1 makes 4 KiB;
// the drive asked about is ignored.
static BOOL WINAPI PlayedDiskFreeSpace(LPCSTR, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                       LPDWORD freeClusters, LPDWORD totalClusters)
{
    *sectorsPerCluster = 8;
    *bytesPerSector = 512;
    *freeClusters = DrivesHaveRoom ? 0x100000 : 1;   // 4 GiB or 4 KiB
    *totalClusters = 0x200000;
    return TRUE;
}

WizardTest::WizardTest() : scratch("wizard") {}

void WizardTest::SetUp()
{
    ResetProgramState();
    ResetPageParameters();
    ResetCopyProgress();
    ProgramMode = SetupMode;
    WizardState.ProgramCaption = ProgramTexts.SetupCaption;
    ScratchRoot = scratch.Path();
    for (const char* folder : {"Program Files", "Programs", "Common Programs", "Desktop", "Common Desktop", "AppData"})
        scratch.MakeFolder(folder);
    ShortcutFolderLookup = ScratchLookup;
    RemovalFolderLookup = ScratchLookup;
    Platform.GetDiskFreeSpaceA = PlayedDiskFreeSpace;
    GiveDrivesRoom(true);
}

void WizardTest::TearDown()
{
    RestoreSpecialFolderLookup();
    RestoreRemovalFolderLookup();
    ResetPlatformCalls();
    ProgramMode = SetupMode;
    ResetProgramState();
    ResetPageParameters();
}

void WizardTest::GiveDrivesRoom(bool room)
{
    DrivesHaveRoom = room;
}

void WizardTest::SetInstallFolder(const std::string& relative)
{
    std::string folder = scratch.Path(relative) + "\\";
    lstrcpynA(WizardState.InstallFolder, folder.c_str(), MAX_PATH);
    // The length leaves out the closing backslash: a folder string of 5 characters such as "C:\x\"
    // gives 4.
    WizardState.InstallFolderLength = (int)folder.size() - 1;
}
