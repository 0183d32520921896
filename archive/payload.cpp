#include "archive/payload.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include "archive/compressed_library.h"
#include "foundation/general.h"
#include "foundation/run_log.h"
#include "install/copy_progress.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"

// A repair keeps what the user made or changed in these folders.
static const char* const PreservedDataFolders[] = {
    "data root\\gallery configurations\\",
    "data root\\gallery templates\\",
    "data root\\system\\lighting\\static lighting\\",
};

int IsPreservedDataPath(const char* path)
{
    for (const char* folder : PreservedDataFolders)
        if (StrStrIA(path, folder))
            return 1;
    return 0;
}

// "Copying <name>": the status line must stay valid until the next entry.
static char CopyingStatus[64 + gcLibraryNameSize];

// Null when the program has no such resource.
static const void* LockBinaryResource(int id, DWORD* size)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "BINARY");
    if (!resource)
        return nullptr;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (!loaded)
        return nullptr;
    if (size)
        *size = SizeofResource(nullptr, resource);
    return LockResource(loaded);
}

DWORD GetBinaryResourceSize(int id)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "BINARY");
    return resource ? SizeofResource(nullptr, resource) : 0;
}

unsigned long long ClusterRoundedLength(unsigned long long length, DWORD clusterBytes)
{
    if (clusterBytes <= 1)
        return length;
    return (length + clusterBytes - 1) / clusterBytes * clusterBytes;
}

// The DWORD at offset of bytes, when four bytes lie there within size.
static int TakeDword(const BYTE* bytes, DWORD size, unsigned long long offset, DWORD* value)
{
    if (offset > size || size - offset < sizeof(DWORD))
        return 0;
    memcpy(value, bytes + offset, sizeof(DWORD));
    return 1;
}

// The expanded length of the entry whose record lies at recordOffset: the
// sum of its block headers' expanded lengths, following the blocks from its
// data position. Every block moves on by at least its header, so a corrupt
// block count ends at the library's end rather than looping.
static int EntryExpandedLength(const BYTE* bytes, DWORD size, unsigned long long recordOffset,
                               unsigned long long* length)
{
    DWORD blockCount = 0;
    DWORD position = 0;
    const unsigned long long countOffset = recordOffset + offsetof(DirectoryRecord, BlockCount);
    const unsigned long long positionOffset = recordOffset + offsetof(DirectoryRecord, DataPosition);
    if (!TakeDword(bytes, size, countOffset, &blockCount) || !TakeDword(bytes, size, positionOffset, &position))
        return 0;
    unsigned long long at = position;
    *length = 0;
    for (DWORD block = 0; block < blockCount; block++) {
        DWORD marker = 0, stored = 0, expanded = 0;
        if (!TakeDword(bytes, size, at, &marker) || marker != gcBlockMarker
            || !TakeDword(bytes, size, at + 4, &stored) || !TakeDword(bytes, size, at + 8, &expanded))
            return 0;
        *length += expanded;
        at += gcBlockHeaderSize + (unsigned long long)stored;
    }
    return 1;
}

// The offset of the first directory record of the library in bytes and the
// number of records, when the header is one this reader knows and the whole
// directory lies within size. 0 otherwise.
static int LocateDirectory(const void* bytes, DWORD size, unsigned long long* firstRecord,
                           unsigned long long* count)
{
    LibraryHeader header;
    if (!bytes || size < sizeof header)
        return 0;
    memcpy(&header, bytes, sizeof header);
    *firstRecord = header.DirectoryPosition;
    *count = header.EntryCount;
    if (header.Version == SingleEntry) {
        *firstRecord = gcLibraryHeaderSize;
        *count = 1;
    } else if (header.Version != DirectoryAtEnd) {
        return 0;
    }
    return *firstRecord + *count * gcDirectoryRecordSize <= size;
}

int SumExpandedLengths(const void* bytes, DWORD size, DWORD clusterBytes, unsigned long long* total)
{
    const BYTE* library = (const BYTE*)bytes;
    unsigned long long firstRecord = 0;
    unsigned long long count = 0;
    if (!LocateDirectory(bytes, size, &firstRecord, &count))
        return 0;
    unsigned long long sum = 0;
    for (unsigned long long index = 0; index < count; index++) {
        unsigned long long length = 0;
        if (!EntryExpandedLength(library, size, firstRecord + index * gcDirectoryRecordSize, &length))
            return 0;
        sum += ClusterRoundedLength(length, clusterBytes);
    }
    *total = sum;
    return 1;
}

int PayloadExpandedLength(DWORD clusterBytes, unsigned long long* total)
{
    DWORD size = 0;
    const void* payload = LockBinaryResource(gcPayloadResource, &size);
    return payload && SumExpandedLengths(payload, size, clusterBytes, total);
}

