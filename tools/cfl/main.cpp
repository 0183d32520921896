// The cfl command line. Exit status: 0 success, 1 failure (one line on
// stderr saying why), 2 a command line it does not understand.
#include "cfl.h"
#include "names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kSynopsis[] =
    "usage: cfl create OUT FOLDER [--manifest NAME] [--digest OUT.md5] [--threads N]\n"
    "                  [--add NAME=FILE]... [--added-time SECONDS] [--follow-links]\n"
    "       cfl list LIB\n"
    "       cfl extract LIB DIR\n"
    "       cfl verify LIB DIGEST\n"
    "       cfl digest LIB OUT.md5\n"
    "       cfl compare LIB NAME FILE\n"
    "       cfl fit LIB FOLDER\n";
const char kDetails[] =
    "\n"
    "create   packs every file below FOLDER into the library OUT. Entry names are the\n"
    "         relative paths with '\\' separators in code page 1252, sorted byte by byte;\n"
    "         the same folder gives the same bytes for any number of threads.\n"
    "         --manifest NAME  adds the entry NAME (e.g. 'UnInstall\\Manifest.txt'),\n"
    "                          listing every entry, itself included, one per line (CR LF)\n"
    "         --digest FILE    writes the 16-byte MD5 of the library to FILE\n"
    "         --threads N      compresses on N threads (default: one per core)\n"
    "         --add NAME=FILE  adds FILE from outside the folder as the entry NAME; the\n"
    "                          folder must not hold NAME itself\n"
    "         --added-time S   gives the added files the time S (seconds since 1970)\n"
    "         --follow-links   packs a symbolic link to a file inside FOLDER as that file\n"
    "                          (without it every link is refused)\n"
    "         Every bad name is reported, one a line; an empty folder is a warning.\n"
    "list     shows each entry's size, stored length, blocks, time (UTC) and name\n"
    "extract  writes every entry below DIR with its stored time; it follows no link\n"
    "         below DIR and refuses a link, FIFO, device or folder in an entry's place\n"
    "verify   checks the library against its 16-byte digest file and its structure\n"
    "digest   writes the 16-byte MD5 of LIB\n"
    "compare  exit 0 when the entry NAME of LIB holds exactly the bytes of FILE\n"
    "fit      lists the entries whose path below the Windows folder FOLDER (ending in\n"
    "         a backslash) would be over 259 characters; exit 1 when there is one\n";

// Messages carry names from libraries and folders of unknown origin: every
// line reaches the terminal through DisplayText.
int UsageError(const char* reason) {
    // The reason can hold an option or command typed by the user, so it goes through DisplayText
    // too. Exit status 2 marks a command line that was not understood.
    std::fprintf(stderr, "cfl: %s\n%s", cfl::DisplayText(reason).c_str(), kSynopsis);
    return 2;
}

// One line for each line of the error.
int Fail(const std::string& error) {
    // Splits on '\n' and prints each piece as its own "cfl: " line, so "a\nb" gives two lines. An
    // empty error still prints one bare "cfl: " line. It always returns 1.
    size_t start = 0;
    for (;;) {
        size_t end = error.find('\n', start);
        std::string line = error.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::fprintf(stderr, "cfl: %s\n", cfl::DisplayText(line).c_str());
        if (end == std::string::npos) return 1;
        start = end + 1;
    }
}

