// The common shape of every wizard page: a picture on the left, a title and
// a body on the right, and three buttons at the Back (1003), Next (1002) and
// Cancel (1018) positions.
//
// PageParameters says what the next page shows. Each caller sets what its
// page needs right before showing it; what it leaves out (null texts, default
// button 0) stays from the page before. The record refers to texts, it never
// owns them: they are ProgramTexts entries or a buffer the caller keeps
// alive while the page is shown.
//
// Every wizard dialog opens with InitPageControls (after ApplyControlTexts
// for its extra controls), settles Cancel with ConfirmCancel and ends with
// EndPage.
#pragma once

#include <windows.h>

struct PageParameterRecord {
    BOOL BackEnabled;
    BOOL NextEnabled;
    BOOL CancelEnabled;
    const char* BackLabel;
    const char* NextLabel;
    const char* CancelLabel;   // "Cancel" asks before the page ends with 1018
    const char* Title;
    const char* Body;
    int DefaultButton;         // gets the default style and the focus
    int Bitmap;                // 117 is the templates' own picture
};

extern PageParameterRecord PageParameters;

// The flags always replace the stored ones; a text replaces its stored one
// only when given (null keeps it); defaultButton only when non-zero; bitmap
// always, with 0 standing for 117.
void SetPageParameters(BOOL backEnabled, BOOL nextEnabled, BOOL cancelEnabled, const char* backLabel,
                       const char* nextLabel, const char* cancelLabel, const char* title, const char* body,
                       int defaultButton, int bitmap);

// Puts PageParameters back to its start-of-run values (for tests).
void ResetPageParameters();

// Shows dialog 104 modally over MainWindow with the current parameters and
// returns the id of the button that ended it: 1002, 1003 or 1018. When the
// dialog cannot be shown at all, 1018, so that the run stops. Silently, the
// default button's id.
int MessagePage();

// Every wizard page is shown here: dialog dialogId modally over MainWindow
// with procedure, giving the dialog's result. In a silent run no dialog is
// made and unattended gives the page's result instead: what the page does
// when nobody changes its choices (the default button of a message page,
// the licence accepted, the proposed folder, the offered group). Either way
// the page's title and its result are logged; MessagePage also logs its body.
// Anything but Next or Back (the dialog could not be made, say) is given as
// Cancel, so the run stops.
int RunPageDialog(int dialogId, DLGPROC procedure, int (*unattended)());

// The opening every wizard dialog runs on WM_INITDIALOG: caption, default
// button and focus, enabled buttons, labels, title and body with their fonts,
// and the page's own picture when it is not 117.
void InitPageControls(HWND dialog);

// Whether a press of the Cancel button ends the page (with 1018). With the
// label "Cancel" the user is asked first (owner the page, No by default);
// with any other label ("Skip") it ends at once. 1 to end, 0 to stay.
int ConfirmCancel(HWND dialog);

// Ends a wizard dialog with result and releases the picture InitPageControls
// loaded for it, if any.
void EndPage(HWND dialog, int result);

// The texts of the extra controls of the wizard dialogs: one row per
// control, the text being an entry of ProgramTexts. A control id of -1
// would stand for the dialog's caption.
struct ControlTextRow {
    int DialogId;
    int ControlId;
    const char* const* Text;
};

extern const ControlTextRow ControlTextTable[];
extern const int ControlTextRowCount;

// Sets controls 1 and 2 to "OK" and "Cancel" (no wizard dialog has them),
// then every row of ControlTextTable for dialogId, in table order. Controls
// the dialog lacks are passed over.
void ApplyControlTexts(int dialogId, HWND dialog);
