// Real links for tests, without a Windows tool: under Wine a Unix symbolic
// link inside a drive is what Windows code sees as a link (a reparse point,
// FILE_ATTRIBUTE_REPARSE_POINT, with FILE_ATTRIBUTE_DIRECTORY when it points
// at a folder). The link is made by the host's own ln, which Wine starts as
// a Unix process when asked to run an ELF program (through the test program
// unix_command, whose path the build gives as UNIX_COMMAND_PATH).
#pragma once

#include <string>

// The Unix path Wine gives a Windows path; empty when there is none.
std::string UnixPathOf(const std::string& windowsPath);

// Makes link (a full Windows path; it must not exist) a symbolic link to
// target (a full Windows path, existing). true when the link is there and,
// for a folder, is seen as one (within 10 s: Wine gives no handle to wait
// for a Unix process on); a link to a file looks like the file under Wine.
bool MakeUnixLink(const std::string& link, const std::string& target);

// Removes the Unix link itself with the host's rm (a Windows removal under
// Wine would act on the target). true when it is gone.
bool RemoveUnixLink(const std::string& link);

// Renames from to to (full Windows paths; to must not exist) with the
// host's mv, as someone outside Wine would: Wine's share modes do not hold
// a Unix process back. true when to is there and from is gone.
bool RenameFromUnix(const std::string& from, const std::string& to);

// true when the system hands out link's own reparse data
// (FSCTL_GET_REPARSE_POINT), as Windows does for every link it can remove
// as a link; Wine 8 does not for its Unix symbolic links.
bool SystemReadsLinkData(const std::string& link);

// The attacker's move in a race, made on the Unix side by the native
// program link_racer (beyond Windows' share modes): once the folder watch
// holds count entries fewer than the most the racer has seen in it, subject
// moves to stash and a symbolic link to target takes its place. All are full Windows paths; statusFile is where
// the racer reports.
struct LinkRace {
    std::string watch;
    int count = 0;
    std::string subject;
    std::string stash;
    std::string target;
    std::string statusFile;
};

// Starts the racer without waiting for it. true once it has counted watch
// and is waiting (within 10 s).
bool StartLinkRace(const LinkRace& race);

// What the racer says, after up to waitMs for it to act: "swapped", or
// "missed: why" (the swap did not happen), or "ready" (still waiting).
std::string LinkRaceOutcome(const LinkRace& race, int waitMs);

// A tmpfs of the given size ("1m") mounted on folder (a full Windows path
// to an empty folder) for the object's lifetime, with the host's mount and
// umount: a real small drive. Needs root; mounted says whether it worked,
// problem why not.
struct TmpfsMount {
    TmpfsMount(const std::string& folder, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted = false;
    std::string problem;
    std::string unixFolder;

private:
    std::string folder_;
};
