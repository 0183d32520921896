/*
 * Each recorder routes Platform.MessageBoxA to the static Record through ActiveRecorder, so only
 * the newest recorder sees boxes, and the destructor restores the platform calls.
 */
#include "support/message_recorder.h"

#include "foundation/platform.h"

static MessageRecorder* ActiveRecorder = nullptr;

MessageRecorder::MessageRecorder()
{
    ActiveRecorder = this;
    Platform.MessageBoxA = Record;
}

MessageRecorder::~MessageRecorder()
{
    ActiveRecorder = nullptr;
    ResetPlatformCalls();
}

int WINAPI MessageRecorder::Record(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    MessageRecorder* self = ActiveRecorder;
    // Null texts are kept as "(null)".
    self->boxes_.push_back({owner, text ? text : "(null)", caption ? caption : "(null)", style});
    if (self->answers_.empty())
        return IDOK;
    int answer = self->answers_.front();
    self->answers_.pop_front();
    return answer;
}
