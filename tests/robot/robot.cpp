/*
 * Drives other programs from a test as a person would: it starts and ends processes, finds their
 * visible top-level windows, wizard pages and message boxes, reads and works their controls
 * through messages, captures the screen to compare icons and save bitmaps, reads shortcut files,
 * and runs programs on a separate desktop. Since the target program acts on its own thread, most
 * lookups are polled through WaitFor with a timeout. Messages are either posted or sent with
 * SendMessageTimeoutA, so a hung program cannot block the test. A Process comes from StartProgram
 * or OpenProcessById and is let go through EndProcess, which also waits until its windows are
 * gone. A VirtualDesktop from StartOnVirtualDesktop is used with OnDesktop and torn down by
 * CloseVirtualDesktop, which also restores the host screen size.
 */
#include "robot/robot.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace robot {

// ------------------------------------------------------------ environment

bool UseUnmanagedWindows()
{
    // Only ntdll under Wine exports wine_get_version. On Windows itself there is nothing to
    // change, so the function reports success.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        return true;
    HKEY key = nullptr;
    // Under Wine it writes Managed = "N" for the X11 driver in the current user's hive. If the key
    // cannot be opened or created, it returns false.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The length 2 counts the "N" and its terminating zero, because REG_SZ data includes the
    // terminator.
    const bool set = RegSetValueExA(key, "Managed", 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>("N"), 2) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

// ---------------------------------------------------------------- processes

bool StartProgram(const std::string& path, const std::string& arguments,
                  const std::string& workingFolder, Process* process)
{
    *process = Process();
    // The path is quoted so a folder with spaces stays one argument, and the arguments follow
    // after one space. For example, C:\A B\x.exe with /S gives "C:\A B\x.exe" /S.
    std::string commandLine = "\"" + path + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    // CreateProcessA may write into the command line, so it gets a writable, zero-terminated copy
    // and not the string's own storage.
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // No handles are inherited: a program left running must not keep the
    // test runner's output pipes open.
    if (!CreateProcessA(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                        &info))
        return false;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    process->handle = info.hProcess;
    process->id = info.dwProcessId;
    return true;
}

// Returns false and leaves exitCode untouched when there is no handle, when the wait times out or
// fails, or when the code cannot be read.
bool WaitForExit(const Process& process, DWORD timeoutMs, DWORD* exitCode)
{
    if (!process.handle)
        return false;
    if (WaitForSingleObject(process.handle, timeoutMs) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.handle, &code))
        return false;
    *exitCode = code;
    return true;
}

bool IsRunning(const Process& process)
{
    // A zero-millisecond wait returns WAIT_TIMEOUT only while the process object is unsignalled,
    // that is, while the process is still running.
    return process.handle && WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
}

void EndProcess(Process* process)
{
    if (process->handle) {
        if (IsRunning(*process)) {
            // Ending it here gives the process the exit code 99.
            TerminateProcess(process->handle, 99);
            WaitForSingleObject(process->handle, kDefaultTimeoutMs);
        }
        CloseHandle(process->handle);
        // Its windows go a moment after it; a program started next may get
        // the same process id and must not be taken for the ended one.
        WaitFor([&] { return TopWindows(process->id).empty(); }, 2000);
    }
    *process = Process();
}

void EndProcessById(DWORD processId)
{
    // An id of zero and the runner's own id are ignored, so the test cannot end itself.
    if (!processId || processId == GetCurrentProcessId())
        return;
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (!handle)
        return;
    // A process is terminated only if it is still running. Either way the handle is closed and its
    // windows are waited for, as in EndProcess.
    if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
        TerminateProcess(handle, 99);
        WaitForSingleObject(handle, kDefaultTimeoutMs);
    }
    CloseHandle(handle);
    WaitFor([&] { return TopWindows(processId).empty(); }, 2000);
}

bool OpenProcessById(DWORD processId, Process* process)
{
    *process = Process();
    // These rights cover the uses of the handle: waiting and ending in EndProcess and IsRunning,
    // and reading the exit code in WaitForExit. On failure the process stays empty.
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION,
                                FALSE, processId);
    if (!handle)
        return false;
    process->handle = handle;
    process->id = processId;
    return true;
}

std::string ProcessImagePath(DWORD processId)
{
    // Limited query rights are enough for the image name. A process that cannot be opened, or
    // whose name cannot be read, gives an empty string.
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!handle)
        return std::string();
    char path[MAX_PATH] = "";
    // The length is passed in characters. The returned length is not used because the buffer is
    // zero-terminated.
    DWORD length = sizeof(path);
    if (!QueryFullProcessImageNameA(handle, 0, path, &length))
        path[0] = '\0';
    CloseHandle(handle);
    return path;
}