int Create(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    cfl::CreateOptions options;
    // Progress is shown only when stderr is a terminal, so logs and pipes get no carriage-return
    // lines.
    options.progress = isatty(STDERR_FILENO) != 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool takesValue = arg == "--manifest" || arg == "--digest" || arg == "--threads" || arg == "--add" ||
                          arg == "--added-time";
        // Checked before any args[++i], so an option that takes a value never reads past the end
        // of the list.
        if (takesValue && i + 1 == args.size()) return UsageError((arg + " needs a value").c_str());
        if (arg == "--manifest") {
            options.manifestName = args[++i];
            // An empty name would read as no manifest at all in CreateLibrary, so it is refused
            // here.
            if (options.manifestName.empty()) return UsageError("--manifest needs a name");
        } else if (arg == "--digest") {
            options.digestPath = args[++i];
        } else if (arg == "--threads") {
            const std::string& value = args[++i];
            char* end = nullptr;
            unsigned long threads = std::strtoul(value.c_str(), &end, 10);
            // A non-empty value with nothing after the digits, from 1 to 256. For example, "8x"
            // stops at 'x' and is refused.
            if (value.empty() || *end != 0 || threads < 1 || threads > 256) {
                return UsageError("--threads takes a number from 1 to 256");
            }
            options.threads = static_cast<unsigned>(threads);
        } else if (arg == "--add") {
            const std::string& value = args[++i];
            size_t equals = value.find('=');
            // Split at the first '=', so "a=b=c" adds the file "b=c" as "a". An empty name or an
            // empty file is refused.
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
                return UsageError("--add takes NAME=FILE");
            }
            options.addedFiles.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (arg == "--added-time") {
            const std::string& value = args[++i];
            char* end = nullptr;
            long long seconds = std::strtoll(value.c_str(), &end, 10);
            // Any whole number is accepted here, negative ones included; a time before 1601 is
            // refused later, by CreateLibrary.
            if (value.empty() || *end != 0) return UsageError("--added-time takes seconds since 1970");
            options.addedTimeSet = true;
            options.addedTime = seconds;
        } else if (arg == "--follow-links") {
            options.followLinks = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return UsageError("create takes OUT and FOLDER");
    std::string error;
    std::vector<std::string> warnings;
    bool ok = cfl::CreateLibrary(positional[0], positional[1], options, error, &warnings);
    // Warnings are printed even when the run fails, ahead of the error lines.
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "cfl: warning: %s\n", cfl::DisplayText(warning).c_str());
    }
    return ok ? 0 : Fail(error);
}

int List(const std::string& library) {
    std::vector<cfl::EntryInfo> entries;
    std::string error;
    if (!cfl::ReadLibraryDirectory(library, entries, error)) return Fail(error);
    // Sizes and counts are right-aligned in fixed columns under this heading, and the names are
    // passed through DisplayName.
    std::printf("%10s %10s %6s  %-19s  %s\n", "size", "stored", "blocks", "time (UTC)", "name");
    uint64_t size = 0;
    for (const cfl::EntryInfo& entry : entries) {
        std::printf("%10llu %10u %6u  %-19s  %s\n", static_cast<unsigned long long>(entry.size),
                    entry.storedLength, entry.blockCount, cfl::FileTimeText(entry.fileTime).c_str(),
                    cfl::DisplayName(entry.name).c_str());
        size += entry.size;
    }
    // The total adds the entries' expanded sizes, not their stored lengths.
    std::printf("%zu entries, %llu bytes\n", entries.size(), static_cast<unsigned long long>(size));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The first argument is the command; the rest are handed to its handler.
    if (args.empty()) return UsageError("no command");
    const std::string command = args[0];
    args.erase(args.begin());
    // Help goes to stdout and exits 0, unlike a usage error.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kSynopsis, stdout);
        std::fputs(kDetails, stdout);
        return 0;
    }
    // create parses its own options; every other command takes a fixed number of positional
    // arguments.
    if (command == "create") return Create(args);

    std::string error;
    if (command == "list") {
        if (args.size() != 1) return UsageError("list takes LIB");
        return List(args[0]);
    }
    if (command == "extract") {
        if (args.size() != 2) return UsageError("extract takes LIB and DIR");
        return cfl::ExtractLibrary(args[0], args[1], error) ? 0 : Fail(error);
    }
    if (command == "verify") {
        if (args.size() != 2) return UsageError("verify takes LIB and DIGEST");
        if (!cfl::VerifyLibrary(args[0], args[1], error)) return Fail(error);
        std::printf("%s: the digest matches and the library is well formed\n",
                    cfl::DisplayText(args[0]).c_str());
        return 0;
    }
    if (command == "digest") {
        if (args.size() != 2) return UsageError("digest takes LIB and OUT");
        return cfl::WriteDigestFile(args[0], args[1], error) ? 0 : Fail(error);
    }
    if (command == "compare") {
        if (args.size() != 3) return UsageError("compare takes LIB, NAME and FILE");
        return cfl::EntryMatchesFile(args[0], args[1], args[2], error) ? 0 : Fail(error);
    }
    if (command == "fit") {
        if (args.size() != 2) return UsageError("fit takes LIB and FOLDER");
        std::vector<std::string> lines;
        if (!cfl::FindNamesTooLongBelow(args[0], args[1], lines, error)) return Fail(error);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        // fit exits 1 when any entry's path would be too long, and prints each such line first.
        return lines.empty() ? 0 : 1;
    }
    return UsageError(("unknown command " + command).c_str());
}
