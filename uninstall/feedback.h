// The uninstall-reason page and the feedback e-mail it offers: five check
// boxes on why the product is being removed; Next hands a short message
// with the ticked reasons to the user's mail program through Simple MAPI,
// addressed to the maker's feedback mailbox; Skip leaves without one.
//
// mapi32.dll is loaded only when a message is to be prepared, and only from
// the system folder, so the program runs without it and never loads a copy
// planted beside it. Nothing here reports anything: without Simple MAPI, or
// when the mail program fails or the user cancels, the page simply closes.
#pragma once

#include <windows.h>

#include <mapi.h>

// Size of the message body buffer, terminating zero included.
enum { gcFeedbackBodySize = 4096 };

// The five reasons, named after their check boxes (ids in brackets), in
// the order of the page and of the message body.
struct FeedbackReasons {
    BOOL Incompatible;  // 1041 "Not compatible with my system"
    BOOL NotWanted;     // 1039 "Not what I'm looking for"
    BOOL Features;      // 1038 "Not as many features as I'm looking for"
    BOOL Quality;       // 1037 "Not high enough quality"
    BOOL Price;         // 1040 "Too expensive to buy"
};

// Sets the page parameters of the reason page and shows it (dialog 109)
// modally over MainWindow. Returns the id of the button that ended it (1002
// or 1018); the driver goes on either way.
int ShowUninstallReasonPage();

// Dialog procedure of the reason page. Next reads the boxes and calls
// SendFeedbackMail before the page ends; Skip ends it without a message.
INT_PTR CALLBACK UninstallReasonPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Offers the feedback message to the user's mail program, owned by owner.
// The flags are the boxes 1039, 1038, 1037, 1040 and 1041, in that order.
// Returns when the mail program's window is closed, or at once when the
// system folder has no mapi32.dll with MAPISendMail. Shows nothing itself.
void SendFeedbackMail(HWND owner, BOOL notWanted, BOOL features, BOOL quality, BOOL price,
                      BOOL incompatible);

// Writes the message body into body (gcFeedbackBodySize bytes, zero-filled
// first): "Lumivane uninstalled, from " + caption, an empty line, then the
// reason line of each ticked reason in page order, or "No specific
// reason." when none is ticked; every line ends in CR LF. A text that would
// not fit is cut at the buffer's end.
void ComposeFeedbackBody(char* body, const char* caption, const FeedbackReasons* reasons);

// Composes the message (subject, body with ProgramCaption, one MAPI_TO
// recipient: the feedback mailbox) and hands it to send with owner as the
// parent window, no session, MAPI_LOGON_UI | MAPI_DIALOG. Returns send's
// result, which callers need not examine.
ULONG SendFeedbackThrough(LPMAPISENDMAIL send, HWND owner, const FeedbackReasons* reasons);
