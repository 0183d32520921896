#include "archive/inflate_ahead.h"

#include <stddef.h>
#include <string.h>

#include "archive/compressed_library.h"
#include "foundation/general.h"

enum SlotState { SlotFree, SlotBusy, SlotReady };

// A block on its way from the library to the writer. Sequence numbers
// count the blocks in the order the writer takes them; the block of
// sequence n lives in slot n % SlotCount.
struct InflateSlot {
    SlotState State;
    DWORD Sequence;
    DWORD Entry;
    BlockHeader Header;
    const BYTE* Stored;       // the block's data in the library
    const BYTE* Output;       // its expanded bytes, once ready
    const char* Failure;      // the reader's message for a bad block
    BYTE* Buffer;             // gcLibraryBlockSize bytes
};

enum { gcMostInflateSlots = gcInflateSlotsPerWorker * gcMostInflateWorkers };

// Everything below Lock is guarded by it.
static struct {
    int Running;
    const BYTE* Library;
    DWORD Size;
    DWORD DirectoryPosition;
    DWORD EntryCount;
    HANDLE Workers[gcMostInflateWorkers];
    int WorkerCount;
    HANDLE WorkAvailable;     // auto reset: wakes one worker (slots freed, or stop)
    HANDLE BlockReady;        // manual reset: a slot became ready, or the end
    CRITICAL_SECTION Lock;
    // Under Wine every event call is a round trip to the server: an event
    // is set only when someone waits on it.
    int WorkersWaiting;
    int WriterWaiting;
    int Stop;
    InflateSlot Slots[gcMostInflateSlots];
    int SlotCount;
    int FreeSlots;
    // Where the next block to hand out lies.
    DWORD NextSequence;
    DWORD CursorEntry;        // the entry being walked
    DWORD BlocksLeft;         // its blocks not yet handed out
    unsigned long long CursorPosition;
    int Walked;               // every entry has been handed out
    DWORD EndSequence;        // then: the number of blocks in all
    // The writer's side.
    DWORD TakeSequence;
    int Taken;                // the slot of TakeSequence is with the writer
} Ahead;

int InflateWorkerCount()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    int count = (int)system.dwNumberOfProcessors;
    if (count < 1)
        count = 1;
    return count > gcMostInflateWorkers ? gcMostInflateWorkers : count;
}

// The DWORD at offset within the library, or 0 beyond its end.
static DWORD LibraryDword(unsigned long long offset)
{
    DWORD value = 0;
    if (offset <= Ahead.Size && Ahead.Size - offset >= sizeof value)
        memcpy(&value, Ahead.Library + offset, sizeof value);
    return value;
}

// Moves the cursor to an entry with a block left; 0 once every entry has
// been handed out. Under the lock.
static int FindNextBlock()
{
    while (!Ahead.BlocksLeft) {
        if (Ahead.CursorEntry + 1 >= Ahead.EntryCount) {
            Ahead.Walked = 1;
            Ahead.EndSequence = Ahead.NextSequence;
            if (Ahead.WriterWaiting)
                SetEvent(Ahead.BlockReady);
            return 0;
        }
        Ahead.CursorEntry++;
        unsigned long long record =
            Ahead.DirectoryPosition + (unsigned long long)Ahead.CursorEntry * gcDirectoryRecordSize;
        Ahead.BlocksLeft = LibraryDword(record + offsetof(DirectoryRecord, BlockCount));
        Ahead.CursorPosition = LibraryDword(record + offsetof(DirectoryRecord, DataPosition));
    }
    return 1;
}

// Hands out the next block to expand: its slot, busy, with the header
// checked (a bad one leaves Failure set and ends the entry: its further
// blocks cannot be found). Null when the next slot is still taken or every
// block has been handed out. Under the lock.
static InflateSlot* ClaimNextBlock()
{
    if (Ahead.Stop || Ahead.Walked)
        return nullptr;
    InflateSlot* slot = &Ahead.Slots[Ahead.NextSequence % Ahead.SlotCount];
    if (slot->State != SlotFree || !FindNextBlock())
        return nullptr;
    slot->State = SlotBusy;
    Ahead.FreeSlots--;
    slot->Sequence = Ahead.NextSequence++;
    slot->Entry = Ahead.CursorEntry;
    slot->Output = nullptr;
    slot->Failure = nullptr;
    Ahead.BlocksLeft--;
    if (LocateMemoryBlock(Ahead.Library, Ahead.Size, Ahead.CursorPosition, &slot->Header, &slot->Stored,
                          &slot->Failure))
        Ahead.CursorPosition += gcBlockHeaderSize + (unsigned long long)slot->Header.StoredLength;
    else
        Ahead.BlocksLeft = 0;
    return slot;
}

