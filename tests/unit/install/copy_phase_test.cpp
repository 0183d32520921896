// The copy phase: the progress arithmetic on plain numbers and small
// synthetic pictures, and whole runs over the tiny payload this test program
// carries (resources 121 and 132, shared with the archive tests) onto a
// window of the test's own that records what it is asked to repaint.
#include "install/copy_phase.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/payload.h"
#include "foundation/platform.h"
#include "install/copy_progress.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

namespace {

// A bottom-up picture in plain memory: a 40-byte header, then the rows.
// Colour pictures get a different pattern in every row; grey ones 0x80
// everywhere. The padding after each row has its own mark, so a copy that
// strays into it shows.
class TestPicture {
public:
    TestPicture(LONG width, LONG height, int bits, bool colour) : block_(40)
    {
        LONG stride = ((width * bits + 31) / 32) * 4;
        block_.resize(40 + stride * height);
        BITMAPINFOHEADER* header = (BITMAPINFOHEADER*)block_.data();
        header->biSize = 40;
        header->biWidth = width;
        header->biHeight = height;
        header->biPlanes = 1;
        header->biBitCount = (WORD)bits;
        BYTE* rows = block_.data() + 40;
        LONG used = (width * bits + 7) / 8;
        for (LONG row = 0; row < height; row++) {
            for (LONG i = 0; i < stride; i++)
                rows[row * stride + i] = i >= used ? (colour ? 0xCC : 0xDD) : colour ? ColourByte(row, i) : 0x80;
        }
        memset(&object_, 0, sizeof object_);
        object_.MainBlock = block_.data();
        object_.ColourTable = (RGBQUAD*)(block_.data() + 40);
        object_.PixelRows = rows;
        object_.DataSize = stride * height;
        object_.Width = width;
        object_.Height = height;
        object_.Stride = stride;
        object_.BytesPerPixel = bits / 8.0f;
    }

    static BYTE ColourByte(LONG row, LONG i)
    {
        switch (i % 3) {
        case 0: return (BYTE)row;
        case 1: return (BYTE)((row >> 8) + 0x11);
        default: return (BYTE)(0x5A + i);
        }
    }

    BitmapObject* Object() { return &object_; }
    LONG Width() const { return object_.Width; }

    // The whole row, padding included.
    std::vector<BYTE> Row(LONG row) const
    {
        const BYTE* start = object_.PixelRows + row * object_.Stride;
        return std::vector<BYTE>(start, start + object_.Stride);
    }

private:
    std::vector<BYTE> block_;
    BitmapObject object_;
};

// For each row of displayed: 'c' when it holds colour's row (its own
// padding kept), 'g' when it is still grey, '?' for anything else.
std::string RowStates(const TestPicture& colour, const TestPicture& displayed, LONG height)
{
    std::string states;
    for (LONG row = 0; row < height; row++) {
        std::vector<BYTE> shown = displayed.Row(row);
        std::vector<BYTE> expected = colour.Row(row);
        size_t used = displayed.Width() * 3;
        bool isColour = true, isGrey = true;
        for (size_t i = 0; i < shown.size(); i++) {
            bool padding = i >= used;
            if (padding ? shown[i] != 0xDD : shown[i] != expected[i])
                isColour = false;
            if (shown[i] != (padding ? 0xDD : 0x80))
                isGrey = false;
        }
        states += isColour ? 'c' : isGrey ? 'g' : '?';
    }
    return states;
}

}  // namespace

