#include "install/copy_progress.h"

CopyProgressRecord CopyProgress;

// The copy phase installs its operations over these; until then extraction
// reports its progress to nobody.
static void IgnoreStatusLabel(const char*) {}

static int IgnoreProgress()
{
    return 1;
}

PayloadProgressSink PayloadProgress = {IgnoreStatusLabel, IgnoreProgress};

void ResetCopyProgress()
{
    CopyProgress = CopyProgressRecord{};
    PayloadProgress.SetStatusLabel = IgnoreStatusLabel;
    PayloadProgress.UpdateProgress = IgnoreProgress;
}
