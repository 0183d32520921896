// The setup on a screen of 640 x 480, the smallest the programs are made
// for, on a Wine virtual desktop of that size.
//
// This is a test program of its own: after a thread of a process has worked
// on a virtual desktop, Wine may no longer copy from the screen in that
// process, which would break the screen checks of any test after it.
#include <windows.h>

#include <gtest/gtest.h>

#include "e2e/background_checks.h"
#include "robot/robot.h"
#include "robot/steps.h"

namespace {

using steps::Program;

class SmallScreenTest : public steps::ProgramTest {};

// A screen of 640 x 480, on a Wine virtual desktop of that size: the
// picture fills the screen, the copyright line lies over it and the wiped
// band cuts through its lower part.
TEST_F(SmallScreenTest, BackgroundFillsTheScreen)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        GTEST_SKIP() << "needs a Wine virtual desktop";
    const int hostWidth = GetSystemMetrics(SM_CXSCREEN);
    const int hostHeight = GetSystemMetrics(SM_CYSCREEN);

    ASSERT_TRUE(steps::ClearProductKey());
    robot::VirtualDesktop desktop;
    ASSERT_TRUE(robot::StartOnVirtualDesktop("lumivane-640x480", 640, 480,
                                             steps::ProgramPath(Program::Setup), "", &desktop));
    const bool ran = robot::OnDesktop(desktop, [] {
        HWND page = steps::WaitForMessagePage(0);
        ASSERT_NE(page, nullptr) << "no first page on the small screen";
        // The desktop announces its size to the session shortly after it
        // comes up.
        ASSERT_TRUE(robot::WaitFor([] {
            return GetSystemMetrics(SM_CXSCREEN) == 640 && GetSystemMetrics(SM_CYSCREEN) == 480;
        })) << "the screen is " << GetSystemMetrics(SM_CXSCREEN) << "x"
            << GetSystemMetrics(SM_CYSCREEN);
        HWND background = steps::WaitForBackground(robot::WindowProcessId(page));
        e2e::ExpectBackgroundWindow(background, Program::Setup);
        e2e::CheckScreenBehind(page, true, "setup_640x480");
    });
    robot::CloseVirtualDesktop(&desktop);
    EXPECT_TRUE(ran) << "the work on the virtual desktop did not finish";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), hostWidth) << "the display size was not put back";
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), hostHeight);
}

}  // namespace