TEST(ProgressArithmetic, RowsReachedAreTruncatedAndClamped)
{
    const struct {
        int rows, done, total, expected;
        const char* why;
    } cases[] = {
        {480, 0, 1000, 0, "nothing done"},
        {480, 2, 1000, 0, "0.96 of a row"},
        {480, 3, 1000, 1, "1.44 rows"},
        {480, 500, 1000, 240, "half"},
        {480, 999, 1000, 479, "479.52 rows, one short of the end"},
        {480, 1000, 1000, 480, "all"},
        {480, 1500, 1000, 480, "done beyond total"},
        {480, 2147483647, 1000, 480, "done far beyond total"},
        {480, 5, 0, 0, "no total"},
        {480, 5, -10, 0, "negative total"},
        {480, -5, 1000, 0, "negative done"},
        {0, 500, 1000, 0, "no picture"},
        // The counts are single-precision values: 2^24 + 1 becomes 2^24 and
        // 2^25 + 2 becomes 2^25, so exactly half is reached (the exact
        // quotient would be a hair below 240).
        {480, 16777217, 33554434, 240, "single precision"},
        // Totals near the largest int: a finished copy is all rows even
        // where rounding could leave the quotient a row short.
        {480, 2147483647, 2147483647, 480, "largest total, finished"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ProgressRowsReached(c.rows, c.done, c.total)) << c.why;
}

TEST(ProgressArithmetic, PercentageIsTruncatedWithinZeroToHundred)
{
    const struct {
        int done, total;
        const char* expected;
    } cases[] = {
        {0, 1000, "0%"},       {9, 1000, "0%"},          {999, 1000, "99%"},
        {1000, 1000, "100%"},  {1, 3, "33%"},            {2, 3, "66%"},
        {1500, 1000, "100%"},  {5, 0, "0%"},             {-5, 1000, "0%"},
        {2147483646, 2147483647, "99%"},
    };
    for (const auto& c : cases) {
        char text[16] = "unchanged";
        FormatProgressPercent(c.done, c.total, text, sizeof text);
        EXPECT_STREQ(c.expected, text) << c.done << " of " << c.total;
    }
}

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCopyProgress();
        percent_[0] = '\0';
    }

    void Start(int rows, int total)
    {
        CopyProgress.ProgressRows = rows;
        CopyProgress.ProgressTotal = total;
        CopyProgress.ProgressDone = 0;
        CopyProgress.RowsShown = 0;
    }

    int Advance(TestPicture& colour, TestPicture& displayed, int done)
    {
        CopyProgress.ProgressDone = done;
        return AdvanceProgress(colour.Object(), displayed.Object(), percent_, sizeof percent_);
    }

    char percent_[16];
};

}  // namespace

// Width 5: rows of 15 bytes, 16 apart, so one byte of padding per row.
TEST_F(ProgressTest, RowsColourInFromTheBottomAndOnlyWithANewRow)
{
    TestPicture colour(5, 10, 24, true);
    TestPicture displayed(5, 10, 24, false);
    Start(10, 1000);

    // Half a row: nothing to show yet, the percentage box stays empty.
    EXPECT_EQ(0, Advance(colour, displayed, 50));
    EXPECT_STREQ("", percent_);
    EXPECT_EQ(0, CopyProgress.RowsShown);
    EXPECT_EQ("gggggggggg", RowStates(colour, displayed, 10));

    EXPECT_EQ(3, Advance(colour, displayed, 350));
    EXPECT_STREQ("35%", percent_);
    EXPECT_EQ(3, CopyProgress.RowsShown);
    EXPECT_EQ("cccggggggg", RowStates(colour, displayed, 10));

    // 39% but still row 3: bar, percentage and picture stay as they were.
    EXPECT_EQ(0, Advance(colour, displayed, 390));
    EXPECT_STREQ("35%", percent_);
    EXPECT_EQ("cccggggggg", RowStates(colour, displayed, 10));

    EXPECT_EQ(7, Advance(colour, displayed, 700));
    EXPECT_STREQ("70%", percent_);
    EXPECT_EQ("cccccccggg", RowStates(colour, displayed, 10));

    // Beyond the total: clamped to the last row.
    EXPECT_EQ(10, Advance(colour, displayed, 1200));
    EXPECT_STREQ("100%", percent_);
    EXPECT_EQ(10, CopyProgress.RowsShown);
    EXPECT_EQ("cccccccccc", RowStates(colour, displayed, 10));
    EXPECT_EQ(0, Advance(colour, displayed, 1300));
}

TEST_F(ProgressTest, EachStepOfTheFullSizePictureColoursOneMoreRow)
{
    TestPicture colour(1, 480, 24, true);
    TestPicture displayed(1, 480, 24, false);
    Start(480, 480 * 7 + 16);
    std::string expected(480, 'g');
    for (int row = 1; row <= 480; row++) {
        int done = row == 480 ? CopyProgress.ProgressTotal : (row * CopyProgress.ProgressTotal + 479) / 480;
        ASSERT_EQ(row, Advance(colour, displayed, done)) << "at row " << row;
        expected[row - 1] = 'c';
        ASSERT_EQ(expected, RowStates(colour, displayed, 480)) << "at row " << row;
    }
    EXPECT_STREQ("100%", percent_);
    EXPECT_EQ(480, CopyProgress.RowsShown);
}