namespace {

// Walks a snapshot of all processes and collects the ids the predicate accepts. The runner's own
// process is always left out, and a failed snapshot gives an empty list.
template <class Matches>
std::vector<DWORD> ProcessesWhere(Matches matches)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry = {};
    // dwSize must be set before Process32First, or the walk fails at once.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId() && matches(entry))
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

}  // namespace

std::vector<DWORD> ProcessesNamed(const char* fileName)
{
    return ProcessesWhere([&](const PROCESSENTRY32& entry) {
        // szExeFile may hold a bare name or a path, so only the part after the last backslash is
        // compared, ignoring case. For example, "C:\X\Setup.EXE" matches "setup.exe".
        const char* name = std::strrchr(entry.szExeFile, '\\');
        return _stricmp(name ? name + 1 : entry.szExeFile, fileName) == 0;
    });
}

std::vector<DWORD> ChildProcesses(DWORD parentId)
{
    // Only direct children are found, by the parent id recorded in the snapshot.
    return ProcessesWhere(
        [&](const PROCESSENTRY32& entry) { return entry.th32ParentProcessID == parentId; });
}

DWORD WindowProcessId(HWND window)
{
    DWORD processId = 0;
    // A null window gives zero instead of an error.
    if (window)
        GetWindowThreadProcessId(window, &processId);
    return processId;
}

// ------------------------------------------------------- top-level windows

std::string ClassName(HWND window)
{
    // For a window that is gone, the name stays empty, so comparisons with any class fail.
    char name[256] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

namespace {

// Passed through the LPARAM of EnumWindows. processId zero means any process; found collects the
// matching windows in the order they are visited.
struct TopWindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTopWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TopWindowSearch*>(parameter);
    // Hidden windows are skipped, so callers see only what a person could see. Returning TRUE
    // keeps the enumeration going.
    if (!IsWindowVisible(window))
        return TRUE;
    // A processId of zero accepts the windows of every process.
    if (search->processId && WindowProcessId(window) != search->processId)
        return TRUE;
    search->found.push_back(window);
    return TRUE;
}

// The stored title of a top-level window. GetWindowTextA does not send
// WM_GETTEXT to another process's window, so this never waits on the program.
std::string TopWindowTitle(HWND window)
{
    // Titles longer than 1023 characters are cut short.
    char title[1024] = "";
    GetWindowTextA(window, title, sizeof(title));
    return title;
}

}  // namespace

