#include "wizard/message_page.h"

#include <string.h>

#include "foundation/general.h"
#include "foundation/run_log.h"
#include "resources/resource.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"

static PageParameterRecord InitialPageParameters()
{
    return {
        FALSE, TRUE, TRUE,
        ProgramTexts.BackLabel, ProgramTexts.NextLabel, ProgramTexts.CancelLabel,
        ProgramTexts.ProductTitle, ProgramTexts.InstallQuestion,
        IDC_NEXT, IDB_PAGE_PICTURE,
    };
}

PageParameterRecord PageParameters = InitialPageParameters();

// The picture InitPageControls loaded for the page now shown, if any.
static HBITMAP LoadedPagePicture;

const ControlTextRow ControlTextTable[] = {
    {IDD_LICENCE, IDC_DO_NOT_ACCEPT, &ProgramTexts.DoNotAcceptLabel},
    {IDD_LICENCE, IDC_ACCEPT, &ProgramTexts.AcceptLabel},
    {IDD_INSTALL_FOLDER, IDC_LOCATION_LABEL, &ProgramTexts.LocationTitle},
    {IDD_START_MENU, IDC_ICONS_LABEL, &ProgramTexts.IconsLocationLabel},
    {IDD_START_MENU, IDC_COMPANY_GROUP, &ProgramTexts.CompanyGroupChoice},
    {IDD_START_MENU, IDC_PRODUCT_GROUP, &ProgramTexts.ProductGroupChoice},
    {IDD_START_MENU, IDC_DESKTOP_ICONS, &ProgramTexts.DesktopIconsLabel},
    {IDD_ORPHANED_FILES, IDC_REMOVE_ORPHANS, &ProgramTexts.RemoveOrphansLabel},
    {IDD_UNINSTALL_REASON, IDC_REASON_INCOMPATIBLE, &ProgramTexts.ReasonIncompatible},
    {IDD_UNINSTALL_REASON, IDC_REASON_NOT_WANTED, &ProgramTexts.ReasonNotWanted},
    {IDD_UNINSTALL_REASON, IDC_REASON_FEATURES, &ProgramTexts.ReasonFeatures},
    {IDD_UNINSTALL_REASON, IDC_REASON_QUALITY, &ProgramTexts.ReasonQuality},
    {IDD_UNINSTALL_REASON, IDC_REASON_PRICE, &ProgramTexts.ReasonPrice},
};

const int ControlTextRowCount = sizeof ControlTextTable / sizeof ControlTextTable[0];

void SetPageParameters(BOOL backEnabled, BOOL nextEnabled, BOOL cancelEnabled, const char* backLabel,
                       const char* nextLabel, const char* cancelLabel, const char* title, const char* body,
                       int defaultButton, int bitmap)
{
    PageParameters.BackEnabled = backEnabled;
    PageParameters.NextEnabled = nextEnabled;
    PageParameters.CancelEnabled = cancelEnabled;
    if (backLabel)
        PageParameters.BackLabel = backLabel;
    if (nextLabel)
        PageParameters.NextLabel = nextLabel;
    if (cancelLabel)
        PageParameters.CancelLabel = cancelLabel;
    if (title)
        PageParameters.Title = title;
    if (body)
        PageParameters.Body = body;
    if (defaultButton)
        PageParameters.DefaultButton = defaultButton;
    PageParameters.Bitmap = bitmap ? bitmap : IDB_PAGE_PICTURE;
}

void ResetPageParameters()
{
    PageParameters = InitialPageParameters();
}

static void SetControlText(HWND dialog, int control, const char* text)
{
    SendDlgItemMessageA(dialog, control, WM_SETTEXT, 0, (LPARAM)text);
}

static void SetControlFont(HWND dialog, int control, HFONT font)
{
    SendDlgItemMessageA(dialog, control, WM_SETFONT, (WPARAM)font, TRUE);
}

