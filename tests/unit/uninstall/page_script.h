// Answers the wizard pages that the code under test opens modally on this
// thread, so that a test can run RemoveInstallation or a page function
// whole. While a PageScript lives, every dialog that opens gets the script's
// steps posted to it right after WM_INITDIALOG; the dialog's own message
// loop then carries them out in order, like clicks. What each page showed
// when it opened is recorded. A page that the steps do not end is ended
// after 10 s with TimedOutResult, so a test never hangs.
//
//   PageScript script({{Untick, IDC_REMOVE_ORPHANS}, {Press, IDC_NEXT}});
//   RemoveInstallation();
//   ASSERT_EQ(1u, script.Pages().size());
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

enum PageStepKind { Press, Tick, Untick };

struct PageStep {
    PageStepKind kind;
    int control;
};

struct OpenedPage {
    std::string title;            // text of the title control
    std::map<int, bool> ticked;   // every check box of the page, by id
};

enum { TimedOutResult = -2 };

class PageScript {
public:
    explicit PageScript(std::vector<PageStep> steps);
    ~PageScript();

    const std::vector<OpenedPage>& Pages() const { return pages_; }

private:
    static LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK TimedOut(HWND page, UINT, UINT_PTR, DWORD);
    void Answer(HWND page);

    std::vector<PageStep> steps_;
    std::vector<OpenedPage> pages_;
    HHOOK hook_;
};
