// Packing a folder into a library.
//
// The entries are gathered and checked first, so that a refused name or size
// stops the run before any output exists. Blocks are then compressed by a
// pool of threads and written by this thread strictly in order; at most a
// small window of finished blocks waits in memory, whatever the payload size.
#include "cfl.h"
#include "names.h"
#include "support.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cfl {
namespace {

// One entry to pack. `name` is the entry name and `path` the host file to read, or empty for the
// manifest, whose text FillManifest puts in `memory`. `size` is taken at scan time; ReadBlock
// refuses the file when its size no longer matches. `fileTime` is the 64-bit value from
// FileTimeFromUnix, which the directory record stores as two 32-bit halves.
struct Source {
    std::string name;      // code page 1252, '\' separators
    std::string path;      // host file; empty when the bytes are in `memory`
    std::string memory;
    uint64_t size = 0;
    uint64_t fileTime = 0;
};

// One slice of source `entry`, from `offset`, at most kBlockSize bytes long. WriteLibrary makes
// the jobs of an entry consecutive and in offset order, and the writer depends on that to tell
// where each entry's blocks end.
struct BlockJob {
    size_t entry;
    uint64_t offset;
    uint32_t length;
};

// A finished block: `data` is written right after its block header, `expanded` is the plain length
// and `method` tells whether `data` is that plain text or a zlib stream.
struct PackedBlock {
    uint32_t method = kMethodStored;
    uint32_t expanded = 0;
    std::vector<unsigned char> data;
};

std::string Display(const std::string& ansi) {
    std::string text(1, '\'');
    text += DisplayName(ansi);
    text += '\'';
    return text;
}

// Walks the folder, gathering every file and every problem: a release
// engineer sees all the names to mend in one run, not one per run. Empty
// folders cannot be carried by the format (it holds files only): they are
// gathered as warnings.
struct Scan {
    // Canonical, so that TakeLink can compare it component by component with a link's canonical
    // target.
    fs::path root;                     // canonical
    bool followLinks = false;
    std::vector<Source> sources;
    // Any problem refuses the whole run; warnings are handed back to the caller but refuse
    // nothing.
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};

// A symbolic link below the folder, packed as the file it points at when
// links may be followed and that file lies inside the folder; any other
// link is refused with its name.
bool TakeLink(const fs::path& child, const std::string& name, Scan& scan, fs::path& target) {
    std::error_code ec;
    if (!scan.followLinks) {
        scan.problems.push_back("name " + Display(name) + " is a symbolic link (--follow-links packs a link "
                                "to a file of the folder as that file)");
        return false;
    }
    // canonical resolves the whole chain of links, so a dangling link or one in a loop fails here.
    fs::path resolved = fs::canonical(child, ec);
    if (ec) {
        scan.problems.push_back("name " + Display(name) + " is a symbolic link that leads nowhere");
        return false;
    }
    // Inside means the root's components are a prefix of the target's. With root /a/b, the target
    // /a/bc differs at its last component, so it is refused, although a string prefix test would
    // have passed it.
    auto mismatch = std::mismatch(scan.root.begin(), scan.root.end(), resolved.begin(), resolved.end());
    if (mismatch.first != scan.root.end()) {
        scan.problems.push_back("name " + Display(name) + " is a symbolic link out of the folder");
        return false;
    }
    // A link to a folder is refused too, so no folder is ever walked through a link.
    if (!fs::is_regular_file(fs::status(resolved, ec))) {
        scan.problems.push_back("name " + Display(name) + " is a symbolic link to something other than a file");
        return false;
    }
    // The entry keeps the link's own name; only the bytes, size and time come from the target.
    target = resolved;
    return true;
}

// `prefix` is the entry name of `dir` followed by '\', or empty for the root. Each child is
// checked in turn, and a failed check adds a problem and moves on to the next child.
void ScanFolder(const fs::path& dir, const std::string& prefix, Scan& scan) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        children.push_back(it->path());
    }
    // A folder that cannot be listed is one problem; nothing below it is gathered.
    if (ec) {
        scan.problems.push_back("cannot read the folder " + dir.string() + ": " + ec.message());
        return;
    }
    // Sorted so that the problems come in the same order on every run.
    std::sort(children.begin(), children.end());
    // The root has an empty prefix and gets no warning. The substr drops the trailing '\' from the
    // folder's name.
    if (children.empty() && !prefix.empty()) {
        scan.warnings.push_back("folder " + Display(prefix.substr(0, prefix.size() - 1)) +
                                " is empty: the library holds files only, so it is not carried");
    }

    for (const fs::path& child : children) {
        std::string hostName = child.filename().string();
        std::string component;
        std::string reason;
        // On failure, the message shows the prefix converted back to UTF-8 and the host name as it
        // is, since that name has no code page 1252 form.
        if (!Utf8ToCp1252(hostName, component)) {
            scan.problems.push_back("name '" + Cp1252ToUtf8(prefix) + hostName +
                                    "' is not representable in code page 1252");
            continue;
        }
        std::string name = prefix + component;
        if (!CheckNameComponent(component, reason)) {
            scan.problems.push_back("name " + Display(name) + " " + reason);
            continue;
        }

        // symlink_status reports the link itself and not what it points at, so links reach
        // TakeLink instead of being packed silently.
        fs::file_status link = fs::symlink_status(child, ec);
        if (ec) {
            scan.problems.push_back("cannot read " + child.string() + ": " + ec.message());
            continue;
        }
        fs::path path = child;
        if (fs::is_symlink(link)) {
            if (!TakeLink(child, name, scan, path)) continue;
        } else if (fs::is_directory(link)) {
            // A folder is never a source itself: only the files below it are, under the longer
            // prefix.
            ScanFolder(child, name + "\\", scan);
            continue;
        } else if (!fs::is_regular_file(link)) {
            scan.problems.push_back("name " + Display(name) + " is neither a file nor a folder");
            continue;
        }
        struct stat info;
        // stat follows links, so for a followed link the size and time come from the target file.
        if (stat(path.c_str(), &info) != 0) {
            scan.problems.push_back("cannot read " + child.string() + ": " + ErrnoText());
            continue;
        }
        // The whole name is checked here, after each component has passed CheckNameComponent.
        if (!CheckEntryName(name, reason)) {
            scan.problems.push_back("name " + Display(name) + " " + reason);
            continue;
        }
        // Sizes of kSizeLimit and above are refused; the message calls that limit 2 GiB.
        if (static_cast<uint64_t>(info.st_size) >= kSizeLimit) {
            scan.problems.push_back("file " + Display(name) + " is 2 GiB or larger");
            continue;
        }
        Source source;
        source.name = name;
        source.path = path.string();
        source.size = static_cast<uint64_t>(info.st_size);
        if (!FileTimeFromUnix(info.st_mtim, source.fileTime)) {
            scan.problems.push_back("file " + Display(name) + " has a time before 1601");
            continue;
        }
        scan.sources.push_back(std::move(source));
    }
}

