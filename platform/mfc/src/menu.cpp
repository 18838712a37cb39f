/*
 * Wraps Win32 menu handles in objects. A wrapper either owns its handle and destroys the menu
 * along with itself, or is a temporary one that FromHandle makes for a handle owned elsewhere and
 * keeps in a map of the calling thread. Temporary wrappers live until the cleanup function runs or
 * the thread ends, so a pointer from FromHandle must not be kept beyond that.
 */
#include <unordered_map>

#include "mfc/afxwin.h"

namespace {
// The temporary menu objects of the thread; freed at idle and at the thread's end.
struct TempMenus {
  std::unordered_map<HMENU, CMenu*> map;
  ~TempMenus() {
    for (auto& [h, m] : map) {
      m->m_hMenu = nullptr;
      delete m;
    }
  }
};

std::unordered_map<HMENU, CMenu*>& tempMenus() {
  thread_local TempMenus m;
  return m.map;
}
}  // namespace

// Called with the window objects' cleanup: frees the temporary menu objects too.
void velloc_mfc_delete_temp_menus() {
  // The objects are deleted from a local map, so the thread's own map is already empty meanwhile.
  // The clear() makes sure of it, since a moved-from map is valid but not guaranteed to be empty.
  auto menus = std::move(tempMenus());
  tempMenus().clear();
  for (auto& [h, m] : menus) {
    m->m_hMenu = nullptr;
    delete m;
  }
}

IMPLEMENT_DYNCREATE(CMenu, CObject)

CMenu::CMenu() : m_hMenu(nullptr), m_bTemporary(FALSE) {}

CMenu::~CMenu() {
  // A temporary object does not own its menu and leaves it alone.
  if (!m_bTemporary && m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
}

CMenu* PASCAL CMenu::FromHandle(HMENU hMenu) {
  if (hMenu == nullptr) return nullptr;
  auto& m = tempMenus();
  auto it = m.find(hMenu);
  if (it != m.end()) return it->second;
  CMenu* p = new CMenu;
  p->m_hMenu = hMenu;
  p->m_bTemporary = TRUE;
  m.emplace(hMenu, p);
  return p;
}

BOOL CMenu::Attach(HMENU hMenu) {
  if (hMenu == nullptr || m_hMenu != nullptr) return FALSE;
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  // Detach clears m_hMenu first, so the destructor does not destroy the menu a second time.
  return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
  return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}
UINT CMenu::GetMenuItemCount() const { return (UINT)::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // The call without a buffer gives the length without the terminator. For "Open" n is 4, and the
  // second call may write 5 bytes.
  const int n = ::GetMenuStringA(m_hMenu, nIDItem, nullptr, 0, nFlags);
  if (n <= 0) {
    rString.Empty();
    return 0;
  }
  char* buf = rString.GetBuffer(n);
  const int got = ::GetMenuStringA(m_hMenu, nIDItem, buf, n + 1, nFlags);
  rString.ReleaseBuffer(got < 0 ? 0 : got);
  return got;
}
UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
  return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->m_hWnd : nullptr, lpRect);
}