// Expands a claimed block outside the lock and hands it to the writer.
static void ExpandClaimedBlock(InflateSlot* slot)
{
    const char* failure = slot->Failure;
    const BYTE* output = failure ? nullptr : ExpandBlock(&slot->Header, slot->Stored, slot->Buffer, &failure);
    EnterCriticalSection(&Ahead.Lock);
    slot->Output = output;
    slot->Failure = failure;
    slot->State = SlotReady;
    if (Ahead.WriterWaiting)
        SetEvent(Ahead.BlockReady);
    LeaveCriticalSection(&Ahead.Lock);
}

static DWORD WINAPI InflateWorker(void*)
{
    for (;;) {
        EnterCriticalSection(&Ahead.Lock);
        InflateSlot* slot = ClaimNextBlock();
        while (!slot && !Ahead.Stop && !Ahead.Walked) {
            // Counted under the lock, and the event keeps a wake given
            // before the wait begins: none is lost.
            Ahead.WorkersWaiting++;
            LeaveCriticalSection(&Ahead.Lock);
            WaitForSingleObject(Ahead.WorkAvailable, INFINITE);
            EnterCriticalSection(&Ahead.Lock);
            Ahead.WorkersWaiting--;
            slot = ClaimNextBlock();
        }
        // A wake reaches one worker, which fills the free slots one after
        // another: while the writer outpaces it, the others sleep and leave
        // the processors to the writer. Once the writer waits for blocks,
        // inflating holds the copy up, and another worker is woken to help;
        // at the end the wake is passed on, so that every worker ends.
        if (Ahead.WorkersWaiting && (slot ? Ahead.WriterWaiting && Ahead.FreeSlots > 0 : 1))
            SetEvent(Ahead.WorkAvailable);
        LeaveCriticalSection(&Ahead.Lock);
        if (!slot)
            return 0;
        ExpandClaimedBlock(slot);
    }
}

static void FreeSlotBuffers()
{
    for (int index = 0; index < gcMostInflateSlots; index++)
        Ahead.Slots[index].Buffer = (BYTE*)FreeMemoryBlock(Ahead.Slots[index].Buffer);
}

static int TakeSlotBuffers(int count)
{
    for (int index = 0; index < count; index++) {
        Ahead.Slots[index].Buffer = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
        if (!Ahead.Slots[index].Buffer) {
            FreeSlotBuffers();
            return 0;
        }
    }
    return 1;
}

int StartInflateAhead(const BYTE* library, DWORD size, DWORD directoryPosition, DWORD entryCount,
                      DWORD firstEntry)
{
    StopInflateAhead();
    const int workers = InflateWorkerCount();
    if (!TakeSlotBuffers(workers * gcInflateSlotsPerWorker))
        return 0;
    Ahead.Library = library;
    Ahead.Size = size;
    Ahead.DirectoryPosition = directoryPosition;
    Ahead.EntryCount = entryCount;
    Ahead.SlotCount = Ahead.FreeSlots = workers * gcInflateSlotsPerWorker;
    // The cursor stands just before firstEntry.
    Ahead.CursorEntry = firstEntry - 1;
    Ahead.BlocksLeft = 0;
    Ahead.NextSequence = Ahead.TakeSequence = Ahead.EndSequence = 0;
    Ahead.Walked = Ahead.Stop = Ahead.Taken = 0;
    Ahead.WorkersWaiting = Ahead.WriterWaiting = 0;
    for (int index = 0; index < Ahead.SlotCount; index++)
        Ahead.Slots[index].State = SlotFree;
    InitializeCriticalSection(&Ahead.Lock);
    Ahead.WorkAvailable = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Ahead.BlockReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Ahead.WorkerCount = 0;
    Ahead.Running = 1;
    if (!Ahead.WorkAvailable || !Ahead.BlockReady)
        return 1;
    for (int index = 0; index < workers; index++) {
        HANDLE worker = CreateThread(nullptr, 0, InflateWorker, nullptr, 0, nullptr);
        if (worker)
            Ahead.Workers[Ahead.WorkerCount++] = worker;
    }
    return 1;
}

// The slot of the block the writer takes next once it is ready, else null.
// Under the lock.
static InflateSlot* ReadySlot()
{
    InflateSlot* slot = &Ahead.Slots[Ahead.TakeSequence % Ahead.SlotCount];
    return slot->State == SlotReady && slot->Sequence == Ahead.TakeSequence ? slot : nullptr;
}

