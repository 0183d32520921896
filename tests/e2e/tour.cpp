// The tour of scripts/run: installs the sample product with the real setup
// the way a user would, and saves a screenshot of every page, of the
// question about the missing folder and of the copy in progress (when the
// copy lasts long enough to be caught) in LUMIVANE_SCREENSHOT_DIR.
//
//   tour [SETUP]   SETUP: the setup program to drive; default: the build's
//
// An installed product is repaired instead. Nothing is uninstalled
// afterwards. Exit status 0 when the installation went through every page.
#include <windows.h>

#include <cstdio>
#include <string>

#include "e2e/copy_screen.h"
#include "e2e/install_steps.h"
#include "resources/resource.h"
#include "robot/robot.h"
#include "robot/steps.h"

namespace {

const DWORD kCopyTimeoutMs = 120000;

int Fail(const char* what)
{
    std::fprintf(stderr, "tour: %s\n", what);
    return 1;
}

// Saves the screen once two captures in a row are the same, so that a page
// is shown whole rather than half painted.
bool Shoot(const std::string& name)
{
    robot::Screenshot previous, shot;
    robot::CaptureScreen(&previous);
    robot::WaitFor([&] {
        if (!robot::CaptureScreen(&shot))
            return false;
        const bool settled = shot.bgr == previous.bgr;
        previous = shot;
        return settled;
    });
    const std::string path = robot::ScreenshotFolder() + "\\" + name + ".bmp";
    if (!robot::SaveBitmapFile(shot, path))
        return false;
    std::printf("saved %s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string program =
        argc > 1 ? argv[1] : steps::ProgramPath(steps::Program::Setup);
    robot::UseUnmanagedWindows();
    copyscreen::Picture colour;
    if (!copyscreen::LoadProgramPicture(program, IDB_BACKGROUND, &colour))
        return Fail("cannot read the background picture of the setup");

    robot::Process run;
    if (!robot::StartProgram(program, "", "", &run))
        return Fail("cannot start the setup");
    const DWORD id = run.id;

    HWND first = steps::WaitForMessagePage(id);
    if (!first)
        return Fail("no first question");
    Shoot("01_first_question");
    // Installed already: the first question offers a repair on Back.
    const bool repair = robot::ControlText(first, IDC_BACK) == "Repair";
    if (!install::PressAndWaitGone(first, repair ? IDC_BACK : IDC_NEXT))
        return Fail("the first question did not go");

    HWND licence = install::WaitForLicencePage(id);
    if (!licence)
        return Fail("no licence page");
    Shoot("02_licence");
    if (!robot::SetCheck(licence, IDC_ACCEPT, true))
        return Fail("cannot accept the licence");
    Shoot("03_licence_accepted");
    if (!install::AcceptLicence(licence))
        return Fail("the licence page did not go");

    HWND folder = install::WaitForFolderPage(id);
    if (!folder)
        return Fail("no folder page");
    Shoot("04_install_folder");
    const std::string installFolder = robot::ControlText(folder, IDC_FOLDER);
    const bool folderExists = install::FolderExists(installFolder);
    HWND background = steps::WaitForBackground(id);
    if (!robot::ClickButton(folder, IDC_NEXT))
        return Fail("cannot press Next on the folder page");
    if (!folderExists) {
        HWND box = robot::WaitForMessageBox(id, nullptr);
        if (!box)
            return Fail("no question about the missing folder");
        Shoot("05_create_folder_question");
        if (!robot::AnswerMessageBox(box, IDYES))
            return Fail("the question did not go");
    }

    const copyscreen::CopyWatch watch = copyscreen::WatchCopy(
        background, colour, [&] { return install::WaitForStartMenuPage(id, 0) != nullptr; },
        kCopyTimeoutMs);
    if (watch.inProgress) {
        const std::string path = robot::ScreenshotFolder() + "\\06_copy_in_progress.bmp";
        if (robot::SaveBitmapFile(watch.middle, path))
            std::printf("saved %s (%d of %zu captures show the copy in progress)\n", path.c_str(),
                        watch.inProgress, watch.frames.size());
    } else {
        std::printf("the copy ended before a capture caught it in progress (%zu captures)\n",
                    watch.frames.size());
    }

    HWND startMenu = install::WaitForStartMenuPage(id, 0);
    if (!startMenu)
        return Fail("no Start-menu page after the copy");
    Shoot("07_start_menu");
    if (!install::PressAndWaitGone(startMenu, IDC_NEXT))
        return Fail("the Start-menu page did not go");

    HWND completion = install::WaitForCompletionPage(id);
    if (!completion)
        return Fail("no completion page");
    Shoot("08_completion");
    if (!robot::ClickButton(completion, IDC_NEXT))
        return Fail("cannot press Finish");
    DWORD code = 0;
    if (!robot::WaitForExit(run, robot::kDefaultTimeoutMs, &code))
        return Fail("Finish did not end the setup");
    std::printf("the setup ended with exit code %lu; the installation is in %s\n",
                static_cast<unsigned long>(code), installFolder.c_str());
    robot::EndProcess(&run);
    return code == 0 ? 0 : 1;
}
