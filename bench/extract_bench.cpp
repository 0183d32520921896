// extract_bench: times the program's own payload code on a library file.
//
//   extract_bench LIBRARY DIGEST FOLDER [--memory | --profile | --calls | --calls-by-path]
//
// Maps LIBRARY (a version-1 compressed file library) read-only and touches
// every page, untimed, so that both timings below start from resident bytes
// as they would in the setup, whose payload is part of its mapped image.
// Then, in this order:
//   digest_ms   ComputeMd5Digest over all bytes (checked against DIGEST,
//               the 16-byte file cfl writes);
//   extract_ms  ExtractPayloadBytes into FOLDER (which should not exist):
//               the digest check again, the reader's open and every entry;
//   open_ms     the part of extract_ms before the first entry starts;
//   inflate_ms  afterwards, InflateBlock over every zlib block of the
//               library from where it lies, into one buffer, no files: the
//               decompression alone, as this build's zlib does it;
//   entry_overhead_*  each entry's time in the extraction less its share
//               of inflate_ms: the per-entry work besides inflating;
//   spool_ms, directory_ms  afterwards, OpenLibrary on the mapped library
//               (the directory copied to the temporary file) and a walk of
//               every record with NextLibraryEntry, then CloseLibrary.
// Progress goes to a sink that only reads the clock when an entry starts
// (status line) and ends (progress call).
//
// Memory: the working set before and at the end of the extraction, the
// process's peak, and the peak of live blocks from the accounted allocator
// (the reader takes all its memory there). With --memory a second thread
// samples the working set every millisecond during the extraction, for the
// peak of the extraction alone; timings of such a run are not comparable.
//
// With --profile, after the extraction, the per-entry steps of the reader
// are timed one kind at a time over every entry of the library, with the
// same foundation calls, in FOLDER.profile (see ProfileEntrySteps).
//
// With --calls the extraction runs as the copy phase runs it, with the
// creation journal open and the copy display's checkpoints on (no window:
// the paints themselves are fixed_costs' figure), and every system call the
// extraction's thread makes is counted and timed (bench/call_profile.h);
// "call NAME COUNT MS" lines follow. Its extract_ms includes the counting.
// With --calls-by-path the same, but every new file is made by its path,
// checked, as when its folder is not held (the creation seam is steered to
// a counting wrapper; under --calls the seam counts too where that leaves
// it unsteered, as the compiler reads the import slot). With either,
// BENCH_WORKERS=N in the environment makes the system report N processors
// (the workers inflating ahead are one per processor).
//
// Prints "key value" lines on stdout; exit status 0, or 1 after a message
// on stderr. Every message box of the program is turned into a line on
// stderr, so a failure never leaves a modal box waiting on a display.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/compressed_library.h"
#include "archive/payload.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "install/copy_phase.h"
#include "install/copy_progress.h"
#include "install/creation_journal.h"
#include "shell/program_state.h"

#include "call_profile.h"

ProgramModeKind ProgramMode = SetupMode;

static struct {
    LARGE_INTEGER Frequency;
    LARGE_INTEGER FirstEntry;   // when the first entry's status was set
    DWORD EntriesStarted;
    DWORD Capacity;             // of the two arrays below: the entry count
    LARGE_INTEGER* EntryStart;  // per entry: when its status was set
    double* EntryMs;            // per entry: from its status to its progress
} Clock;

static double MillisecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to)
{
    return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)Clock.Frequency.QuadPart;
}

static LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

static int WINAPI PrintMessageBox(HWND, LPCSTR text, LPCSTR, UINT)
{
    fprintf(stderr, "extract_bench: message box: %s\n", text);
    return IDOK;
}

static void NoteEntryStart(const char*)
{
    LARGE_INTEGER now = Now();
    if (Clock.EntriesStarted == 0)
        Clock.FirstEntry = now;
    if (Clock.EntriesStarted < Clock.Capacity)
        Clock.EntryStart[Clock.EntriesStarted] = now;
    Clock.EntriesStarted++;
}

