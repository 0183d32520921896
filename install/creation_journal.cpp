#include "install/creation_journal.h"

#include <string.h>

#include "foundation/folder_removal.h"
#include "foundation/general.h"
#include "foundation/held_objects.h"
#include "shell/program_state.h"

CreationJournalRecord CreationJournal;

// A chunk: the address of the next older chunk, the bytes used, then
// records. A record is the path's bytes, its kind (one byte) and its length
// (two bytes), so that the chunk reads backwards from its end.
struct JournalChunk {
    JournalChunk* Older;
    int Used;
    unsigned char Records[gcJournalChunkSize - 2 * sizeof(void*)];
};

enum { gcRecordTail = 3 };

static void FreeChunks()
{
    JournalChunk* chunk = (JournalChunk*)CreationJournal.NewestChunk;
    while (chunk) {
        JournalChunk* older = chunk->Older;
        FreeMemoryBlock(chunk);
        chunk = older;
    }
    CreationJournal.NewestChunk = nullptr;
}

int OpenCreationJournal()
{
    CloseCreationJournal();
    CreationJournal.Open = 1;
    FileLayerWatch.Created = RecordCreation;
    return 1;
}

void RecordCreation(const char* path, PathKind kind)
{
    if (!CreationJournal.Open)
        return;
    size_t length = strnlen(path, MAX_PATH);
    if (length >= MAX_PATH)
        return;
    JournalChunk* chunk = (JournalChunk*)CreationJournal.NewestChunk;
    if (!chunk || chunk->Used + (int)length + gcRecordTail > (int)sizeof chunk->Records) {
        // Untracked: the block table's slots are for the working buffers.
        JournalChunk* fresh = (JournalChunk*)AllocMemoryBlock(sizeof(JournalChunk), 0);
        if (!fresh)
            return;
        fresh->Older = chunk;
        CreationJournal.NewestChunk = fresh;
        chunk = fresh;
    }
    unsigned char* at = chunk->Records + chunk->Used;
    memcpy(at, path, length);
    at[length] = (unsigned char)kind;
    at[length + 1] = (unsigned char)(length & 0xFF);
    at[length + 2] = (unsigned char)(length >> 8);
    chunk->Used += (int)length + gcRecordTail;
    CreationJournal.Recorded++;
}

static void TakeBack(const char* path, int kind)
{
    // Something that has become a link since it was made is removed as the
    // link it is now; anything reached through a link stays.
    if (kind == FilePath)
        DeleteCheckedObject(path, HeldFile);
    else
        DeleteCheckedObject(path, PathIsLink(path) ? HeldLink : HeldFolder);
}

void UndoCreations()
{
    // No new record while the journal is read.
    CreationJournal.Open = 0;
    for (JournalChunk* chunk = (JournalChunk*)CreationJournal.NewestChunk; chunk; chunk = chunk->Older) {
        int end = chunk->Used;
        while (end > 0) {
            const unsigned char* tail = chunk->Records + end - gcRecordTail;
            int length = tail[1] | (tail[2] << 8);
            char path[MAX_PATH];
            memcpy(path, tail - length, length);
            path[length] = 0;
            TakeBack(path, tail[0]);
            end -= length + gcRecordTail;
        }
    }
    CloseCreationJournal();
}

void CloseCreationJournal()
{
    FreeChunks();
    CreationJournal.Open = 0;
    CreationJournal.Recorded = 0;
    if (FileLayerWatch.Created == RecordCreation)
        FileLayerWatch.Created = nullptr;
}

int CopyFailureIsUndone()
{
    return ProgramMode != UninstallMode && !WizardState.RepairInstall;
}