// The files the build adds to the folder's (its own programs): each under
// its name, with the given time or its own. A name the folder also holds is
// refused, as the manifest's is: the build's file would silently win.
void AddBuildFiles(const CreateOptions& options, Scan& scan) {
    // Folded names of the folder's files, used as a set, so that a build file whose name differs
    // from a folder file only in case is refused too. Clashes among the added files themselves are
    // left to CheckNameClashes.
    std::map<std::string, bool> folderNames;
    for (const Source& source : scan.sources) folderNames[FoldCase(source.name)] = true;
    for (const auto& [utf8Name, path] : options.addedFiles) {
        std::string hostName = utf8Name;
        // Host names use '/', while entry names use '\'.
        std::replace(hostName.begin(), hostName.end(), '/', '\\');
        Source source;
        std::string reason;
        if (!Utf8ToCp1252(hostName, source.name)) {
            scan.problems.push_back("added name '" + utf8Name + "' is not representable in code page 1252");
            continue;
        }
        if (!CheckEntryName(source.name, reason)) {
            scan.problems.push_back("added name '" + utf8Name + "' " + reason);
            continue;
        }
        if (folderNames.count(FoldCase(source.name))) {
            scan.problems.push_back("name " + Display(source.name) +
                                    " is the build's own; the folder must not hold one of its own");
            continue;
        }
        struct stat info;
        // stat follows links, so an added name that is a link to a regular file is accepted.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            scan.problems.push_back("cannot read the added file " + path);
            continue;
        }
        source.path = path;
        source.size = static_cast<uint64_t>(info.st_size);
        timespec time = info.st_mtim;
        // The given time replaces the file's own, in whole seconds with zero nanoseconds.
        if (options.addedTimeSet) time = timespec{static_cast<time_t>(options.addedTime), 0};
        if (!FileTimeFromUnix(time, source.fileTime)) {
            scan.problems.push_back("added file " + path + " has a time before 1601");
            continue;
        }
        scan.sources.push_back(std::move(source));
    }
}

