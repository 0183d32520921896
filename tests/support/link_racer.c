// link_racer WATCH COUNT SUBJECT STASH TARGET STATUS: the attacker of the
// hostile-filesystem tests, a native program (Wine starts it as a Unix
// process, beyond Windows' share modes). It counts the entries of the
// folder WATCH, writes "ready" to the file STATUS, and waits until COUNT
// entries fewer than the most it has seen there are left (a folder still
// being filled is watched from its fullest); then it moves SUBJECT away to STASH and puts a symbolic
// link to TARGET in its place, the swap a removal walking WATCH must not
// follow. STATUS then reads "swapped", or "missed: why" when SUBJECT was
// gone by then or nothing happened for 60 s. All paths are Unix paths.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Entries of folder, "." and ".." aside; -1 when it cannot be read.
static long CountEntries(const char* folder)
{
    DIR* listing = opendir(folder);
    if (!listing)
        return -1;
    long count = 0;
    struct dirent* entry;
    while ((entry = readdir(listing)))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            count++;
    closedir(listing);
    return count;
}

static void Report(const char* path, const char* text)
{
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", path);
    FILE* file = fopen(temporary, "w");
    if (!file)
        return;
    fprintf(file, "%s\n", text);
    fclose(file);
    rename(temporary, path);
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: link_racer WATCH COUNT SUBJECT STASH TARGET STATUS\n");
        return 2;
    }
    const char* watch = argv[1];
    const long count = atol(argv[2]);
    const char* subject = argv[3];
    const char* stash = argv[4];
    const char* target = argv[5];
    const char* status = argv[6];

    long peak = CountEntries(watch);
    if (peak < 0) {
        Report(status, "missed: the folder to watch cannot be read");
        return 1;
    }
    Report(status, "ready");
    const time_t deadline = time(NULL) + 60;
    for (;;) {
        const long now = CountEntries(watch);
        if (now > peak)
            peak = now;
        if (now >= 0 && now <= peak - count)
            break;
        if (time(NULL) > deadline) {
            Report(status, "missed: nothing was removed in time");
            return 1;
        }
        usleep(200);
    }
    if (rename(subject, stash) != 0) {
        Report(status, "missed: the subject was gone before the swap");
        return 1;
    }
    if (symlink(target, subject) != 0) {
        Report(status, "missed: the link could not be made");
        return 1;
    }
    Report(status, "swapped");
    return 0;
}
