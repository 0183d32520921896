// The GUI robot: raw helpers that drive a Windows program from another
// process, the way a user would, for the end-to-end tests.
//
// Everything here works across processes (window messages, window queries,
// the screen) and never blocks for ever: each wait polls its condition every
// kPollMs until it holds or its timeout has passed, and each message sent to
// the program under test is sent with a timeout. Actions that may open a
// modal loop (a click that shows a message box, a key press) are posted, so
// the robot is never caught inside the program's dialog.
//
// The helpers report failure by their result (false, null, empty) and never
// abort; the tests turn those results into assertions. Higher-level steps
// that know the Lumivane programs live in steps.h.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace robot {

enum : DWORD {
    kPollMs = 20,              // period of every polling wait
    kDefaultTimeoutMs = 10000, // how long a wait gives the program by default
    kSendTimeoutMs = 3000      // how long a sent message may take
};

// Polls condition() every pollMs until it returns true (result true) or
// timeoutMs has passed (result false). The condition is always tried at
// least once, and once more after the deadline. A benchmark polls faster so
// that its timings are not rounded to the tests' step.
template <class Condition>
bool WaitFor(Condition condition, DWORD timeoutMs = kDefaultTimeoutMs, DWORD pollMs = kPollMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return condition();
        Sleep(pollMs);
    }
}

// The header of a 24-bit device-independent bitmap of width x height with
// its rows top-down, as screen captures and drawings to compare use.
BITMAPINFO TopDownBitmapInfo(int width, int height);

// ------------------------------------------------------------ environment

// Under Wine on a display without a window manager, hiding a window that
// Wine hands to the window manager waits two seconds for a confirmation
// that never comes, so every closed page or message box would cost two
// seconds. This marks the prefix's windows as unmanaged (value Managed = N
// of HKCU\Software\Wine\X11 Driver) for the programs started after it.
// Does nothing outside Wine; true when the setting is in place.
bool UseUnmanagedWindows();

// ---------------------------------------------------------------- processes

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
};

// Starts path with the given arguments (the command line is the quoted path,
// a space and arguments) in workingFolder (null or empty: the robot's own).
// true with process filled when the program was started.
bool StartProgram(const std::string& path, const std::string& arguments,
                  const std::string& workingFolder, Process* process);

// Waits up to timeoutMs for the process to end. true with its exit code when
// it ended; false (exitCode untouched) when it is still running.
bool WaitForExit(const Process& process, DWORD timeoutMs, DWORD* exitCode);

bool IsRunning(const Process& process);

// Ends the process if it still runs (TerminateProcess, exit code 99) and
// closes its handle; process is emptied. Safe on an empty record.
void EndProcess(Process* process);

// Ends the process with the given id if it still runs; for processes the
// robot did not start itself (a program's relaunched copy).
void EndProcessById(DWORD processId);

// Opens a process the robot did not start (a program's relaunched copy), so
// that WaitForExit and EndProcess work on it. false when it is gone already.
bool OpenProcessById(DWORD processId, Process* process);

// The full path of the process's program file; empty when unknown.
std::string ProcessImagePath(DWORD processId);

// The running processes whose program file is named fileName (no folder,
// any case), and those started by the process parentId.
std::vector<DWORD> ProcessesNamed(const char* fileName);
std::vector<DWORD> ChildProcesses(DWORD parentId);

// The id of the process that owns window (0 for no window).
DWORD WindowProcessId(HWND window);

// ------------------------------------------------------- top-level windows

// A top-level window: className and caption are matched exactly when given
// (null matches any), processId when non-zero. Only visible windows count.
HWND FindTopWindow(const char* className, const char* caption, DWORD processId);
HWND WaitForTopWindow(const char* className, const char* caption, DWORD processId,
                      DWORD timeoutMs = kDefaultTimeoutMs);

// Every visible top-level window of the process, or of all processes for 0.
std::vector<HWND> TopWindows(DWORD processId);

// Waits until window no longer exists or is hidden.
bool WaitForWindowGone(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);

std::string ClassName(HWND window);

// ------------------------------------------------------------------- pages