static int NoteEntryEnd()
{
    DWORD index = Clock.EntriesStarted - 1;
    if (index < Clock.Capacity)
        Clock.EntryMs[index] = MillisecondsBetween(Clock.EntryStart[index], Now());
    return 1;
}

// Live blocks of the accounted allocator: every allocation passes through
// Platform.GlobalAlloc, and a block is live while it holds a slot of the
// block table (FreeMemoryBlock empties the slot). The reader's blocks are
// all tracked.
static struct {
    HGLOBAL(WINAPI* RealGlobalAlloc)(UINT, SIZE_T);
    void* Blocks[gcMemoryBlocks * 2];
    SIZE_T Sizes[gcMemoryBlocks * 2];
    SIZE_T LiveBytes;
    SIZE_T PeakLiveBytes;
    unsigned long long HandedOut;
    unsigned Calls;
} Allocations;

static void ForgetFreedBlocks()
{
    Allocations.LiveBytes = 0;
    for (int i = 0; i < gcMemoryBlocks * 2; i++) {
        if (Allocations.Blocks[i] && TrackedBlockSlot(Allocations.Blocks[i]) < 0)
            Allocations.Blocks[i] = nullptr;
        if (Allocations.Blocks[i])
            Allocations.LiveBytes += Allocations.Sizes[i];
    }
}

static HGLOBAL WINAPI CountingGlobalAlloc(UINT flags, SIZE_T bytes)
{
    ForgetFreedBlocks();
    HGLOBAL block = Allocations.RealGlobalAlloc(flags, bytes);
    if (!block)
        return block;
    Allocations.Calls++;
    Allocations.HandedOut += bytes;
    for (int i = 0; i < gcMemoryBlocks * 2; i++) {
        if (!Allocations.Blocks[i]) {
            Allocations.Blocks[i] = block;
            Allocations.Sizes[i] = bytes;
            break;
        }
    }
    Allocations.LiveBytes += bytes;
    if (Allocations.LiveBytes > Allocations.PeakLiveBytes)
        Allocations.PeakLiveBytes = Allocations.LiveBytes;
    return block;
}

static PROCESS_MEMORY_COUNTERS MemoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

static struct {
    volatile LONG Running;
    SIZE_T PeakWorkingSet;
    unsigned Samples;
} Sampler;

static DWORD WINAPI SampleWorkingSet(void*)
{
    while (Sampler.Running) {
        SIZE_T workingSet = MemoryCounters().WorkingSetSize;
        if (workingSet > Sampler.PeakWorkingSet)
            Sampler.PeakWorkingSet = workingSet;
        Sampler.Samples++;
        Sleep(1);
    }
    return 0;
}

static int Fail(const char* text, const char* detail)
{
    fprintf(stderr, "extract_bench: %s%s%s\n", text, detail ? " " : "", detail ? detail : "");
    return 1;
}

static int ReadDigestFile(const char* path, unsigned char digest[16])
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD read = 0;
    BOOL done = ReadFile(file, digest, 16, &read, nullptr);
    CloseHandle(file);
    return done && read == 16;
}

// Keeps the page-touching loop from being optimised away.
BYTE TouchedSum;

// The whole library as a read-only view, every page touched once; null on
// failure. The mapping object may be closed at once: the view keeps it.
static const BYTE* MapLibrary(const char* path, DWORD* size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    *size = GetFileSize(file, nullptr);
    HANDLE mapping = *size && *size != INVALID_FILE_SIZE
                         ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                         : nullptr;
    CloseHandle(file);
    if (!mapping)
        return nullptr;
    const BYTE* view = (const BYTE*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!view)
        return nullptr;
    BYTE sum = 0;
    for (DWORD at = 0; at < *size; at += 4096)
        sum = (BYTE)(sum + ((const volatile BYTE*)view)[at]);
    TouchedSum = sum;
    return view;
}

