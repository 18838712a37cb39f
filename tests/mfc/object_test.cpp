// The class library's objects allocate the class library's way: a failed allocation raises
// CMemoryException, which a window procedure reports, while the standard library's
// allocation is left alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_fixture.h"
#include "mfc/afxwin.h"

namespace {

// Refuses every allocation of the class library's while it lives, counting the sizes asked.
class RefuseAll {
 public:
  RefuseAll() {
    sizes().clear();
    previous_ = vl::mfc::setAllocationFaultForTesting(&refuse);
  }
  ~RefuseAll() { vl::mfc::setAllocationFaultForTesting(previous_); }
  static std::vector<size_t>& sizes() {
    static std::vector<size_t> s;
    return s;
  }

 private:
  static bool refuse(size_t size) {
    sizes().push_back(size);
    return true;
  }
  vl::mfc::AllocationFault previous_;
};

struct Big : CObject {
  char payload[1000] = {};
};

// Whether `allocate` raised the platform's memory exception (and nothing else).
template <class F>
bool raisesMemoryException(F allocate) {
  try {
    allocate();
  } catch (CMemoryException* e) {
    e->Delete();
    return true;
  }
  return false;
}

TEST(ObjectAllocation, AFailedAllocationRaisesCMemoryException) {
  RefuseAll refuse;
  EXPECT_TRUE(raisesMemoryException([] { delete new Big; }));
  EXPECT_TRUE(raisesMemoryException([] { delete[] new Big[3]; }));
  EXPECT_TRUE(raisesMemoryException([] { delete new CWnd; }));
  ASSERT_EQ(RefuseAll::sizes().size(), 3u);
  EXPECT_EQ(RefuseAll::sizes()[0], sizeof(Big));
  EXPECT_GE(RefuseAll::sizes()[1], 3 * sizeof(Big));
  EXPECT_EQ(RefuseAll::sizes()[2], sizeof(CWnd));
}

TEST(ObjectAllocation, TheExceptionIsTheOneThatNeedsNoMemory) {
  RefuseAll refuse;
  CMemoryException* first = nullptr;
  CMemoryException* second = nullptr;
  try {
    delete new Big;
  } catch (CMemoryException* e) {
    first = e;
    e->Delete();  // a static exception stays
  }
  try {
    delete new Big;
  } catch (CMemoryException* e) {
    second = e;
    e->Delete();
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  char text[64] = {};
  EXPECT_TRUE(first->GetErrorMessage(text, sizeof text));
  EXPECT_STREQ(text, "Out of memory.");
}

TEST(ObjectAllocation, TheStandardLibrarysAllocationIsNotTheClassLibrarys) {
  RefuseAll refuse;
  auto text = std::make_unique<std::string>(4096, 'x');
  std::vector<int> numbers(1000, 7);
  auto shared = std::make_shared<Big>();  // storage from the standard allocator, not operator new
  EXPECT_EQ(text->size(), 4096u);
  EXPECT_EQ(numbers.back(), 7);
  EXPECT_NE(shared, nullptr);
  EXPECT_TRUE(RefuseAll::sizes().empty());
}

// A window whose handler allocates an object of the class library's.
class Allocating : public CWnd {
 public:
  LRESULT OnAllocate(WPARAM, LPARAM) {
    delete new Big;
    return 42;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Allocating, CWnd)
  ON_MESSAGE(WM_APP, &Allocating::OnAllocate)
END_MESSAGE_MAP()

class ObjectAllocationInAHandler : public vl::test::HeadlessTest {};

TEST_F(ObjectAllocationInAHandler, IsReportedAndTheMessageGetsZero) {
  HWND hwnd = ::CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Allocating wnd;
  ASSERT_TRUE(wnd.SubclassWindow(hwnd));
  EXPECT_EQ(::SendMessageA(hwnd, WM_APP, 0, 0), 42);
  EXPECT_TRUE(backend().messageBoxes().empty());
  {
    RefuseAll refuse;
    EXPECT_EQ(::SendMessageA(hwnd, WM_APP, 0, 0), 0);
  }
  ASSERT_EQ(backend().messageBoxes().size(), 1u);
  EXPECT_EQ(backend().messageBoxes()[0].text, "Out of memory.");
  EXPECT_EQ(backend().messageBoxes()[0].icon, "exclamation");
  // The window goes on handling messages.
  EXPECT_EQ(::SendMessageA(hwnd, WM_APP, 0, 0), 42);
  wnd.DestroyWindow();
}

}  // namespace
