#include "archive/compressed_library.h"

#include <shlwapi.h>
#include <string.h>
#include <zlib.h>

#include "archive/inflate_ahead.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/path_form.h"

LibraryReaderState LibraryReader;
void (*LibraryCheckpoint)(int slowStep) = nullptr;

static const char UnknownVersionMessage[] = "Unknown compressed file library version.";
static const char NameTooLargeMessage[] =
    "The filename is too large for the compressed file structures to manage.";
static const char EntryNotFoundMessage[] = "Could not locate the file in the compressed file library.";
static const char BadBlockIdMessage[] = "Bad compressed block ID found in the compressed file library.";
static const char BadInflationMessage[] =
    "Bad LZW compression information found in the compressed file library.";
static const char UnknownMethodMessage[] = "Unknown compression method use in the compressed file library.";
static const char BadBlockSizeMessage[] = "Bad compressed block size found in the compressed file library.";
static const char BadNameMessage[] = "Bad filename found in the compressed file library.";
static const char OutsideFolderMessage[] =
    "The compressed file library names a file outside the installation folder.";
static const char TruncatedMessage[] = "Unexpected end found in the compressed file library.";

static int IsMemoryLibrary()
{
    return LibraryReader.LibraryFile == MEMORY_FILE_HANDLE;
}

static void PassCheckpoint(LibraryStep slowStep)
{
    if (LibraryCheckpoint)
        LibraryCheckpoint(slowStep);
}

// The memory file reports nothing when it runs out and does not check seek
// positions, so the reader says it for a library held in memory; a library
// on disk has had its failure shown by the file layer already.
static int ReadLibrary(void* buffer, DWORD count)
{
    if (ReadFromFile(LibraryReader.LibraryFile, buffer, count))
        return 1;
    if (IsMemoryLibrary())
        ShowError(TruncatedMessage);
    return 0;
}

static int SeekLibrary(DWORD position)
{
    if (IsMemoryLibrary() && position > LibraryReader.LibrarySize) {
        ShowError(TruncatedMessage);
        return 0;
    }
    return SeekFile(LibraryReader.LibraryFile, position);
}

// Version 3 holds its one record in CurrentRecord from the open on; it has
// no directory copy to walk.
static DWORD EntryLimit()
{
    return LibraryReader.Header.Version == SingleEntry ? 1 : LibraryReader.Header.EntryCount;
}

// Copies the directory to the temporary file in steps of at most 50 records
// through one tracked buffer, so a huge directory never sits in memory.
static int SpoolDirectory()
{
    const DWORD directoryPosition = LibraryReader.Header.DirectoryPosition;
    if (!SeekLibrary(directoryPosition))
        return 0;
    LibraryReader.DirectoryCopy = CreateTempFile();
    if (!LibraryReader.DirectoryCopy)
        return 0;
    char* chunk = (char*)AllocMemoryBlock(gcDirectoryChunkSize, 1);
    if (!chunk)
        return 0;
    // 64 bits: entry count x 288 overflows 32 bits for a corrupt count.
    unsigned long long remaining =
        (unsigned long long)LibraryReader.Header.EntryCount * gcDirectoryRecordSize;
    int copied = 1;
    while (copied && remaining > 0) {
        DWORD count = remaining < gcDirectoryChunkSize ? (DWORD)remaining : (DWORD)gcDirectoryChunkSize;
        copied = ReadLibrary(chunk, count) && WriteToFile(LibraryReader.DirectoryCopy, chunk, count);
        remaining -= count;
    }
    chunk = (char*)FreeMemoryBlock(chunk);
    return copied && SeekLibrary(directoryPosition);
}

static void FreeBlockBuffers()
{
    LibraryReader.StoredBuffer = (BYTE*)FreeMemoryBlock(LibraryReader.StoredBuffer);
    LibraryReader.OutputBuffer = (BYTE*)FreeMemoryBlock(LibraryReader.OutputBuffer);
}

