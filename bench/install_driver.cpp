// The driver of bench/run: starts one contender under Wine, drives it to its
// end as fast as its windows appear, and prints what it measured as
// "key value" lines (milliseconds, bytes).
//
//   install_driver setup SETUP          our setup: first question, licence,
//                                       default folder (created), Start menu,
//                                       Finish
//   install_driver uninstall UNINSTALL  our uninstaller: the relaunched copy,
//                                       Yes, Skip on the reasons page, Finish
//   install_driver run PROGRAM [ARGS]   a silent program (NSIS with /S): the
//                                       process and every process it started
//   install_driver window PROGRAM       a program that shows one window: the
//                                       time to that window, then it is closed
//
// No pause at the pages: every wait polls its condition every millisecond
// (BENCH_POLL_MS), and each page is acted on the moment it is found; the
// setup gets the switches in BENCH_SETUP_ARGS. Exit status 0 when the run
// went through; on failure a line "error ..." says where it stopped.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "robot/robot.h"

namespace {

const DWORD kTimeoutMs = 120000;

LARGE_INTEGER frequency;

double NowMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Report(const char* key, double value)
{
    std::printf("%s %.3f\n", key, value);
}

// Processes of the run, ended when it fails so that none stays on the screen.
std::vector<HANDLE> owned;

int Fail(const char* what)
{
    for (HANDLE process : owned)
        TerminateProcess(process, 99);
    std::printf("error %s\n", what);
    std::fflush(stdout);
    return 1;
}

// How often the driver looks at the program under test, from the
// environment: BENCH_POLL_MS (default 1) for the waits, BENCH_SAMPLE_MS
// (default 5, 0 for none) for the private-bytes samples. Each look is a
// wineserver request of this process on the cores the program runs on.
DWORD pollMs = 1;
DWORD sampleMs = 5;

DWORD EnvironmentMs(const char* name, DWORD fallback)
{
    char text[16];
    DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (!length || length >= sizeof text)
        return fallback;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// Polls every pollMs, so that the timings are not rounded to the robot's
// 20 ms step.
template <class Condition>
bool Poll(Condition condition, DWORD timeoutMs = kTimeoutMs)
{
    return robot::WaitFor(condition, timeoutMs, pollMs ? pollMs : 1);
}

// Whether the process shows a dialog (a page or a message box) at all: one
// request to the wineserver while there is none. Looking for a page by its
// controls every millisecond costs dozens, and on two cores that load slows
// the very program being timed.
bool DialogShown(DWORD processId)
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return true;
    }
    return false;
}

// Peak and current working set of a running process, in bytes; 0 when
// unknown.
void ReportMemory(const char* prefix, HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, &counters, sizeof(counters)))
        return;
    std::printf("%s_peak_working_set %lu\n%s_working_set %lu\n", prefix,
                static_cast<unsigned long>(counters.PeakWorkingSetSize), prefix,
                static_cast<unsigned long>(counters.WorkingSetSize));
}

// The private bytes of a process (PROCESS_MEMORY_COUNTERS_EX.PrivateUsage),
// 0 when unknown. PrivateSampler samples them every 5 ms on a thread of its
// own while the run goes on. Windows gives the same figure as PagefileUsage;
// Wine 8 answers 0 for PrivateUsage but fills PagefileUsage from the
// process's anonymous resident memory and swap, which is what it has of the
// process's private bytes.
SIZE_T PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
        return 0;
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

struct PrivateSampler {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    volatile LONG stop = 0;
    volatile SIZE_T peak = 0;

