#ifndef ZEMBREL_UI_WIN32_RESOURCE_H_
#define ZEMBREL_UI_WIN32_RESOURCE_H_

// Identifiers shared by zembrel.rc and the window's code.

// The menu's commands, also sent by the accelerator table.
#define IDM_OPEN1 101
#define IDM_CLOSE1 102
#define IDM_COPYTOCLIPBOARD1 103

// The accelerator table: Ctrl+O, Ctrl+Q and Ctrl+Shift+C.
#define IDA_FORM1 201

#endif  // ZEMBREL_UI_WIN32_RESOURCE_H_
