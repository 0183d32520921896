// Resource ids of the three programs. The resource script, the program code
// and the tests (unit and end-to-end) all take their ids from here.
// Plain #defines only: the resource compiler reads this file too.
#pragma once

// Icon group shown for the programs and the background window.
#define IDI_PROGRAM 101

// Wizard dialogs.
#define IDD_INSTALL_FOLDER 102
#define IDD_MESSAGE 104
#define IDD_LICENCE 106
#define IDD_START_MENU 107
#define IDD_ORPHANED_FILES 108
#define IDD_UNINSTALL_REASON 109

// Bitmaps: the page picture (240 x 180) and the background picture
// (640 x 480), both 8 bits per pixel with 256 colours.
#define IDB_PAGE_PICTURE 117
#define IDB_BACKGROUND 123

// Custom resources of type BINARY.
#define IDR_PAYLOAD 121          // the payload library (added by the build)
#define IDR_LICENCE 129          // the licence text, code page 1252, CR LF
#define IDR_PAYLOAD_DIGEST 132   // MD5 digest of IDR_PAYLOAD (added by the build)

// Controls every wizard dialog has.
#define IDC_NEXT 1002            // Next position
#define IDC_BACK 1003            // Back position
#define IDC_TITLE 1004
#define IDC_BODY 1005            // not in the licence dialog
#define IDC_CANCEL 1018          // Cancel position
#define IDC_PICTURE 1019

// Install-folder dialog (102).
#define IDC_FOLDER 1001
#define IDC_LOCATION_LABEL 1011

// Start-menu dialog (107).
#define IDC_ICONS_LABEL 1006
#define IDC_COMPANY_GROUP 1035
#define IDC_PRODUCT_GROUP 1036
#define IDC_DESKTOP_ICONS 1037

// Licence dialog (106).
#define IDC_ACCEPT 1030
#define IDC_DO_NOT_ACCEPT 1031
#define IDC_LICENCE_TEXT 1034

// Orphaned-files dialog (108).
#define IDC_REMOVE_ORPHANS 1036

// Uninstall-reason dialog (109), top to bottom on the page.
#define IDC_REASON_INCOMPATIBLE 1041
#define IDC_REASON_NOT_WANTED 1039
#define IDC_REASON_FEATURES 1038
#define IDC_REASON_QUALITY 1037
#define IDC_REASON_PRICE 1040
