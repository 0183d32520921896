/*
 * Works the wizard's dialog pages from a test by hooking this thread's messages. When a dialog
 * finishes WM_INITDIALOG, the robot opens a visit for it, records each child control's text, check
 * and enabled state, posts that visit's scripted actions, and starts a ten-second timer. Snapshot
 * requests are caught as they leave the queue and recorded under the page's visit. The hooks find
 * the robot through a file-level pointer that the constructor sets and the destructor clears.
 */
#include "page_robot.h"

static PageRobot* ActiveRobot = nullptr;

static const UINT_PTR TimeoutTimer = 0x7A61;

// Posted to a page for a Snapshot action; the robot takes it out of the
// page's queue before the page sees it.
static const UINT SnapshotMessage = WM_APP + 0x3A;

static BOOL CALLBACK RecordControl(HWND control, LPARAM lParam)
{
    PageState* state = (PageState*)lParam;
    int length = GetWindowTextLengthA(control);
    // Room is left for the terminator, and the string is then cut to the text actually copied,
    // which can be shorter than the reported length.
    std::string text(length + 1, '\0');
    GetWindowTextA(control, &text[0], length + 1);
    text.resize(lstrlenA(text.c_str()));
    bool checked = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    state->controls[GetDlgCtrlID(control)] = {text, checked, IsWindowEnabled(control) != 0};
    return TRUE;
}

static PageState RecordPage(HWND page)
{
    PageState state;
    char caption[256] = "";
    GetWindowTextA(page, caption, sizeof caption);
    state.caption = caption;
    EnumChildWindows(page, RecordControl, (LPARAM)&state);
    return state;
}

PageRobot::PageRobot(std::vector<std::vector<PageAction>> actions) : actions_(std::move(actions))
{
    ActiveRobot = this;
    afterHook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
    retrievedHook_ = SetWindowsHookExA(WH_GETMESSAGE, Retrieved, nullptr, GetCurrentThreadId());
}

PageRobot::~PageRobot()
{
    UnhookWindowsHookEx(afterHook_);
    UnhookWindowsHookEx(retrievedHook_);
    ActiveRobot = nullptr;
}

LRESULT CALLBACK PageRobot::AfterMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* call = (const CWPRETSTRUCT*)lParam;
    if (code == HC_ACTION && ActiveRobot && call->message == WM_INITDIALOG)
        ActiveRobot->Open(call->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK PageRobot::Retrieved(int code, WPARAM wParam, LPARAM lParam)
{
    MSG* message = (MSG*)lParam;
    // Only messages being removed are handled, so a peek does not record a snapshot twice. The
    // message is then made WM_NULL so the page never acts on it.
    if (code == HC_ACTION && wParam == PM_REMOVE && ActiveRobot && message->message == SnapshotMessage) {
        auto visit = ActiveRobot->visitOfPage_.find(message->hwnd);
        if (visit != ActiveRobot->visitOfPage_.end())
            ActiveRobot->visits_[visit->second].snapshots.push_back(RecordPage(message->hwnd));
        message->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK PageRobot::TimedOut(HWND page, UINT, UINT_PTR, DWORD)
{
    // A page still open when the timer fires ends with TimedOutResult and its visit is marked, so
    // a script that never closes its page fails instead of hanging.
    KillTimer(page, TimeoutTimer);
    if (ActiveRobot) {
        auto visit = ActiveRobot->visitOfPage_.find(page);
        if (visit != ActiveRobot->visitOfPage_.end())
            ActiveRobot->visits_[visit->second].timedOut = true;
    }
    EndDialog(page, TimedOutResult);
}

void PageRobot::Open(HWND page)
{
    size_t index = visits_.size();
    visits_.push_back(PageVisit());
    visits_[index].snapshots.push_back(RecordPage(page));
    visitOfPage_[page] = index;
    if (index < actions_.size()) {
        for (const PageAction& action : actions_[index]) {
            // Actions are posted, not sent, so they run in order from the page's message loop
            // after WM_INITDIALOG has returned. Pages opened beyond the script get no actions.
            HWND control = GetDlgItem(page, action.control);
            if (action.kind == Click)
                PostMessageA(control, BM_CLICK, 0, 0);
            else if (action.kind == Command)
                PostMessageA(page, WM_COMMAND, MAKEWPARAM(action.control, BN_CLICKED), (LPARAM)control);
            else
                PostMessageA(page, SnapshotMessage, 0, 0);
        }
    }
    SetTimer(page, TimeoutTimer, 10000, TimedOut);
}