// Frees the writer's slot and moves on to the next block. Under the lock.
// The workers usually inflate faster than the writer writes, so they wait
// for a free slot after almost every block; a wake is a round trip to the
// server under Wine, so they are woken once half the ring is free (and
// whenever the writer is about to wait for them), not for every slot.
static void FreeTakenSlot(InflateSlot* slot)
{
    slot->State = SlotFree;
    Ahead.FreeSlots++;
    Ahead.TakeSequence++;
    Ahead.Taken = 0;
    if (Ahead.WorkersWaiting && Ahead.FreeSlots * 2 >= Ahead.SlotCount)
        SetEvent(Ahead.WorkAvailable);
}

// Without a worker (none could be started, or no event) the writer expands
// the block it waits for itself. Called under the lock; returns under it.
static void ExpandInPlaceOfAWorker()
{
    InflateSlot* slot = ClaimNextBlock();
    if (!slot)
        return;
    LeaveCriticalSection(&Ahead.Lock);
    ExpandClaimedBlock(slot);
    EnterCriticalSection(&Ahead.Lock);
}

// How long the writer waits for a worker between two calls of whileWaiting.
enum { gcWaitSliceMilliseconds = 5 };

int TakeInflatedBlock(DWORD entry, const BYTE** output, DWORD* length, const char** failure,
                      void (*whileWaiting)(int))
{
    if (!Ahead.Running)
        return 0;
    EnterCriticalSection(&Ahead.Lock);
    for (;;) {
        InflateSlot* slot = ReadySlot();
        if (slot && slot->Entry < entry) {
            // A block of an entry passed over (a file that was kept).
            FreeTakenSlot(slot);
            continue;
        }
        if (slot) {
            // The entry has no block left when the next one is another's.
            int mine = slot->Entry == entry && slot->Output;
            if (slot->Entry == entry && slot->Failure)
                *failure = slot->Failure;
            if (mine) {
                *output = slot->Output;
                *length = slot->Header.ExpandedLength;
                Ahead.Taken = 1;
            }
            LeaveCriticalSection(&Ahead.Lock);
            return mine;
        }
        if (Ahead.Walked && Ahead.TakeSequence >= Ahead.EndSequence)
            break;
        if (!Ahead.WorkerCount) {
            ExpandInPlaceOfAWorker();
            continue;
        }
        if (Ahead.WorkersWaiting)
            SetEvent(Ahead.WorkAvailable);
        ResetEvent(Ahead.BlockReady);
        Ahead.WriterWaiting = 1;
        LeaveCriticalSection(&Ahead.Lock);
        DWORD waited = WaitForSingleObject(Ahead.BlockReady, gcWaitSliceMilliseconds);
        if (waited == WAIT_TIMEOUT && whileWaiting)
            whileWaiting(LibraryStepNone);
        EnterCriticalSection(&Ahead.Lock);
        Ahead.WriterWaiting = 0;
    }
    LeaveCriticalSection(&Ahead.Lock);
    return 0;
}

void ReleaseInflatedBlock()
{
    if (!Ahead.Running || !Ahead.Taken)
        return;
    EnterCriticalSection(&Ahead.Lock);
    FreeTakenSlot(&Ahead.Slots[Ahead.TakeSequence % Ahead.SlotCount]);
    LeaveCriticalSection(&Ahead.Lock);
}

void StopInflateAhead()
{
    if (!Ahead.Running)
        return;
    EnterCriticalSection(&Ahead.Lock);
    Ahead.Stop = 1;
    if (Ahead.WorkAvailable)
        SetEvent(Ahead.WorkAvailable);
    LeaveCriticalSection(&Ahead.Lock);
    // A worker finishes the block in its hands (a few milliseconds at most).
    if (Ahead.WorkerCount)
        WaitForMultipleObjects((DWORD)Ahead.WorkerCount, Ahead.Workers, TRUE, INFINITE);
    for (int index = 0; index < Ahead.WorkerCount; index++)
        CloseHandle(Ahead.Workers[index]);
    Ahead.WorkerCount = 0;
    if (Ahead.WorkAvailable)
        CloseHandle(Ahead.WorkAvailable);
    if (Ahead.BlockReady)
        CloseHandle(Ahead.BlockReady);
    Ahead.WorkAvailable = Ahead.BlockReady = nullptr;
    DeleteCriticalSection(&Ahead.Lock);
    FreeSlotBuffers();
    Ahead.Running = 0;
}