TEST_F(ProgressTest, APictureOfAnotherDepthStaysGreyWhileTheBarMoves)
{
    TestPicture colour(8, 10, 8, true);
    TestPicture displayed(8, 10, 8, false);
    std::vector<BYTE> before = displayed.Row(0);
    Start(10, 1000);

    EXPECT_EQ(3, Advance(colour, displayed, 350));
    EXPECT_STREQ("35%", percent_);
    EXPECT_EQ(0, CopyProgress.RowsShown);
    // RowsShown stays 0, so the same row count moves the percentage again.
    EXPECT_EQ(3, Advance(colour, displayed, 390));
    EXPECT_STREQ("39%", percent_);
    EXPECT_EQ(10, Advance(colour, displayed, 1000));
    EXPECT_STREQ("100%", percent_);
    EXPECT_EQ(0, CopyProgress.RowsShown);
    for (LONG row = 0; row < 10; row++)
        EXPECT_EQ(before, displayed.Row(row)) << "row " << row;
}

TEST_F(ProgressTest, APictureThatDidNotLoadIsPassedOver)
{
    TestPicture displayed(5, 10, 24, false);
    BitmapObject empty;
    memset(&empty, 0, sizeof empty);
    Start(10, 1000);
    CopyProgress.ProgressDone = 500;
    EXPECT_EQ(5, AdvanceProgress(&empty, displayed.Object(), percent_, sizeof percent_));
    EXPECT_STREQ("50%", percent_);
    EXPECT_EQ(0, CopyProgress.RowsShown);
}

// The places the copy phase repaints must cover what the background window
// paints there, on any screen: a percentage outside the invalidated box
// would never be redrawn.
TEST(CopyPhaseLayout, RepaintedBoxesCoverWhatThePaintingDraws)
{
    const struct {
        int cx, cy;
    } screens[] = {{640, 480}, {800, 600}, {1023, 767}, {1024, 768}, {1366, 768}, {1920, 1080}, {3840, 2160}};
    for (const auto& s : screens) {
        CopyPhaseLayout copy = ComputeCopyPhaseLayout(s.cx, s.cy, 640, 480);
        BackgroundLayout painted = ComputeBackgroundLayout(s.cx, s.cy, 640, 480);
        SCOPED_TRACE(std::to_string(s.cx) + " x " + std::to_string(s.cy));
        EXPECT_LE(copy.PercentBox.left, painted.PercentBox.left);
        EXPECT_GE(copy.PercentBox.right, painted.PercentBox.right);
        EXPECT_LE(copy.PercentBox.top, painted.PercentBox.top);
        EXPECT_GE(copy.PercentBox.bottom, painted.PercentBox.bottom);
        // The bar sits three pixels inside the raised frame.
        EXPECT_EQ(painted.ProgressFrame.left + 3, copy.Bar.left);
        EXPECT_EQ(painted.ProgressFrame.top + 3, copy.Bar.top);
        EXPECT_EQ(painted.ProgressFrame.right - 3, copy.Bar.right);
        EXPECT_EQ(painted.ProgressFrame.bottom - 3, copy.Bar.bottom);
        EXPECT_EQ(painted.PictureX, copy.Picture.left);
        EXPECT_EQ(painted.PictureY, copy.Picture.top);
        EXPECT_EQ(painted.StatusTop, copy.StatusTop);
    }
}

namespace {

// What the stand-in for the background window was asked to paint, with the
// display state it would have painted from.
struct PaintRecord {
    RECT area;                // the bounding box of what was painted
    std::vector<RECT> parts;  // the rectangles of the update region
    std::string status;
    std::string percent;
    bool bar;
    int barPosition;
};

// The progress bar as the window saw it come and go.
struct BarRecord {
    bool created = false;
    bool destroyed = false;
    int id = 0;
    std::string className;
    RECT rect = {0, 0, 0, 0};
    int lastPosition = -1;
    int rangeLow = -1;
    int rangeHigh = -1;
};

std::vector<PaintRecord> Paints;
BarRecord Bar;

// A message another thread sends during the copy (WM_APP), and whether the
// copy was still running when the window got it.
int SentAnswered;
int SentAnsweredDuringCopy;

LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        SentAnswered++;
        SentAnsweredDuringCopy += DisplayState.CopyRunning;
        return 1;
    }
    if (message == WM_PAINT) {
        std::vector<RECT> parts;
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetUpdateRgn(window, region, FALSE) != ERROR) {
            std::vector<char> data(GetRegionData(region, 0, nullptr));
            if (!data.empty() && GetRegionData(region, (DWORD)data.size(), (RGNDATA*)data.data())) {
                const RGNDATA* rects = (const RGNDATA*)data.data();
                const RECT* first = (const RECT*)rects->Buffer;
                parts.assign(first, first + rects->rdh.nCount);
            }
        }
        DeleteObject(region);
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        int position = DisplayState.ProgressBar ? (int)SendMessageA(DisplayState.ProgressBar, PBM_GETPOS, 0, 0) : -1;
        Paints.push_back({paint.rcPaint, parts, DisplayState.StatusLabel ? DisplayState.StatusLabel : "(null)",
                          DisplayState.PercentText, DisplayState.ProgressBar != nullptr, position});
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE) {
        HWND child = (HWND)lParam;
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        Bar.created = true;
        Bar.id = HIWORD(wParam);
        Bar.className = name;
        GetWindowRect(child, &Bar.rect);
        MapWindowPoints(nullptr, window, (POINT*)&Bar.rect, 2);
        return 0;
    }
    if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_DESTROY) {
        HWND child = (HWND)lParam;
        Bar.destroyed = true;
        Bar.lastPosition = (int)SendMessageA(child, PBM_GETPOS, 0, 0);
        Bar.rangeLow = (int)SendMessageA(child, PBM_GETRANGE, TRUE, 0);
        Bar.rangeHigh = (int)SendMessageA(child, PBM_GETRANGE, FALSE, 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
           && inner.bottom <= outer.bottom;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != 0;
}

bool Touches(const std::vector<RECT>& parts, const RECT& area)
{
    RECT common;
    for (const RECT& part : parts) {
        if (IntersectRect(&common, &part, &area))
            return true;
    }
    return false;
}

// The copy phase's clock, moved by the test: every reading advances it by
// ClockStep microseconds.
LONGLONG ClockNow;
LONGLONG ClockStep;

BOOL WINAPI TestClock(LARGE_INTEGER* count)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ClockNow += ClockStep;
    count->QuadPart = ClockNow * frequency.QuadPart / 1000000;
    return TRUE;
}