// EnumWindows visits top-level windows from the top of the z-order down, so the first match in the
// searches below is the uppermost one.
std::vector<HWND> TopWindows(DWORD processId)
{
    TopWindowSearch search = {processId, {}};
    EnumWindows(CollectTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A null className or caption matches anything. A given one must match exactly, case included. The
// first visible window that fits is returned, or null.
HWND FindTopWindow(const char* className, const char* caption, DWORD processId)
{
    for (HWND window : TopWindows(processId)) {
        if (className && ClassName(window) != className)
            continue;
        if (caption && TopWindowTitle(window) != caption)
            continue;
        return window;
    }
    return nullptr;
}

HWND WaitForTopWindow(const char* className, const char* caption, DWORD processId,
                      DWORD timeoutMs)
{
    HWND found = nullptr;
    // found keeps the last attempt, so the result is null when the timeout passes without a match.
    WaitFor([&] { return (found = FindTopWindow(className, caption, processId)) != nullptr; },
            timeoutMs);
    return found;
}

bool WaitForWindowGone(HWND window, DWORD timeoutMs)
{
    // The window counts as gone once the handle is no longer a window or the window is hidden, so
    // a dialog that is hidden but not destroyed also ends the wait.
    return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

// ------------------------------------------------------------------- pages

HWND FindPage(DWORD processId, std::initializer_list<int> ids,
              std::initializer_list<int> absentIds)
{
    for (HWND window : TopWindows(processId)) {
        // "#32770" is the system dialog class, which wizard pages and message boxes both use; any
        // other top-level window is passed over.
        if (ClassName(window) != "#32770")
            continue;
        // A page fits when every id in ids is a child and no id in absentIds is. For example, ids
        // {1, 2} with absentIds {3} skips a dialog that has all three. Empty lists match the first
        // visible dialog.
        bool matches = true;
        for (int id : ids)
            matches = matches && GetDlgItem(window, id) != nullptr;
        for (int id : absentIds)
            matches = matches && GetDlgItem(window, id) == nullptr;
        if (matches)
            return window;
    }
    return nullptr;
}

HWND WaitForPage(DWORD processId, std::initializer_list<int> ids,
                 std::initializer_list<int> absentIds, DWORD timeoutMs)
{
    HWND found = nullptr;
    // Polled like WaitForTopWindow; the result is null on timeout.
    WaitFor([&] { return (found = FindPage(processId, ids, absentIds)) != nullptr; },
            timeoutMs);
    return found;
}

// ---------------------------------------------------------- reading controls

std::string WindowText(HWND window)
{
    if (!window)
        return std::string();
    DWORD_PTR length = 0;
    // Both messages use SMTO_ABORTIFHUNG and kSendTimeoutMs, so a hung program makes the read fail
    // with an empty string instead of blocking the test.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &length))
        return std::string();
    // The buffer is zero-filled and longer than the reported length, so the copied text is always
    // terminated.
    std::vector<char> text(length + 2, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied))
        return std::string();
    // The result is bounded both by the count the control reports and by the first zero, so a
    // count that disagrees with the text cannot reach past it.
    return std::string(text.data(), std::min<size_t>(copied, std::strlen(text.data())));
}

std::string ControlText(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // A missing control gives an empty string, the same as an empty one.
    return control ? WindowText(control) : std::string();
}

bool ControlExists(HWND dialog, int id)
{
    return GetDlgItem(dialog, id) != nullptr;
}

bool IsControlEnabled(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

bool IsControlVisible(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowVisible(control);
}

// Returns -1 when the control is missing or does not answer in time. Otherwise it returns
// BST_UNCHECKED (0), BST_CHECKED (1) or BST_INDETERMINATE (2).
int CheckState(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR state = 0;
    if (!control || !SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                                         kSendTimeoutMs, &state))
        return -1;
    return static_cast<int>(state);
}

bool HasDefaultStyle(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // Reads the button's own style, which is separate from the dialog's default id that DefaultId
    // asks for.
    return control && (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

int DefaultId(HWND dialog)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(dialog, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
        return 0;
    // DM_GETDEFID puts DC_HASDEFID in the high word when a default exists, with the id in the low
    // word. Zero means there is no default or no answer.
    return HIWORD(result) == DC_HASDEFID ? LOWORD(result) : 0;
}

HWND FocusedWindow(HWND window)
{
    // Focus belongs to a thread, so it is read from the GUI thread info of the thread that owns
    // the window. This also works for another process's window.
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread)
        return nullptr;
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(thread, &info))
        return nullptr;
    return info.hwndFocus;
}

int FocusedControlId(HWND dialog)
{
    HWND focus = FocusedWindow(dialog);
    // Only a direct child of the dialog counts. Focus in another window, or in a grandchild such
    // as the edit box inside a combo box, gives zero.
    if (!focus || GetParent(focus) != dialog)
        return 0;
    return GetDlgCtrlID(focus);
}

// ------------------------------------------------------------------ acting

bool PostCommand(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // Posts the WM_COMMAND a clicked button sends its parent, without checking whether the control
    // exists, is enabled or is visible. lParam is null when the control does not exist.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(control)) != 0;
}

bool ClickButton(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // Refuses what a person could not click: a missing, disabled or hidden button gives false and
    // nothing is posted.
    if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control))
        return false;
    return PostCommand(dialog, id);
}

bool SetCheck(HWND dialog, int id, bool wanted, DWORD timeoutMs)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control))
        return false;
    // An indeterminate state counts as not checked.
    auto isWanted = [&] { return (CheckState(dialog, id) == BST_CHECKED) == wanted; };
    // At most two clicks are made, each with half the timeout. A second click covers a box that
    // needs two, such as an automatic three-state box going from indeterminate to checked.
    for (int click = 0; click < 2 && !isWanted(); ++click) {
        // A real click: the control changes its own state and notifies the
        // dialog, as an automatic box or radio button does for the mouse.
        PostMessageA(control, BM_CLICK, 0, 0);
        WaitFor([&] { return isWanted(); }, timeoutMs / 2);
    }
    return isWanted();
}

