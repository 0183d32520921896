// cfl: builds, lists, extracts and checks compressed file libraries, the
// container in which the setup program carries the product's files.
//
// A library is a 16-byte LibraryHeader, then every entry's blocks in
// directory order with no gaps (each block a 16-byte BlockHeader and its
// data, stored or as one zlib stream), then one 288-byte DirectoryRecord per
// entry. All integers are 32-bit little-endian. Entry names are relative
// paths in code page 1252 with backslash separators.
//
// Every operation returns true on success; on failure it returns false with a
// one-line reason in `error`. Libraries and digest files are written under a
// temporary name and renamed into place at the end, so a failed create or
// digest leaves no output behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cfl {

constexpr uint32_t kLibraryMagic = 0x11111111;
constexpr uint32_t kRecordMarker = 0x22222222;
constexpr uint32_t kBlockMarker = 0x33333333;
constexpr uint32_t kLibraryVersion = 1;

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kBlockHeaderSize = 16;
constexpr uint32_t kRecordSize = 288;
constexpr uint32_t kNameFieldSize = 260;
constexpr uint32_t kMaxNameLength = kNameFieldSize - 1;
constexpr uint32_t kBlockSize = 1048576;

constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodZlib = 2;

// The setup program addresses the library and its files with signed 32-bit
// offsets, so neither a file nor the whole library may reach 2 GiB.
constexpr uint64_t kSizeLimit = 0x80000000ull;

struct CreateOptions {
    std::string manifestName;   // UTF-8, '\' or '/' separators; empty: no manifest entry
    std::string digestPath;     // where to write the 16-byte MD5; empty: none
    unsigned threads = 0;       // compressing threads; 0: one per core
    uint64_t libraryLimit = kSizeLimit;  // the library must stay below this size
    bool progress = false;      // a progress line on stderr
    // Files from outside the folder (the build's own programs): entry name
    // (UTF-8, '\\' or '/') and host path. A name the folder also holds is
    // refused.
    std::vector<std::pair<std::string, std::string>> addedFiles;
    bool addedTimeSet = false;  // the added files get addedTime (seconds
    int64_t addedTime = 0;      //   since 1970) instead of their own
    // A symbolic link to a file inside the folder is packed as that file;
    // off, every link is refused. A link out of the folder, to a folder or
    // to nothing is refused either way.
    bool followLinks = false;
};

// One directory record as the tool sees it; `size` is the sum of the
// expanded lengths of the entry's blocks.
struct EntryInfo {
    std::string name;           // code page 1252, as stored
    uint32_t storedLength = 0;
    uint32_t blockCount = 0;
    uint32_t dataPosition = 0;
    uint64_t fileTime = 0;      // Windows FILETIME
    uint64_t size = 0;
};

// Packs every regular file below `folder` into a library at `outPath`.
// Directory order: the entry names (code page 1252, '\' separators, the
// manifest's included) sorted byte by byte. Same folder, same bytes, for any
// thread count. Every problem of the folder's names and files is reported,
// one a line in `error`; `warnings` (when given) gets a line for every empty
// folder, which the format cannot carry.
bool CreateLibrary(const std::string& outPath, const std::string& folder,
                   const CreateOptions& options, std::string& error,
                   std::vector<std::string>* warnings = nullptr);

// True when the library's entry `name` (UTF-8, '\' or '/', compared as
// Windows compares names) holds exactly the bytes of the file at
// `filePath`; false with the reason otherwise.
bool EntryMatchesFile(const std::string& libraryPath, const std::string& name,
                      const std::string& filePath, std::string& error);

// Every entry whose path below `folder` (a Windows folder, ending in a
// backslash) would be over kMaxNameLength characters: one line each, with
// the name, its length and the room the folder leaves.
bool FindNamesTooLongBelow(const std::string& libraryPath, const std::string& folder,
                           std::vector<std::string>& lines, std::string& error);

// Reads the directory of a well-formed library, with every entry's size.
bool ReadLibraryDirectory(const std::string& libraryPath, std::vector<EntryInfo>& entries,
                          std::string& error);

// Writes every entry below `folder` (created if missing), with its stored
// time. Names that would leave the folder are refused before anything is
// written.
bool ExtractLibrary(const std::string& libraryPath, const std::string& folder,
                    std::string& error);

// The MD5 digest of all bytes of a file.
bool ComputeFileDigest(const std::string& path, unsigned char digest[16], std::string& error);

// Writes the 16 raw bytes of a library's MD5 digest to `digestPath`.
bool WriteDigestFile(const std::string& libraryPath, const std::string& digestPath,
                     std::string& error);

// Checks that `digestPath` holds exactly the 16-byte MD5 of the library, and
// that the library is well formed: layout, markers, names, block lengths, and
// every zlib stream inflating to its block's expanded length.
bool VerifyLibrary(const std::string& libraryPath, const std::string& digestPath,
                   std::string& error);

// "2024-03-01 12:00:00", in UTC.
std::string FileTimeText(uint64_t fileTime);

// False, with the reason, for a name (code page 1252) that the setup could
// not install as given: empty, over 259 characters, with a drive, a leading
// backslash, a "." or ".." part, or a part Windows does not allow.
bool CheckEntryName(const std::string& name, std::string& reason);

}  // namespace cfl
