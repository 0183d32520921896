// How the recording stand-in for mapi32.dll writes down a MAPISendMail call,
// and how the tests read it back: one "key=value" line per argument and per
// field of the message and its first recipient. Texts are escaped (CR as
// \r, LF as \n, backslash as \\); a null pointer reads "(null)".
// Shared by the stand-in DLL and the tests, so both see the same fields.
#pragma once

#include <windows.h>

#include <mapi.h>
#include <stdio.h>
#include <string.h>

struct MapiRecordBuffer {
    char* text;
    size_t size;
    size_t used;
};

static inline void AppendToRecord(MapiRecordBuffer* record, const char* text)
{
    size_t length = strlen(text);
    if (record->used + length >= record->size)
        length = record->size - 1 - record->used;
    memcpy(record->text + record->used, text, length);
    record->used += length;
    record->text[record->used] = 0;
}

static inline void RecordText(MapiRecordBuffer* record, const char* key, const char* value)
{
    AppendToRecord(record, key);
    AppendToRecord(record, "=");
    if (!value) {
        AppendToRecord(record, "(null)");
    } else {
        for (const char* at = value; *at; at++) {
            char piece[3] = {*at, 0, 0};
            if (*at == '\r')
                strcpy(piece, "\\r");
            else if (*at == '\n')
                strcpy(piece, "\\n");
            else if (*at == '\\')
                strcpy(piece, "\\\\");
            AppendToRecord(record, piece);
        }
    }
    AppendToRecord(record, "\n");
}

static inline void RecordNumber(MapiRecordBuffer* record, const char* key, unsigned long value)
{
    char number[16];
    snprintf(number, sizeof number, "%lu", value);
    RecordText(record, key, number);
}

static inline void RecordPointer(MapiRecordBuffer* record, const char* key, const void* value)
{
    RecordText(record, key, value ? "(set)" : nullptr);
}

// Writes the call into text (size bytes, always terminated). owner is
// recorded as "(set)" or "(null)"; module is the stand-in's own path.
static inline void FormatMapiCall(char* text, size_t size, const char* module, LHANDLE session,
                                  ULONG_PTR owner, const MapiMessage* message, FLAGS flags,
                                  ULONG reserved)
{
    MapiRecordBuffer record = {text, size, 0};
    text[0] = 0;
    RecordText(&record, "module", module);
    RecordNumber(&record, "session", (unsigned long)session);
    RecordPointer(&record, "owner", (const void*)owner);
    RecordNumber(&record, "flags", flags);
    RecordNumber(&record, "reserved", reserved);
    RecordNumber(&record, "message.ulReserved", message->ulReserved);
    RecordText(&record, "message.lpszSubject", message->lpszSubject);
    RecordText(&record, "message.lpszNoteText", message->lpszNoteText);
    RecordText(&record, "message.lpszMessageType", message->lpszMessageType);
    RecordText(&record, "message.lpszDateReceived", message->lpszDateReceived);
    RecordText(&record, "message.lpszConversationID", message->lpszConversationID);
    RecordNumber(&record, "message.flFlags", message->flFlags);
    RecordPointer(&record, "message.lpOriginator", message->lpOriginator);
    RecordNumber(&record, "message.nRecipCount", message->nRecipCount);
    RecordNumber(&record, "message.nFileCount", message->nFileCount);
    RecordPointer(&record, "message.lpFiles", message->lpFiles);
    const MapiRecipDesc* recipient = message->lpRecips;
    RecordPointer(&record, "message.lpRecips", recipient);
    if (!recipient)
        return;
    RecordNumber(&record, "recipient.ulReserved", recipient->ulReserved);
    RecordNumber(&record, "recipient.ulRecipClass", recipient->ulRecipClass);
    RecordText(&record, "recipient.lpszName", recipient->lpszName);
    RecordText(&record, "recipient.lpszAddress", recipient->lpszAddress);
    RecordNumber(&record, "recipient.ulEIDSize", recipient->ulEIDSize);
    RecordPointer(&record, "recipient.lpEntryID", recipient->lpEntryID);
}