bool PressKey(HWND window, UINT virtualKey)
{
    // The scan code goes in bits 16 to 23 of lParam, and the low bits hold a repeat count of 1, as
    // a real key press carries.
    const UINT scan = MapVirtualKeyA(virtualKey, 0 /* MAPVK_VK_TO_VSC */);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    // The key-up lParam also sets bit 30 (the key was down) and bit 31 (the key is being
    // released).
    const LPARAM up = down | (1L << 30) | (1UL << 31);
    // The key goes to the control that has the focus. Right after a page
    // opens the focus can still be moving (the control asked about may be
    // gone by the time the key is posted), so ask again until a post lands.
    return WaitFor([&] {
        // If the window is gone, every attempt fails until the ten-second limit passes.
        if (!IsWindow(window))
            return false;
        HWND target = FocusedWindow(window);
        // With no focused window, the key goes to the given window itself.
        if (!target)
            target = window;
        return PostMessageA(target, WM_KEYDOWN, virtualKey, down) &&
               PostMessageA(target, WM_KEYUP, virtualKey, up);
    }, 10000);
}

bool PressEscape(HWND dialog)
{
    // Posts IDCANCEL as Esc does, without looking for a Cancel button. lParam is null because no
    // control sent it.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0) != 0;
}

bool PressCloseBox(HWND window)
{
    // This is the command the title bar's close box sends; the program decides how to handle it.
    return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}

namespace {

BOOL CALLBACK FindButtonChild(HWND window, LPARAM parameter)
{
    // Stops at the first Button child in enumeration order. Any button serves, because only its
    // pushed state is used.
    if (ClassName(window) == "Button") {
        *reinterpret_cast<HWND*>(parameter) = window;
        return FALSE;
    }
    return TRUE;
}

bool IsPushed(HWND button)
{
    DWORD_PTR state = 0;
    // BST_PUSHED is set while the button is shown pressed.
    return SendMessageTimeoutA(button, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                               &state) &&
           (state & BST_PUSHED) != 0;
}

}  // namespace

// Proves that the dialog's thread has handled the messages posted before this call. BM_SETSTATE is
// queued behind them, and its state change is seen only once it has been handled. Each round has
// its own timeout.
bool WaitForPostedMessages(HWND dialog, DWORD timeoutMs)
{
    HWND button = nullptr;
    EnumChildWindows(dialog, FindButtonChild, reinterpret_cast<LPARAM>(&button));
    if (!button)
        return false;
    // Two rounds: messages posted while the first round's were handled are
    // in the queue before the second round's.
    for (BOOL pushed : {TRUE, FALSE}) {
        // The second round leaves the button unpushed.
        if (!PostMessageA(button, BM_SETSTATE, pushed, 0))
            return false;
        if (!WaitFor([&] { return IsWindow(button) && IsPushed(button) == (pushed != FALSE); },
                     timeoutMs))
            return false;
    }
    return true;
}

// ----------------------------------------------------------- message boxes

namespace {

// The id of the text control of a message box.
const int kMessageTextId = 0xFFFF;

// Collects all descendants that EnumChildWindows visits, not only direct children.
struct ChildSearch {
    std::vector<HWND> found;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM parameter)
{
    reinterpret_cast<ChildSearch*>(parameter)->found.push_back(window);
    return TRUE;
}

std::vector<HWND> Children(HWND window)
{
    ChildSearch search;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsAnswerId(int id)
{
    // IDOK is 1 and IDCONTINUE is 11, so the range covers the standard answers from OK to
    // Continue, including IDCLOSE and IDHELP.
    return id >= IDOK && id <= 11 /* IDCONTINUE */;
}

// A dialog is a message box when it has the text control and at least one of
// the standard answer buttons; wizard pages use ids of their own.
bool IsMessageBox(HWND window)
{
    // Hidden answer buttons also count in this test.
    if (ClassName(window) != "#32770" || !GetDlgItem(window, kMessageTextId))
        return false;
    for (HWND child : Children(window))
        if (IsAnswerId(GetDlgCtrlID(child)) && ClassName(child) == "Button")
            return true;
    return false;
}

}  // namespace

// Fixed names for test output. Unknown and any value outside the enumeration give "unknown".
const char* BoxIconName(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Error: return "error";
    case BoxIcon::Question: return "question";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Unknown: break;
    }
    return "unknown";
}

HWND FindMessageBox(DWORD processId, const char* textPart)
{
    for (HWND window : TopWindows(processId)) {
        if (!IsMessageBox(window))
            continue;
        // textPart, when given, must appear somewhere in the message text, case included.
        if (textPart && ControlText(window, kMessageTextId).find(textPart) == std::string::npos)
            continue;
        return window;
    }
    return nullptr;
}

HWND WaitForMessageBox(DWORD processId, const char* textPart, DWORD timeoutMs)
{
    HWND found = nullptr;
    WaitFor([&] { return (found = FindMessageBox(processId, textPart)) != nullptr; }, timeoutMs);
    return found;
}