// The visible dialog (class "#32770") of the process whose children include
// every one of ids and none of absentIds; null when there is none.
HWND FindPage(DWORD processId, std::initializer_list<int> ids,
              std::initializer_list<int> absentIds = {});
HWND WaitForPage(DWORD processId, std::initializer_list<int> ids,
                 std::initializer_list<int> absentIds = {},
                 DWORD timeoutMs = kDefaultTimeoutMs);

// ---------------------------------------------------------- reading controls

// The window's text by WM_GETTEXT (sent with a timeout); empty on failure.
std::string WindowText(HWND window);

// The text of the dialog's control id; empty when there is no such control.
std::string ControlText(HWND dialog, int id);

bool ControlExists(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
bool IsControlVisible(HWND dialog, int id);

// BM_GETCHECK of the control: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE;
// -1 when there is no such control.
int CheckState(HWND dialog, int id);

// Whether the push button carries the default push-button style.
bool HasDefaultStyle(HWND dialog, int id);

// The dialog's default id by DM_GETDEFID; 0 when it has none.
int DefaultId(HWND dialog);

// The window with the keyboard focus on the thread that owns window.
HWND FocusedWindow(HWND window);

// The control id of the focused window when it is a child of dialog, else 0.
int FocusedControlId(HWND dialog);

// ------------------------------------------------------------------ acting

// Clicks the dialog's button id as a user would: refused (false) when the
// button is missing, disabled or hidden. Posts WM_COMMAND with BN_CLICKED
// and the button's handle, so a modal loop the click opens never blocks the
// robot.
bool ClickButton(HWND dialog, int id);

// Posts WM_COMMAND for id (BN_CLICKED, the control's handle when there is
// one) with no questions asked: what a disabled button, or the dialog
// manager's IDCANCEL, would send.
bool PostCommand(HWND dialog, int id);

// Posts BM_CLICK to the check box or radio button until its state is
// wanted (at most two clicks), then waits for that state.
bool SetCheck(HWND dialog, int id, bool wanted, DWORD timeoutMs = kDefaultTimeoutMs);

// Posts a key press (WM_KEYDOWN, WM_KEYUP) to the focused window of the
// thread that owns window, where the dialog manager of a modal loop sees it:
// VK_RETURN presses the default button, VK_ESCAPE sends IDCANCEL.
bool PressKey(HWND window, UINT virtualKey);

// Esc as the dialog manager turns it into a command: WM_COMMAND IDCANCEL.
bool PressEscape(HWND dialog);

// The close box of the caption: WM_SYSCOMMAND SC_CLOSE.
bool PressCloseBox(HWND window);

// Waits until the thread of dialog has handled every message posted to it
// before the call, and the messages those posted in turn (the close box
// posts IDCANCEL): one of the dialog's buttons is highlighted and released
// again by posted BM_SETSTATE, each step waited for. What shows that an
// action did nothing. false when the dialog has no button, went away or did
// not answer in time.
bool WaitForPostedMessages(HWND dialog, DWORD timeoutMs = kDefaultTimeoutMs);

// ----------------------------------------------------------- message boxes

enum class BoxIcon { None, Error, Question, Warning, Information, Unknown };

const char* BoxIconName(BoxIcon icon);

struct MessageBoxView {
    HWND window = nullptr;
    HWND owner = nullptr;      // GW_OWNER; null for a box without owner
    std::string caption;
    std::string text;          // of the text control (id 0xFFFF)
    std::vector<int> buttons;  // ids of the visible buttons, left to right
    int defaultButton = 0;     // the button with the default style, or 0
    int focusedButton = 0;     // id of the focused button, or 0
};

// A message box of the process (processId 0: any) whose text contains
// textPart (null: any text): a visible "#32770" with a control 0xFFFF.
HWND FindMessageBox(DWORD processId, const char* textPart);
HWND WaitForMessageBox(DWORD processId, const char* textPart,
                       DWORD timeoutMs = kDefaultTimeoutMs);

bool ReadMessageBox(HWND box, MessageBoxView* view);

// Which standard icon the box shows, told from the screen: the icon control
// is compared pixel for pixel with each system icon drawn on the box's own
// background. Waits until the box has painted a recognisable icon; None
// when the box has no visible icon, Unknown when nothing matched in time.
BoxIcon MessageBoxIcon(HWND box, DWORD timeoutMs = kDefaultTimeoutMs);

// Answers the box with the button id (IDYES, IDNO, IDOK, ...) and waits for
// the box to go away. false when the box has no such button or stayed.
bool AnswerMessageBox(HWND box, int buttonId, DWORD timeoutMs = kDefaultTimeoutMs);

// ------------------------------------------------------- window placement

LONG WindowStyle(HWND window);
LONG WindowExStyle(HWND window);
bool IsTopmost(HWND window);
RECT WindowRectangle(HWND window);
HWND OwnerOf(HWND window);

// Moves the top-level window (of any process) so that its top-left corner is
// at x, y, keeping its size and place in the z-order and without activating
// it; waits until it is there. Moving a page aside shows what is behind it.
bool MoveWindowTo(HWND window, int x, int y, DWORD timeoutMs = kDefaultTimeoutMs);

// ------------------------------------------------------------------ screen

// A capture of the screen (or part of it) as 24-bit pixels, rows top-down.
struct Screenshot {
    int left = 0, top = 0;     // screen position of pixel 0,0
    int width = 0, height = 0;
    std::vector<unsigned char> bgr;  // width * 3 bytes a row, no padding

    // The pixel at screen-relative x, y of the capture, as RGB().
    COLORREF Pixel(int x, int y) const;
};

// Fills shot from width x height 24-bit rows, top-down, each padded to whole
// words as a DIB keeps them, placed at left, top on the screen.
void FillScreenshot(const unsigned char* rows, int left, int top, int width, int height,
                    Screenshot* shot);

// Copies the whole screen (GetDC(NULL), BitBlt) into shot.
bool CaptureScreen(Screenshot* shot);
bool CaptureRectangle(const RECT& area, Screenshot* shot);

// Writes shot as a 24-bit bottom-up .bmp file.
bool SaveBitmapFile(const Screenshot& shot, const std::string& path);

// The folder screenshots go to: the environment variable
// LUMIVANE_SCREENSHOT_DIR, else the current folder. Created when missing.
std::string ScreenshotFolder();

// Captures the screen into shot and saves it as ScreenshotFolder()\name.bmp.
bool CaptureAndSave(const std::string& name, Screenshot* shot);

// ------------------------------------------------------------------- links

// What a shell link holds; loaded is false when it could not be read.
struct LinkContents {
    bool loaded = false;
    std::string target, workingFolder, description;
};

// Reads a shell link through IShellLinkA and IPersistFile::Load, with COM
// started on the calling thread for the call when it is not yet.
LinkContents ReadShellLink(const std::string& path);

// --------------------------------------------------------- virtual desktops

// A Wine virtual desktop: a desktop of its own size shown in one window of
// the display, made by "explorer /desktop=name,WxH program arguments", which
// starts the program on it. Programs on it see a screen of that size. The
// robot's window searches and screen captures see a desktop only from a
// thread attached to it: run them through OnDesktop.
//
// Once a thread of a process has worked on a virtual desktop, Wine may no
// longer copy from the screen in that process, even after the desktop has
// gone: give a test that uses one a test program of its own.
struct VirtualDesktop {
    std::string name;
    Process explorer;
    HDESK desktop = nullptr;
    int hostWidth = 0, hostHeight = 0;  // the display size to put back
};

// Starts program with arguments on a new virtual desktop of width x height.
bool StartOnVirtualDesktop(const std::string& name, int width, int height,
                           const std::string& program, const std::string& arguments,
                           VirtualDesktop* desktop);

// Runs work on a new thread attached to the desktop and waits for it. true
// when work ran to its end within timeoutMs.
bool OnDesktop(const VirtualDesktop& desktop, const std::function<void()>& work,
               DWORD timeoutMs = 60000);

// Ends every process that has a window on the desktop or was started by its
// explorer, waits for the explorer to end, and puts the display size back: Wine 8 keeps the size of
// a closed virtual desktop as the session's display size, so every program
// started later would see it.
void CloseVirtualDesktop(VirtualDesktop* desktop);

}  // namespace robot
