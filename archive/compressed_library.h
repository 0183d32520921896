// The compressed file library reader. A library is a 16-byte header, the
// blocks of every entry (stored, or one zlib stream each) and a directory of
// 288-byte records; version 1 keeps the directory at the end, version 3 holds
// one entry whose record follows the header.
//
// One library is open at a time; the reader owns its file (or memory file)
// and, for version 1, a delete-on-close temporary copy of the directory, so
// memory use does not grow with the number of entries. LibraryReader is
// program-wide: callers read LibraryReader.CurrentRecord after a lookup or an
// iteration step. Every failure is shown once, here or by the file layer or
// the allocator, before the operation returns 0.
//
// Calling order: OpenLibrary; then RewindLibrary and NextLibraryEntry, each
// followed by ExtractLibraryEntry(nullptr, ...), or FindLibraryEntry /
// ExtractLibraryEntry by name; then CloseLibrary. A lookup moves the
// directory copy's read position: restart an iteration with RewindLibrary.
#pragma once

#include <windows.h>

enum {
    gcLibraryMagic = 0x11111111,   // written by builders; the reader ignores it
    gcRecordMarker = 0x22222222,
    gcBlockMarker = 0x33333333,
    gcLibraryHeaderSize = 16,
    gcBlockHeaderSize = 16,
    gcDirectoryRecordSize = 288,
    gcLibraryBlockSize = 1048576,  // largest stored or expanded block
    gcLibraryNameSize = 260,       // name field, terminator included
    gcDirectoryChunkSize = 14400,  // 50 records per copy step at open
};

enum LibraryVersion { DirectoryAtEnd = 1, SingleEntry = 3 };
enum BlockMethod { StoredMethod = 0, ZlibMethod = 2 };

// All fields little-endian, exactly as laid out in the library.
struct LibraryHeader {
    DWORD Magic;
    DWORD Version;
    DWORD EntryCount;
    DWORD DirectoryPosition;  // version 1
};

struct BlockHeader {
    DWORD Marker;          // gcBlockMarker
    DWORD StoredLength;    // data bytes after this header
    DWORD ExpandedLength;  // bytes the block yields
    DWORD Method;          // BlockMethod
};

struct DirectoryRecord {
    DWORD Marker;                  // gcRecordMarker (not checked)
    char Name[gcLibraryNameSize];  // relative path, zero-padded
    DWORD StoredLength;            // the entry's blocks, headers included
    DWORD Reserved;
    DWORD BlockCount;
    DWORD DataPosition;            // first BlockHeader; never below 16
    FILETIME FileTime;             // creation, access and write time
};

static_assert(sizeof(LibraryHeader) == gcLibraryHeaderSize, "header layout");
static_assert(sizeof(BlockHeader) == gcBlockHeaderSize, "block header layout");
static_assert(sizeof(DirectoryRecord) == gcDirectoryRecordSize, "record layout");

struct LibraryReaderState {
    HANDLE LibraryFile;       // file or memory file; null when closed
    LibraryHeader Header;     // as read at open
    HANDLE DirectoryCopy;     // version 1: the spooled directory
    DirectoryRecord CurrentRecord;
    DWORD IterationCount;     // NextLibraryEntry calls since RewindLibrary
    DWORD LibrarySize;        // memory libraries: bytes at the address
    char FolderMade[MAX_PATH];// folder of the last target known to exist
    int EntryKept;            // the last ExtractLibraryEntry kept a preserved file
    BYTE* StoredBuffer;       // block data as stored; from the first written
    BYTE* OutputBuffer;       //   entry to CloseLibrary, tracked blocks
};

extern LibraryReaderState LibraryReader;

// Called, when set, after every block ExtractLibraryEntry has written, so
// that a display can keep up during a large file. Null by default.
extern void (*LibraryBlockWritten)();

// Opens from memory when both memory and memorySize are given (read in
// place: the memory must stay valid until CloseLibrary), else from the file
// at path. Version 1 spools the directory to a temporary file; version 3
// reads its one record into CurrentRecord. 1 on success; 0 after a shown
// failure, with nothing left open.
int OpenLibrary(const char* path, const void* memory, DWORD memorySize);

// Closes the directory copy (deleted by the system) and the library file,
// and frees the two block buffers. Returns 1.
int CloseLibrary();

// Starts an iteration. 1, or 0 when the directory copy cannot be positioned.
int RewindLibrary();

// Makes the next record current. 1, or 0 once entry-count records have been
// visited (until RewindLibrary) or when the record cannot be read.
int NextLibraryEntry();

// Searches the directory in order for name, ASCII letters compared without
// regard to case; the match becomes the current record. Returns its data
// position, or 0 when there is none.
DWORD FindLibraryEntry(const char* name);

// Writes an entry (by name, or the current record when name is null) to
// destinationFolder (ending in a backslash) + the entry's stored name, with
// the folders along it and the record's time as all three file times. An
// existing file whose path contains one of the preserved fragments (any
// letter case) is kept. A name that would leave the destination folder is
// refused. 1 when written or kept (EntryKept tells which); 0 after a shown failure (a partly
// written file stays, with its time). The two 1 MiB block buffers are taken
// for the first entry that is written and kept until CloseLibrary; when
// they cannot be had, neither is kept and the entry fails.
int ExtractLibraryEntry(const char* name, const char* destinationFolder,
                        const char* const* preserved, int preservedCount);

// The bytes the current record's entry expands to: the sum of its blocks'
// expanded lengths, read from their headers without expanding anything.
// 1 with *length set; 0 after a shown failure (a block header that is not
// one, a block larger than a block may be, a library that ends early, an
// entry of 4 GiB or more).
int MeasureLibraryEntry(DWORD* length);

// 1 when name, used as a path below a folder, stays below it: no leading
// backslash or slash, no colon (drive or stream), no component made only of
// dots and spaces with two or more dots ("..", "...", ".. ").
int EntryNameStaysInside(const char* name);

// 1 when a component of name (separated by backslashes or slashes) is a
// Windows device name (IsDeviceNamePart: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-COM9, LPT1-LPT9 and the superscript COM and LPT 1 to 3), in
// any letter case, alone or with any extension ("nul.txt", "Com1.log.bak").
// Such an entry is refused as a bad file name.
int EntryNameNamesDevice(const char* name);

// Expands one zlib stream of storedLength bytes into output, which holds
// gcLibraryBlockSize bytes. 1 on success with *inflatedLength (when given)
// set to the bytes produced; 0 when the stream is bad. Shows nothing.
int InflateBlock(const void* data, DWORD storedLength, void* output, DWORD* inflatedLength);
