// Reading libraries back: the directory with its layout checks, extraction,
// the digest and the full verification.
#include "cfl.h"
#include "names.h"
#include "support.h"

#include <md5.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cfl {
namespace {

// Closes its descriptor on every path out of a function.
struct InputFile {
    // Stays -1 until open succeeds; the destructor closes only a non-negative descriptor.
    int fd = -1;
    // The length fstat reported at open; LoadDirectory checks the library's layout against it.
    uint64_t size = 0;
    ~InputFile() {
        if (fd >= 0) close(fd);
    }
};

// Opens read-only and records the size. If fstat fails after a successful open, fd stays set and
// the destructor closes it.
bool OpenInput(const std::string& path, InputFile& file, std::string& error) {
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (file.fd < 0 || fstat(file.fd, &info) != 0) {
        error = "cannot open " + path + ": " + ErrnoText();
        return false;
    }
    file.size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Reads exactly length bytes at offset, looping because pread may return fewer bytes than asked.
// The end of the file (pread returning 0) or any error other than EINTR gives false, so a
// truncated file never yields a partial buffer as success.
bool ReadAt(const InputFile& file, void* buffer, size_t length, uint64_t offset) {
    char* at = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t got = pread(file.fd, at, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Always eight hex digits, e.g. 0x1234 prints as 0x00001234.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string EntryText(const EntryInfo& entry) { return "entry '" + DisplayName(entry.name) + "'"; }

// The header fields in file order, read with Get32 from consecutive four-byte slots.
struct BlockHeader {
    uint32_t marker, stored, expanded, method;
};

// Walks an entry's block headers, checking that they fill exactly its
// stored length; `visit` gets each header and the offset of its data.
bool WalkBlocks(const InputFile& file, const EntryInfo& entry,
                const std::function<bool(const BlockHeader&, uint64_t)>& visit, std::string& error) {
    // end is the first byte past the entry's data. Every check below keeps position at or below
    // it, which also keeps end - position from wrapping.
    uint64_t position = entry.dataPosition;
    const uint64_t end = position + entry.storedLength;
    for (uint32_t i = 0; i < entry.blockCount; ++i) {
        unsigned char raw[kBlockHeaderSize];
        // The header must fit before end, not merely inside the file, so a block cannot borrow
        // bytes from the next entry.
        if (position + kBlockHeaderSize > end || !ReadAt(file, raw, sizeof raw, position)) {
            error = EntryText(entry) + ": block " + std::to_string(i) + " lies beyond the entry's data";
            return false;
        }
        BlockHeader header{Get32(raw), Get32(raw + 4), Get32(raw + 8), Get32(raw + 12)};
        std::string where = EntryText(entry) + ", block " + std::to_string(i) + ": ";
        if (header.marker != kBlockMarker) {
            error = where + "bad block marker " + Hex(header.marker);
            return false;
        }
        // No block may expand past kBlockSize, the size of the buffer ExpandEntry inflates into.
        if (header.expanded > kBlockSize) {
            error = where + "expanded length " + std::to_string(header.expanded) + " exceeds 1 MiB";
            return false;
        }
        if (header.method != kMethodStored && header.method != kMethodZlib) {
            error = where + "unknown method " + std::to_string(header.method);
            return false;
        }
        if (header.method == kMethodStored && header.stored != header.expanded) {
            error = where + "a stored block whose stored and expanded lengths differ";
            return false;
        }
        position += kBlockHeaderSize;
        if (header.stored > end - position) {
            error = where + "stored length " + std::to_string(header.stored) + " runs past the entry's data";
            return false;
        }
        // visit sees only headers that passed every check. A false from it stops the walk and
        // keeps whatever error it set.
        if (!visit(header, position)) return false;
        position += header.stored;
    }
    // Blocks that stop short of the record's stored length are refused, e.g. a record saying 100
    // bytes whose blocks take 90.
    if (position != end) {
        error = EntryText(entry) + ": its blocks take " + std::to_string(position - entry.dataPosition) +
                " bytes, its record says " + std::to_string(entry.storedLength);
        return false;
    }
    return true;
}

// Validates the whole layout: the header, then the directory that must fill the file's tail
// exactly, then each record in order, walking its blocks so its expanded size is known. On false,
// entries may already hold the records accepted before the failing one.
bool LoadDirectory(const InputFile& file, const std::string& path, std::vector<EntryInfo>& entries,
                   std::string& error) {
    unsigned char header[kHeaderSize];
    // ReadAt would also fail on a short file; the size test gives the clearer message.
    if (file.size < kHeaderSize || !ReadAt(file, header, sizeof header, 0)) {
        error = path + " is too short to be a library";
        return false;
    }
    if (Get32(header) != kLibraryMagic) {
        error = path + " is not a compressed file library (magic " + Hex(Get32(header)) + ")";
        return false;
    }
    if (Get32(header + 4) != kLibraryVersion) {
        error = path + " has library version " + std::to_string(Get32(header + 4)) + "; only version 1 is read";
        return false;
    }
    const uint64_t count = Get32(header + 8);
    const uint64_t directoryPosition = Get32(header + 12);
    // Both values are read into 64-bit variables, so the product and sum are computed without
    // 32-bit wrap. No trailing bytes may follow the directory.
    if (directoryPosition + count * kRecordSize != file.size) {
        error = path + ": the directory (" + std::to_string(count) + " records at " +
                std::to_string(directoryPosition) + ") does not end where the file ends (" +
                std::to_string(file.size) + " bytes)";
        return false;
    }
    // The check above bounds this buffer by the file's length, so a large count cannot allocate
    // more than the file holds.
    std::vector<unsigned char> directory(count * kRecordSize);
    if (!ReadAt(file, directory.data(), directory.size(), directoryPosition)) {
        error = "cannot read the directory of " + path + ": " + ErrnoText();
        return false;
    }

    entries.clear();
    // Data starts right after the header, and each entry's data must begin where the previous one
    // ended.
    uint64_t expectedPosition = kHeaderSize;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* record = directory.data() + i * kRecordSize;
        std::string where = path + ": directory record " + std::to_string(i) + ": ";
        if (Get32(record) != kRecordMarker) {
            error = where + "bad record marker " + Hex(Get32(record));
            return false;
        }
        const unsigned char* name = record + 4;
        size_t length = 0;
        while (length < kNameFieldSize && name[length] != 0) ++length;
        // A name filling the whole field has no terminator and is refused. A zero-length name
        // passes here and is left to CheckEntryName.
        if (length == kNameFieldSize) {
            error = where + "the name is not zero-terminated";
            return false;
        }
        // Requiring zero padding gives each name a single byte spelling in its record.
        for (size_t k = length; k < kNameFieldSize; ++k) {
            if (name[k] != 0) {
                error = where + "bytes after the name's end are not zero";
                return false;
            }
        }
        EntryInfo entry;
        entry.name.assign(reinterpret_cast<const char*>(name), length);
        // Fixed record offsets: stored length, a reserved word at 268 that must be 0, block count,
        // data position, and the file time as low then high 32 bits.
        entry.storedLength = Get32(record + 264);
        entry.blockCount = Get32(record + 272);
        entry.dataPosition = Get32(record + 276);
        entry.fileTime = Get32(record + 280) | static_cast<uint64_t>(Get32(record + 284)) << 32;
        if (Get32(record + 268) != 0) {
            error = where + "the reserved field is not 0";
            return false;
        }
        // Example: with stored lengths 40 and 60, the first entry must start at kHeaderSize and
        // the second at kHeaderSize + 40.
        if (entry.dataPosition != expectedPosition) {
            error = where + "data at " + std::to_string(entry.dataPosition) + ", expected at " +
                    std::to_string(expectedPosition) + " (the data area must be contiguous)";
            return false;
        }
        expectedPosition += entry.storedLength;
        // Checked per record, so a bad length is reported at its record before its blocks are
        // read.
        if (expectedPosition > directoryPosition) {
            error = where + "the data runs into the directory";
            return false;
        }
        // Sums expanded lengths into entry.size from the block headers alone; no data is inflated
        // here.
        auto addSize = [&entry](const BlockHeader& block, uint64_t) {
            entry.size += block.expanded;
            return true;
        };
        if (!WalkBlocks(file, entry, addSize, error)) return false;
        entries.push_back(std::move(entry));
    }
    // The last entry's data must end right where the directory starts, leaving no gap.
    if (expectedPosition != directoryPosition) {
        error = path + ": the data ends at " + std::to_string(expectedPosition) +
                ", the directory starts at " + std::to_string(directoryPosition);
        return false;
    }
    return true;
}

// Expands an entry block by block; `strict` adds the rules every library
// this tool writes meets (full 1 MiB blocks but the last, best-level zlib
// streams only where they are shorter than the block).
bool ExpandEntry(const InputFile& file, const EntryInfo& entry, bool strict,
                 const std::function<bool(const unsigned char*, size_t)>& sink, std::string& error) {
    std::vector<unsigned char> stored;
    // One reusable output buffer of kBlockSize; WalkBlocks already ensures no block expands past
    // it.
    std::vector<unsigned char> expanded(kBlockSize);
    uint32_t index = 0;
    auto expand = [&](const BlockHeader& block, uint64_t offset) {
        std::string where = EntryText(entry) + ", block " + std::to_string(index) + ": ";
        // index is incremented before the comparison, so last is true for block blockCount - 1.
        bool last = ++index == entry.blockCount;
        // In strict mode every block but the last must expand to exactly kBlockSize and none may
        // be empty; e.g. 2.5 MiB of data must be blocks of 1 MiB, 1 MiB and 0.5 MiB.
        if (strict && ((!last && block.expanded != kBlockSize) || block.expanded == 0)) {
            error = where + "expanded length " + std::to_string(block.expanded) +
                    (last ? " (the last block holds at least one byte)" : " (only the last block may be short)");
            return false;
        }
        stored.resize(block.stored);
        if (!ReadAt(file, stored.data(), stored.size(), offset)) {
            error = where + "cannot read its data";
            return false;
        }
        // Stored blocks go to the sink as read; WalkBlocks already checked that their stored and
        // expanded lengths agree.
        if (block.method == kMethodStored) return sink(stored.data(), stored.size());
        // 0x78 0xDA is a zlib header at the best compression level. A block that did not shrink
        // must be stored instead.
        if (strict && (block.stored >= block.expanded || block.stored < 2 || stored[0] != 0x78 ||
                       stored[1] != 0xDA)) {
            error = where + "not a best-level zlib stream shorter than the block";
            return false;
        }
        uLongf outLength = kBlockSize;
        uLong inLength = block.stored;
        // uncompress2 reports in inLength how much input it used, so trailing bytes after the zlib
        // stream are refused, as is a wrong output length.
        if (uncompress2(expanded.data(), &outLength, stored.data(), &inLength) != Z_OK ||
            inLength != block.stored || outLength != block.expanded) {
            error = where + "the zlib stream does not inflate to its " + std::to_string(block.expanded) + " bytes";
            return false;
        }
        // The sink returns false to stop; in that case its own error text is kept.
        return sink(expanded.data(), outLength);
    };
    return WalkBlocks(file, entry, expand, error);
}

// Closes a folder descriptor on every path out of a function.
struct FolderHandle {
    int fd = -1;
    ~FolderHandle() {
        if (fd >= 0) close(fd);
    }
    // Closes the descriptor held so far before taking the next, so walking down folders keeps only
    // one open.
    void Replace(int next) {
        if (fd >= 0) close(fd);
        fd = next;
    }
};

// What stands at `name` in `folder`, without following a link; empty when
// nothing can be said.
std::string KindAt(int folder, const std::string& name) {
    struct stat info;
    // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "";
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISREG(info.st_mode)) return "a regular file";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    // Character and block devices, and any other type, fall through to this text.
    return "a device";
}

// The refusal for a path that is not what extraction needs there.
std::string Refusal(const std::string& shown, const std::string& kind, const char* needed) {
    // Compares against KindAt's exact text, so the two strings must stay in step.
    if (kind == "a symbolic link") return shown + " is a symbolic link, which extraction never follows";
    return shown + " is " + kind + ", not " + needed;
}

// Opens the folder of an entry below the output folder, one component at a
// time, creating what is missing. Every step is relative to the folder
// opened before it and follows no link, so a link or a file planted in the
// output folder under an entry's path is refused rather than written
// through. On success `folder` holds the entry's folder and `leaf` its file
// name (UTF-8); `shown` is the path for messages.
bool OpenEntryFolder(int root, const std::string& rootText, const std::string& ansiName, FolderHandle& folder,
                     std::string& leaf, std::string& shown, std::string& error) {
    // A duplicate of root, so replacing or closing folder never closes the caller's root
    // descriptor.
    folder.Replace(dup(root));
    shown = rootText;
    if (folder.fd < 0) {
        error = "cannot open the folder " + rootText + ": " + ErrnoText();
        return false;
    }
    // For a\b\c.txt the loop creates and opens a, then b, and returns with leaf c.txt and shown
    // ending in /a/b/c.txt.
    size_t start = 0;
    for (;;) {
        size_t end = ansiName.find('\\', start);
        // Each part is converted to UTF-8 on its own for the host calls. ExtractLibrary checks
        // every name before calling this, so no part is empty, '.' or '..'.
        std::string part = Cp1252ToUtf8(ansiName.substr(start, end == std::string::npos ? std::string::npos : end - start));
        shown += "/" + part;
        if (end == std::string::npos) {
            leaf = part;
            return true;
        }
        // An existing entry is accepted here; whether it really is a folder is settled by the
        // openat below.
        if (mkdirat(folder.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + shown + ": " + ErrnoText();
            return false;
        }
        // O_NOFOLLOW with O_DIRECTORY makes a link or a non-folder at this step fail instead of
        // being entered.
        int next = openat(folder.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // errno is saved because KindAt's fstatat may overwrite it.
            int saved = errno;
            std::string kind = KindAt(folder.fd, part);
            // A folder that still failed to open, or a path that could not be examined, keeps the
            // system error text.
            error = !kind.empty() && kind != "a folder" ? Refusal(shown, kind, "a folder")
                                                        : "cannot open the folder " + shown + ": " + std::strerror(saved);
            return false;
        }
        folder.Replace(next);
        start = end + 1;
    }
}

// Creates an entry's file. Only a new regular file is ever written: an
// existing regular file is unlinked first, so a hard link planted under the
// entry's name keeps its other name's contents; a link, a FIFO, a device or
// a folder there is refused. O_EXCL with O_CREAT follows no link and opens
// nothing that exists; O_NONBLOCK keeps even a FIFO that appears in between
// from blocking the open.
int OpenEntryFile(int folder, const std::string& leaf, const std::string& shown, std::string& error) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(folder, leaf.c_str(), flags, 0666);
    // Something already has the name: only a regular file is removed and recreated, and any other
    // kind is reported as a refusal.
    if (fd < 0 && errno == EEXIST) {
        std::string kind = KindAt(folder, leaf);
        if (kind.empty()) {
            error = "cannot create " + shown + ": it exists and cannot be examined";
            return -1;
        }
        if (kind != "a regular file") {
            error = Refusal(shown, kind, "a regular file");
            return -1;
        }
        if (unlinkat(folder, leaf.c_str(), 0) != 0) {
            error = "cannot replace " + shown + ": " + ErrnoText();
            return -1;
        }
        // The retry uses the same exclusive flags, so if something appears again in between, the
        // open fails rather than reusing it.
        fd = openat(folder, leaf.c_str(), flags, 0666);
    }
    if (fd < 0) {
        error = "cannot create " + shown + ": " + ErrnoText();
        return -1;
    }
    struct stat info;
    // A last check on the opened descriptor itself. On failure it is closed here, since the caller
    // gets only -1.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = shown + " is not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Formats the time in UTC as year-month-day hours:minutes:seconds, or '?' when it cannot be broken
// down or formatted.
std::string FileTimeText(uint64_t fileTime) {
    timespec time = UnixFromFileTime(fileTime);
    struct tm parts;
    char text[32];
    if (gmtime_r(&time.tv_sec, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
        return "?";
    }
    return text;
}

// The InputFile closes the library when this returns; only the parsed entries outlive the call.
bool ReadLibraryDirectory(const std::string& libraryPath, std::vector<EntryInfo>& entries, std::string& error) {
    InputFile file;
    return OpenInput(libraryPath, file, error) && LoadDirectory(file, libraryPath, entries, error);
}

// Reads and checks the directory, checks every name, then writes the entries in directory order.
// The first failure stops the run, and files already written stay in place.
bool ExtractLibrary(const std::string& libraryPath, const std::string& folder, std::string& error) {
    InputFile file;
    std::vector<EntryInfo> entries;
    if (!OpenInput(libraryPath, file, error) || !LoadDirectory(file, libraryPath, entries, error)) return false;
    // Every name is checked before the first file is written: a name with a
    // drive, a leading backslash or a ".." part would write outside `folder`.
    std::string reason;
    for (const EntryInfo& entry : entries) {
        if (!CheckEntryName(entry.name, reason)) {
            error = EntryText(entry) + " " + reason + "; nothing extracted";
            return false;
        }
    }
    // The output folder itself is the caller's to choose, links included;
    // below it nothing is followed.
    std::error_code ec;
    // Its error is used only for the message if the open below fails; an existing folder is fine.
    fs::create_directories(folder, ec);
    FolderHandle root;
    // Unlike every level below it, this open follows links.
    root.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root.fd < 0) {
        error = "cannot open the folder " + folder + ": " + (ec ? ec.message() : ErrnoText());
        return false;
    }
    for (const EntryInfo& entry : entries) {
        FolderHandle parent;
        std::string leaf, shown;
        int fd = -1;
        // error is set by whichever of the two steps failed, then prefixed with the entry.
        if (OpenEntryFolder(root.fd, folder, entry.name, parent, leaf, shown, error)) {
            fd = OpenEntryFile(parent.fd, leaf, shown, error);
        }
        if (fd < 0) {
            error = EntryText(entry) + ": " + error;
            return false;
        }
        auto write = [&](const unsigned char* data, size_t length) {
            if (WriteAll(fd, data, length)) return true;
            error = "cannot write " + shown + ": " + ErrnoText();
            return false;
        };
        // Non-strict: extraction accepts any well-formed block layout, not only the layout this
        // tool writes.
        bool ok = ExpandEntry(file, entry, false, write, error);
        // Access and modification times both take the entry's time, set after the data so the
        // writes do not move them.
        timespec times[2] = {UnixFromFileTime(entry.fileTime), UnixFromFileTime(entry.fileTime)};
        if (ok && futimens(fd, times) != 0) {
            error = "cannot set the time of " + shown + ": " + ErrnoText();
            ok = false;
        }
        // close runs on every path. Its error is reported only when nothing failed before, so the
        // first message is kept.
        if (close(fd) != 0 && ok) {
            error = "cannot write " + shown + ": " + ErrnoText();
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// Turns the host's '/' separators into the library's backslashes, converts the name to code page
// 1252 and finds the entry by folded case. Sizes are compared before bytes, so files of different
// length are reported without inflating anything.
bool EntryMatchesFile(const std::string& libraryPath, const std::string& name, const std::string& filePath,
                      std::string& error) {
    std::string wanted;
    std::string hostName = name;
    std::replace(hostName.begin(), hostName.end(), '/', '\\');
    if (!Utf8ToCp1252(hostName, wanted)) {
        error = "name '" + name + "' is not representable in code page 1252";
        return false;
    }
    InputFile file;
    std::vector<EntryInfo> entries;
    if (!OpenInput(libraryPath, file, error) || !LoadDirectory(file, libraryPath, entries, error)) return false;
    const EntryInfo* found = nullptr;
    for (const EntryInfo& entry : entries) {
        // The loop does not stop at a match, so when several entries fold to the same spelling,
        // the last one is compared.
        if (FoldCase(entry.name) == FoldCase(wanted)) found = &entry;
    }
    if (!found) {
        error = libraryPath + " has no entry '" + DisplayName(wanted) + "'";
        return false;
    }
    InputFile other;
    if (!OpenInput(filePath, other, error)) return false;
    std::string differs = EntryText(*found) + " of " + libraryPath + " is not the same as " + filePath;
    if (other.size != found->size) {
        error = differs + " (" + std::to_string(found->size) + " bytes against " + std::to_string(other.size) + ")";
        return false;
    }
    uint64_t at = 0;
    std::vector<unsigned char> theirs;
    // Compares each expanded chunk with the file at the running offset at. The message names the
    // chunk's first byte, not the first differing byte.
    auto compare = [&](const unsigned char* data, size_t length) {
        theirs.resize(length);
        if (!ReadAt(other, theirs.data(), length, at) || std::memcmp(theirs.data(), data, length) != 0) {
            error = differs + " (from byte " + std::to_string(at) + " on)";
            return false;
        }
        at += length;
        return true;
    };
    return ExpandEntry(file, *found, false, compare, error);
}

// Lists, without extracting, each entry whose name would exceed kMaxNameLength once placed below
// folder; lines is appended to, not cleared.
bool FindNamesTooLongBelow(const std::string& libraryPath, const std::string& folder,
                           std::vector<std::string>& lines, std::string& error) {
    std::string ansiFolder;
    if (!Utf8ToCp1252(folder, ansiFolder)) {
        error = "folder '" + folder + "' is not representable in code page 1252";
        return false;
    }
    std::vector<EntryInfo> entries;
    if (!ReadLibraryDirectory(libraryPath, entries, error)) return false;
    // Room is the name limit minus the folder's code page 1252 length, or 0 when the folder alone
    // uses it up; e.g. a 10-byte folder leaves kMaxNameLength - 10.
    const size_t room = ansiFolder.size() < kMaxNameLength ? kMaxNameLength - ansiFolder.size() : 0;
    for (const EntryInfo& entry : entries) {
        // Names that fit are skipped; with room 0, every non-empty name is listed.
        if (entry.name.size() <= room) continue;
        std::string line(1, '\'');
        line += DisplayName(entry.name);
        line += "': " + std::to_string(entry.name.size()) + " characters, " +
                std::to_string(entry.name.size() - room) + " over the " + std::to_string(room) + " left below " +
                DisplayText(folder);
        lines.push_back(line);
    }
    return true;
}

// Hashes the whole file as raw bytes with sequential reads, retrying on EINTR; a read of 0 marks
// the end.
bool ComputeFileDigest(const std::string& path, unsigned char digest[16], std::string& error) {
    InputFile file;
    if (!OpenInput(path, file, error)) return false;
    MD5_CTX context;
    MD5Init(&context);
    std::vector<unsigned char> buffer(kBlockSize);
    for (;;) {
        ssize_t got = read(file.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path + ": " + ErrnoText();
            return false;
        }
        if (got == 0) break;
        MD5Update(&context, buffer.data(), static_cast<size_t>(got));
    }
    MD5Final(digest, &context);
    return true;
}

// Stores the 16-byte digest as raw binary, not hex. The pending output is discarded when the write
// fails and committed otherwise.
bool WriteDigestFile(const std::string& libraryPath, const std::string& digestPath, std::string& error) {
    unsigned char digest[16];
    PendingOutput output;
    if (!ComputeFileDigest(libraryPath, digest, error) || !OpenPendingOutput(digestPath, output, error)) {
        return false;
    }
    if (!WriteAll(output.fd, digest, sizeof digest)) {
        error = "cannot write " + digestPath + ": " + ErrnoText();
        DiscardPendingOutput(output);
        return false;
    }
    return CommitPendingOutput(output, error);
}

// Runs three stages in order: the digest file's size, the whole-file MD5 against it, then the
// directory, the names and every block under strict rules. Because the MD5 check comes first, a
// library whose bytes differ from the digest is reported as such rather than by the first
// structural rule it breaks.
bool VerifyLibrary(const std::string& libraryPath, const std::string& digestPath, std::string& error) {
    InputFile digestFile;
    if (!OpenInput(digestPath, digestFile, error)) return false;
    unsigned char expected[16];
    // A short read is reported with the same size message.
    if (digestFile.size != sizeof expected || !ReadAt(digestFile, expected, sizeof expected, 0)) {
        error = "the digest file " + digestPath + " holds " + std::to_string(digestFile.size) +
                " bytes, not 16";
        return false;
    }
    unsigned char actual[16];
    if (!ComputeFileDigest(libraryPath, actual, error)) return false;
    if (!std::equal(actual, actual + 16, expected)) {
        error = "the MD5 digest of " + libraryPath + " differs from " + digestPath;
        return false;
    }

    InputFile file;
    std::vector<EntryInfo> entries;
    if (!OpenInput(libraryPath, file, error) || !LoadDirectory(file, libraryPath, entries, error)) return false;
    std::set<std::string> folded;
    std::string reason;
    for (const EntryInfo& entry : entries) {
        if (!CheckEntryName(entry.name, reason)) {
            error = EntryText(entry) + " " + reason;
            return false;
        }
        // The folded set catches exact duplicates and names that differ only in case, which a
        // Windows folder could not hold side by side.
        if (!folded.insert(FoldCase(entry.name)).second) {
            error = EntryText(entry) + " repeats an earlier name, or differs from one only in case";
            return false;
        }
        auto discard = [](const unsigned char*, size_t) { return true; };
        // Strict expansion inflates every block and discards the bytes; only its checks matter
        // here.
        if (!ExpandEntry(file, entry, true, discard, error)) return false;
    }
    return true;
}

}  // namespace cfl