// Whole runs of the phase over the payload among this program's resources,
// onto a full-screen window of the test's own with a 3 x 480 picture.
class CopyPhaseRunTest : public ::testing::Test {
protected:
    CopyPhaseRunTest()
        : scratch_("copy_phase"), colour_(3, 480, 24, true), displayed_(3, 480, 24, false)
    {
    }

    void SetUp() override
    {
        ResetProgramState();
        ResetCopyProgress();
        WizardState.ProgramCaption = ProgramTexts.SetupCaption;
        cx_ = GetSystemMetrics(SM_CXSCREEN);
        cy_ = GetSystemMetrics(SM_CYSCREEN);
        WNDCLASSA windowClass;
        memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = RecordingWindowProc;
        windowClass.lpszClassName = "CopyPhaseTestWindow";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "CopyPhaseTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, cx_, cy_, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        UpdateWindow(window_);
        WizardState.MainWindow = window_;
        ColourPicture = *colour_.Object();
        DisplayedPicture = *displayed_.Object();
        Paints.clear();
        Bar = BarRecord();
        std::string folder = scratch_.Path() + "\\";
        lstrcpynA(WizardState.InstallFolder, folder.c_str(), MAX_PATH);
        ClockNow = 1000000;
        ClockStep = 0;
        Platform.QueryPerformanceCounter = TestClock;
    }

    void TearDown() override
    {
        ResetPlatformCalls();
        DestroyWindow(window_);
        memset(&ColourPicture, 0, sizeof ColourPicture);
        memset(&DisplayedPicture, 0, sizeof DisplayedPicture);
        ResetProgramState();
        ResetCopyProgress();
    }

    RECT Screen() const { return {0, 0, cx_, cy_}; }

    ScratchFolder scratch_;
    TestPicture colour_;
    TestPicture displayed_;
    HWND window_ = nullptr;
    int cx_ = 0;
    int cy_ = 0;
};

}  // namespace

TEST(CopyPhaseLayout, PictureRowsCountFromTheBottomLine)
{
    const RECT picture = {192, 144, 832, 624};
    const struct {
        int first, end;
        RECT band;
    } cases[] = {
        {0, 1, {192, 623, 832, 624}},
        {10, 20, {192, 604, 832, 614}},
        {479, 480, {192, 144, 832, 145}},
        {0, 480, {192, 144, 832, 624}},
    };
    for (const auto& c : cases) {
        RECT band = PictureRowsRectangle(picture, c.first, c.end);
        EXPECT_TRUE(SameRect(c.band, band)) << c.first << ".." << c.end;
    }
}

BOOL WINAPI FailingClock(LARGE_INTEGER*)
{
    return FALSE;
}