    static DWORD WINAPI Run(void* self)
    {
        PrivateSampler* sampler = static_cast<PrivateSampler*>(self);
        while (!sampler->stop) {
            SIZE_T now = PrivateBytes(sampler->process);
            if (now > sampler->peak)
                sampler->peak = now;
            Sleep(sampleMs);
        }
        return 0;
    }
    void Start(HANDLE watched)
    {
        process = watched;
        if (sampleMs)
            thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // Stops sampling (one last sample taken) and returns the peak.
    SIZE_T Stop()
    {
        if (thread) {
            InterlockedExchange(&stop, 1);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
        SIZE_T now = process ? PrivateBytes(process) : 0;
        return now > peak ? now : peak;
    }
};

// The wizard's pages, told apart by their controls.
HWND MessagePage(DWORD id)
{
    return robot::FindPage(id, {IDC_TITLE, IDC_BODY, IDC_BACK, IDC_NEXT, IDC_CANCEL, IDC_PICTURE},
                           {IDC_FOLDER, IDC_LOCATION_LABEL, IDC_ICONS_LABEL, IDC_COMPANY_GROUP,
                            IDC_PRODUCT_GROUP, IDC_DESKTOP_ICONS, IDC_LICENCE_TEXT, IDC_ACCEPT,
                            IDC_REASON_INCOMPATIBLE, IDC_REASON_NOT_WANTED, IDC_REASON_PRICE,
                            IDC_REMOVE_ORPHANS});
}
HWND LicencePage(DWORD id)
{
    return robot::FindPage(id, {IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_DO_NOT_ACCEPT});
}
HWND FolderPage(DWORD id)
{
    return robot::FindPage(id, {IDC_FOLDER, IDC_LOCATION_LABEL});
}
HWND StartMenuPage(DWORD id)
{
    return robot::FindPage(id, {IDC_COMPANY_GROUP, IDC_PRODUCT_GROUP, IDC_DESKTOP_ICONS});
}
HWND ReasonsPage(DWORD id)
{
    return robot::FindPage(id, {IDC_TITLE, IDC_BODY, IDC_REASON_INCOMPATIBLE,
                                IDC_REASON_NOT_WANTED, IDC_REASON_PRICE});
}
HWND OrphansPage(DWORD id)
{
    return robot::FindPage(id, {IDC_TITLE, IDC_BODY, IDC_REMOVE_ORPHANS}, {IDC_COMPANY_GROUP});
}

bool WaitFound(HWND* found, HWND (*find)(DWORD), DWORD id)
{
    return Poll([&] { return DialogShown(id) && (*found = find(id)) != nullptr; });
}

bool WaitGone(HWND window)
{
    return Poll([&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

// Presses the button and waits until the page has gone.
bool Press(HWND page, int id)
{
    return robot::ClickButton(page, id) && WaitGone(page);
}

// Answers a message box with Yes, else OK.
bool AnswerBox(HWND box)
{
    robot::MessageBoxView view;
    if (!robot::ReadMessageBox(box, &view))
        return false;
    for (int button : view.buttons)
        if (button == IDYES)
            return robot::AnswerMessageBox(box, IDYES);
    return robot::AnswerMessageBox(box, IDOK);
}

int DriveSetup(const std::string& path)
{
    // BENCH_SETUP_ARGS: switches for the setup (a /LOG= to time its steps).
    char arguments[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("BENCH_SETUP_ARGS", arguments, sizeof arguments);
    if (length >= sizeof arguments)
        arguments[0] = '\0';
    robot::Process run;
    const double start = NowMs();
    if (!robot::StartProgram(path, arguments, "", &run))
        return Fail("cannot start the setup");
    owned.push_back(run.handle);
    const DWORD id = run.id;
    PrivateSampler privateBytes;
    privateBytes.Start(run.handle);

    HWND page = nullptr;
    if (!WaitFound(&page, MessagePage, id))
        return Fail("no first page");
    Report("first_page_ms", NowMs() - start);
    if (robot::ControlText(page, IDC_BACK) == "Repair")
        return Fail("the product is installed already (the first page offers a repair)");
    if (!Press(page, IDC_NEXT))
        return Fail("the first page did not go");

    if (!WaitFound(&page, LicencePage, id))
        return Fail("no licence page");
    if (!robot::SetCheck(page, IDC_ACCEPT, true) ||
        !Poll([&] { return robot::IsControlEnabled(page, IDC_NEXT); }) || !Press(page, IDC_NEXT))
        return Fail("the licence page did not go");

    if (!WaitFound(&page, FolderPage, id))
        return Fail("no folder page");
    std::printf("folder %s\n", robot::ControlText(page, IDC_FOLDER).c_str());
    if (!robot::ClickButton(page, IDC_NEXT))
        return Fail("cannot press Next on the folder page");
    double copyStart = NowMs();
    HWND startMenu = nullptr, box = nullptr;
    // The question whether to create the folder comes first when it is missing.
    if (!Poll([&] {
            return DialogShown(id) && ((startMenu = StartMenuPage(id)) != nullptr ||
                                       (box = robot::FindMessageBox(id, nullptr)) != nullptr);
        }))
        return Fail("neither the folder question nor the Start-menu page");
    if (!startMenu) {
        if (!AnswerBox(box))
            return Fail("cannot answer the folder question");
        Report("folder_question_ms", NowMs() - copyStart);
        copyStart = NowMs();
        if (!Poll([&] { return DialogShown(id) && (startMenu = StartMenuPage(id)) != nullptr; }))
            return Fail("no Start-menu page after the copy");
    }
    Report("copy_ms", NowMs() - copyStart);
    // The copy is over: the peak so far is the copy's.
    ReportMemory("copy", run.handle);
    std::printf("copy_peak_private %lu\n", static_cast<unsigned long>(privateBytes.Stop()));

    if (!Press(startMenu, IDC_NEXT))
        return Fail("the Start-menu page did not go");
    if (!Poll([&] {
            page = DialogShown(id) ? MessagePage(id) : nullptr;
            return page && robot::ControlText(page, IDC_NEXT) == "Finish";
        }))
        return Fail("no completion page");
    if (!robot::ClickButton(page, IDC_NEXT))
        return Fail("cannot press Finish");
    if (WaitForSingleObject(run.handle, kTimeoutMs) != WAIT_OBJECT_0)
        return Fail("Finish did not end the setup");
    Report("total_ms", NowMs() - start);
    DWORD code = 0;
    GetExitCodeProcess(run.handle, &code);
    std::printf("exit_code %lu\n", static_cast<unsigned long>(code));
    robot::EndProcess(&run);
    return code == 0 ? 0 : 1;
}

int DriveUninstall(const std::string& path)
{
    robot::Process started, copy;
    const double start = NowMs();
    const std::string folder = path.substr(0, path.rfind('\\'));
    if (!robot::StartProgram(path, "", folder, &started))
        return Fail("cannot start the uninstaller");
    owned.push_back(started.handle);
    // The uninstaller runs again from the temporary folder and ends.
    // The process list is a costly request: taken every 5 ms.
    DWORD copyId = 0;
    if (!robot::WaitFor([&] {
            for (DWORD other : robot::ProcessesNamed("Uninstall.exe"))
                if (other != started.id)
                    copyId = other;
            return copyId != 0;
        }, kTimeoutMs, 5))
        return Fail("the uninstaller started no copy of itself");
    if (!robot::OpenProcessById(copyId, &copy))
        return Fail("cannot open the uninstaller's copy");
    owned.push_back(copy.handle);
    const DWORD id = copy.id;

    HWND page = nullptr;
    if (!WaitFound(&page, MessagePage, id))
        return Fail("no uninstall question");
    Report("first_page_ms", NowMs() - start);
    if (!Press(page, IDC_NEXT))
        return Fail("the uninstall question did not go");
    const double removalStart = NowMs();
    bool removalTimed = false;
    for (;;) {
        HWND box = nullptr, orphans = nullptr, reasons = nullptr, done = nullptr;
        if (!Poll([&] {
                if (!DialogShown(id))
                    return !robot::IsRunning(copy);
                return (box = robot::FindMessageBox(id, nullptr)) || (orphans = OrphansPage(id)) ||
                       (reasons = ReasonsPage(id)) || (done = MessagePage(id)) ||
                       !robot::IsRunning(copy);
            }))
            return Fail("the uninstaller showed nothing more");
        if (!removalTimed && (orphans || reasons || done)) {
            Report("removal_ms", NowMs() - removalStart);
            removalTimed = true;
        }
        if (box) {
            std::printf("message_box %s\n", robot::WindowText(box).c_str());
            if (!AnswerBox(box))
                return Fail("cannot answer a message box");
        } else if (orphans) {
            if (!Press(orphans, IDC_NEXT))
                return Fail("the orphaned-files page did not go");
        } else if (reasons) {
            if (!Press(reasons, IDC_CANCEL))  // Skip
                return Fail("Skip did not leave the reasons page");
        } else if (done) {
            if (!robot::ClickButton(done, IDC_NEXT))
                return Fail("cannot press Finish");
            if (WaitForSingleObject(copy.handle, kTimeoutMs) != WAIT_OBJECT_0)
                return Fail("Finish did not end the uninstaller");
            break;
        } else {
            break;  // ended
        }
    }
    Report("total_ms", NowMs() - start);
    DWORD code = 0;
    GetExitCodeProcess(copy.handle, &code);
    std::printf("exit_code %lu\n", static_cast<unsigned long>(code));
    robot::EndProcess(&copy);
    robot::EndProcess(&started);
    return code == 0 ? 0 : 1;
}

// Wine's desktop process (explorer.exe): started by the first program that
// makes a window in a session and kept until the session ends. It is a
// child of whichever program that was, but no part of its work: waited for,
// it held a run for the whole timeout.
bool IsSessionDesktop(HANDLE process)
{
    char image[MAX_PATH] = "";
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(process, 0, image, &size))
        return false;
    const char* name = std::strrchr(image, '\\');
    return name && lstrcmpiA(name + 1, "explorer.exe") == 0;
}

// A silent program, waited for with every process it started (NSIS's
// uninstaller runs again from the temporary folder and ends at once).
int RunSilent(const std::string& path, const std::string& arguments)
{
    robot::Process run;
    const double start = NowMs();
    if (!robot::StartProgram(path, arguments, "", &run))
        return Fail("cannot start the program");
    owned.push_back(run.handle);
    std::vector<robot::Process> children;
    std::vector<DWORD> seen;
    auto collect = [&] {
        for (DWORD child : robot::ChildProcesses(run.id)) {
            bool known = false;
            for (DWORD s : seen)
                known = known || s == child;
            robot::Process process;
            if (!known && robot::OpenProcessById(child, &process)) {
                seen.push_back(child);
                if (IsSessionDesktop(process.handle))
                    CloseHandle(process.handle);  // left running
                else
                    children.push_back(process);
            }
        }
    };
    double peak = 0;
    SIZE_T peakPrivate = 0;
    // The wait ends the moment the program does, so its step only sets how
    // often memory is sampled. The process list is a costly request: taken
    // about every 10 ms, which still sees a child started just before its
    // parent ends.
    const DWORD step = sampleMs ? (sampleMs < 10 ? sampleMs : 10) : 10;
    const int listEvery = static_cast<int>(10 / step);
    for (int tick = 0; WaitForSingleObject(run.handle, step) == WAIT_TIMEOUT; tick++) {
        if (tick % listEvery == 0)
            collect();
        if (!sampleMs)
            continue;
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (GetProcessMemoryInfo(run.handle, &counters, sizeof(counters)) &&
            counters.PeakWorkingSetSize > peak)
            peak = static_cast<double>(counters.PeakWorkingSetSize);
        SIZE_T privateNow = PrivateBytes(run.handle);
        if (privateNow > peakPrivate)
            peakPrivate = privateNow;
    }
    collect();
    for (robot::Process& child : children) {
        WaitForSingleObject(child.handle, kTimeoutMs);
        robot::EndProcess(&child);
    }
    Report("total_ms", NowMs() - start);
    std::printf("peak_working_set %.0f\npeak_private %lu\n", peak, static_cast<unsigned long>(peakPrivate));
    DWORD code = 0;
    GetExitCodeProcess(run.handle, &code);
    std::printf("exit_code %lu\nchildren %zu\n", static_cast<unsigned long>(code),
                children.size());
    robot::EndProcess(&run);
    return code == 0 ? 0 : 1;
}

int FirstWindow(const std::string& path)
{
    robot::Process run;
    const double start = NowMs();
    if (!robot::StartProgram(path, "", "", &run))
        return Fail("cannot start the program");
    HWND window = nullptr;
    if (!Poll([&] { return (window = robot::FindTopWindow(nullptr, nullptr, run.id)) != nullptr; }))
        return Fail("no window");
    Report("first_page_ms", NowMs() - start);
    ReportMemory("window", run.handle);
    std::printf("window_private %lu\n", static_cast<unsigned long>(PrivateBytes(run.handle)));
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(run.handle, kTimeoutMs) != WAIT_OBJECT_0)
        return Fail("the program did not end");
    Report("total_ms", NowMs() - start);
    robot::EndProcess(&run);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QueryPerformanceFrequency(&frequency);
    pollMs = EnvironmentMs("BENCH_POLL_MS", pollMs);
    sampleMs = EnvironmentMs("BENCH_SAMPLE_MS", sampleMs);
    if (argc < 3) {
        std::fprintf(stderr, "usage: install_driver setup|uninstall|run|window PROGRAM [ARGS]\n");
        return 2;
    }
    robot::UseUnmanagedWindows();
    const std::string mode = argv[1], program = argv[2];
    int result = 2;
    if (mode == "setup") {
        result = DriveSetup(program);
    } else if (mode == "uninstall") {
        result = DriveUninstall(program);
    } else if (mode == "window") {
        result = FirstWindow(program);
    } else if (mode == "run") {
        std::string arguments;
        for (int i = 3; i < argc; ++i)
            arguments += (arguments.empty() ? "" : " ") + std::string(argv[i]);
        result = RunSilent(program, arguments);
    }
    std::fflush(stdout);
    return result;
}