// Milliseconds of InflateBlock over every method-2 block, walking the
// directory of the mapped library, with each entry's share in entryMs;
// -1 when a block does not inflate.
static double TimeInflation(const BYTE* library, DWORD size, double* entryMs)
{
    const LibraryHeader* header = (const LibraryHeader*)library;
    BYTE* output = (BYTE*)VirtualAlloc(nullptr, gcLibraryBlockSize, MEM_COMMIT, PAGE_READWRITE);
    if (!output)
        return -1;
    double milliseconds = 0;
    LARGE_INTEGER start = Now();
    for (DWORD index = 0; index < header->EntryCount && milliseconds >= 0; index++) {
        const DirectoryRecord* record =
            (const DirectoryRecord*)(library + header->DirectoryPosition + index * gcDirectoryRecordSize);
        DWORD position = record->DataPosition;
        LARGE_INTEGER entryStart = Now();
        for (DWORD block = 0; block < record->BlockCount; block++) {
            const BlockHeader* blockHeader = (const BlockHeader*)(library + position);
            if (position + gcBlockHeaderSize + blockHeader->StoredLength > size) {
                milliseconds = -1;
                break;
            }
            if (blockHeader->Method == ZlibMethod
                && !InflateBlock(blockHeader + 1, blockHeader->StoredLength, output, nullptr)) {
                milliseconds = -1;
                break;
            }
            position += gcBlockHeaderSize + blockHeader->StoredLength;
        }
        entryMs[index] = MillisecondsBetween(entryStart, Now());
    }
    if (milliseconds >= 0)
        milliseconds = MillisecondsBetween(start, Now());
    VirtualFree(output, 0, MEM_RELEASE);
    return milliseconds;
}