// Fresh 1 MiB blocks for every entry cost an allocation, a release and a
// page fault on every page touched, per entry: the pair lives from the
// first entry written to the close instead. 0 after the allocator has shown
// why, with neither buffer kept.
static int TakeBlockBuffers()
{
    if (LibraryReader.StoredBuffer && LibraryReader.OutputBuffer)
        return 1;
    if (!LibraryReader.StoredBuffer)
        LibraryReader.StoredBuffer = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    if (LibraryReader.StoredBuffer && !LibraryReader.OutputBuffer)
        LibraryReader.OutputBuffer = (BYTE*)AllocMemoryBlock(gcLibraryBlockSize, 1);
    if (LibraryReader.StoredBuffer && LibraryReader.OutputBuffer)
        return 1;
    FreeBlockBuffers();
    return 0;
}

int OpenLibrary(const char* path, const void* memory, DWORD memorySize)
{
    // Buffers an earlier library kept (one that was never closed) go first.
    FreeBlockBuffers();
    StopInflateAhead();
    memset(&LibraryReader, 0, sizeof LibraryReader);
    if (memory && memorySize) {
        LibraryReader.LibraryFile = OpenMemoryFile(memory, memorySize);
        LibraryReader.LibrarySize = memorySize;
        LibraryReader.LibraryMemory = (const BYTE*)memory;
    } else {
        LibraryReader.LibraryFile = OpenFileForReading(path);
        if (!LibraryReader.LibraryFile)
            return 0;
    }
    if (!ReadLibrary(&LibraryReader.Header, sizeof LibraryReader.Header)) {
        CloseFile(&LibraryReader.LibraryFile);
        return 0;
    }
    // The magic is deliberately not checked: libraries made with another
    // magic are still read.
    int opened = 0;
    switch (LibraryReader.Header.Version) {
    case DirectoryAtEnd:
        opened = SpoolDirectory();
        break;
    case SingleEntry:
        opened = ReadLibrary(&LibraryReader.CurrentRecord, sizeof LibraryReader.CurrentRecord);
        break;
    default:
        ShowError(UnknownVersionMessage);
        break;
    }
    if (!opened) {
        CloseFile(&LibraryReader.DirectoryCopy);
        CloseFile(&LibraryReader.LibraryFile);
    }
    return opened;
}

// The workers follow one pass over the directory; anything else the
// reader does (a new pass, a look-up by name, the close) ends them.
static void StopInflatingAhead()
{
    if (LibraryReader.InflatingAhead)
        StopInflateAhead();
    LibraryReader.InflatingAhead = 0;
}

int CloseLibrary()
{
    ReleaseFolderForNewFiles();
    StopInflatingAhead();
    FreeBlockBuffers();
    CloseFile(&LibraryReader.DirectoryCopy);
    CloseFile(&LibraryReader.LibraryFile);
    LibraryReader.IterationCount = 0;
    LibraryReader.LibrarySize = 0;
    return 1;
}

int RewindLibrary()
{
    StopInflatingAhead();
    LibraryReader.IterationCount = 0;
    if (LibraryReader.Header.Version == SingleEntry)
        return 1;
    return SeekFile(LibraryReader.DirectoryCopy, 0);
}

int NextLibraryEntry()
{
    if (LibraryReader.IterationCount >= EntryLimit())
        return 0;
    LibraryReader.IterationCount++;
    if (LibraryReader.Header.Version == SingleEntry)
        return 1;
    return ReadFromFile(LibraryReader.DirectoryCopy, &LibraryReader.CurrentRecord,
                        sizeof LibraryReader.CurrentRecord);
}

// Length of a name field, or gcLibraryNameSize when it holds no terminator.
static int NameFieldLength(const char* field)
{
    const void* end = memchr(field, 0, gcLibraryNameSize);
    return end ? (int)((const char*)end - field) : gcLibraryNameSize;
}

