// The shortest way a Windows program can install a compressed file library:
// the limit our copy phase is measured against. It maps the library, checks
// its MD5 against the digest file through CryptoAPI, then for each directory
// record makes the folders (only those it has not made yet), creates the
// file, inflates each block with zlib into one buffer kept for the whole run,
// writes it, sets the file time and closes the file. No progress display, no
// preserved files, no checks beyond what a wrong library would trip over.
//
//   pipeline LIBRARY DIGEST-FILE FOLDER [--calls]
//
// Prints "digest_ms N" and "total_ms N" (from start to the last file
// closed) and returns 0, or 1 after a message on stderr. With --calls the
// system calls of the files' part (after the digest) are counted and timed
// as bench/call_profile.h does for the program, "call NAME COUNT MS" lines.
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

#include <zlib.h>

#include "call_profile.h"

namespace {

const DWORD kBlockSize = 1048576;
LARGE_INTEGER frequency;

double NowMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000.0 / frequency.QuadPart;
}

int Fail(const char* what, const char* name)
{
    fprintf(stderr, "pipeline: %s %s (error %lu)\n", what, name, GetLastError());
    return 1;
}

DWORD Word(const unsigned char* at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | (DWORD)at[3] << 24;
}

int Md5(const unsigned char* data, DWORD size, unsigned char digest[16])
{
    HCRYPTPROV provider;
    HCRYPTHASH hash;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return 0;
    DWORD length = 16;
    int done = CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) && CryptHashData(hash, data, size, 0)
               && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0);
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return done;
}

// Makes every folder of the path, from the top down (those there already
// simply fail).
void MakeFolders(char* path, size_t from)
{
    for (size_t i = from; path[i]; i++) {
        if (path[i] != '\\')
            continue;
        path[i] = 0;
        CreateDirectoryA(path, nullptr);
        path[i] = '\\';
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QueryPerformanceFrequency(&frequency);
    const int calls = argc == 5 && strcmp(argv[4], "--calls") == 0;
    if (argc != 4 && !calls) {
        fprintf(stderr, "usage: pipeline LIBRARY DIGEST-FILE FOLDER [--calls]\n");
        return 2;
    }
    // Started first: the compiler may load an import once for a whole
    // function, so the imports are redirected before main makes any call.
    if (calls)
        call_profile::Start();
    const double start = NowMs();
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail("cannot open", argv[1]);
    DWORD size = GetFileSize(file, nullptr);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const unsigned char* library =
        mapping ? (const unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!library)
        return Fail("cannot map", argv[1]);

    unsigned char expected[16], digest[16];
    DWORD got = 0;
    HANDLE digestFile = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (digestFile == INVALID_HANDLE_VALUE || !ReadFile(digestFile, expected, 16, &got, nullptr) || got != 16)
        return Fail("cannot read the digest", argv[2]);
    CloseHandle(digestFile);
    if (!Md5(library, size, digest))
        return Fail("cannot compute the digest of", argv[1]);
    if (memcmp(digest, expected, 16) != 0)
        return Fail("digest mismatch:", argv[1]);
    const double digestDone = NowMs();
    if (calls)
        call_profile::Reset();

    static unsigned char expanded[kBlockSize];
    char path[MAX_PATH * 2];
    size_t folderLength = strlen(argv[3]);
    if (folderLength + 1 + 260 > sizeof path)
        return Fail("folder too long:", argv[3]);
    memcpy(path, argv[3], folderLength);
    path[folderLength++] = '\\';
    char lastFolder[MAX_PATH * 2] = "";

    DWORD count = Word(library + 8), directory = Word(library + 12);
    for (DWORD i = 0; i < count; i++) {
        const unsigned char* record = library + directory + i * 288;
        const char* name = (const char*)record + 4;
        strcpy(path + folderLength, name);
        const char* slash = strrchr(path, '\\');
        size_t folderEnd = slash - path;
        if (strncmp(lastFolder, path, folderEnd) != 0 || lastFolder[folderEnd] != 0) {
            MakeFolders(path, 0);
            memcpy(lastFolder, path, folderEnd);
            lastFolder[folderEnd] = 0;
        }
        HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return Fail("cannot create", path);
        const unsigned char* block = library + Word(record + 276);
        for (DWORD b = Word(record + 272); b > 0; b--) {
            DWORD stored = Word(block + 4), length = Word(block + 8);
            const unsigned char* data = block + 16;
            if (Word(block + 12) == 2) {
                uLongf expandedLength = kBlockSize;
                if (uncompress(expanded, &expandedLength, data, stored) != Z_OK || expandedLength != length)
                    return Fail("cannot inflate a block of", path);
                data = expanded;
            }
            DWORD written;
            if (!WriteFile(out, data, length, &written, nullptr) || written != length)
                return Fail("cannot write", path);
            block += 16 + stored;
        }
        FILETIME time = {Word(record + 280), Word(record + 284)};
        SetFileTime(out, nullptr, nullptr, &time);
        CloseHandle(out);
    }
    const double end = NowMs();
    printf("digest_ms %.1f\ntotal_ms %.1f\n", digestDone - start, end - start);
    if (calls)
        call_profile::Print();
    return 0;
}