static int CompareDoubles(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

// What each entry took beyond inflating its blocks (the time from its
// status line to its progress call, less its share of inflate_ms): the
// per-entry work of the reader and the system, with its spread.
static void PrintEntryOverhead(double* inflateMs)
{
    const DWORD count = Clock.EntriesStarted < Clock.Capacity ? Clock.EntriesStarted : Clock.Capacity;
    if (!count)
        return;
    double total = 0, aboveOne = 0, entries = 0;
    for (DWORD i = 0; i < count; i++) {
        entries += Clock.EntryMs[i];
        inflateMs[i] = Clock.EntryMs[i] - inflateMs[i];
        total += inflateMs[i];
        if (inflateMs[i] > 1.0)
            aboveOne += inflateMs[i];
    }
    qsort(inflateMs, count, sizeof *inflateMs, CompareDoubles);
    printf("entries_total_ms %.3f\n", entries);
    printf("entry_overhead_ms %.3f\n", total);
    printf("entry_overhead_median_us %.1f\n", inflateMs[count / 2] * 1000);
    printf("entry_overhead_p90_us %.1f\n", inflateMs[count * 9 / 10] * 1000);
    printf("entry_overhead_max_us %.1f\n", inflateMs[count - 1] * 1000);
    printf("entry_overhead_above_1ms_ms %.3f\n", aboveOne);
}

// Microseconds per entry of each step that ExtractLibraryEntry takes for
// every entry besides the blocks themselves, each timed in a pass of its
// own over all entries below folder (a fresh one), with the same calls:
//   folders_new       CreateFolderPath(FilePath) while the tree is made;
//   folders_existing  the same once every folder is there (FindFirstFileA
//                     on the containing folder): what most entries pay;
//   file_exists       FileExists on a missing target (a preserved entry on
//                     a first install);
//   create / close    CreateFileForWriting of a new file, CloseFile;
//   create_unchecked  for comparison, a bare CreateFileA (CREATE_ALWAYS) of
//                     a new file beside it, without the layer's check that
//                     the file opened is the one meant;
//   set_file_time     SetFileTime on an open, replaced file;
//   buffers           AllocMemoryBlock twice and FreeMemoryBlock twice;
//   first_touch       writing as many bytes into the fresh buffers as the
//                     entry's blocks fill, less the same writes into
//                     buffers that stay: the page faults of fresh buffers;
//   attributes        GetFileAttributesA on the containing folder, for
//                     comparison with folders_existing;
//   copy, inflate,    the blocks as the reader handles them, into new files
//   write             below folder\blocks\ through two fresh buffers per
//                     entry: the memory file's copy of the stored bytes,
//                     InflateBlock, WriteToFile.
struct StepTimes {
    double FoldersNew, FoldersExisting, FileExists, Create, Close, SetFileTime, Buffers,
        FreshTouch, KeptTouch, Attributes, Copy, Inflate, Write, CreateUnchecked;
};

static double TimeSince(LARGE_INTEGER start)
{
    return MillisecondsBetween(start, Now());
}

// Fills at most one block's worth of each buffer as the entry's first block
// would: its stored bytes and its expanded bytes.
static void TouchLikeFirstBlock(BYTE* stored, BYTE* output, const BYTE* library, const DirectoryRecord* record)
{
    if (!record->BlockCount)
        return;
    const BlockHeader* block = (const BlockHeader*)(library + record->DataPosition);
    memcpy(stored, block + 1, block->StoredLength);
    memset(output, 1, block->ExpandedLength);
}

// Pass 7 of ProfileEntrySteps for one entry.
static int ProfileBlocks(const BYTE* library, const DirectoryRecord* record, const char* folder,
                         StepTimes* times)
{
    char target[MAX_PATH];
    if (strlen(folder) + 7 + strnlen(record->Name, gcLibraryNameSize) >= MAX_PATH)
        return 0;
    snprintf(target, sizeof target, "%sblocks\\%.*s", folder, gcLibraryNameSize - 1, record->Name);
    CreateFolderPath(target, FilePath);
    BYTE* stored = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    BYTE* output = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    HANDLE file = stored && output ? CreateFileForWriting(target) : nullptr;
    int written = file != nullptr;
    DWORD position = record->DataPosition;
    for (DWORD block = 0; written && block < record->BlockCount; block++) {
        const BlockHeader* header = (const BlockHeader*)(library + position);
        LARGE_INTEGER start = Now();
        memcpy(stored, header + 1, header->StoredLength);
        times->Copy += TimeSince(start);
        const BYTE* bytes = stored;
        if (header->Method == ZlibMethod) {
            start = Now();
            written = InflateBlock(stored, header->StoredLength, output, nullptr);
            times->Inflate += TimeSince(start);
            bytes = output;
        }
        start = Now();
        written = written && WriteToFile(file, bytes, header->ExpandedLength);
        times->Write += TimeSince(start);
        position += gcBlockHeaderSize + header->StoredLength;
    }
    CloseFile(&file);
    stored = (BYTE*)FreeMemoryBlock(stored);
    output = (BYTE*)FreeMemoryBlock(output);
    return written;
}

static int ProfileEntrySteps(const BYTE* library, const char* folder)
{
    const LibraryHeader* header = (const LibraryHeader*)library;
    const DWORD count = header->EntryCount;
    StepTimes times = {};
    BYTE* keptStored = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    BYTE* keptOutput = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    if (!keptStored || !keptOutput)
        return 0;
    for (int pass = 0; pass < 9; pass++) {
        for (DWORD index = 0; index < count; index++) {
            const DirectoryRecord* record =
                (const DirectoryRecord*)(library + header->DirectoryPosition + index * gcDirectoryRecordSize);
            char target[MAX_PATH];
            if (strlen(folder) + strnlen(record->Name, gcLibraryNameSize) >= MAX_PATH)
                return 0;
            snprintf(target, sizeof target, "%s%.*s", folder, gcLibraryNameSize - 1, record->Name);
            LARGE_INTEGER start = Now();
            switch (pass) {
            case 0:
                CreateFolderPath(target, FilePath);
                times.FoldersNew += TimeSince(start);
                break;
            case 1:
                CreateFolderPath(target, FilePath);
                times.FoldersExisting += TimeSince(start);
                break;
            case 2:
                FileExists(target);
                times.FileExists += TimeSince(start);
                break;
            case 3: {
                HANDLE file = CreateFileForWriting(target);
                times.Create += TimeSince(start);
                if (!file)
                    return 0;
                start = Now();
                CloseFile(&file);
                times.Close += TimeSince(start);
                break;
            }
            case 4: {
                HANDLE file = CreateFileForWriting(target);
                if (!file)
                    return 0;
                const FILETIME time = record->FileTime;
                start = Now();
                SetFileTime(file, &time, &time, &time);
                times.SetFileTime += TimeSince(start);
                CloseFile(&file);
                break;
            }
            case 5: {
                BYTE* stored = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
                BYTE* output = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
                times.Buffers += TimeSince(start);
                if (!stored || !output)
                    return 0;
                start = Now();
                TouchLikeFirstBlock(stored, output, library, record);
                times.FreshTouch += TimeSince(start);
                start = Now();
                TouchLikeFirstBlock(keptStored, keptOutput, library, record);
                times.KeptTouch += TimeSince(start);
                start = Now();
                stored = (BYTE*)FreeMemoryBlock(stored);
                output = (BYTE*)FreeMemoryBlock(output);
                times.Buffers += TimeSince(start);
                break;
            }
            case 6: {
                *strrchr(target, '\\') = 0;
                start = Now();
                GetFileAttributesA(target);
                times.Attributes += TimeSince(start);
                break;
            }
            case 7:
                if (!ProfileBlocks(library, record, folder, &times))
                    return 0;
                break;
            case 8: {
                if (strlen(target) + 2 >= MAX_PATH)
                    return 0;
                strcat(target, "~u");
                start = Now();
                HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                          nullptr);
                times.CreateUnchecked += TimeSince(start);
                if (file == INVALID_HANDLE_VALUE)
                    return 0;
                CloseHandle(file);
                break;
            }
            }
        }
    }
    keptStored = (BYTE*)FreeMemoryBlock(keptStored);
    keptOutput = (BYTE*)FreeMemoryBlock(keptOutput);
    const double perEntry = 1000.0 / count;
    printf("profile_entries %lu\n", (unsigned long)count);
    printf("profile_folders_new_us %.1f\n", times.FoldersNew * perEntry);
    printf("profile_folders_existing_us %.1f\n", times.FoldersExisting * perEntry);
    printf("profile_file_exists_us %.1f\n", times.FileExists * perEntry);
    printf("profile_create_us %.1f\n", times.Create * perEntry);
    printf("profile_close_us %.1f\n", times.Close * perEntry);
    printf("profile_set_file_time_us %.1f\n", times.SetFileTime * perEntry);
    printf("profile_buffers_us %.1f\n", times.Buffers * perEntry);
    printf("profile_first_touch_us %.1f\n", (times.FreshTouch - times.KeptTouch) * perEntry);
    printf("profile_attributes_us %.1f\n", times.Attributes * perEntry);
    printf("profile_copy_us %.1f\n", times.Copy * perEntry);
    printf("profile_inflate_us %.1f\n", times.Inflate * perEntry);
    printf("profile_write_us %.1f\n", times.Write * perEntry);
    printf("profile_create_unchecked_us %.1f\n", times.CreateUnchecked * perEntry);
    return 1;
}

