// Stand-in for the product's programs in the sample payload. It shows its
// name and the document it was started with, and puts both in its caption
// ("Lumivane Viewer - C:\x.Gallery"), so that a test can see that a shortcut
// or the document type started the right program with the right file.
#include <windows.h>

#include <string.h>

#ifndef SAMPLE_APP_NAME
#error SAMPLE_APP_NAME names the program ("Lumivane Viewer")
#endif

static char DocumentPath[MAX_PATH];

// The shell quotes a document path with spaces; the quotes are not part of
// the name.
static void TakeDocumentPath(const char* commandLine) {
    while (*commandLine == ' ') ++commandLine;
    size_t length = strlen(commandLine);
    if (length >= 2 && commandLine[0] == '"' && commandLine[length - 1] == '"') {
        ++commandLine;
        length -= 2;
    }
    if (length >= sizeof DocumentPath) length = sizeof DocumentPath - 1;
    memcpy(DocumentPath, commandLine, length);
    DocumentPath[length] = 0;
}

static LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        InflateRect(&area, -16, -16);
        char text[MAX_PATH + 64];
        wsprintfA(text, "%s\n\nDocument: %s", SAMPLE_APP_NAME, DocumentPath[0] ? DocumentPath : "(none)");
        DrawTextA(dc, text, -1, &area, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
    TakeDocumentPath(commandLine);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SampleWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hIcon = LoadIcon(NULL, IDI_APPLICATION);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "LumivaneSampleApp";
    if (!RegisterClassA(&windowClass)) return 1;

    char caption[MAX_PATH + 64];
    if (DocumentPath[0]) {
        wsprintfA(caption, "%s - %s", SAMPLE_APP_NAME, DocumentPath);
    } else {
        lstrcpyA(caption, SAMPLE_APP_NAME);
    }
    HWND window = CreateWindowA("LumivaneSampleApp", caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 480, 200, NULL, NULL, instance, NULL);
    if (!window) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
