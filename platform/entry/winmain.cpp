// The process entry of Velloc for Windows: the class library runs the application object.
#include "mfc/afxwin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return AfxWinMain(__argc, __argv); }
