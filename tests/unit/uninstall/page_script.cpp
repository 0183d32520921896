/*
 * Records and answers every dialog on this thread that finishes WM_INITDIALOG while a script
 * lives. The constructor installs the hook and sets a static pointer that the destructor clears.
 * The hook calls Answer, which records the page's title and check boxes, posts the steps, and arms
 * a timer that ends a page left open.
 */
#include "page_script.h"

#include "resources/resource.h"

static PageScript* ActiveScript = nullptr;

static const UINT_PTR TimeoutTimer = 0x5C17;

// Every check box id of the orphaned-files and uninstall-reason pages.
static const int CheckBoxIds[] = {IDC_REMOVE_ORPHANS,   IDC_REASON_INCOMPATIBLE, IDC_REASON_NOT_WANTED,
                                  IDC_REASON_FEATURES, IDC_REASON_QUALITY,      IDC_REASON_PRICE};

PageScript::PageScript(std::vector<PageStep> steps) : steps_(std::move(steps))
{
    ActiveScript = this;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
}

PageScript::~PageScript()
{
    UnhookWindowsHookEx(hook_);
    ActiveScript = nullptr;
}

LRESULT CALLBACK PageScript::AfterMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* call = (const CWPRETSTRUCT*)lParam;
    // WH_CALLWNDPROCRET runs after the dialog procedure has handled WM_INITDIALOG, so the recorded
    // states are the ones the page set up.
    if (code == HC_ACTION && ActiveScript && call->message == WM_INITDIALOG)
        ActiveScript->Answer(call->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK PageScript::TimedOut(HWND page, UINT, UINT_PTR, DWORD)
{
    KillTimer(page, TimeoutTimer);
    EndDialog(page, TimedOutResult);
}

void PageScript::Answer(HWND page)
{
    OpenedPage opened;
    char title[256] = "";
    GetDlgItemTextA(page, IDC_TITLE, title, sizeof title);
    opened.title = title;
    for (int id : CheckBoxIds) {
        // A box the page lacks gets no entry, so ticked.at on it throws.
        if (GetDlgItem(page, id))
            opened.ticked[id] = SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    pages_.push_back(opened);

    // The steps are posted, not sent, so they run in order from the dialog's own loop once
    // initialisation ends.
    for (const PageStep& step : steps_) {
        HWND control = GetDlgItem(page, step.control);
        if (step.kind == Press)
            PostMessageA(page, WM_COMMAND, MAKEWPARAM(step.control, BN_CLICKED), (LPARAM)control);
        else
            PostMessageA(control, BM_SETCHECK, step.kind == Tick ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    SetTimer(page, TimeoutTimer, 10000, TimedOut);
}