static char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Whole-name comparison with only ASCII letters folded; a field without a
// terminator matches nothing.
static int NameMatches(const char* field, const char* name)
{
    if (NameFieldLength(field) == gcLibraryNameSize)
        return 0;
    for (int i = 0;; i++) {
        if (AsciiLower(field[i]) != AsciiLower(name[i]))
            return 0;
        if (!field[i])
            return 1;
    }
}

DWORD FindLibraryEntry(const char* name)
{
    DirectoryRecord* record = &LibraryReader.CurrentRecord;
    if (LibraryReader.Header.Version == SingleEntry)
        return NameMatches(record->Name, name) ? record->DataPosition : 0;
    if (!SeekFile(LibraryReader.DirectoryCopy, 0))
        return 0;
    for (DWORD index = 0; index < LibraryReader.Header.EntryCount; index++) {
        if (!ReadFromFile(LibraryReader.DirectoryCopy, record, sizeof *record))
            return 0;
        if (NameMatches(record->Name, name))
            return record->DataPosition;
    }
    return 0;
}

static int IsParentLikeComponent(const char* start, const char* end)
{
    int dots = 0;
    for (const char* c = start; c < end; c++) {
        if (*c == '.')
            dots++;
        else if (*c != ' ')
            return 0;
    }
    // Windows drops trailing dots and spaces from a component, so "...",
    // ".. " and the like can act as "..".
    return dots >= 2;
}

int EntryNameStaysInside(const char* name)
{
    if (name[0] == '\\' || name[0] == '/')
        return 0;
    if (strchr(name, ':'))
        return 0;
    const char* start = name;
    for (const char* c = name;; c++) {
        if (*c == '\\' || *c == '/' || *c == 0) {
            if (IsParentLikeComponent(start, c))
                return 0;
            if (*c == 0)
                return 1;
            start = c + 1;
        }
    }
}

int EntryNameNamesDevice(const char* name)
{
    const char* start = name;
    for (const char* c = name;; c++) {
        if (*c == '\\' || *c == '/' || *c == 0) {
            if (IsDeviceNamePart(start, c))
                return 1;
            if (*c == 0)
                return 0;
            start = c + 1;
        }
    }
}

// target = folder + name, or 0 when that would not fit MAX_PATH.
static int ComposeTargetPath(char* target, const char* folder, const char* name)
{
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    if (folderLength + nameLength >= MAX_PATH)
        return 0;
    memcpy(target, folder, folderLength);
    memcpy(target + folderLength, name, nameLength + 1);
    return 1;
}

static int IsPreserved(const char* target, const char* const* preserved, int preservedCount)
{
    for (int i = 0; i < preservedCount; i++) {
        if (StrStrIA(target, preserved[i]))
            return 1;
    }
    return 0;
}

int InflateBlock(const void* data, DWORD storedLength, void* output, DWORD* inflatedLength)
{
    uLongf capacity = gcLibraryBlockSize;
    int result = uncompress((Bytef*)output, &capacity, (const Bytef*)data, storedLength);
    if (inflatedLength)
        *inflatedLength = result == Z_OK ? (DWORD)capacity : 0;
    return result == Z_OK;
}

// The reader's message for a block header that must not be read on, or
// null.
static const char* BlockHeaderProblem(const BlockHeader* header)
{
    if (header->Marker != gcBlockMarker)
        return BadBlockIdMessage;
    if (header->StoredLength > gcLibraryBlockSize || header->ExpandedLength > gcLibraryBlockSize)
        return BadBlockSizeMessage;
    return nullptr;
}

const BYTE* ExpandBlock(const BlockHeader* header, const BYTE* stored, BYTE* output, const char** failure)
{
    switch (header->Method) {
    case StoredMethod:
        // A stored block that claims to yield more than it holds would
        // write whatever the buffer held before.
        if (header->StoredLength != header->ExpandedLength) {
            *failure = BadBlockSizeMessage;
            return nullptr;
        }
        return stored;
    case ZlibMethod: {
        // A stream that yields fewer bytes than the header promises would
        // pad the file with stale buffer contents: the block is bad.
        DWORD inflated = 0;
        if (!InflateBlock(stored, header->StoredLength, output, &inflated) || inflated != header->ExpandedLength) {
            *failure = BadInflationMessage;
            return nullptr;
        }
        return output;
    }
    default:
        *failure = UnknownMethodMessage;
        return nullptr;
    }
}