bool ReadMessageBox(HWND box, MessageBoxView* view)
{
    *view = MessageBoxView();
    if (!box || !IsWindow(box))
        return false;
    view->window = box;
    // Null when the box has no owner window.
    view->owner = GetWindow(box, GW_OWNER);
    view->caption = TopWindowTitle(box);
    view->text = ControlText(box, kMessageTextId);

    // Pairs of left edge and id, so sorting orders the buttons left to right as shown. For
    // example, Yes at x 300 and No at x 380 give {IDYES, IDNO}.
    std::vector<std::pair<LONG, int>> buttons;
    for (HWND child : Children(box)) {
        const int id = GetDlgCtrlID(child);
        // Hidden buttons and ids outside the answer range are left out.
        if (!IsWindowVisible(child) || ClassName(child) != "Button" || !IsAnswerId(id))
            continue;
        RECT place;
        GetWindowRect(child, &place);
        buttons.push_back({place.left, id});
        // If more than one visible button has the default style, the last one visited wins.
        if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            view->defaultButton = id;
    }
    std::sort(buttons.begin(), buttons.end());
    for (const auto& button : buttons)
        view->buttons.push_back(button.second);

    HWND focus = FocusedWindow(box);
    // focusedButton is set only when a direct child of the box has the focus; otherwise it keeps
    // the value from MessageBoxView().
    if (focus && GetParent(focus) == box)
        view->focusedButton = GetDlgCtrlID(focus);
    return true;
}

BITMAPINFO TopDownBitmapInfo(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row of the pixel data the top row, so row y of the data is
    // screen row y.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    // At 24 bits each pixel is stored as blue, green and red bytes, which Screenshot::Pixel and
    // DifferencePerMille rely on.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

namespace {

HWND IconControl(HWND box)
{
    // Takes the first static control with the SS_ICON style among all descendants.
    for (HWND child : Children(box))
        if (ClassName(child) == "Static" &&
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            return child;
    return nullptr;
}

// Pixels of icon drawn at width x height over background, rows top-down.
std::vector<unsigned char> RenderIcon(HICON icon, int width, int height, COLORREF background)
{
    // The result is empty when the DIB section cannot be created.
    std::vector<unsigned char> pixels;
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        HBRUSH brush = CreateSolidBrush(background);
        RECT all = {0, 0, width, height};
        // The fill reproduces the box's background, so the icon's transparent parts render as they
        // appear on screen.
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
        // Makes GDI finish drawing into the DIB section before its bits are read directly.
        GdiFlush();
        // DIB rows are padded to a multiple of four bytes: width 32 gives 96 bytes per row, and
        // width 33 gives 99, rounded up to 100. Only width*3 bytes of each row are copied, so the
        // result has no padding, like Screenshot::bgr.
        const int stride = (width * 3 + 3) & ~3;
        for (int y = 0; y < height; ++y) {
            const auto* row = static_cast<const unsigned char*>(bits) + y * stride;
            pixels.insert(pixels.end(), row, row + width * 3);
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Share of pixels (per thousand) that differ by more than a little.
int DifferencePerMille(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    // Images of different sizes, or empty images, count as entirely different: 1000.
    if (a.size() != b.size() || a.empty())
        return 1000;
    size_t different = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        for (size_t c = 0; c < 3; ++c) {
            // A pixel differs when any channel is off by more than 16; one such channel is enough.
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 16) {
                ++different;
                break;
            }
        }
    }
    // For example, a 32 by 32 icon has 1024 pixels. 31 differing pixels give 31*1000/1024 = 30,
    // which MatchIcon still accepts, while 32 give 31.
    return static_cast<int>(different * 1000 / (a.size() / 3));
}

BoxIcon MatchIcon(HWND box, HWND iconControl)
{
    RECT area;
    GetWindowRect(iconControl, &area);
    // The icon is compared at the size the control has on screen.
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return BoxIcon::Unknown;

    // The box's own background, from a corner of its client area.
    POINT corner = {2, 2};
    ClientToScreen(box, &corner);
    RECT cornerArea = {corner.x, corner.y, corner.x + 1, corner.y + 1};
    Screenshot background, shown;
    if (!CaptureRectangle(cornerArea, &background) || !CaptureRectangle(area, &shown))
        return BoxIcon::Unknown;

    // Each standard system icon is rendered over that background and compared with the captured
    // area; the one with the smallest difference is kept.
    const struct {
        BoxIcon icon;
        LPCSTR resource;
    } candidates[] = {
        {BoxIcon::Error, IDI_HAND},
        {BoxIcon::Question, IDI_QUESTION},
        {BoxIcon::Warning, IDI_EXCLAMATION},
        {BoxIcon::Information, IDI_ASTERISK},
    };
    BoxIcon best = BoxIcon::Unknown;
    // Starting at 1000 means a candidate is taken only if it differs in fewer than all of its
    // pixels.
    int bestDifference = 1000;
    for (const auto& candidate : candidates) {
        // With a null instance, LoadIconA loads the shared system icon.
        HICON icon = LoadIconA(nullptr, candidate.resource);
        const int difference =
            DifferencePerMille(RenderIcon(icon, width, height, background.Pixel(0, 0)), shown.bgr);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = candidate.icon;
        }
    }
    // A few pixels may differ by antialiasing; a different icon differs in
    // most of its shape.
    return bestDifference <= 30 ? best : BoxIcon::Unknown;
}

}  // namespace

BoxIcon MessageBoxIcon(HWND box, DWORD timeoutMs)
{
    HWND iconControl = IconControl(box);
    // A box without a visible icon control has no icon, which gives None rather than Unknown.
    if (!iconControl || !IsWindowVisible(iconControl))
        return BoxIcon::None;
    BoxIcon icon = BoxIcon::Unknown;
    // Matching is retried until it succeeds, since the icon may not yet be drawn right after the
    // box appears. On timeout the result stays Unknown.
    WaitFor([&] { return (icon = MatchIcon(box, iconControl)) != BoxIcon::Unknown; }, timeoutMs);
    return icon;
}

bool AnswerMessageBox(HWND box, int buttonId, DWORD timeoutMs)
{
    HWND button = GetDlgItem(box, buttonId);
    // Only a visible button is pressed; whether it is enabled is not checked.
    if (!button || !IsWindowVisible(button))
        return false;
    if (!PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                      reinterpret_cast<LPARAM>(button)))
        return false;
    // Success means the box went away or was hidden within the timeout after the click was posted.
    return WaitForWindowGone(box, timeoutMs);
}

