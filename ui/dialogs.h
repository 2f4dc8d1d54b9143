// ui/: what the user sees. The frame window and banner (frame.h), the gauge (gauge.h), and the
// dialogs with their procedures (here, dialog_procs.cpp); the message boxes live in core/.
//
// Modal and modeless dialogs and the message pump; the message boxes are core/boxes.h.
#pragma once

#include "core/boxes.h"
#include "platform/types.h"
#include "platform/user.h"

extern char DialogText[512];
extern char EditText[256];
extern int DatabaseChoice;

struct ModelessSlot {
    int id = 0;  // 0: free
    win::HWND window = 0;
    win::DLGPROC instance = nullptr;
};
extern ModelessSlot ModelessTable[4];

win::HWND OpenModeless(int dialogId, win::DLGPROC proc);
win::BOOL CloseModeless(int dialogId);
win::BOOL PumpMessages();
int RunDialog(int dialogId, const char* text);
int RunEditDialog(int dialogId, char* directory, const char* text);

win::BOOL ACTIONDIALOGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::BOOL ACTIONRADIODIALOGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::BOOL EDITDIALOGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::BOOL COPYINGDIALOGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::BOOL UPGRADEDLGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);

// The procedure instances that CreateFrame makes for the modal dialogs.
extern win::DLGPROC ActionDialogInstance;
extern win::DLGPROC ActionRadioDialogInstance;
extern win::DLGPROC EditDialogInstance;

void ResetDialogs();  // tests