int LocateMemoryBlock(const BYTE* library, DWORD size, unsigned long long position, BlockHeader* header,
                      const BYTE** stored, const char** failure)
{
    if (position > size || size - position < sizeof *header) {
        *failure = TruncatedMessage;
        return 0;
    }
    memcpy(header, library + position, sizeof *header);
    *failure = BlockHeaderProblem(header);
    if (*failure)
        return 0;
    if (size - position - sizeof *header < header->StoredLength) {
        *failure = TruncatedMessage;
        return 0;
    }
    *stored = library + position + sizeof *header;
    return 1;
}

// Expands one block into the buffers and returns where its output lies, or
// null after a shown failure. Stored blocks are already their own output and
// are written from where they were read.
static const BYTE* ReadBlock(BYTE* storedBuffer, BYTE* outputBuffer, DWORD* outputLength)
{
    BlockHeader header;
    if (!ReadLibrary(&header, sizeof header))
        return nullptr;
    const char* failure = BlockHeaderProblem(&header);
    if (failure) {
        ShowError(failure);
        return nullptr;
    }
    // A library in memory is inflated (or written) from where it lies: a
    // copy into the stored buffer would only cost time.
    const BYTE* stored = storedBuffer;
    if (IsMemoryLibrary()) {
        stored = (const BYTE*)ReadInPlace(LibraryReader.LibraryFile, header.StoredLength);
        if (!stored) {
            ShowError(TruncatedMessage);
            return nullptr;
        }
    } else if (!ReadLibrary(storedBuffer, header.StoredLength)) {
        return nullptr;
    }
    *outputLength = header.ExpandedLength;
    const BYTE* output = ExpandBlock(&header, stored, outputBuffer, &failure);
    if (!output)
        ShowError(failure);
    return output;
}

// Writes one block's output and passes the checkpoints around the write.
static int WriteBlockOutput(HANDLE target, const BYTE* output, DWORD length)
{
    if (length) {
        PassCheckpoint(LibraryStepWrite);
        if (!WriteToFile(target, output, length))
            return 0;
    }
    PassCheckpoint(LibraryStepNone);
    return 1;
}

// 1 when every block was written. A bad block stops the entry: nothing of
// it is written and the entry counts as failed.
static int WriteEntryBlocks(HANDLE target, DWORD blockCount, BYTE* storedBuffer, BYTE* outputBuffer)
{
    for (DWORD index = 0; index < blockCount; index++) {
        DWORD length = 0;
        const BYTE* output = ReadBlock(storedBuffer, outputBuffer, &length);
        if (!output || !WriteBlockOutput(target, output, length))
            return 0;
    }
    return 1;
}

// WriteEntryBlocks with the blocks the workers inflated for the current
// entry; a block they found bad shows its message here, in its turn.
static int WriteInflatedBlocks(HANDLE target, DWORD blockCount)
{
    const DWORD entry = LibraryReader.IterationCount - 1;
    for (DWORD index = 0; index < blockCount; index++) {
        const BYTE* output = nullptr;
        DWORD length = 0;
        const char* failure = TruncatedMessage;
        if (!TakeInflatedBlock(entry, &output, &length, &failure, LibraryCheckpoint)) {
            ShowError(failure);
            return 0;
        }
        int written = WriteBlockOutput(target, output, length);
        ReleaseInflatedBlock();
        if (!written)
            return 0;
    }
    return 1;
}