// Lines are joined with '\n' and no trailing newline; Fail in main splits them back into one
// message per line.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Windows would fold names that differ only in case into one file, and
// cannot hold a file and a folder of the same name.
bool CheckNameClashes(const std::vector<Source>& sources, std::string& error) {
    // Maps each folded name to the first original name seen with it. A second name that folds the
    // same way is the clash.
    std::map<std::string, const std::string*> files;
    for (const Source& source : sources) {
        auto [it, added] = files.emplace(FoldCase(source.name), &source.name);
        if (!added) {
            // Only the manifest can repeat a name of the folder exactly.
            error = *it->second == source.name
                        ? "manifest name " + Display(source.name) + " is also a file in the folder"
                        : "names " + Display(*it->second) + " and " + Display(source.name) +
                              " differ only in case";
            return false;
        }
    }
    // Each '\' in a folded name ends one of its folders. For the files "A" and "a\B", the folded
    // "a\b" has its '\' at 1, and the prefix "a" is the first file, so the clash is reported.
    for (const Source& source : sources) {
        std::string folded = FoldCase(source.name);
        for (size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1)) {
            auto it = files.find(folded.substr(0, at));
            if (it != files.end()) {
                error = "file " + Display(*it->second) + " is also a folder in " + Display(source.name);
                return false;
            }
        }
    }
    return true;
}

bool AddManifest(const std::string& utf8Name, const fs::path& folder, std::vector<Source>& sources,
                 std::string& error) {
    std::string hostName = utf8Name;
    std::replace(hostName.begin(), hostName.end(), '/', '\\');
    Source manifest;
    std::string reason;
    if (!Utf8ToCp1252(hostName, manifest.name)) {
        error = "manifest name '" + utf8Name + "' is not representable in code page 1252";
        return false;
    }
    if (!CheckEntryName(manifest.name, reason)) {
        error = "manifest name '" + utf8Name + "' " + reason;
        return false;
    }
    // Stamped with the newest time among the files it lists, so that it is
    // as reproducible as they are.
    for (const Source& source : sources) manifest.fileTime = std::max(manifest.fileTime, source.fileTime);
    // With no other entry, there is no newest time, so the folder's own modification time is used
    // instead.
    if (sources.empty()) {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !FileTimeFromUnix(info.st_mtim, manifest.fileTime)) {
            error = "cannot read the time of " + folder.string();
            return false;
        }
    }
    sources.push_back(std::move(manifest));
    return true;
}

// Lists every entry, itself included, in directory order.
void FillManifest(std::vector<Source>& sources) {
    // Must run after the sort, so that the lines are in the final entry order. Each line ends in
    // CR LF, including the manifest's own line.
    std::string text;
    for (const Source& source : sources) text += source.name + "\r\n";
    for (Source& source : sources) {
        // The manifest is the only Source without a path.
        if (source.path.empty()) {
            source.memory = text;
            source.size = text.size();
        }
    }
}

