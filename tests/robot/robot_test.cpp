// The robot driving its own fixture program (fixture/fixture.cpp), whose
// answers are known: if these pass, a failing end-to-end test points at the
// program under test rather than at the robot.
#include "robot/robot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robot/fixture/fixture_ids.h"

#ifndef ROBOT_FIXTURE_PATH
#error "the build passes the fixture program's path"
#endif

namespace {

// Class and caption of the fixture's background window; the page carries the same caption as its
// window text.
const char kFixtureClass[] = "RobotFixtureWindow";
const char kFixtureCaption[] = "Robot Fixture";

class RobotTest : public testing::Test {
protected:
    // Called once before the suite's tests; the assertion reports a failure when
    // UseUnmanagedWindows returns false.
    static void SetUpTestSuite() { ASSERT_TRUE(robot::UseUnmanagedWindows()); }
    // Ends the fixture after each test, even when an assertion stopped the test half-way. The
    // looping test has already called EndProcess on its last run, so for that test this is a
    // second call on the same process.
    void TearDown() override { robot::EndProcess(&fixture_); }

    // Starts the fixture with arguments; with a page, waits for it.
    void Start(const char* arguments, bool withPage = true)
    {
        // An ASSERT inside this void helper leaves only Start, so the calling test carries on
        // after a failed start.
        ASSERT_TRUE(robot::StartProgram(ROBOT_FIXTURE_PATH, arguments, "", &fixture_));
        if (withPage) {
            // The page is only accepted once all four of these controls are on it.
            page_ = robot::WaitForPage(fixture_.id, {IDC_FIXTURE_NEXT, IDC_FIXTURE_BACK,
                                                     IDC_FIXTURE_CANCEL, IDC_FIXTURE_TICK});
            ASSERT_NE(page_, nullptr) << "the fixture page did not appear";
        }
    }

    DWORD ExitCode()
    {
        // A value that no tested exit code uses, so a failed wait shows up as a mismatch in the
        // caller's comparison.
        DWORD code = 0xDEAD;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(robot::WaitForExit(fixture_, robot::kDefaultTimeoutMs, &code))
            << "the fixture did not end";
        return code;
    }

    // Clicks Cancel and returns the question it opens.
    HWND AskToCancel()
    {
        EXPECT_TRUE(robot::ClickButton(page_, IDC_FIXTURE_CANCEL));
        // The box is looked up in the fixture's process by a fragment of its text.
        HWND box = robot::WaitForMessageBox(fixture_.id, "leave the fixture");
        EXPECT_NE(box, nullptr) << "Cancel asked nothing";
        return box;
    }

