#include "foundation/general.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "foundation/scramble_key.h"
#include "shell/program_state.h"
#include "shell/run_options.h"

char MessageBuffer[gcMessageBufferSize];

static struct {
    void* Blocks[gcMemoryBlocks];
    int Total;  // bytes ever handed out; only grows
} MemoryAccount;

static struct {
    char Buffers[4][gcUnscrambleBufferSize];
    int Index;  // the buffer used last
} UnscrambleRing;

// A box must never get a null caption (Windows would show "Error"), so fall
// back to the copy, which is at worst empty.
const char* ErrorCaption()
{
    if (WizardState.ProgramCaption)
        return WizardState.ProgramCaption;
    return WizardState.ProgramCaptionCopy;
}

int SilentBoxAnswer(UINT style)
{
    int second = (style & MB_DEFMASK) == MB_DEFBUTTON2;
    int third = (style & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
        return third ? IDCANCEL : second ? IDNO : IDYES;
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

static const char* AnswerName(int answer)
{
    switch (answer) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    default:
        return "another answer";
    }
}

void (*BeforeProgramStandsStill)() = nullptr;
void (*AfterProgramStoodStill)() = nullptr;

void AnswerSentMessages()
{
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

DWORD WaitAnsweringMessages(HANDLE object)
{
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        AnswerSentMessages();
    }
}

// Shows the box, or silently answers it, and logs the answer to a question.
static int AskOrAnswer(HWND owner, const char* text, const char* caption, UINT style)
{
    if (!RunOptions.Silent && BeforeProgramStandsStill)
        BeforeProgramStandsStill();
    int answer = RunOptions.Silent ? SilentBoxAnswer(style) : Platform.MessageBoxA(owner, text, caption, style);
    if (!RunOptions.Silent && AfterProgramStoodStill)
        AfterProgramStoodStill();
    if ((style & MB_TYPEMASK) != MB_OK)
        LogLine("Answer: %s", AnswerName(answer));
    return answer;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style)
{
    LogLine("Message: %s", text);
    return AskOrAnswer(owner, text, caption, style);
}

void ShowError(const char* text)
{
    // Called right after the failing call: its Windows error goes to the log.
    LogFailure(text, GetLastError());
    if (!RunOptions.Silent)
        SetFocus(WizardState.MainWindow);
    AskOrAnswer(WizardState.MainWindow, text, ErrorCaption(),
                         MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

static void ShowAllocationFailure(int size)
{
    snprintf(MessageBuffer, sizeof MessageBuffer,
             "Unable to allocate the required amount of memory (%d bytes).\r\n\r\n"
             "There has been %d k allocated so far.",
             size, MemoryAccount.Total >> 10);
    ShowError(MessageBuffer);
}

// 1 when the block took a slot, 0 when the table is full.
static int TrackBlock(void* block)
{
    for (int slot = 0; slot < gcMemoryBlocks; slot++) {
        if (!MemoryAccount.Blocks[slot]) {
            MemoryAccount.Blocks[slot] = block;
            return 1;
        }
    }
    return 0;
}

// The total saturates rather than wrapping: a long run may hand out more
// than 2 GiB in all, and a negative count in the failure message would be
// nonsense.
static void CountAllocation(int size)
{
    if (size > INT_MAX - MemoryAccount.Total)
        MemoryAccount.Total = INT_MAX;
    else
        MemoryAccount.Total += size;
}

// A negative size would become a huge unsigned request; it fails the same
// way one that the system cannot meet does.
static void* TakeSystemBlock(int size)
{
    void* block = size < 0 ? nullptr : (void*)Platform.GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, (SIZE_T)size);
    if (block)
        CountAllocation(size);
    return block;
}

void* AllocMemoryBlockQuietly(int size)
{
    return TakeSystemBlock(size);
}

void* AllocMemoryBlock(int size, int tracked)
{
    void* block = TakeSystemBlock(size);
    if (!block) {
        ShowAllocationFailure(size);
        return nullptr;
    }
    if (tracked && !TrackBlock(block))
        ShowError("You need to increase the gcMemoryBlocks constant in GENERAL");
    return block;
}

void* FreeMemoryBlock(void* block)
{
    if (!block)
        return nullptr;
    GlobalFree((HGLOBAL)block);
    for (int slot = 0; slot < gcMemoryBlocks; slot++) {
        if (MemoryAccount.Blocks[slot] == block) {
            MemoryAccount.Blocks[slot] = nullptr;
            break;
        }
    }
    return nullptr;
}

int AllocatedTotal()
{
    return MemoryAccount.Total;
}

int TrackedBlockCount()
{
    int count = 0;
    for (int slot = 0; slot < gcMemoryBlocks; slot++) {
        if (MemoryAccount.Blocks[slot])
            count++;
    }
    return count;
}

int TrackedBlockSlot(const void* block)
{
    for (int slot = 0; slot < gcMemoryBlocks; slot++) {
        if (MemoryAccount.Blocks[slot] == block)
            return slot;
    }
    return -1;
}

char* UnscrambleInto(const unsigned char* stored, char* out, int limit)
{
    if (limit <= 0)
        return out;
    for (int i = 0; i < limit - 1; i++) {
        out[i] = (char)(stored[i] ^ ScrambleKeyByte((unsigned int)i));
        if (!out[i])
            return out;
    }
    out[limit - 1] = 0;
    return out;
}

const char* Unscramble(const unsigned char* stored)
{
    UnscrambleRing.Index = (UnscrambleRing.Index + 1) % 4;
    char* buffer = UnscrambleRing.Buffers[UnscrambleRing.Index];
    return UnscrambleInto(stored, buffer, gcUnscrambleBufferSize);
}

void ShowBusyCursor()
{
    if (RunOptions.Silent)
        return;
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

void ShowArrowCursor()
{
    if (RunOptions.Silent)
        return;
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

void ResetGeneralState()
{
    memset(&MemoryAccount, 0, sizeof MemoryAccount);
    memset(&UnscrambleRing, 0, sizeof UnscrambleRing);
}