int LongestEntryName(const void* bytes, DWORD size, DWORD* length, char* name)
{
    const BYTE* library = (const BYTE*)bytes;
    unsigned long long firstRecord = 0;
    unsigned long long count = 0;
    if (!LocateDirectory(bytes, size, &firstRecord, &count))
        return 0;
    DWORD longest = 0;
    const char* longestName = nullptr;
    for (unsigned long long index = 0; index < count; index++) {
        const char* field = (const char*)library + firstRecord + index * gcDirectoryRecordSize
                            + offsetof(DirectoryRecord, Name);
        DWORD nameLength = (DWORD)strnlen(field, gcLibraryNameSize);
        if (nameLength > longest || !longestName) {
            longest = nameLength;
            longestName = field;
        }
    }
    *length = longest;
    if (name) {
        DWORD copied = longest < MAX_PATH ? longest : MAX_PATH - 1;
        if (longestName)
            memcpy(name, longestName, copied);
        name[copied] = '\0';
    }
    return 1;
}

int PayloadLongestEntryName(DWORD* length, char* name)
{
    DWORD size = 0;
    const void* payload = LockBinaryResource(gcPayloadResource, &size);
    return payload && LongestEntryName(payload, size, length, name);
}

// Bytes handed to the provider at a time: an early digest that is abandoned
// stops at the next slice.
static const DWORD gcDigestSlice = 8 * 1048576;

// ComputeMd5Digest that gives up, with 0, at the first slice boundary after
// *abandon has become non-zero (null: never).
static int Md5InSlices(const void* bytes, DWORD length, unsigned char digest[16], volatile LONG* abandon)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    unsigned char computed[16];
    DWORD computedLength = sizeof computed;
    int done = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)
               && CryptCreateHash(provider, CALG_MD5, 0, 0, &hash);
    const BYTE* at = (const BYTE*)bytes;
    for (DWORD left = length; done && left > 0;) {
        DWORD slice = left < gcDigestSlice ? left : gcDigestSlice;
        done = !(abandon && *abandon) && CryptHashData(hash, at, slice, 0);
        at += slice;
        left -= slice;
    }
    done = done && CryptGetHashParam(hash, HP_HASHVAL, computed, &computedLength, 0)
           && computedLength == sizeof computed;
    if (hash)
        CryptDestroyHash(hash);
    if (provider)
        CryptReleaseContext(provider, 0);
    if (done)
        memcpy(digest, computed, sizeof computed);
    return done;
}

int ComputeMd5Digest(const void* bytes, DWORD length, unsigned char digest[16])
{
    return Md5InSlices(bytes, length, digest, nullptr);
}

// The payload's digest computed on a thread of its own while the first
// pages are up; the copy takes it instead of computing it then.
struct EarlyDigestRecord {
    const void* Bytes;
    DWORD Length;
    HANDLE Thread;
    volatile LONG Abandon;  // a run that ends without a copy needs no answer
    int Computed;
    unsigned char Digest[16];
};
static EarlyDigestRecord EarlyDigest;

static DWORD WINAPI ComputeEarlyDigest(void*)
{
    EarlyDigest.Computed =
        Md5InSlices(EarlyDigest.Bytes, EarlyDigest.Length, EarlyDigest.Digest, &EarlyDigest.Abandon);
    return 0;
}

static int StartEarlyDigest(const void* bytes, DWORD length)
{
    if (!bytes || !length || EarlyDigest.Thread)
        return 0;
    EarlyDigest.Bytes = bytes;
    EarlyDigest.Length = length;
    EarlyDigest.Computed = 0;
    EarlyDigest.Abandon = 0;
    EarlyDigest.Thread = CreateThread(nullptr, 0, ComputeEarlyDigest, nullptr, 0, nullptr);
    if (!EarlyDigest.Thread)
        return 0;
    // The first page must not wait for it on a single processor.
    SetThreadPriority(EarlyDigest.Thread, THREAD_PRIORITY_BELOW_NORMAL);
    return 1;
}

int StartPayloadDigest(int payloadId)
{
    DWORD size = 0;
    const void* payload = LockBinaryResource(payloadId, &size);
    return StartEarlyDigest(payload, size);
}

static void WaitForEarlyDigest()
{
    // Waited for, it is no longer work in the background; a large payload
    // takes seconds, and the program keeps answering meanwhile.
    SetThreadPriority(EarlyDigest.Thread, THREAD_PRIORITY_NORMAL);
    WaitAnsweringMessages(EarlyDigest.Thread);
    CloseHandle(EarlyDigest.Thread);
    EarlyDigest.Thread = nullptr;
}

void AbandonEarlyDigest()
{
    if (!EarlyDigest.Thread)
        return;
    InterlockedExchange(&EarlyDigest.Abandon, 1);
    WaitForEarlyDigest();
}

// The early digest, once it is done, when it covered exactly these bytes.
// It is taken once; a later check computes its own.
static int TakeEarlyDigest(const void* bytes, DWORD length, unsigned char digest[16])
{
    if (!EarlyDigest.Thread)
        return 0;
    WaitForEarlyDigest();
    if (!EarlyDigest.Computed || EarlyDigest.Bytes != bytes || EarlyDigest.Length != length)
        return 0;
    memcpy(digest, EarlyDigest.Digest, sizeof EarlyDigest.Digest);
    return 1;
}

