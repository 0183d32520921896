/*
 * Converts between Unix timespec values and FILETIME counts, and writes output files through a
 * temporary file. OpenPendingOutput creates a uniquely named temporary file beside the
 * destination. WriteAll and WriteAllAt push bytes through its descriptor, retrying interrupted
 * writes. CommitPendingOutput renames the file into place, or DiscardPendingOutput removes it.
 * Each of those two ends with fd set to -1 and tempPath cleared, so a PendingOutput should be
 * finished by exactly one of them.
 */
#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cfl {
namespace {

// Seconds between the FILETIME epoch (1601) and the Unix epoch (1970).
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kIntervalsPerSecond = 10000000;

}  // namespace

bool FileTimeFromUnix(const timespec& time, uint64_t& fileTime) {
    // Shifts to the 1601 epoch, so tv_sec 0 gives 11644473600 seconds and a fileTime of
    // 116444736000000000; only times before 1601 come out negative.
    int64_t seconds = static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0) return false;
    // Integer division drops anything finer than 100 ns, so 999 ns becomes 9 intervals.
    fileTime = static_cast<uint64_t>(seconds) * kIntervalsPerSecond +
               static_cast<uint64_t>(time.tv_nsec) / 100;
    return true;
}

timespec UnixFromFileTime(uint64_t fileTime) {
    timespec time{};
    // Inverse of FileTimeFromUnix; a fileTime below the epoch offset yields a negative tv_sec.
    time.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kIntervalsPerSecond) -
                                      kSecondsFrom1601To1970);
    time.tv_nsec = static_cast<long>(fileTime % kIntervalsPerSecond) * 100;
    return time;
}

std::string ErrnoText() { return std::strerror(errno); }

bool OpenPendingOutput(const std::string& finalPath, PendingOutput& output, std::string& error) {
    output.finalPath = finalPath;
    std::vector<char> name(finalPath.begin(), finalPath.end());
    const char kSuffix[] = ".partial-XXXXXX";
    // sizeof kSuffix counts the terminating NUL, so name becomes the NUL-terminated template that
    // mkstemp rewrites in place.
    name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);
    output.fd = mkstemp(name.data());
    if (output.fd < 0) {
        error = "cannot create " + finalPath + ": " + ErrnoText();
        return false;
    }
    // name now holds the generated file name.
    output.tempPath = name.data();
    return true;
}

bool WriteAll(int fd, const void* data, size_t length) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t written = write(fd, at, length);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteAllAt(int fd, const void* data, size_t length, uint64_t offset) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t written = pwrite(fd, at, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        // pwrite leaves the file position alone, so the target offset is advanced here after each
        // partial write.
        offset += static_cast<uint64_t>(written);
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool CommitPendingOutput(PendingOutput& output, std::string& error) {
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask is put straight back.
    umask(mask);
    bool ok = fchmod(output.fd, 0666 & ~mask) == 0;
    // The close is attempted even when fchmod failed, and ok keeps the earlier failure.
    ok = close(output.fd) == 0 && ok;
    output.fd = -1;
    // The rename runs only if both previous steps succeeded, so a bad file never replaces
    // finalPath.
    if (ok) ok = rename(output.tempPath.c_str(), output.finalPath.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + output.finalPath + ": " + ErrnoText();
        // The error text is built before unlink, so it reports errno from the step that failed.
        unlink(output.tempPath.c_str());
        output.tempPath.clear();
        return false;
    }
    output.tempPath.clear();
    return true;
}

void DiscardPendingOutput(PendingOutput& output) {
    // fd is already -1 after a commit, so this is skipped then.
    if (output.fd >= 0) close(output.fd);
    output.fd = -1;
    if (!output.tempPath.empty()) unlink(output.tempPath.c_str());
    output.tempPath.clear();
}

}  // namespace cfl