    // Filled by StartProgram; its id narrows every window search to this run.
    robot::Process fixture_;
    HWND page_ = nullptr;
};

TEST_F(RobotTest, ReadsWindowsPageAndControls)
{
    Start("");
    HWND background = robot::FindTopWindow(kFixtureClass, kFixtureCaption, fixture_.id);
    ASSERT_NE(background, nullptr);
    // Any other process id, here the fixture's plus one, must find no window.
    EXPECT_EQ(robot::FindTopWindow(kFixtureClass, kFixtureCaption, fixture_.id + 1), nullptr)
        << "the process id must narrow the search";
    EXPECT_TRUE(robot::IsTopmost(background));
    // The background covers the whole primary screen, from (0,0) to the screen size.
    const RECT place = robot::WindowRectangle(background);
    EXPECT_EQ(place.left, 0);
    EXPECT_EQ(place.top, 0);
    EXPECT_EQ(place.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(place.bottom, GetSystemMetrics(SM_CYSCREEN));

    EXPECT_EQ(robot::OwnerOf(page_), background);
    EXPECT_EQ(robot::WindowText(page_), kFixtureCaption);
    EXPECT_EQ(robot::ControlText(page_, IDC_FIXTURE_TITLE), "Fixture page");
    EXPECT_EQ(robot::ControlText(page_, IDC_FIXTURE_BODY), "First line.\n\nSecond line.");
    EXPECT_EQ(robot::ControlText(page_, IDC_FIXTURE_BACK), "< Back");
    // Id 4242 is a control the page does not have: its text is empty, it does not exist and its
    // check state is -1.
    EXPECT_EQ(robot::ControlText(page_, 4242), "");
    EXPECT_FALSE(robot::ControlExists(page_, 4242));
    EXPECT_FALSE(robot::IsControlEnabled(page_, IDC_FIXTURE_BACK));
    EXPECT_TRUE(robot::IsControlEnabled(page_, IDC_FIXTURE_NEXT));
    EXPECT_TRUE(robot::IsControlVisible(page_, IDC_FIXTURE_CANCEL));
    EXPECT_TRUE(robot::HasDefaultStyle(page_, IDC_FIXTURE_NEXT));
    EXPECT_FALSE(robot::HasDefaultStyle(page_, IDC_FIXTURE_CANCEL));
    EXPECT_EQ(robot::DefaultId(page_), IDC_FIXTURE_NEXT);
    EXPECT_EQ(robot::FocusedControlId(page_), IDC_FIXTURE_NEXT);
    EXPECT_EQ(robot::CheckState(page_, IDC_FIXTURE_TICK), BST_UNCHECKED);
    EXPECT_EQ(robot::CheckState(page_, 4242), -1);
    EXPECT_TRUE(robot::IsRunning(fixture_));

    // The second list names controls the page must not have: the page has the tick box, so no page
    // matches, and it lacks 4242, so it does.
    EXPECT_EQ(robot::FindPage(fixture_.id, {IDC_FIXTURE_NEXT}, {IDC_FIXTURE_TICK}), nullptr);
    EXPECT_EQ(robot::FindPage(fixture_.id, {IDC_FIXTURE_NEXT}, {4242}), page_);
    std::string path = ROBOT_FIXTURE_PATH;
    // The build may pass the path with forward slashes; after conversion, the comparison ignores
    // letter case.
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(_stricmp(robot::ProcessImagePath(fixture_.id).c_str(), path.c_str()), 0)
        << robot::ProcessImagePath(fixture_.id);
    // The fixture's id must be among the processes that run a file of that name.
    const std::vector<DWORD> named = robot::ProcessesNamed("ROBOT_FIXTURE.exe");
    EXPECT_NE(std::find(named.begin(), named.end(), fixture_.id), named.end());
}

// Each way of ending the page, with the exit code that proves which button
// ended it (ten times its id, plus 1 when the box was ticked).
TEST_F(RobotTest, EndsThePageTheWayItWasAsked)
{
    // One case per way of ending the page; act performs it and exitCode is the value the fixture
    // must end with.
    const struct {
        const char* name;
        bool tick;
        bool (*act)(HWND page);
        DWORD exitCode;
    } cases[] = {
        {"click Next", false, [](HWND page) { return robot::ClickButton(page, IDC_FIXTURE_NEXT); },
         10020},
        {"Enter presses the default button", true,
         [](HWND page) { return robot::PressKey(page, VK_RETURN); }, 10021},
        {"a command from the disabled Back", false,
         [](HWND page) { return robot::PostCommand(page, IDC_FIXTURE_BACK); }, 10030},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, since every case ends the process.
        Start("");
        if (c.tick) {
            ASSERT_TRUE(robot::SetCheck(page_, IDC_FIXTURE_TICK, true));
            // Ticking a box that is already ticked still reports success.
            EXPECT_TRUE(robot::SetCheck(page_, IDC_FIXTURE_TICK, true)) << "already ticked";
        }
        ASSERT_TRUE(c.act(page_));
        EXPECT_EQ(ExitCode(), c.exitCode);
        // Ends this run before the next case starts another one into the same fixture_.
        robot::EndProcess(&fixture_);
    }
}

TEST_F(RobotTest, RefusesToClickWhatAUserCannot)
{
    Start("");
    // ClickButton returns false for a disabled button and for a missing one, as a user could press
    // neither.
    EXPECT_FALSE(robot::ClickButton(page_, IDC_FIXTURE_BACK)) << "disabled";
    EXPECT_FALSE(robot::ClickButton(page_, 4242)) << "missing";
    ASSERT_TRUE(robot::SetCheck(page_, IDC_FIXTURE_TICK, true));
    // Unticking returns the box to BST_UNCHECKED.
    ASSERT_TRUE(robot::SetCheck(page_, IDC_FIXTURE_TICK, false));
    EXPECT_EQ(robot::CheckState(page_, IDC_FIXTURE_TICK), BST_UNCHECKED);
}

TEST_F(RobotTest, ReadsAndAnswersAQuestion)
{
    Start("");
    HWND box = AskToCancel();
    ASSERT_NE(box, nullptr);
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_EQ(view.owner, page_);
    EXPECT_EQ(view.caption, kFixtureCaption);
    EXPECT_EQ(view.text, "Do you want to leave the fixture?");
    EXPECT_EQ(view.buttons, (std::vector<int>{IDYES, IDNO}));
    // No is both the default and the focused button, so Enter on the question keeps the page.
    EXPECT_EQ(view.defaultButton, IDNO);
    EXPECT_EQ(view.focusedButton, IDNO);
    EXPECT_EQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
              robot::BoxIconName(robot::BoxIcon::Question));
    // Answering with a button the box lacks fails and leaves the box open, so the No answer after
    // it still has a box.
    EXPECT_FALSE(robot::AnswerMessageBox(box, IDOK)) << "the box has no OK";

    ASSERT_TRUE(robot::AnswerMessageBox(box, IDNO));
    // Lets the fixture handle the answer before IsRunning is checked; without it, the check could
    // run before the fixture had acted.
    ASSERT_TRUE(robot::WaitForPostedMessages(page_));
    EXPECT_TRUE(robot::IsRunning(fixture_)) << "No must keep the page";

    // A second Cancel opens a new question, since No closed the first one.
    box = AskToCancel();
    ASSERT_TRUE(robot::AnswerMessageBox(box, IDYES));
    EXPECT_EQ(ExitCode(), 10180u);
}

TEST_F(RobotTest, ShowsThatEscapeAndTheCloseBoxDoNothing)
{
    Start("");
    // Three ways of closing: PressEscape, the Escape key and the close box. None of them may end
    // the fixture or open a question.
    ASSERT_TRUE(robot::PressEscape(page_));
    ASSERT_TRUE(robot::PressKey(page_, VK_ESCAPE));
    ASSERT_TRUE(robot::PressCloseBox(page_));
    ASSERT_TRUE(robot::WaitForPostedMessages(page_));
    EXPECT_TRUE(robot::IsRunning(fixture_));
    EXPECT_TRUE(IsWindowVisible(page_));
    // A null text finds any box of the process, so no question of any kind was opened.
    EXPECT_EQ(robot::FindMessageBox(fixture_.id, nullptr), nullptr);
}

TEST_F(RobotTest, ReadsABoxWithoutOwner)
{
    // With /error the fixture shows only an ownerless error box, so Start is told not to wait for
    // a page.
    Start("/error", false);
    HWND box = robot::WaitForMessageBox(fixture_.id, "reports an error");
    ASSERT_NE(box, nullptr);
    robot::MessageBoxView view;
    ASSERT_TRUE(robot::ReadMessageBox(box, &view));
    EXPECT_EQ(view.owner, nullptr);
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(robot::BoxIconName(robot::MessageBoxIcon(box)),
              robot::BoxIconName(robot::BoxIcon::Error));
    ASSERT_TRUE(robot::AnswerMessageBox(box, IDOK));
    EXPECT_EQ(ExitCode(), 7u);
}

TEST_F(RobotTest, CapturesAndSavesTheScreen)
{
    Start("");
    robot::Screenshot shot;
    const RECT place = robot::WindowRectangle(page_);
    // Middle of the page: for a page from (100,50) to (500,350), this is (300,200).
    const int middleX = (place.left + place.right) / 2, middleY = (place.top + place.bottom) / 2;
    // The background and the page paint after they appear; poll until the
    // patch and the page are both there.
    ASSERT_TRUE(robot::WaitFor([&] {
        // The patch at (70,45) must have its colour and the page's middle must no longer be the
        // black of the background before the shot is used.
        return robot::CaptureScreen(&shot) && shot.Pixel(70, 45) == RGB(10, 200, 30) &&
               shot.Pixel(middleX, middleY) != RGB(0, 0, 0);
    })) << "the fixture's colour patch or its page is not on the screen";
    EXPECT_EQ(shot.width, GetSystemMetrics(SM_CXSCREEN));
    // x 19 lies left of the patch and x 120 right of it; (-1,0) is off the shot and gives
    // CLR_INVALID.
    EXPECT_EQ(shot.Pixel(19, 45), RGB(0, 0, 0));
    EXPECT_EQ(shot.Pixel(120, 45), RGB(0, 0, 0)) << "the patch ends before x 120";
    EXPECT_EQ(shot.Pixel(-1, 0), CLR_INVALID);

    // A 4 by 2 rectangle; the part's pixels are addressed from its own corner, so (3,1) is screen
    // pixel (63,41).
    RECT patch = {60, 40, 64, 42};
    robot::Screenshot part;
    ASSERT_TRUE(robot::CaptureRectangle(patch, &part));
    EXPECT_EQ(part.width, 4);
    EXPECT_EQ(part.Pixel(3, 1), RGB(10, 200, 30));

    // Moved aside, the page uncovers the black background.
    ASSERT_TRUE(robot::MoveWindowTo(page_, -3000, -3000));
    // Once the page is moved off screen, its old middle shows the black background.
    EXPECT_TRUE(robot::WaitFor([&] {
        return robot::CaptureScreen(&shot) && shot.Pixel(middleX, middleY) == RGB(0, 0, 0);
    }));

    ASSERT_TRUE(robot::CaptureAndSave("robot_fixture", &shot));
    const std::string path = robot::ScreenshotFolder() + "\\robot_fixture.bmp";
    WIN32_FILE_ATTRIBUTE_DATA file = {};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &file)) << path;
    // BMP rows are 24-bit and padded to a multiple of 4 bytes: a width of 1025 gives 3075, rounded
    // up to 3076. The file is the 54-byte header plus one such row per line.
    const DWORD stride = (shot.width * 3 + 3) & ~3;
    EXPECT_EQ(file.nFileSizeLow, 54 + stride * shot.height);
}

}  // namespace
