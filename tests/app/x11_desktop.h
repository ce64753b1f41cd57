// A private X desktop for a test program: Xvfb on a free display, openbox
// as the window manager and xcompmgr as the compositor, and the program's
// QApplication on it (the xcb platform). Made once, before the first test;
// where Xvfb, openbox, xcompmgr or xdotool is missing, Ready() is false and
// WhyNot() says what is missing, so the tests can skip.
#pragma once

#include <memory>
#include <string>

#include <QApplication>

#include <gtest/gtest.h>

#include "../x11_session.h"

class X11Desktop : public ::testing::Environment {
 public:
  static X11Desktop& Get() {
    static X11Desktop* desktop = [] {
      auto* d = new X11Desktop;
      ::testing::AddGlobalTestEnvironment(d);
      return d;
    }();
    return *desktop;
  }
  bool Ready() const { return ready_; }
  const std::string& WhyNot() const { return whyNot_; }

  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xcompmgr", "xdotool"}) {
      if (!x11_session::OnPath(tool)) {
        whyNot_ = std::string(tool) + " is not installed";
        return;
      }
    }
    xvfb_ = x11_session::StartXServer("1280x1024x24");
    if (xvfb_ <= 0) {
      whyNot_ = "Xvfb did not start";
      return;
    }
    openbox_ = x11_session::Spawn({"openbox"});
    xcompmgr_ = x11_session::Spawn({"xcompmgr"});
    usleep(800 * 1000);  // the window manager takes over the screen
    static int argc = 1;
    static char name[] = "quirevale_x11_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ready_ = true;
  }
  void TearDown() override {
    app_.reset();
    x11_session::Stop(xcompmgr_);
    x11_session::Stop(openbox_);
    x11_session::Stop(xvfb_);
  }

 private:
  X11Desktop() = default;

  pid_t xvfb_ = -1, openbox_ = -1, xcompmgr_ = -1;
  std::unique_ptr<QApplication> app_;
  bool ready_ = false;
  std::string whyNot_;
};
