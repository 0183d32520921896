// The creation journal: what a first installation (or an add-on run) has
// created on the disk, so that a copy that fails part-way can take it back.
//
// While the journal is open, the file layer tells it (FileLayerWatch.Created)
// of every file it creates where none was and of every folder it makes; the
// paths are kept in memory, in chunks of gcJournalChunkSize bytes taken from
// the allocator as needed (a path costs its length + 3 bytes: some 0.8 MB
// for 7,500 files of 100-character paths). Files that existed before are
// never recorded, so they are never removed: a file of the user's own that
// the payload overwrote stays as it was written.
//
// The journal is a safety net, not a condition of the copy: when it cannot
// grow (the allocator has no room for another chunk) the copy goes on, the
// log says once that later creations are not recorded, and an undo leaves
// those, as it leaves everything it does not know of. Nothing is shown.
//
// A repair never opens the journal: nothing of an existing installation is
// ever taken back.
#pragma once

#include "foundation/file_access.h"

enum { gcJournalChunkSize = 65536 };

struct CreationJournalRecord {
    void* NewestChunk;   // the chain of chunks, newest first
    int Open;            // recording
    int Recorded;        // paths recorded since OpenCreationJournal
    int Full;            // a chunk could not be had; the log has said so
};

extern CreationJournalRecord CreationJournal;

// Forgets anything recorded, and records from now on. Returns 1.
int OpenCreationJournal();

// Records path as created (what FileLayerWatch.Created is set to while the
// journal is open). A path that does not fit MAX_PATH is not recorded, nor
// one the allocator has no room for (logged once, see above): the undo
// leaves it, as it leaves everything it does not know of.
void RecordCreation(const char* path, PathKind kind);

// Takes back what was recorded, newest first: each file is deleted, each
// folder removed when it is empty by then (a folder is made before anything
// in it, so folders go deepest first). A link is never entered. Then closes
// the journal. Nothing is reported. betweenSteps, when not null, is called
// after every path taken back (an undo of thousands of files takes seconds:
// the caller keeps the program answering meanwhile).
void UndoCreations(void (*betweenSteps)());

// Stops recording and frees the chunks (what was created stays). Also the
// way out after UndoCreations; closing a closed journal does nothing.
void CloseCreationJournal();

// 1 when a copy that fails in this run takes back what it created: any run
// that is not a repair.
int CopyFailureIsUndone();