bool ReadBlock(const Source& source, const BlockJob& job, std::vector<unsigned char>& bytes,
               std::string& error) {
    // The memory case needs no I/O, because FillManifest has already set the text and its size.
    bytes.resize(job.length);
    if (source.path.empty()) {
        std::copy_n(source.memory.data() + job.offset, job.length, bytes.data());
        return true;
    }
    // Each block opens the file afresh, so blocks of one file can be read on several threads at
    // once.
    int fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + source.path + ": " + ErrnoText();
        return false;
    }
    size_t done = 0;
    // Retries on EINTR. It stops at end of file (0) or on an error, and the short count is
    // reported only after the size check below.
    while (done < job.length) {
        ssize_t got = pread(fd, bytes.data() + done, job.length - done,
                            static_cast<off_t>(job.offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    // Taken before fstat and close, which could change errno.
    std::string readError = ErrnoText();
    struct stat info;
    // A file that grew or shrank since the scan is refused, even when this block read in full,
    // because the directory and block layout were planned from the old size.
    bool sameSize = fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) == source.size;
    close(fd);
    if (!sameSize) {
        error = source.path + " changed while it was being packed";
        return false;
    }
    if (done < job.length) {
        error = "cannot read " + source.path + ": " + readError;
        return false;
    }
    return true;
}

// A block is kept as it is unless its zlib stream at the best level is
// shorter than the block. libdeflate's best level writes the same zlib
// format (header 0x78 0xDA) that any inflater reads, and packs the payload
// some 1.5% smaller than zlib's own best level, in less time.
bool PackBlock(const Source& source, const BlockJob& job, PackedBlock& block, std::string& error) {
    std::vector<unsigned char> plain;
    if (!ReadBlock(source, job, plain, error)) return false;
    // One compressor per thread: making one costs more than a small block.
    struct Compressor {
        // 12 is libdeflate's highest level.
        libdeflate_compressor* state = libdeflate_alloc_compressor(12);
        ~Compressor() { libdeflate_free_compressor(state); }
    };
    // thread_local gives each worker its own compressor, which is freed when the thread exits.
    thread_local Compressor compressor;
    if (!compressor.state) {
        error = "could not compress a block of " + source.path + " (out of memory)";
        return false;
    }
    // Room for the stream only while it is shorter than the block; a longer
    // one fails to fit and the block is stored.
    std::vector<unsigned char> packed(job.length);
    // The output room is one byte short of the block, so a stream that is not strictly shorter
    // does not fit, and libdeflate returns 0. For a 1000-byte block, a 999-byte stream is kept,
    // and a 1000-byte one makes the block stored. A 1-byte block is stored without trying.
    size_t packedLength = job.length > 1 ? libdeflate_zlib_compress(compressor.state, plain.data(), job.length,
                                                                     packed.data(), job.length - 1)
                                         : 0;
    block.expanded = job.length;
    if (packedLength > 0) {
        packed.resize(packedLength);
        block.method = kMethodZlib;
        block.data = std::move(packed);
    } else {
        block.method = kMethodStored;
        block.data = std::move(plain);
    }
    return true;
}

// Hands out block jobs to the compressing threads and the finished blocks,
// in job order, to the writer.
struct BlockQueue {
    const std::vector<Source>* sources = nullptr;
    const std::vector<BlockJob>* jobs = nullptr;
    // Ring size: job i lives in slot i % window. Jobs are handed out only while nextJob <
    // nextToWrite + window, so no two unwritten jobs ever share a slot. With window 10 and the
    // writer waiting on job 3, jobs 3 to 12 may be in flight, and job 13 waits.
    size_t window = 0;
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextJob = 0;
    size_t nextToWrite = 0;
    std::vector<PackedBlock> slots;
    std::vector<bool> filled;
    bool stopped = false;
    std::string error;

    // The first reason is kept and later ones are dropped. WriteLibrary passes an empty reason on
    // success, which stops the workers and leaves `error` empty.
    void Stop(const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopped && error.empty()) error = reason;
        stopped = true;
        changed.notify_all();
    }
};

void CompressBlocks(BlockQueue& queue) {
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.changed.wait(lock, [&] {
                return queue.stopped || queue.nextJob >= queue.jobs->size() ||
                       queue.nextJob < queue.nextToWrite + queue.window;
            });
            // A worker ends once every job is handed out, or at once when the queue is stopped.
            if (queue.stopped || queue.nextJob >= queue.jobs->size()) return;
            index = queue.nextJob++;
        }
        const BlockJob& job = (*queue.jobs)[index];
        PackedBlock block;
        std::string error;
        // PackBlock runs outside the lock, so the threads read and compress in parallel.
        if (!PackBlock((*queue.sources)[job.entry], job, block, error)) {
            queue.Stop(error);
            return;
        }
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.slots[index % queue.window] = std::move(block);
        queue.filled[index % queue.window] = true;
        queue.changed.notify_all();
    }
}

