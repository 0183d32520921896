// What the program's design costs under this system before and around the
// files themselves, with the program's own code (lumivane_core and the
// programs' resources):
//   - start-up's DirectX detection (DetectDirectX, which asks the DxDiag
//     provider first): its time and the peak working set before and after;
//   - the payload's digest (ComputeMd5Digest over LIBRARY, median of RUNS);
//   - the copy phase's display on its own: the background window and
//     progress bar driven through the status line and progress calls that
//     extraction makes for each entry of a library, with no file written.
//     Together with the extraction alone it splits the copy phase's time.
//
//   fixed_costs LIBRARY [RUNS [PACE_MS]]
//
// Prints, as "key value" lines: detect_directx_ms, peak_before_detect and
// peak_after_detect (bytes), digest_ms; the median display time of RUNS replays
// (display_ms), the entries and the picture rows reached, the number of
// paints of the background window, and the cost per call, under this
// system, of the calls each paint or repaint makes (microseconds, medians
// of 1000): GetSystemMetrics for the screen size, GetDeviceCaps for the
// colour depth, an invalidation with UpdateWindow of the status strip, and
// PBM_SETPOS on the bar.
//
// The replay above paints every change as it comes, as the display did
// before it gathered its changes into frames. The copy phase now gathers
// them: a second replay (paced_display_ms, paced_paints) runs inside
// BeginCopyDisplay / EndCopyDisplay, spreading the entries over PACE_MS
// milliseconds (default 1200, the copy without its display) in proportion
// to their stored bytes, as a real copy reaches them; its time less
// PACE_MS is what the display adds to such a copy.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/payload.h"
#include "install/copy_phase.h"
#include "install/copy_progress.h"
#include "install/system_requirements.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"

ProgramModeKind ProgramMode = SetupMode;

namespace {

LARGE_INTEGER frequency;
int paints;
WNDPROC programProcedure;

double NowUs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e6 / (double)frequency.QuadPart;
}

// Counts the paints of the background window on their way to its own
// procedure.
LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        paints++;
    return CallWindowProcA(programProcedure, window, message, wParam, lParam);
}

