#include "AboutBox.h"

#include <cstring>

#include "FileVersionInfo.h"

namespace {

// One string each: what the link shows is what a click opens.
const char kEmailLink[] = "mailto:dalvern@example.com";
const char kBlogLink[] = "http://www.example.com/dalvern/";
const char kVersionFormat[] = "ver. %d.%d.%d.%d";

}  // namespace

IMPLEMENT_DYNAMIC(CAboutBox, CDialog)

BEGIN_MESSAGE_MAP(CAboutBox, CDialog)
END_MESSAGE_MAP()

CAboutBox::CAboutBox(CWnd* pParent) : CDialog(CAboutBox::IDD, pParent) {}

CAboutBox::~CAboutBox() {}

void CAboutBox::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_LINK_EMAIL, m_linkEmail);
  DDX_Control(pDX, IDC_LINK_BLOG, m_linkBlog);
}

BOOL CAboutBox::OnInitDialog() {
  CDialog::OnInitDialog();

  // The text first: setting the URL fits the control to its current text.
  SetDlgItemText(IDC_LINK_BLOG, kBlogLink);
  m_linkBlog.SetLinkURL(kBlogLink);
  SetDlgItemText(IDC_LINK_EMAIL, kEmailLink);
  m_linkEmail.SetLinkURL(kEmailLink);

  char szPath[MAX_PATH];
  std::memset(szPath, 0, sizeof szPath);
  ::GetModuleFileNameA(NULL, szPath, MAX_PATH);
  // A path cut at the buffer's end still ends inside it.
  szPath[MAX_PATH - 1] = '\0';

  CFileVersionInfo info;
  if (info.Open(szPath)) {
    CString strVersion;
    strVersion.Format(kVersionFormat, HIWORD(info.m_FixedInfo.dwFileVersionMS),
                      LOWORD(info.m_FixedInfo.dwFileVersionMS), HIWORD(info.m_FixedInfo.dwFileVersionLS),
                      LOWORD(info.m_FixedInfo.dwFileVersionLS));
    SetDlgItemText(IDC_STATIC_VERSION, strVersion);
  }
  return TRUE;
}