bool TakeBlock(BlockQueue& queue, size_t index, PackedBlock& block) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    size_t slot = index % queue.window;
    // Stopping wins over a filled slot, so a writer blocked here always wakes on an error.
    queue.changed.wait(lock, [&] { return queue.stopped || queue.filled[slot]; });
    if (queue.stopped) return false;
    block = std::move(queue.slots[slot]);
    queue.filled[slot] = false;
    // Moving nextToWrite forward frees room in the window; notify_all wakes the workers waiting
    // for it.
    queue.nextToWrite = index + 1;
    queue.changed.notify_all();
    return true;
}

struct Progress {
    bool enabled = false;
    uint64_t total = 0;
    uint64_t done = 0;
    int shown = -1;

    void Advance(uint64_t bytes) {
        done += bytes;
        if (!enabled || total == 0) return;
        // Whole percent, truncated: 50 MB done of 200 MB gives 25. It is reprinted only when the
        // value changes.
        int percent = static_cast<int>(done * 100 / total);
        if (percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\rcfl: packing %3d%% of %.1f MB", percent, total / 1e6);
        std::fflush(stderr);
    }
    void Finish() {
        // Clears the progress line, but only if one was ever printed.
        if (enabled && shown >= 0) std::fprintf(stderr, "\r\033[K");
    }
};

std::string LimitText(uint64_t limit) {
    return limit == kSizeLimit ? "2 GiB" : std::to_string(limit) + " bytes";
}

// Writes a placeholder header, every block and the directory, then the real
// header, whose directory position is known only at the end.
bool WriteLibrary(int fd, const std::vector<Source>& sources, const CreateOptions& options,
                  std::string& error) {
    std::vector<BlockJob> jobs;
    for (size_t i = 0; i < sources.size(); ++i) {
        // A zero-length file gets no job and so has zero blocks. With block size B, a file of 2B+1
        // bytes gives jobs of B, B and 1 bytes.
        for (uint64_t offset = 0; offset < sources[i].size; offset += kBlockSize) {
            jobs.push_back({i, offset, static_cast<uint32_t>(std::min<uint64_t>(kBlockSize, sources[i].size - offset))});
        }
    }
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());

    BlockQueue queue;
    queue.sources = &sources;
    queue.jobs = &jobs;
    // With 4 threads, at most 10 finished or pending blocks wait in memory.
    queue.window = 2 * threads + 2;
    queue.slots.resize(queue.window);
    queue.filled.assign(queue.window, false);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(CompressBlocks, std::ref(queue));

    Progress progress;
    progress.enabled = options.progress;
    for (const Source& source : sources) progress.total += source.size;

    const uint64_t directorySize = static_cast<uint64_t>(sources.size()) * kRecordSize;
    std::vector<unsigned char> directory(directorySize);
    unsigned char header[kHeaderSize] = {};
    uint64_t position = kHeaderSize;
    // The header and the directory, whose size is known up front, must fit below the limit before
    // any block is written.
    bool ok = position + directorySize < options.libraryLimit;
    if (!ok) queue.Stop("the library would be " + LimitText(options.libraryLimit) + " or more");
    // Zeros reserve room for the header, which is rewritten at offset 0 once the directory
    // position is known.
    if (ok && !WriteAll(fd, header, kHeaderSize)) {
        queue.Stop("cannot write the library: " + ErrnoText());
        ok = false;
    }