// ------------------------------------------------------- window placement

LONG WindowStyle(HWND window)
{
    return GetWindowLongA(window, GWL_STYLE);
}

LONG WindowExStyle(HWND window)
{
    return GetWindowLongA(window, GWL_EXSTYLE);
}

bool IsTopmost(HWND window)
{
    return (WindowExStyle(window) & WS_EX_TOPMOST) != 0;
}

RECT WindowRectangle(HWND window)
{
    RECT place = {};
    GetWindowRect(window, &place);
    return place;
}

HWND OwnerOf(HWND window)
{
    return GetWindow(window, GW_OWNER);
}

bool MoveWindowTo(HWND window, int x, int y, DWORD timeoutMs)
{
    // For another process's window the move is carried out by its own
    // thread, so it may not have happened yet when the call returns.
    SetWindowPos(window, nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    // Succeeds only once the window's top-left corner reads exactly x, y. A window that moves
    // itself elsewhere makes the wait time out.
    return WaitFor([&] {
        const RECT place = WindowRectangle(window);
        return place.left == x && place.top == y;
    }, timeoutMs);
}

// ------------------------------------------------------------------ screen

COLORREF Screenshot::Pixel(int x, int y) const
{
    // Coordinates outside the shot give CLR_INVALID instead of reading past bgr.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const unsigned char* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    // Bytes are stored blue, green, red, so they are swapped into the RGB order of a COLORREF.
    return RGB(p[2], p[1], p[0]);
}

void FillScreenshot(const unsigned char* rows, int left, int top, int width, int height,
                    Screenshot* shot)
{
    // Uses the same four-byte row padding as in RenderIcon; the padding is dropped from bgr.
    const int stride = (width * 3 + 3) & ~3;
    shot->bgr.clear();
    shot->bgr.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = rows + static_cast<size_t>(y) * stride;
        shot->bgr.insert(shot->bgr.end(), row, row + width * 3);
    }
    shot->left = left;
    shot->top = top;
    shot->width = width;
    shot->height = height;
}