// A clock that moves a frame and more between any two readings, and one
// that cannot be read at all: either way every change is painted where it
// is made.
TEST_F(CopyPhaseRunTest, AFullRunEndsInColourAtHundredPercentAndRepaintsOnlyWhatChanged)
{
    const struct {
        const char* label;
        BOOL(WINAPI* clock)(LARGE_INTEGER*);
    } clocks[] = {
        {"a clock a frame apart at every reading", TestClock},
        {"a clock that fails", FailingClock},
    };
    for (const auto& clock : clocks) {
    SCOPED_TRACE(clock.label);
    Paints.clear();
    Bar = BarRecord();
    ClockStep = gcDisplayFrameMicroseconds + 1000;
    Platform.QueryPerformanceCounter = clock.clock;
    MessageRecorder recorder;
    ASSERT_EQ(1, RunCopyPhase());
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_TRUE(scratch_.Exists("Readme.txt"));
    EXPECT_TRUE(scratch_.Exists("Bin\\Tiny.dat"));
    EXPECT_TRUE(scratch_.Exists("Data Root\\Empty.txt"));

    EXPECT_EQ((int)GetBinaryResourceSize(gcPayloadResource), CopyProgress.ProgressTotal);
    EXPECT_EQ(CopyProgress.ProgressTotal, CopyProgress.ProgressDone);
    EXPECT_EQ(480, CopyProgress.ProgressRows);
    EXPECT_EQ(480, CopyProgress.RowsShown);
    EXPECT_EQ(std::string(480, 'c'), RowStates(colour_, displayed_, 480));
    EXPECT_STREQ("100%", DisplayState.PercentText);
    EXPECT_EQ(nullptr, DisplayState.ProgressBar);
    EXPECT_EQ(ProgramTexts.BlankStatus, DisplayState.StatusLabel);

    ASSERT_TRUE(Bar.created);
    EXPECT_EQ(gcProgressBarId, Bar.id);
    EXPECT_EQ(std::string(PROGRESS_CLASSA), Bar.className);
    RECT expectedBar = {cx_ / 4, cy_ - 80, cx_ / 4 + cx_ / 2, cy_ - 65};
    EXPECT_TRUE(SameRect(expectedBar, Bar.rect));
    ASSERT_TRUE(Bar.destroyed);
    EXPECT_EQ(0, Bar.rangeLow);
    EXPECT_EQ(480, Bar.rangeHigh);
    EXPECT_EQ(480, Bar.lastPosition);

    // The whole window when the bar comes (with frame) and when it goes
    // (without); in between only the picture, the percentage and the
    // status strip; last the blank status line.
    ASSERT_GE(Paints.size(), 4u);
    EXPECT_TRUE(SameRect(Screen(), Paints.front().area));
    EXPECT_TRUE(Paints.front().bar);
    EXPECT_STREQ("", Paints.front().percent.c_str());
    const PaintRecord& barGone = Paints[Paints.size() - 2];
    EXPECT_TRUE(SameRect(Screen(), barGone.area));
    EXPECT_FALSE(barGone.bar);
    CopyPhaseLayout layout = ComputeCopyPhaseLayout(cx_, cy_, 3, 480);
    RECT strip = {0, cy_ - 20, cx_, cy_};
    std::vector<std::string> statuses;
    std::vector<std::string> percentages;
    for (size_t i = 1; i + 2 < Paints.size(); i++) {
        const PaintRecord& paint = Paints[i];
        for (const RECT& part : paint.parts)
            EXPECT_TRUE(Inside(part, layout.Picture) || Inside(part, layout.PercentBox) || Inside(part, strip))
                << "paint " << i << " at " << part.left << "," << part.top << " - " << part.right << ","
                << part.bottom;
        if (Touches(paint.parts, strip) && (statuses.empty() || statuses.back() != paint.status))
            statuses.push_back(paint.status);
        if (Touches(paint.parts, layout.PercentBox))
            percentages.push_back(paint.percent);
    }
    const PaintRecord& blanked = Paints.back();
    EXPECT_TRUE(SameRect(strip, blanked.area));
    EXPECT_EQ(" ", blanked.status);

    std::vector<std::string> expectedStatuses = {"Copying Readme.txt", "Copying Bin\\Tiny.dat",
                                                 "Copying Data Root\\Empty.txt"};
    EXPECT_EQ(expectedStatuses, statuses);
    ASSERT_FALSE(percentages.empty());
    EXPECT_EQ("100%", percentages.back());
    for (size_t i = 1; i < percentages.size(); i++)
        EXPECT_LE(atoi(percentages[i - 1].c_str()), atoi(percentages[i].c_str()));
    }
}

// A call of the file layer that makes (or empties) a file of the product:
// not a folder, not the reader's scratch copy of the directory.
bool CreatesAFile(DWORD access, DWORD disposition, DWORD flags)
{
    return (access & GENERIC_WRITE) && disposition != OPEN_EXISTING
           && !(flags & (FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS));
}

