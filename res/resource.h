// Resource ids of the program, shared by the resource script and the code.
#pragma once

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VELLOC_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_EDIT_LOG 1000
#define IDC_STATIC_TITLE 1004
#define IDC_LINK_EMAIL 1005
#define IDC_STATIC_VERSION 1006
#define IDC_LINK_BLOG 1007
