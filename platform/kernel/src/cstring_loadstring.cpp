// CString::LoadString lives with the resources it reads, so that base stays free of them.
#include "base/cstring.h"
#include "kernel/resources.h"

BOOL CString::LoadString(UINT nID) {
  auto text = vl::kernel::loadModuleStringAnsi(nID);
  if (!text || text->empty()) {
    Empty();
    return FALSE;
  }
  *this = CString(text->data(), static_cast<int>(text->size()));
  return TRUE;
}
