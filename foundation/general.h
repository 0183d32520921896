// GENERAL: how the program reports a failure, hands out working memory and
// turns its stored scrambled names into text.
//
// Every failure the foundation detects is shown once, here, through
// ShowError; the operation then returns 0 or null and callers stop quietly.
// Everything runs on the one user-interface thread; the message buffer, the
// block table and the unscramble buffers are program-wide and not reentrant.
#pragma once

#include <windows.h>

// Slots of the table of tracked memory blocks.
enum { gcMemoryBlocks = 256 };

// Size of the buffer in which the foundation composes its messages.
enum { gcMessageBufferSize = 512 };

// Size of each of the four result buffers of Unscramble.
enum { gcUnscrambleBufferSize = 64 };

// The shared message buffer. File-layer messages are composed here too.
extern char MessageBuffer[gcMessageBufferSize];

// Called, when set, before the program stands still: before a message box
// is shown (not when a silent run answers it) and before the file layer
// waits for a locked file, so that a display holding back its repaints
// shows them first. Null by default.
extern void (*BeforeProgramStandsStill)();

// Called, when set, after a message box shown in front of a person has
// closed, so that a display that does not pump messages repaints what the
// box covered. Null by default.
extern void (*AfterProgramStoodStill)();

// Lets the thread take the messages other threads and programs have sent
// it (PeekMessage with PM_NOREMOVE, sent messages only), which also tells
// Windows the program is alive. Nothing posted is taken: no input, no
// click, no paint or timer message leaves the queue.
void AnswerSentMessages();

// Waits for object (a thread, an event) and answers sent messages while it
// waits. The wait's result as WaitForSingleObject gives it.
DWORD WaitAnsweringMessages(HANDLE object);

// Shows text in a modal warning box owned by MainWindow (which first gets the
// focus), captioned ProgramCaption, style MB_OK | MB_ICONEXCLAMATION |
// MB_SETFOREGROUND | MB_TOPMOST. It is called right after the failing call,
// so the log's line carries that call's Windows error. Silently only logged.
void ShowError(const char* text);

// Every box a person would see goes through here (or ShowError). Its text
// is logged and, in a silent run, it is not shown: the answer is then
// SilentBoxAnswer(style). Otherwise Platform.MessageBoxA.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);

// The answer a box of style gets when no person is there: its default
// button, except that nothing is retried (nobody will free what blocked the
// first try): Retry/Cancel and Cancel/Try/Continue boxes answer Cancel,
// Abort/Retry/Ignore boxes Abort.
int SilentBoxAnswer(UINT style);

// The caption of the foundation's boxes: ProgramCaption, or its copy (empty
// before start-up has chosen one) so that no box is ever captioned null.
const char* ErrorCaption();

// A fixed, zero-filled block of size bytes, or null after the failure has
// been shown ("Unable to allocate ... (%d bytes) ... %d k allocated so far").
// With tracked set the block takes the lowest free slot of the block table;
// when all gcMemoryBlocks slots are taken the table-full message is shown and
// the block is returned untracked. Every block counts in the allocated total,
// which stops at the largest int rather than wrapping. A negative size fails
// like a request the system cannot meet.
void* AllocMemoryBlock(int size, int tracked);

// The same as an untracked AllocMemoryBlock, but null without a message
// when the system cannot meet the request: for a caller that can go on
// without the block and says so itself.
void* AllocMemoryBlockQuietly(int size);

// Frees a block from AllocMemoryBlock (or does nothing for null) and empties
// the lowest table slot holding it. Always returns null, so callers write
// block = FreeMemoryBlock(block).
void* FreeMemoryBlock(void* block);

// Bytes handed out so far (never decreases) and the live tracked blocks.
int AllocatedTotal();
int TrackedBlockCount();

// The table slot holding block, or -1 when it is not tracked.
int TrackedBlockSlot(const void* block);

// Unscrambles a stored text into out, writing nothing at or beyond limit;
// stops after the terminator. Returns out. A stored text that does not end
// within limit is cut and terminated at limit - 1.
char* UnscrambleInto(const unsigned char* stored, char* out, int limit);

// Unscrambles into the next of four rotating 64-byte buffers and returns it;
// the result stays valid until four further calls.
const char* Unscramble(const unsigned char* stored);

// The hourglass and the arrow, around long steps; a silent run leaves the
// cursor alone.
void ShowBusyCursor();
void ShowArrowCursor();

// Puts the block table, the total and the unscramble ring back to their
// start-of-run state (for tests; blocks still live are not freed).
void ResetGeneralState();
