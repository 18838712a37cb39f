// Stand-in for the dialog class: the start page needs only its declaration.
#pragma once

#include "stdafx.h"

class CVellocDlg {
 public:
  static CString CreateStartPage();
};