// Every creation of a file costs 50 ms (a scanner holding it, a slow
// drive); the rest takes no time. What the screen shows at each creation.
std::vector<std::string> StatusAtCreation;

HANDLE WINAPI SlowCreation(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (CreatesAFile(access, disposition, flags)) {
        StatusAtCreation.push_back(Paints.empty() ? "" : Paints.back().status);
        ClockNow += 50000;
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

// The screen names the file being created while its creation takes long,
// not the one before it. (The first creation follows the bar's own paint
// at once: its name goes out as soon as a frame has passed.)
TEST_F(CopyPhaseRunTest, ASlowCreationIsNamedOnTheScreenBeforeItStarts)
{
    Platform.CreateFileA = SlowCreation;
    StatusAtCreation.clear();
    ASSERT_EQ(1, RunCopyPhase());
    const std::vector<std::string> expected = {"Copying Bin\\Tiny.dat", "Copying Data Root\\Empty.txt"};
    ASSERT_EQ(3u, StatusAtCreation.size());
    EXPECT_EQ(expected, std::vector<std::string>(StatusAtCreation.begin() + 1, StatusAtCreation.end()));
}

// Another program sends the window a message as the first file is created
// (and, before it is answered, the creation goes on for a while): the copy
// answers it at a later checkpoint, while it still runs.
HANDLE SenderThread;

DWORD WINAPI SendToMainWindow(void*)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(WizardState.MainWindow, WM_APP, 0, 0, SMTO_NORMAL, 5000, &result);
    return 0;
}

HANDLE WINAPI SendAtFirstCreation(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (CreatesAFile(access, disposition, flags) && !SenderThread) {
        SenderThread = CreateThread(nullptr, 0, SendToMainWindow, nullptr, 0, nullptr);
        Sleep(200);
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

TEST_F(CopyPhaseRunTest, MessagesSentDuringTheCopyAreAnsweredWhileItRuns)
{
    ClockStep = gcDisplayFrameMicroseconds + 1000;
    Platform.CreateFileA = SendAtFirstCreation;
    SenderThread = nullptr;
    SentAnswered = SentAnsweredDuringCopy = 0;
    ASSERT_EQ(1, RunCopyPhase());
    ASSERT_NE(nullptr, SenderThread);
    WaitForSingleObject(SenderThread, 10000);
    CloseHandle(SenderThread);
    EXPECT_EQ(1, SentAnswered);
    EXPECT_EQ(1, SentAnsweredDuringCopy);
    EXPECT_EQ(0, DisplayState.CopyRunning);
}

// A clock that stands still: nothing is due during the copy, and the whole
// progress goes out in one paint before the bar comes down.
TEST_F(CopyPhaseRunTest, ChangesWithinAFrameArePaintedTogetherAndTheLastStateAlways)
{
    MessageRecorder recorder;
    ASSERT_EQ(1, RunCopyPhase());
    EXPECT_TRUE(recorder.Boxes().empty());
    ASSERT_EQ(4u, Paints.size());
    EXPECT_TRUE(SameRect(Screen(), Paints[0].area));
    const PaintRecord& last = Paints[1];
    CopyPhaseLayout layout = ComputeCopyPhaseLayout(cx_, cy_, 3, 480);
    RECT strip = {0, cy_ - 20, cx_, cy_};
    EXPECT_TRUE(Touches(last.parts, strip));
    EXPECT_TRUE(Touches(last.parts, layout.PercentBox));
    EXPECT_TRUE(Touches(last.parts, layout.Picture));
    EXPECT_EQ("Copying Data Root\\Empty.txt", last.status);
    EXPECT_EQ("100%", last.percent);
    EXPECT_TRUE(last.bar);
    EXPECT_EQ(480, last.barPosition);
    EXPECT_TRUE(SameRect(Screen(), Paints[2].area));
    EXPECT_EQ(" ", Paints[3].status);
}

// The first creation of Tiny.dat fails with TinyFailsWith (which then goes
// back to 0); every other creation is the real one.
std::string StatusPaintedAtWait;
DWORD TinyFailsWith;

HANDLE WINAPI TinyFailsOnce(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (strstr(path, "Tiny.dat") && TinyFailsWith) {
        SetLastError(TinyFailsWith);
        TinyFailsWith = 0;
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

void WINAPI RecordWait(DWORD)
{
    StatusPaintedAtWait = Paints.empty() ? "" : Paints.back().status;
}

// Locked once: the copy waits for the file, and before it stands still the
// screen must show which file it is waiting for.
TEST_F(CopyPhaseRunTest, ChangesGoOutBeforeTheCopyWaitsForALockedFile)
{
    TinyFailsWith = ERROR_LOCK_VIOLATION;
    Platform.CreateFileA = TinyFailsOnce;
    Platform.Sleep = RecordWait;
    StatusPaintedAtWait.clear();
    MessageRecorder recorder;
    ASSERT_EQ(1, RunCopyPhase());
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_EQ("Copying Bin\\Tiny.dat", StatusPaintedAtWait);
    EXPECT_TRUE(scratch_.Exists("Bin\\Tiny.dat"));
}

int WINAPI RetryAfterRecording(HWND, LPCSTR, LPCSTR, UINT)
{
    StatusPaintedAtWait = Paints.empty() ? "" : Paints.back().status;
    return IDRETRY;
}

// In use once: the copy asks about the file, and the box must stand in
// front of a screen that already names it.
TEST_F(CopyPhaseRunTest, ChangesGoOutBeforeAQuestionAboutAFileInUse)
{
    TinyFailsWith = ERROR_SHARING_VIOLATION;
    Platform.CreateFileA = TinyFailsOnce;
    Platform.MessageBoxA = RetryAfterRecording;
    StatusPaintedAtWait.clear();
    ASSERT_EQ(1, RunCopyPhase());
    EXPECT_EQ("Copying Bin\\Tiny.dat", StatusPaintedAtWait);
    EXPECT_TRUE(scratch_.Exists("Bin\\Tiny.dat"));
}

// The failure's box closes over the picture, and the run then takes back
// what the copy wrote, which on a large product takes seconds: what the box
// covered is painted again at once, while the bar still stands, not when
// the bar comes down after the undo.
size_t PaintsWhenTheBoxClosed;
RECT BoxArea;

int WINAPI BoxOverThePicture(HWND, LPCSTR, LPCSTR, UINT)
{
    // Where the box stood is left to be repainted when it goes.
    InvalidateRect(WizardState.MainWindow, &BoxArea, TRUE);
    PaintsWhenTheBoxClosed = Paints.size();
    return IDOK;
}

TEST_F(CopyPhaseRunTest, WhatAClosedBoxCoveredIsPaintedBeforeTheUndo)
{
    scratch_.MakeFile("Data Root\\Empty.txt\\inside.txt", "in the way");
    const CopyPhaseLayout layout = ComputeCopyPhaseLayout(cx_, cy_, 3, 480);
    BoxArea = {cx_ / 2 - 150, layout.Picture.top + 100, cx_ / 2 + 150, layout.Picture.top + 250};
    Platform.MessageBoxA = BoxOverThePicture;
    PaintsWhenTheBoxClosed = 0;
    EXPECT_EQ(0, RunCopyPhase());
    ASSERT_GT(PaintsWhenTheBoxClosed, 0u);
    ASSERT_GT(Paints.size(), PaintsWhenTheBoxClosed);
    const PaintRecord& next = Paints[PaintsWhenTheBoxClosed];
    RECT covered;
    EXPECT_TRUE(IntersectRect(&covered, &next.area, &BoxArea) && EqualRect(&covered, &BoxArea));
    EXPECT_TRUE(next.bar) << "painted only when the bar came down";
    EXPECT_FALSE(scratch_.Exists("Readme.txt")) << "the undo did not run";
}

// Which checkpoints paint: a change waits while the next checkpoint, as far
// off as the last one (before a slow step, as the last step of its kind
// took), still comes within a frame of it; before a slow step it waits only
// while the screen was painted less than a frame ago; with no clock it
// never waits.
TEST(DisplayFrames, ChangesGoOutBeforeTheyWouldBeAFrameOld)
{
    const LONGLONG frame = gcDisplayFrameMicroseconds;
    const LONGLONG t = 100000;  // long after the last paint
    const int none = LibraryStepNone, create = LibraryStepCreate, write = LibraryStepWrite,
              close = LibraryStepClose;
    struct Step {
        LONGLONG at;
        int changed;
        int slow;  // the step that comes next
        int paints;
    };
    const struct {
        const char* label;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing changed, nothing to paint", {{t, 0, none, 0}, {t + frame * 3, 0, create, 0}}},
        {"a lone change waits, then goes before it is a frame old",
         {{t, 1, none, 0}, {t + 5000, 0, none, 0}, {t + 10000, 0, none, 0}, {t + 15000, 0, none, 1},
          {t + frame + 5000, 0, none, 0}}},
        {"changes made in quick steps merge",
         {{t, 1, none, 0}, {t + 500, 1, none, 0}, {t + 1000, 1, none, 0}, {t + 1500, 1, none, 0},
          {t + frame - 500, 1, none, 1}, {t + frame, 1, none, 0}}},
        {"a long step ahead: paint now rather than late",
         {{t, 0, none, 0}, {t + 9000, 1, none, 0}, {t + 18000, 0, none, 1}}},
        {"a step longer than a frame paints every change",
         {{t, 1, none, 0}, {t + frame + 1, 1, none, 1}, {t + 2 * frame + 2, 1, none, 1}}},
        {"the oldest change sets the deadline",
         {{t, 1, none, 0}, {t + 4000, 1, none, 0}, {t + 8000, 1, none, 0}, {t + 12000, 1, none, 1}}},
        {"a change before a slow step goes out first when the screen stood a frame",
         {{t, 1, none, 0}, {t + 100, 0, create, 1}}},
        {"fast files: the changes of several merge into one paint",
         {{t, 1, create, 1}, {t + 100, 0, write, 0}, {t + 200, 0, close, 0}, {t + 300, 1, none, 0},
          {t + 400, 0, create, 0}, {t + 500, 0, write, 0}, {t + 600, 0, close, 0}, {t + 700, 1, none, 0}}},
        {"every creation costs 50 ms: each name goes out before its creation, even just after a paint",
         {{t, 1, none, 0}, {t + 10, 0, create, 1}, {t + 50010, 1, write, 1}, {t + 50100, 0, none, 0},
          {t + 50200, 0, close, 0}, {t + 50300, 1, none, 0}, {t + 50400, 0, create, 1},
          {t + 100400, 0, write, 0}}},
        {"a slow write is expected as slow as the last write, not as the last creation",
         {{t, 1, write, 1}, {t + 40000, 1, none, 1}, {t + 40100, 1, create, 0}, {t + 40200, 0, write, 1}}},
        {"no clock: every change at once, nothing else",
         {{gcNoClock, 1, none, 1}, {gcNoClock, 0, none, 0}, {gcNoClock, 0, create, 0}, {gcNoClock, 1, write, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DisplayFrameState state = {};
        for (const Step& step : c.steps) {
            int due = DisplayFrameCheckpoint(&state, step.at, step.changed, step.slow);
            EXPECT_EQ(step.paints, due) << "at " << step.at;
            if (due)
                DisplayFramePainted(&state, step.at);
        }
    }
}

// Sent messages are answered at most once a frame, and at every checkpoint
// when there is no clock.
TEST(DisplayFrames, SentMessagesAreAnsweredOnceAFrame)
{
    const LONGLONG frame = gcDisplayFrameMicroseconds;
    const struct {
        LONGLONG at;
        int due;
    } steps[] = {
        {100000, 1}, {100000 + frame - 1, 0}, {100000 + frame, 1}, {100000 + frame + 1, 0}, {gcNoClock, 1}, {gcNoClock, 1},
    };
    DisplayFrameState state = {};
    for (const auto& step : steps)
        EXPECT_EQ(step.due, DisplayFrameAnswerDue(&state, step.at)) << "at " << step.at;
}

TEST_F(CopyPhaseRunTest, AFailedEntryTakesTheBarDownAndReportsOnce)
{
    scratch_.MakeFile("Blocked", "a file where the install folder should be");
    std::string folder = scratch_.Path("Blocked") + "\\";
    lstrcpynA(WizardState.InstallFolder, folder.c_str(), MAX_PATH);
    MessageRecorder recorder;

    EXPECT_EQ(0, RunCopyPhase());
    EXPECT_EQ(1u, recorder.Boxes().size());
    EXPECT_TRUE(Bar.created);
    EXPECT_TRUE(Bar.destroyed);
    EXPECT_EQ(nullptr, DisplayState.ProgressBar);
    ASSERT_FALSE(Paints.empty());
    EXPECT_TRUE(SameRect(Screen(), Paints.back().area));
    EXPECT_FALSE(Paints.back().bar);
}

TEST_F(CopyPhaseRunTest, WithoutABarTheCopyStillRunsToTheEnd)
{
    // No window to put the bar on: nothing is drawn, everything is copied.
    WizardState.MainWindow = nullptr;
    MessageRecorder recorder;

    EXPECT_EQ(1, RunCopyPhase());
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_FALSE(Bar.created);
    EXPECT_TRUE(Paints.empty());
    EXPECT_TRUE(scratch_.Exists("Data Root\\Empty.txt"));
    EXPECT_EQ(480, CopyProgress.RowsShown);
    EXPECT_EQ(std::string(480, 'c'), RowStates(colour_, displayed_, 480));
}
