// A fresh headless desktop with a virtual clock for each test, torn down afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/headless.h"
#include "user/inspect.h"
#include "user/winuser.h"

namespace vl::test {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<vl::ui::HeadlessBackend>();
    vl::user::setBackend(backend_);
  }
  void TearDown() override {
    vl::user::resetWindowSystem();
    vl::user::setBackend(nullptr);
  }

  vl::ui::HeadlessBackend& backend() { return *backend_; }

  static std::string textOf(HWND hwnd) {
    auto state = vl::user::windowState(hwnd);
    return state ? state->text : std::string();
  }
  static RECT windowRectOf(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return rc;
  }

 private:
  std::shared_ptr<vl::ui::HeadlessBackend> backend_;
};

}  // namespace vl::test
