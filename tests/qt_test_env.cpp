// One QApplication for a whole test program, as the program has one (the
// platform is offscreen; gtest_main stays the entry point).
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/process_threads.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "quirevale_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    // The leak check at exit must come after Qt's pooled threads have freed
    // their thread data.
    EXPECT_TRUE(platform::WaitUntilNoThreadNamed(platform::kQtPooledThreadName, std::chrono::seconds(30)));
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