static void MarkDefaultButton(HWND dialog)
{
    SendDlgItemMessageA(dialog, PageParameters.DefaultButton, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

static int FocusButton()
{
    if (PageParameters.DefaultButton == IDC_BACK)
        return IDC_BACK;
    if (PageParameters.DefaultButton == IDC_CANCEL)
        return IDC_CANCEL;
    return IDC_NEXT;
}

void InitPageControls(HWND dialog)
{
    SendMessageA(dialog, WM_SETTEXT, 0, (LPARAM)WizardState.ProgramCaption);
    // The templates make Next the default push button; telling the dialog
    // manager about the page's own default takes that style off Next (two
    // buttons would look like the default) and makes Enter press this one.
    SendMessageA(dialog, DM_SETDEFID, PageParameters.DefaultButton, 0);
    MarkDefaultButton(dialog);
    EnableWindow(GetDlgItem(dialog, IDC_BACK), PageParameters.BackEnabled);
    EnableWindow(GetDlgItem(dialog, IDC_NEXT), PageParameters.NextEnabled);
    EnableWindow(GetDlgItem(dialog, IDC_CANCEL), PageParameters.CancelEnabled);
    MarkDefaultButton(dialog);
    SetFocus(GetDlgItem(dialog, FocusButton()));

    SetControlText(dialog, IDC_BACK, PageParameters.BackLabel);
    SetControlText(dialog, IDC_NEXT, PageParameters.NextLabel);
    SetControlText(dialog, IDC_CANCEL, PageParameters.CancelLabel);
    SetControlText(dialog, IDC_TITLE, PageParameters.Title);
    SetControlFont(dialog, IDC_TITLE, TitleFont());
    SetControlText(dialog, IDC_BODY, PageParameters.Body);
    SetControlFont(dialog, IDC_BODY, TextFont());

    if (PageParameters.Bitmap != IDB_PAGE_PICTURE) {
        if (LoadedPagePicture)
            DeleteObject(LoadedPagePicture);
        LoadedPagePicture = LoadBitmapA(WizardState.ProgramInstance, MAKEINTRESOURCEA(PageParameters.Bitmap));
        if (LoadedPagePicture)
            SendDlgItemMessageA(dialog, IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)LoadedPagePicture);
    }
}

int ConfirmCancel(HWND dialog)
{
    const char* label = PageParameters.CancelLabel;
    if (!label || strcmp(label, ProgramTexts.CancelLabel) != 0)
        return 1;
    int answer = ShowMessageBox(dialog, ProgramTexts.CancelConfirmation, WizardState.ProgramCaption,
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    return answer != IDNO;
}

void EndPage(HWND dialog, int result)
{
    EndDialog(dialog, result);
    if (LoadedPagePicture)
        DeleteObject(LoadedPagePicture);
    LoadedPagePicture = nullptr;
}

void ApplyControlTexts(int dialogId, HWND dialog)
{
    SetControlText(dialog, IDOK, ProgramTexts.OkLabel);
    SetControlText(dialog, IDCANCEL, ProgramTexts.CancelLabel);
    for (int i = 0; i < ControlTextRowCount; i++) {
        const ControlTextRow& row = ControlTextTable[i];
        if (row.DialogId != dialogId)
            continue;
        if (row.ControlId == -1)
            SendMessageA(dialog, WM_SETTEXT, 0, (LPARAM)*row.Text);
        else
            SetControlText(dialog, row.ControlId, *row.Text);
    }
}

static INT_PTR CALLBACK MessagePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        InitPageControls(dialog);
        return FALSE;  // keeps the focus where InitPageControls put it
    }
    if (message != WM_COMMAND)
        return FALSE;
    int id = LOWORD(wParam);
    if (id == IDC_CANCEL) {
        if (ConfirmCancel(dialog))
            EndPage(dialog, IDC_CANCEL);
    } else if (id == IDC_NEXT || id == IDC_BACK) {
        EndPage(dialog, id);
    }
    // Anything else, the IDCANCEL of Esc and the close box included, is
    // ignored: only the three buttons end a page.
    return TRUE;
}

// The words on the button that ended the page ("Repair", not the Back
// position it sits on; "Next", not "Next >"), into words (size bytes).
static void PageAnswerWords(INT_PTR result, char* words, int size)
{
    const char* label = nullptr;
    const char* position = "no answer";
    switch (result) {
    case IDC_NEXT:
        label = PageParameters.NextLabel;
        position = "Next";
        break;
    case IDC_BACK:
        label = PageParameters.BackLabel;
        position = "Back";
        break;
    case IDC_CANCEL:
        label = PageParameters.CancelLabel;
        position = "Cancel";
        break;
    }
    if (!label)
        label = position;
    while (*label == '<' || *label == ' ')
        label++;
    lstrcpynA(words, label, size);
    int length = lstrlenA(words);
    while (length > 0 && (words[length - 1] == '>' || words[length - 1] == ' '))
        words[--length] = '\0';
    if (!length)
        lstrcpynA(words, position, size);
}

int RunPageDialog(int dialogId, DLGPROC procedure, int (*unattended)())
{
    INT_PTR result = RunOptions.Silent ? unattended()
                                       : DialogBoxParamA(WizardState.ProgramInstance, MAKEINTRESOURCEA(dialogId),
                                                         WizardState.MainWindow, procedure, 0);
    // What the person read on the button: the first page's "Repair" sits
    // on the Back position, its "Exit" on Next.
    char answer[64];
    PageAnswerWords(result, answer, sizeof answer);
    LogLine("Page \"%s\": %s", PageParameters.Title ? PageParameters.Title : "", answer);
    if (result != IDC_NEXT && result != IDC_BACK)
        return IDC_CANCEL;
    return (int)result;
}

// 1 when the button at position id can be pressed on the page.
static int IsButtonEnabled(int id)
{
    switch (id) {
    case IDC_BACK:
        return PageParameters.BackEnabled;
    case IDC_NEXT:
        return PageParameters.NextEnabled;
    case IDC_CANCEL:
        return PageParameters.CancelEnabled;
    default:
        return 0;
    }
}

// Nobody there: the page ends as its default button would end it. A
// default that cannot be pressed (the completion page's disabled Skip,
// which only keeps Enter from finishing unasked) gives way to Next, the
// button a person would press there.
static int DefaultButtonAnswer()
{
    int button = PageParameters.DefaultButton ? PageParameters.DefaultButton : IDC_NEXT;
    if (!IsButtonEnabled(button) && PageParameters.NextEnabled)
        return IDC_NEXT;
    return button;
}

int MessagePage()
{
    // What the page says is a message a person would have read.
    LogLine("Message: %s", PageParameters.Body ? PageParameters.Body : "");
    return RunPageDialog(IDD_MESSAGE, MessagePageProc, DefaultButtonAnswer);
}
