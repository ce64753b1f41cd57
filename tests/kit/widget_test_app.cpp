// Linked into the kit's widget tests: one QApplication for the whole run
// (gtest_main stays the entry point; the platform is offscreen).
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class WidgetTestApp : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "kit_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetTestApp);

}  // namespace