static int DigestMatches(const void* bytes, DWORD length, const unsigned char* expected)
{
    unsigned char computed[16];
    if (!expected)
        return 0;
    if (!TakeEarlyDigest(bytes, length, computed) && !ComputeMd5Digest(bytes, length, computed))
        return 0;
    return memcmp(computed, expected, sizeof computed) == 0;
}

// The stored digest, or null when the resource is missing or too short to
// hold one (comparing would read past it).
static const unsigned char* LockDigestResource(int id)
{
    DWORD size = 0;
    const void* digest = LockBinaryResource(id, &size);
    return size >= 16 ? (const unsigned char*)digest : nullptr;
}

int VerifyPayloadDigest(const void* bytes, DWORD length, int digestId)
{
    return DigestMatches(bytes, length, LockDigestResource(digestId));
}

static void ShowPayloadCorrupt()
{
    NoteRunFailure(ExitDamagedPayload);
    ShowMessageBox(WizardState.MainWindow, ProgramTexts.PayloadCorrupt,
                         WizardState.ProgramCaption, MB_ICONERROR);
}

static void ShowCopyingStatus(const DirectoryRecord* record)
{
    // The name field need not be terminated; the reader refuses such an
    // entry right after, but the status line must not run past the field.
    snprintf(CopyingStatus, sizeof CopyingStatus, "%s %.*s", ProgramTexts.CopyingWord,
             gcLibraryNameSize - 1, record->Name);
    PayloadProgress.SetStatusLabel(CopyingStatus);
}

// The file as it now lies in folder: written, or a preserved one kept.
static void LogInstalledFile(const char* folder, const DirectoryRecord* record)
{
    if (!RunLogIsOpen())
        return;
    char path[2 * MAX_PATH];
    snprintf(path, sizeof path, "%s%.*s", folder, gcLibraryNameSize - 1, record->Name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        LogLine("%s file %s (%lu bytes)", LibraryReader.EntryKept ? "Kept" : "Installed", path,
                data.nFileSizeLow);
}

int ExtractPayloadBytes(const void* bytes, DWORD size, const unsigned char* digest,
                        const char* folder)
{
    LogBenchMark("extraction begins");
    if (!bytes || !size || !DigestMatches(bytes, size, digest)) {
        ShowPayloadCorrupt();
        return 0;
    }
    LogBenchMark("digest checked");
    if (!OpenLibrary(nullptr, bytes, size))
        return 0;
    RewindLibrary();
    LogBenchMark("library open");
    CopyProgress.ProgressDone += gcLibraryHeaderSize;
    const DirectoryRecord* record = &LibraryReader.CurrentRecord;
    const int preservedCount = sizeof PreservedDataFolders / sizeof PreservedDataFolders[0];
    int extracted = 1;
    for (DWORD index = 0; index < LibraryReader.Header.EntryCount; index++) {
        // The directory copy could not be read (the file layer has said
        // why): the entries left would be missing from the installation.
        if (!NextLibraryEntry()) {
            extracted = 0;
            break;
        }
        ShowCopyingStatus(record);
        if (!ExtractLibraryEntry(nullptr, folder, PreservedDataFolders, preservedCount)) {
            extracted = 0;
            break;
        }
        LogInstalledFile(folder, record);
        CopyProgress.ProgressDone += (int)(record->StoredLength + gcDirectoryRecordSize);
        PayloadProgress.UpdateProgress();
    }
    CloseLibrary();
    LogBenchMark("entries written");
    return extracted;
}

int ExtractPayload(int payloadId, int digestId)
{
    DWORD size = 0;
    const void* payload = LockBinaryResource(payloadId, &size);
    if (!payload || !size) {
        ShowPayloadCorrupt();
        return 0;
    }
    return ExtractPayloadBytes(payload, size, LockDigestResource(digestId), WizardState.InstallFolder);
}

char* ListPayloadEntries(int payloadId, DWORD* size)
{
    DWORD payloadSize = 0;
    const void* payload = LockBinaryResource(payloadId, &payloadSize);
    if (!payload || !payloadSize || !OpenLibrary(nullptr, payload, payloadSize))
        return nullptr;
    RewindLibrary();
    const DWORD count = LibraryReader.Header.EntryCount;
    // Every name fits its field; each line adds CR LF.
    char* text = count < 0x100000 ? (char*)AllocMemoryBlock((int)(count * (gcLibraryNameSize + 2)) + 1, 0) : nullptr;
    DWORD used = 0;
    for (DWORD index = 0; text && index < count; index++) {
        if (!NextLibraryEntry()) {
            text = (char*)FreeMemoryBlock(text);
            break;
        }
        const char* name = LibraryReader.CurrentRecord.Name;
        size_t length = strnlen(name, gcLibraryNameSize);
        memcpy(text + used, name, length);
        used += (DWORD)length;
        text[used++] = '\r';
        text[used++] = '\n';
    }
    CloseLibrary();
    *size = used;
    return text;
}