int CompareDoubles(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

double Median(double* values, int count)
{
    qsort(values, count, sizeof *values, CompareDoubles);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

DWORD Word(const BYTE* at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | (DWORD)at[3] << 24;
}

void WaitUntil(double us)
{
    while (NowUs() < us) {
    }
}

// One copy phase's display over the library's directory, as RunCopyPhase
// shows it around the extraction. Unpaced (paceMs 0) every change is
// painted at once; paced, the changes are gathered into frames as in the
// copy phase, and entry i is reached after paceMs times the share of the
// library before it. Returns its time in milliseconds.
double ReplayDisplay(const BYTE* library, DWORD size, double paceMs)
{
    static char status[300];
    double start = NowUs();
    CopyProgress.ProgressRows = DisplayedPicture.Height;
    CopyProgress.RowsShown = 0;
    if (paceMs > 0)
        BeginCopyDisplay();
    CreateProgressBar();
    CopyProgress.ProgressDone = 16;
    CopyProgress.ProgressTotal = (int)size;
    DWORD count = Word(library + 8), directory = Word(library + 12);
    for (DWORD i = 0; i < count; i++) {
        const BYTE* record = library + directory + i * 288;
        snprintf(status, sizeof status, "%s %s", ProgramTexts.CopyingWord, (const char*)record + 4);
        SetStatusLabel(status);
        CopyProgress.ProgressDone += (int)Word(record + 264) + 288;
        if (paceMs > 0)
            WaitUntil(start + paceMs * 1000 * CopyProgress.ProgressDone / CopyProgress.ProgressTotal);
        UpdateProgress();
    }
    CopyProgress.ProgressDone = CopyProgress.ProgressTotal;
    UpdateProgress();
    if (paceMs > 0)
        EndCopyDisplay();
    DestroyProgressBar();
    SetStatusLabel(ProgramTexts.BlankStatus);
    HoldPaintScreen(0);
    return (NowUs() - start) / 1000;
}

template <class Call>
double CostPerCall(Call call)
{
    static double times[1000];
    for (double& time : times) {
        double start = NowUs();
        call();
        time = NowUs() - start;
    }
    return Median(times, 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    QueryPerformanceFrequency(&frequency);
    if (argc < 2) {
        fprintf(stderr, "usage: fixed_costs LIBRARY [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    if (runs < 1 || runs > 100)
        runs = 5;
    double paceMs = argc > 3 ? atof(argv[3]) : 1200;
    if (paceMs < 1)
        paceMs = 1200;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD size = file == INVALID_HANDLE_VALUE ? 0 : GetFileSize(file, nullptr);
    HANDLE mapping = size ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
    const BYTE* library = mapping ? (const BYTE*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!library) {
        fprintf(stderr, "fixed_costs: cannot map %s\n", argv[1]);
        return 1;
    }

    WizardState.ProgramInstance = GetModuleHandleA(nullptr);
    SelectProgramCaption();

    // Start-up initialises COM before it detects DirectX.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    printf("peak_before_detect %lu\n", (unsigned long)memory.PeakWorkingSetSize);
    double detectStart = NowUs();
    DetectDirectX();
    printf("detect_directx_ms %.1f\n", (NowUs() - detectStart) / 1000);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    printf("peak_after_detect %lu\n", (unsigned long)memory.PeakWorkingSetSize);

    // The payload's digest, which the setup computes on a thread of its own
    // from start-up (the pipeline program computes it in line).
    double* digests = (double*)calloc(runs, sizeof(double));
    for (int run = 0; run < runs; run++) {
        unsigned char digest[16];
        double start = NowUs();
        ComputeMd5Digest(library, size, digest);
        digests[run] = (NowUs() - start) / 1000;
    }
    printf("digest_ms %.1f\n", Median(digests, runs));
    free(digests);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!RegisterBackgroundWindowClass() || !(WizardState.MainWindow = CreateBackgroundWindow(SW_SHOWNORMAL))) {
        fprintf(stderr, "fixed_costs: no background window\n");
        return 1;
    }
    programProcedure =
        (WNDPROC)SetWindowLongPtrA(WizardState.MainWindow, GWLP_WNDPROC, (LONG_PTR)CountingProcedure);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);

    ReplayDisplay(library, size, 0);  // warm-up
    double* times = (double*)calloc(runs, sizeof(double));
    int paintsPerRun = 0;
    for (int run = 0; run < runs; run++) {
        paints = 0;
        times[run] = ReplayDisplay(library, size, 0);
        paintsPerRun = paints;
    }
    printf("display_ms %.1f\n", Median(times, runs));
    printf("entries %lu\nrows %d\npaints %d\n", Word(library + 8), CopyProgress.RowsShown, paintsPerRun);
    for (int run = 0; run < runs; run++) {
        paints = 0;
        times[run] = ReplayDisplay(library, size, paceMs) - paceMs;
        paintsPerRun = paints;
    }
    printf("pace_ms %.0f\npaced_display_ms %.1f\npaced_paints %d\n", paceMs, Median(times, runs), paintsPerRun);

    HDC dc = GetDC(WizardState.MainWindow);
    volatile int sink = 0;
    printf("get_system_metrics_us %.1f\n", CostPerCall([&] { sink = sink + GetSystemMetrics(SM_CXSCREEN); }));
    printf("get_device_caps_us %.1f\n", CostPerCall([&] { sink = sink + GetDeviceCaps(dc, BITSPIXEL); }));
    ReleaseDC(WizardState.MainWindow, dc);
    RECT strip;
    GetClientRect(WizardState.MainWindow, &strip);
    strip.top = strip.bottom - 20;
    printf("strip_repaint_us %.1f\n", CostPerCall([&] {
               InvalidateRect(WizardState.MainWindow, &strip, TRUE);
               UpdateWindow(WizardState.MainWindow);
           }));
    CopyProgress.ProgressRows = DisplayedPicture.Height;
    CreateProgressBar();
    int position = 0;
    printf("progress_position_us %.1f\n", CostPerCall([&] {
               position = position % 480 + 1;
               SendMessageA(DisplayState.ProgressBar, PBM_SETPOS, (WPARAM)position, 0);
           }));
    DestroyProgressBar();
    DestroyWindow(WizardState.MainWindow);
    return 0;
}
