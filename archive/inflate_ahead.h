// Inflating ahead: while the extraction writes the entries of a version-1
// library held in memory, worker threads inflate the blocks that come next
// into a bounded ring of block buffers, in the order the extraction takes
// them: the directory's order, each entry's blocks from its data position
// on. The writer (the UI thread) takes the blocks one by one, in that
// order; a block the workers found bad carries the reader's message, which
// the writer shows when it gets to that block, so a damaged block still
// stops the extraction there, after every block before it was written.
//
// The workers read only the library's bytes and write only their own
// slots: every allocation, message and file operation stays on the
// writer's thread. Each worker has gcInflateSlotsPerWorker slots of
// gcLibraryBlockSize bytes, tracked blocks of the accounted allocator; a
// stored block needs no slot buffer, it is written from the library.
//
// Calling order (archive/compressed_library.cpp does it): StartInflateAhead
// with the first entry to be written; TakeInflatedBlock and
// ReleaseInflatedBlock for each block of each entry written, in order
// (blocks of entries passed over are dropped); StopInflateAhead.
#pragma once

#include <windows.h>

enum { gcInflateSlotsPerWorker = 2, gcMostInflateWorkers = 8 };

// One worker per processor, at least one and at most gcMostInflateWorkers.
// A worker beyond the first inflates only while the writer waits for
// blocks: while the writer is the slower side (many small files, each a few
// file calls, under Wine round trips to the server process, which needs a
// processor too) the others sleep and leave the processors to it.
int InflateWorkerCount();

// Starts the workers on the library of size bytes at library, whose
// directory of entryCount records lies at directoryPosition, from entry
// firstEntry on. The library must stay unchanged until StopInflateAhead.
// 1 when they run; 0 after the allocator has shown why the buffers could
// not be had (nothing is left running or allocated). When no thread can be
// started the writer inflates each block itself as it takes it.
int StartInflateAhead(const BYTE* library, DWORD size, DWORD directoryPosition, DWORD entryCount,
                      DWORD firstEntry);

// The next block of entry (a directory index, not before the last one
// asked for); the blocks left of earlier entries are dropped. 1 with
// *output and *length set (valid until ReleaseInflatedBlock); 0 with
// *failure the reader's message for this block, or left as it was when the
// entry has no further block. Shows nothing. While it waits for a worker,
// whileWaiting (when set) is called with LibraryStepNone every few
// milliseconds.
int TakeInflatedBlock(DWORD entry, const BYTE** output, DWORD* length, const char** failure,
                      void (*whileWaiting)(int));

// Gives the block taken last back to the workers.
void ReleaseInflatedBlock();

// Stops the workers, waits for them and frees the buffers. Nothing to do
// when none run.
void StopInflateAhead();
