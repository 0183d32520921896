// The progress of the copy phase: the byte counts that payload extraction
// advances and the rows of the background picture already coloured in, and
// the two display operations extraction calls while it runs.
//
// Extraction reaches the display only through PayloadProgress, so it can run
// (and be tested) without the background window; the copy phase installs
// its own operations there before it extracts.
#pragma once

struct CopyProgressRecord {
    int ProgressRows;   // range of the bar: height of the displayed picture
    int RowsShown;      // picture rows already coloured in
    int ProgressDone;   // bytes of the payload archive consumed so far
    int ProgressTotal;  // size of the payload archive resource
};

extern CopyProgressRecord CopyProgress;

struct PayloadProgressSink {
    // Shows text as the status line at once; text stays valid until the
    // next call.
    void (*SetStatusLabel)(const char* text);
    // Recomputes the display from ProgressDone and ProgressTotal; returns 1.
    int (*UpdateProgress)();
};

extern PayloadProgressSink PayloadProgress;

// Zeroes CopyProgress and puts the do-nothing operations back into
// PayloadProgress (the state at program start).
void ResetCopyProgress();