bool CaptureRectangle(const RECT& area, Screenshot* shot)
{
    *shot = Screenshot();
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return false;

    BITMAPINFO info = TopDownBitmapInfo(width, height);

    bool done = false;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Each object is released only if it was created. On any failure the function returns false
    // and the shot stays empty.
    if (screen && memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // CAPTUREBLT also copies layered windows.
        if (BitBlt(memory, 0, 0, width, height, screen, area.left, area.top,
                   SRCCOPY | CAPTUREBLT)) {
            GdiFlush();
            FillScreenshot(static_cast<const unsigned char*>(bits), area.left, area.top, width,
                           height, shot);
            done = true;
        }
        SelectObject(memory, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    if (screen)
        ReleaseDC(nullptr, screen);
    return done;
}

bool CaptureScreen(Screenshot* shot)
{
    // Covers the primary screen only: the area starts at 0,0 and has the primary display's size.
    RECT all = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return CaptureRectangle(all, shot);
}

bool SaveBitmapFile(const Screenshot& shot, const std::string& path)
{
    if (shot.width <= 0 || shot.height <= 0)
        return false;
    // Rows in the file are padded to four bytes, so width 10 gives 32 bytes per row.
    const DWORD stride = (shot.width * 3 + 3) & ~3;
    const DWORD imageSize = stride * shot.height;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + imageSize;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = shot.width;
    header.biHeight = shot.height;  // bottom-up, which every reader takes
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageSize;

    // Rows are written in reverse because the file is bottom-up while bgr is top-down: shot row 0
    // becomes the last row of the image. Padding bytes stay zero.
    std::vector<unsigned char> image(imageSize, 0);
    for (int y = 0; y < shot.height; ++y)
        std::memcpy(&image[(shot.height - 1 - y) * stride],
                    &shot.bgr[static_cast<size_t>(y) * shot.width * 3], shot.width * 3);

    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && written == sizeof(file);
    ok = ok && WriteFile(out, &header, sizeof(header), &written, nullptr) &&
         written == sizeof(header);
    ok = ok && WriteFile(out, image.data(), imageSize, &written, nullptr) && written == imageSize;
    CloseHandle(out);
    return ok;
}

std::string ScreenshotFolder()
{
    char folder[MAX_PATH] = "";
    // GetEnvironmentVariableA returns 0 when the variable is unset, and a size larger than the
    // buffer when the value does not fit. Either way the current folder is used.
    DWORD length = GetEnvironmentVariableA("LUMIVANE_SCREENSHOT_DIR", folder, sizeof(folder));
    if (length == 0 || length >= sizeof(folder))
        return ".";
    // Create the chain of folders; those that exist already are passed over.
    for (char* p = folder; *p; ++p) {
        // Each separator ends a prefix that is created in turn. A leading separator and the one
        // after a drive colon are skipped, so "C:\a\b" creates "C:\a" here and "C:\a\b" after the
        // loop.
        if ((*p == '\\' || *p == '/') && p > folder && p[-1] != ':') {
            const char kept = *p;
            *p = '\0';
            CreateDirectoryA(folder, nullptr);
            *p = kept;
        }
    }
    CreateDirectoryA(folder, nullptr);
    return folder;
}

bool CaptureAndSave(const std::string& name, Screenshot* shot)
{
    if (!CaptureScreen(shot))
        return false;
    // If saving fails, shot still holds the captured screen.
    return SaveBitmapFile(*shot, ScreenshotFolder() + "\\" + name + ".bmp");
}

// ------------------------------------------------------------------- links

LinkContents ReadShellLink(const std::string& path)
{
    // Only a successful start, which includes S_FALSE when COM was already started on this thread,
    // is matched by CoUninitialize below.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LinkContents contents;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            WCHAR widePath[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
            if (SUCCEEDED(file->Load(widePath, STGM_READ))) {
                char text[1024];
                // loaded is set as soon as the file loads. Each field's buffer is reset first, so
                // a field that cannot be read comes back empty.
                contents.loaded = true;
                text[0] = 0;
                // SLGP_RAWPATH returns the target as stored, without expanding environment
                // variables.
                link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
                contents.target = text;
                text[0] = 0;
                link->GetWorkingDirectory(text, sizeof text);
                contents.workingFolder = text;
                text[0] = 0;
                link->GetDescription(text, sizeof text);
                contents.description = text;
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return contents;
}

// --------------------------------------------------------- virtual desktops

bool StartOnVirtualDesktop(const std::string& name, int width, int height,
                           const std::string& program, const std::string& arguments,
                           VirtualDesktop* desktop)
{
    // Any desktop already held here is closed first. The host screen size is recorded so
    // CloseVirtualDesktop can restore it.
    CloseVirtualDesktop(desktop);
    desktop->name = name;
    desktop->hostWidth = GetSystemMetrics(SM_CXSCREEN);
    desktop->hostHeight = GetSystemMetrics(SM_CYSCREEN);
    char systemFolder[MAX_PATH] = "";
    GetWindowsDirectoryA(systemFolder, sizeof(systemFolder));
    const std::string explorer = std::string(systemFolder) + "\\explorer.exe";
    // For example, name T, 800 by 600 and program C:\p.exe give: /desktop=T,800x600 "C:\p.exe",
    // followed by the arguments if there are any.
    std::string commandArguments = "/desktop=" + name + "," + std::to_string(width) + "x" +
                                   std::to_string(height) + " \"" + program + "\"";
    if (!arguments.empty())
        commandArguments += " " + arguments;
    if (!StartProgram(explorer, commandArguments, "", &desktop->explorer))
        return false;
    // Explorer creates the desktop on its own, so opening it by name is retried until WaitFor's
    // default limit. If it never opens, false is returned and explorer is left for
    // CloseVirtualDesktop to end.
    WaitFor([&] {
        return (desktop->desktop = OpenDesktopA(name.c_str(), 0, FALSE, GENERIC_ALL)) != nullptr;
    });
    return desktop->desktop != nullptr;
}

namespace {

// Handed to the worker thread. work points at the caller's function, which stays valid because
// OnDesktop waits for the thread.
struct DesktopWork {
    HDESK desktop;
    const std::function<void()>* work;
    bool attached;
};

DWORD WINAPI RunDesktopWork(void* parameter)
{
    auto* job = static_cast<DesktopWork*>(parameter);
    // A thread can change desktops only before it has windows or hooks; a
    // new thread has neither.
    job->attached = SetThreadDesktop(job->desktop) != FALSE;
    if (job->attached)
        (*job->work)();
    return 0;
}

BOOL CALLBACK CollectDesktopProcess(HWND window, LPARAM parameter)
{
    auto* ids = reinterpret_cast<std::vector<DWORD>*>(parameter);
    const DWORD id = WindowProcessId(window);
    // Each process is listed once, however many windows it has on the desktop.
    if (id && std::find(ids->begin(), ids->end(), id) == ids->end())
        ids->push_back(id);
    return TRUE;
}

}  // namespace

// Runs work on a new thread bound to the desktop, so the windows it finds or creates are on that
// desktop. Returns true only if the thread attached and finished within timeoutMs.
bool OnDesktop(const VirtualDesktop& desktop, const std::function<void()>& work, DWORD timeoutMs)
{
    if (!desktop.desktop)
        return false;
    DesktopWork job = {desktop.desktop, &work, false};
    HANDLE thread = CreateThread(nullptr, 0, RunDesktopWork, &job, 0, nullptr);
    if (!thread)
        return false;
    const bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    // A thread still running after the timeout is terminated, so OnDesktop always returns.
    if (!ended)
        TerminateThread(thread, 1);
    CloseHandle(thread);
    return ended && job.attached;
}

void CloseVirtualDesktop(VirtualDesktop* desktop)
{
    if (desktop->desktop) {
        std::vector<DWORD> processes;
        EnumDesktopWindows(desktop->desktop, CollectDesktopProcess,
                           reinterpret_cast<LPARAM>(&processes));
        // Ends every process with a window on the desktop except explorer itself, which is left to
        // exit on its own further down.
        for (DWORD id : processes)
            if (id != desktop->explorer.id)
                EndProcessById(id);
        CloseDesktop(desktop->desktop);
        desktop->desktop = nullptr;
    }
    // A program that has no window yet is found as the explorer's child.
    if (desktop->explorer.id)
        for (DWORD id : ChildProcesses(desktop->explorer.id))
            EndProcessById(id);
    if (desktop->explorer.handle) {
        // The explorer closes the desktop by itself once nothing else uses it.
        DWORD code = 0;
        // Explorer is given the default timeout to exit by itself before EndProcess ends it.
        WaitForExit(desktop->explorer, kDefaultTimeoutMs, &code);
        EndProcess(&desktop->explorer);
    }
    // Only when the screen size differs from the size recorded at start is the recorded size set
    // again, and written to the registry as well.
    if (desktop->hostWidth && (GetSystemMetrics(SM_CXSCREEN) != desktop->hostWidth ||
                               GetSystemMetrics(SM_CYSCREEN) != desktop->hostHeight)) {
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = desktop->hostWidth;
        mode.dmPelsHeight = desktop->hostHeight;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        ChangeDisplaySettingsExA(nullptr, &mode, nullptr, CDS_UPDATEREGISTRY, nullptr);
    }
    if (desktop->hostWidth) {
        // The desktop window follows the display size a little later.
        const RECT host = {0, 0, desktop->hostWidth, desktop->hostHeight};
        WaitFor([&] {
            const RECT now = WindowRectangle(GetDesktopWindow());
            return EqualRect(&now, &host) != FALSE;
        });
    }
    // Zeroing the size marks the desktop as closed, so a second call does not touch the display.
    desktop->hostWidth = desktop->hostHeight = 0;
}

}  // namespace robot
