// Works the wizard pages that the code under test opens modally on this
// thread, like a user would, so that a test can run a page function (or the
// driver) whole. Each page that opens gets the next list of actions, posted
// to it right after WM_INITDIALOG and carried out in order by the page's own
// message loop. The robot records the state of every control of the page
// when it opens and at each Snapshot action. A page that its actions do not
// end is ended after 10 s with TimedOutResult, so a test never hangs.
//
//   PageRobot robot({{{Click, IDC_ACCEPT}, {Snapshot, 0}, {Click, IDC_NEXT}}});
//   EXPECT_EQ(IDC_NEXT, LicencePage());
//   EXPECT_TRUE(robot.Visits()[0].snapshots[1].controls.at(IDC_NEXT).enabled);
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

enum PageActionKind {
    Click,     // BM_CLICK on the control: checks radio buttons and boxes as a click does
    Command,   // WM_COMMAND from the control, also when it is disabled
    Snapshot   // record the controls' state now
};

struct PageAction {
    PageActionKind kind;
    int control;
};

struct ControlState {
    std::string text;
    bool checked;
    bool enabled;
};

struct PageState {
    std::string caption;
    std::map<int, ControlState> controls;   // every child control, by id
};

struct PageVisit {
    std::vector<PageState> snapshots;   // [0] is the page as it opened
    bool timedOut = false;
};

enum { TimedOutResult = -2 };

class PageRobot {
public:
    // actions[i] is for the i-th page that opens; pages beyond the list get
    // no actions (and time out).
    explicit PageRobot(std::vector<std::vector<PageAction>> actions);
    ~PageRobot();

    const std::vector<PageVisit>& Visits() const { return visits_; }

private:
    static LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Retrieved(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK TimedOut(HWND page, UINT, UINT_PTR, DWORD);
    void Open(HWND page);

    std::vector<std::vector<PageAction>> actions_;
    std::vector<PageVisit> visits_;
    std::map<HWND, size_t> visitOfPage_;
    HHOOK afterHook_;
    HHOOK retrievedHook_;
};
