/*
 * Turns the reason page's check boxes into a feedback message and hands it to the user's mail
 * program. On Next, UninstallReasonPage reads the boxes and calls SendFeedbackMail. That loads
 * mapi32.dll through LoadSystemLibrary, finds MAPISendMail and passes it to SendFeedbackThrough.
 * SendFeedbackThrough builds the body with ComposeFeedbackBody from ProgramTexts and
 * WizardState.ProgramCaption, then calls the sender. The library is freed only after that call
 * returns.
 */
#include "uninstall/feedback.h"

#include <stdio.h>
#include <string.h>

#include "install/system_library.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "wizard/message_page.h"

// Appends text to body (gcFeedbackBodySize bytes), cutting it where the
// buffer ends; the last byte always stays zero.
static void AppendToBody(char* body, const char* text)
{
    size_t used = strlen(body);
    // Each call leaves body terminated within the buffer, so used is at most gcFeedbackBodySize -
    // 1 and room never underflows. For example, with 4090 bytes used, room is 5: a 10-byte text is
    // cut to 5 bytes and the zero lands at index 4095.
    size_t room = gcFeedbackBodySize - 1 - used;
    size_t length = strnlen(text, room);
    memcpy(body + used, text, length);
    body[used + length] = 0;
}

void ComposeFeedbackBody(char* body, const char* caption, const FeedbackReasons* reasons)
{
    // Zero-filling first gives the first strlen in AppendToBody an empty body to start from.
    memset(body, 0, gcFeedbackBodySize);
    AppendToBody(body, ProgramTexts.FeedbackOpening);
    AppendToBody(body, caption);
    AppendToBody(body, "\r\n\r\n");
    const struct {
        BOOL ticked;
        const char* line;
    } lines[] = {
        {reasons->Incompatible, ProgramTexts.FeedbackIncompatible},
        {reasons->NotWanted, ProgramTexts.FeedbackNotWanted},
        {reasons->Features, ProgramTexts.FeedbackFeatures},
        {reasons->Quality, ProgramTexts.FeedbackQuality},
        {reasons->Price, ProgramTexts.FeedbackPrice},
    };
    int anyTicked = 0;
    // Reasons follow this table's order, not the order of SendFeedbackMail's parameters.
    for (const auto& reason : lines) {
        if (!reason.ticked)
            continue;
        AppendToBody(body, reason.line);
        anyTicked = 1;
    }
    // Only when no box is ticked does the body get the no-reason line.
    if (!anyTicked)
        AppendToBody(body, ProgramTexts.FeedbackNoReason);
}

ULONG SendFeedbackThrough(LPMAPISENDMAIL send, HWND owner, const FeedbackReasons* reasons)
{
    char body[gcFeedbackBodySize];
    // A null caption becomes an empty string, because AppendToBody would read through the pointer.
    ComposeFeedbackBody(body, WizardState.ProgramCaption ? WizardState.ProgramCaption : "", reasons);

    // Simple MAPI declares its texts writable but only reads them.
    MapiRecipDesc recipient = {};
    recipient.ulReserved = 0;
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = const_cast<LPSTR>(ProgramTexts.FeedbackRecipientName);
    recipient.lpszAddress = const_cast<LPSTR>(ProgramTexts.FeedbackAddress);
    recipient.ulEIDSize = 0;
    recipient.lpEntryID = nullptr;

    MapiMessage message = {};
    message.ulReserved = 0;
    message.lpszSubject = const_cast<LPSTR>(ProgramTexts.FeedbackSubject);
    message.lpszNoteText = body;
    message.lpszMessageType = nullptr;
    message.lpszDateReceived = nullptr;
    message.lpszConversationID = nullptr;
    message.flFlags = 0;
    message.lpOriginator = nullptr;
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = 0;
    message.lpFiles = nullptr;

    // Session 0 with MAPI_LOGON_UI lets Simple MAPI log on by itself. MAPI_DIALOG opens the
    // compose window, where the user can edit or cancel the message.
    return send(0, (ULONG_PTR)owner, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
}

void SendFeedbackMail(HWND owner, BOOL notWanted, BOOL features, BOOL quality, BOOL price,
                      BOOL incompatible)
{
    // Never a mapi32.dll planted beside the program.
    HMODULE library = LoadSystemLibrary("mapi32.dll");
    if (!library)
        return;
    LPMAPISENDMAIL send = (LPMAPISENDMAIL)GetProcAddress(library, "MAPISendMail");
    if (send) {
        // Incompatible is the last parameter of SendFeedbackMail but the first field of
        // FeedbackReasons.
        FeedbackReasons reasons = {incompatible, notWanted, features, quality, price};
        SendFeedbackThrough(send, owner, &reasons);
    }
    // Freed only after the synchronous send call has returned.
    FreeLibrary(library);
}

static BOOL IsTicked(HWND page, int box)
{
    // Only BST_CHECKED counts as ticked.
    return SendDlgItemMessageA(page, box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

INT_PTR CALLBACK UninstallReasonPage(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        ApplyControlTexts(IDD_UNINSTALL_REASON, page);
        InitPageControls(page);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_CANCEL:
        // Labelled "Skip": no question, and no message is prepared.
        if (ConfirmCancel(page))
            EndPage(page, IDC_CANCEL);
        break;
    case IDC_NEXT:
        // The mail is offered before EndPage, so the page still exists to own the mail program's
        // window.
        SendFeedbackMail(page, IsTicked(page, IDC_REASON_NOT_WANTED), IsTicked(page, IDC_REASON_FEATURES),
                         IsTicked(page, IDC_REASON_QUALITY), IsTicked(page, IDC_REASON_PRICE),
                         IsTicked(page, IDC_REASON_INCOMPATIBLE));
        EndPage(page, IDC_NEXT);
        break;
    case IDC_BACK:
        EndPage(page, IDC_BACK);
        break;
    }
    return TRUE;
}

// Nobody there to give a reason: the page is skipped and no mail is
// prepared.
static int SkippedUnattended()
{
    return IDC_CANCEL;
}

int ShowUninstallReasonPage()
{
    SetPageParameters(FALSE, TRUE, TRUE, ProgramTexts.BackLabel, ProgramTexts.NextLabel,
                      ProgramTexts.SkipLabel, ProgramTexts.UninstallReasonTitle,
                      ProgramTexts.UninstallReasonBody, IDC_NEXT, IDB_PAGE_PICTURE);
    return RunPageDialog(IDD_UNINSTALL_REASON, UninstallReasonPage, SkippedUnattended);
}