// The buffers the entry's blocks pass through: the workers' for a pass over
// a version-1 library in memory (started with the first entry written), else
// the two of the reader. 0 after the allocator has shown why.
static int TakeWritingBuffers(const char* name)
{
    const int ahead = !name && IsMemoryLibrary() && LibraryReader.Header.Version == DirectoryAtEnd
                      && LibraryReader.IterationCount > 0;
    if (!ahead) {
        StopInflatingAhead();
        return TakeBlockBuffers();
    }
    if (LibraryReader.InflatingAhead)
        return 1;
    // The workers' buffers replace the reader's pair.
    FreeBlockBuffers();
    LibraryReader.InflatingAhead =
        StartInflateAhead(LibraryReader.LibraryMemory, LibraryReader.LibrarySize,
                          LibraryReader.Header.DirectoryPosition, LibraryReader.Header.EntryCount,
                          LibraryReader.IterationCount - 1);
    return LibraryReader.InflatingAhead;
}

// The record's name must be usable as a path below the destination folder
// before anything is touched on disk.
static int CheckEntryName(const DirectoryRecord* record, const char* folder, char* target)
{
    // A device name would write to the device (Data\nul.txt reaches NUL on
    // older Windows), not to a file of the product.
    if (NameFieldLength(record->Name) == gcLibraryNameSize || EntryNameNamesDevice(record->Name)) {
        ShowError(BadNameMessage);
        return 0;
    }
    if (!EntryNameStaysInside(record->Name)) {
        ShowError(OutsideFolderMessage);
        return 0;
    }
    if (!ComposeTargetPath(target, folder, record->Name)) {
        ShowError(NameTooLargeMessage);
        return 0;
    }
    return 1;
}

// Makes the folders along target. A real failure shows up when the file is
// created. Entries come grouped by folder, and each look-up is a directory
// search (under Wine also a server round trip): once a target's folder is
// known to exist, the next target in the same folder skips it.
static void MakeTargetFolders(char* target)
{
    char* folderMade = LibraryReader.FolderMade;
    const char* backslash = strrchr(target, '\\');
    size_t length = backslash ? (size_t)(backslash - target) : 0;
    if (length && folderMade[length] == 0 && strncmp(folderMade, target, length) == 0)
        return;
    if (CreateFolderPath(target, FilePath) && length) {
        memcpy(folderMade, target, length);
        folderMade[length] = 0;
        // The new files of the folder are made relative to it, held.
        HoldFolderForNewFiles(target);
    } else {
        folderMade[0] = 0;
        ReleaseFolderForNewFiles();
    }
}

int ExtractLibraryEntry(const char* name, const char* destinationFolder,
                        const char* const* preserved, int preservedCount)
{
    if (name && strlen(name) > gcLibraryNameSize) {
        ShowError(NameTooLargeMessage);
        return 0;
    }
    LibraryReader.EntryKept = 0;
    const DirectoryRecord* record = &LibraryReader.CurrentRecord;
    DWORD position = name ? FindLibraryEntry(name) : record->DataPosition;
    if (!position) {
        ShowError(EntryNotFoundMessage);
        return 0;
    }
    char target[MAX_PATH];
    if (!CheckEntryName(record, destinationFolder, target))
        return 0;
    if (!SeekLibrary(position))
        return 0;
    MakeTargetFolders(target);
    LibraryReader.EntryKept = IsPreserved(target, preserved, preservedCount) && FileExists(target);
    if (LibraryReader.EntryKept)
        return 1;

    // The buffers are taken only once a file is written; a kept file needs
    // none.
    HANDLE file = nullptr;
    if (TakeWritingBuffers(name)) {
        PassCheckpoint(LibraryStepCreate);
        file = CreateFileForWriting(target);
    }
    int written = 0;
    if (file) {
        written = LibraryReader.InflatingAhead
                      ? WriteInflatedBlocks(file, record->BlockCount)
                      : WriteEntryBlocks(file, record->BlockCount, LibraryReader.StoredBuffer,
                                         LibraryReader.OutputBuffer);
        // Also after a failure: a partly written file keeps the entry's time.
        const FILETIME time = record->FileTime;
        PassCheckpoint(LibraryStepClose);
        SetFileTime(file, &time, &time, &time);
        CloseFile(&file);
    }
    return written;
}