// The counted CreateFileA under another address: the seam steered.
static HANDLE WINAPI SteeredCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                        DWORD disposition, DWORD flags, HANDLE templateFile)
{
    return call_profile::WrappedCreateFileA(path, access, share, security, disposition, flags, templateFile);
}

int main(int argc, char** argv)
{
    int sampleMemory = argc == 5 && strcmp(argv[4], "--memory") == 0;
    int profile = argc == 5 && strcmp(argv[4], "--profile") == 0;
    int byPath = argc == 5 && strcmp(argv[4], "--calls-by-path") == 0;
    int calls = byPath || (argc == 5 && strcmp(argv[4], "--calls") == 0);
    if (argc != 4 && !sampleMemory && !profile && !calls) {
        fprintf(stderr, "usage: extract_bench LIBRARY DIGEST FOLDER [--memory | --profile | --calls | --calls-by-path]\n");
        return 2;
    }
    char folder[MAX_PATH];
    size_t folderLength = strlen(argv[3]);
    if (folderLength == 0 || folderLength + 2 > sizeof folder)
        return Fail("folder name too long:", argv[3]);
    memcpy(folder, argv[3], folderLength + 1);
    if (folder[folderLength - 1] != '\\')
        strcat(folder, "\\");

    QueryPerformanceFrequency(&Clock.Frequency);
    Platform.MessageBoxA = PrintMessageBox;
    Allocations.RealGlobalAlloc = Platform.GlobalAlloc;
    Platform.GlobalAlloc = CountingGlobalAlloc;
    PayloadProgress.SetStatusLabel = NoteEntryStart;
    PayloadProgress.UpdateProgress = NoteEntryEnd;

    SIZE_T startWorkingSet = MemoryCounters().WorkingSetSize;
    unsigned char expected[16];
    if (!ReadDigestFile(argv[2], expected))
        return Fail("cannot read a 16-byte digest from", argv[2]);
    DWORD size = 0;
    const BYTE* library = MapLibrary(argv[1], &size);
    if (!library)
        return Fail("cannot map", argv[1]);
    SIZE_T mappedWorkingSet = MemoryCounters().WorkingSetSize;
    // Outside the accounted allocator, so its figures are the reader's own.
    Clock.Capacity = ((const LibraryHeader*)library)->EntryCount;
    Clock.EntryStart = (LARGE_INTEGER*)VirtualAlloc(nullptr, Clock.Capacity * sizeof(LARGE_INTEGER) + 1,
                                                    MEM_COMMIT, PAGE_READWRITE);
    Clock.EntryMs = (double*)VirtualAlloc(nullptr, Clock.Capacity * sizeof(double) + 1, MEM_COMMIT,
                                          PAGE_READWRITE);
    if (!Clock.EntryStart || !Clock.EntryMs)
        return Fail("no memory for the entry times of", argv[1]);

    unsigned char digest[16];
    LARGE_INTEGER digestStart = Now();
    int digested = ComputeMd5Digest(library, size, digest);
    LARGE_INTEGER digestEnd = Now();
    if (!digested || memcmp(digest, expected, sizeof digest) != 0)
        return Fail("the library's MD5 is not the one in", argv[2]);

    HANDLE sampler = nullptr;
    SIZE_T beforeWorkingSet = MemoryCounters().WorkingSetSize;
    if (sampleMemory) {
        Sampler.Running = 1;
        Sampler.PeakWorkingSet = beforeWorkingSet;
        sampler = CreateThread(nullptr, 0, SampleWorkingSet, nullptr, 0, nullptr);
    }
    if (calls) {
        call_profile::Start();
        const char* workers = getenv("BENCH_WORKERS");
        call_profile::State.Processors = workers ? (DWORD)atoi(workers) : 0;
        // The file layer makes its files relative to a held folder unless
        // the creation seam is steered (then by path); its calls through the
        // seam are counted where that leaves the choice as asked. (The compiler may read the system's
        // CreateFileA from the import slot, now the wrapper, when the layer
        // compares the seam with it.)
        Platform.CreateFileA = byPath ? SteeredCreateFileA : call_profile::WrappedCreateFileA;
        if (FileCreationIsSteered() != byPath)
            Platform.CreateFileA = (decltype(Platform.CreateFileA))call_profile::State.Real[call_profile::KCreateFileA];
        if (FileCreationIsSteered() != byPath)
            return Fail("the creation seam cannot be set for", argv[4]);
        OpenCreationJournal();
        BeginCopyDisplay();
        call_profile::Reset();
    }
    LARGE_INTEGER extractStart = Now();
    int extracted = ExtractPayloadBytes(library, size, expected, folder);
    LARGE_INTEGER extractEnd = Now();
    if (calls) {
        EndCopyDisplay();
        CloseCreationJournal();
    }
    if (sampler) {
        Sampler.Running = 0;
        WaitForSingleObject(sampler, INFINITE);
        CloseHandle(sampler);
    }
    PROCESS_MEMORY_COUNTERS after = MemoryCounters();
    if (!extracted)
        return Fail("ExtractPayloadBytes failed into", folder);

    double* inflateMs = (double*)VirtualAlloc(nullptr, Clock.Capacity * sizeof(double) + 1, MEM_COMMIT,
                                              PAGE_READWRITE);
    double inflateMilliseconds = inflateMs ? TimeInflation(library, size, inflateMs) : -1;
    if (inflateMilliseconds < 0)
        return Fail("a block does not inflate in", argv[1]);
    LARGE_INTEGER spoolStart = Now();
    if (!OpenLibrary(nullptr, library, size))
        return Fail("OpenLibrary failed on", argv[1]);
    LARGE_INTEGER walkStart = Now();
    RewindLibrary();
    while (NextLibraryEntry()) {
    }
    LARGE_INTEGER walkEnd = Now();
    CloseLibrary();

    const LibraryHeader* header = (const LibraryHeader*)library;
    printf("library_bytes %lu\n", (unsigned long)size);
    printf("entries %lu\n", (unsigned long)header->EntryCount);
    printf("digest_ms %.3f\n", MillisecondsBetween(digestStart, digestEnd));
    printf("extract_ms %.3f\n", MillisecondsBetween(extractStart, extractEnd));
    printf("open_ms %.3f\n",
           Clock.EntriesStarted ? MillisecondsBetween(extractStart, Clock.FirstEntry) : 0.0);
    printf("inflate_ms %.3f\n", inflateMilliseconds);
    printf("spool_ms %.3f\n", MillisecondsBetween(spoolStart, walkStart));
    printf("directory_ms %.3f\n", MillisecondsBetween(walkStart, walkEnd));
    PrintEntryOverhead(inflateMs);
    printf("start_working_set %lu\n", (unsigned long)startWorkingSet);
    printf("mapped_working_set %lu\n", (unsigned long)mappedWorkingSet);
    printf("before_working_set %lu\n", (unsigned long)beforeWorkingSet);
    printf("after_working_set %lu\n", (unsigned long)after.WorkingSetSize);
    printf("peak_working_set %lu\n", (unsigned long)after.PeakWorkingSetSize);
    if (sampleMemory) {
        printf("sampled_peak_working_set %lu\n", (unsigned long)Sampler.PeakWorkingSet);
        printf("samples %u\n", Sampler.Samples);
    }
    printf("peak_tracked_bytes %lu\n", (unsigned long)Allocations.PeakLiveBytes);
    printf("allocations %u\n", Allocations.Calls);
    printf("allocated_bytes %llu\n", Allocations.HandedOut);
    printf("tracked_blocks_left %d\n", TrackedBlockCount());
    if (calls)
        call_profile::Print();
    if (profile) {
        char profileFolder[MAX_PATH];
        if (strlen(folder) + 10 > sizeof profileFolder)
            return Fail("folder name too long:", folder);
        strcpy(profileFolder, folder);
        strcpy(profileFolder + strlen(profileFolder) - 1, ".profile\\");
        if (!ProfileEntrySteps(library, profileFolder))
            return Fail("the profile failed in", profileFolder);
    }
    UnmapViewOfFile(library);
    return 0;
}