    size_t jobIndex = 0;
    for (size_t i = 0; ok && i < sources.size(); ++i) {
        const uint64_t dataPosition = position;
        uint32_t blockCount = 0;
        for (; ok && jobIndex < jobs.size() && jobs[jobIndex].entry == i; ++jobIndex, ++blockCount) {
            PackedBlock block;
            if (!TakeBlock(queue, jobIndex, block)) {
                ok = false;
                break;
            }
            unsigned char blockHeader[kBlockHeaderSize];
            Put32(blockHeader, kBlockMarker);
            Put32(blockHeader + 4, static_cast<uint32_t>(block.data.size()));
            Put32(blockHeader + 8, block.expanded);
            Put32(blockHeader + 12, block.method);
            // The position moves first, so the limit check counts this block and the directory
            // that will follow it.
            position += kBlockHeaderSize + block.data.size();
            if (position + directorySize >= options.libraryLimit) {
                queue.Stop("the library would be " + LimitText(options.libraryLimit) + " or more");
                ok = false;
            } else if (!WriteAll(fd, blockHeader, kBlockHeaderSize) ||
                       !WriteAll(fd, block.data.data(), block.data.size())) {
                queue.Stop("cannot write the library: " + ErrnoText());
                ok = false;
            }
            progress.Advance(block.expanded);
        }
        // Record: marker at 0, name bytes from 4 (the rest stays zero), stored length at 264, zero
        // at 268, block count at 272, data position at 276 and the two time halves at 280 and 284.
        unsigned char* record = directory.data() + i * kRecordSize;
        Put32(record, kRecordMarker);
        std::copy(sources[i].name.begin(), sources[i].name.end(), record + 4);
        // The stored length includes every block header as well as the block data.
        Put32(record + 264, static_cast<uint32_t>(position - dataPosition));
        Put32(record + 268, 0);
        Put32(record + 272, blockCount);
        Put32(record + 276, static_cast<uint32_t>(dataPosition));
        Put32(record + 280, static_cast<uint32_t>(sources[i].fileTime));
        Put32(record + 284, static_cast<uint32_t>(sources[i].fileTime >> 32));
    }
    progress.Finish();
    if (ok) queue.Stop("");  // releases workers still waiting for room
    // Joining first makes queue.error final before it is read.
    for (std::thread& worker : workers) worker.join();
    if (!ok) {
        error = queue.error;
        return false;
    }

    Put32(header, kLibraryMagic);
    Put32(header + 4, kLibraryVersion);
    Put32(header + 8, static_cast<uint32_t>(sources.size()));
    Put32(header + 12, static_cast<uint32_t>(position));
    // The directory goes after the last block, at `position`, which the header records at offset
    // 12.
    if (!WriteAll(fd, directory.data(), directory.size()) || !WriteAllAt(fd, header, kHeaderSize, 0)) {
        error = "cannot write the library: " + ErrnoText();
        return false;
    }
    return true;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    // weakly_canonical, because the library usually does not exist yet.
    fs::path inner = fs::weakly_canonical(path, ec);
    fs::path outer = fs::canonical(folder, ec);
    if (ec) return false;
    auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return mismatch.first == outer.end();
}

}  // namespace

bool CreateLibrary(const std::string& outPath, const std::string& folder, const CreateOptions& options,
                   std::string& error, std::vector<std::string>* warnings) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "no folder " + folder;
        return false;
    }
    // The output is refused inside the folder, since it would otherwise be packed into itself.
    if (IsInside(outPath, folder)) {
        error = "the library " + outPath + " would be inside the folder it packs";
        return false;
    }
    Scan scan;
    scan.root = fs::canonical(folder, ec);
    scan.followLinks = options.followLinks;
    ScanFolder(folder, "", scan);
    AddBuildFiles(options, scan);
    // Warnings are handed back even when problems refuse the run.
    if (warnings) *warnings = scan.warnings;
    if (!scan.problems.empty()) {
        error = JoinLines(scan.problems);
        return false;
    }
    std::vector<Source>& sources = scan.sources;
    if (!options.manifestName.empty() && !AddManifest(options.manifestName, folder, sources, error)) {
        return false;
    }
    // std::string orders its bytes like memcmp, so names sort byte by byte and do not depend on
    // the thread count or on the folder's listing order.
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.name < b.name; });
    if (!CheckNameClashes(sources, error)) return false;
    if (!options.manifestName.empty()) FillManifest(sources);

    PendingOutput library;
    PendingOutput digest;
    if (!OpenPendingOutput(outPath, library, error)) return false;
    bool ok = WriteLibrary(library.fd, sources, options, error);
    unsigned char md5[16];
    // The digest is taken from the finished temporary file of the library, before the library is
    // committed.
    if (ok && !options.digestPath.empty()) {
        ok = ComputeFileDigest(library.tempPath, md5, error) &&
             OpenPendingOutput(options.digestPath, digest, error);
        if (ok && !WriteAll(digest.fd, md5, sizeof md5)) {
            error = "cannot write " + options.digestPath + ": " + ErrnoText();
            ok = false;
        }
    }
    if (ok) ok = CommitPendingOutput(library, error);
    if (ok && !options.digestPath.empty() && !CommitPendingOutput(digest, error)) {
        unlink(outPath.c_str());  // a library without its digest is no output
        ok = false;
    }
    DiscardPendingOutput(library);
    DiscardPendingOutput(digest);
    return ok;
}

}  // namespace cfl
