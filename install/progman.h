// The Program Manager group and item, created over DDE.
#pragma once

#include "platform/types.h"

void RegisterDdeClient();
void UnregisterDdeClient();
win::BOOL AddProgmanItem(const char* groupName, const char* itemTitle, const char* itemPath);
win::BOOL DdeExecute(win::HWND client, const char* command);
win::LRESULT DDECLIENTWNDPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);

// How long a command's acknowledgement is awaited, in milliseconds: 30 seconds (tests shorten
// it). A server that does not answer in time has refused the command.
extern win::DWORD DdeAckTimeout;
