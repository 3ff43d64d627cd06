// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/gui_fixture.h"

#include <QTest>

namespace nv::test {

namespace {

int argc = 1;
char program_name[] = "nestorvault-test";
char* argv[] = {program_name, nullptr};
std::unique_ptr<QApplication> application;

// Ends the application after the last test, while the program's statics still live.
class ApplicationEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<ApplicationEnvironment>().release());

}  // namespace

QApplication& Application() {
  if (!application) {
    application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nestorvault"));
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return *application;
}

FormTest::FormTest() {
  Application();
  platform_owner_ = std::make_unique<TestPlatform>();
  platform_ = platform_owner_.get();
  platform_->application_data = home_.home().string();
}

FormTest::~FormTest() { form_.reset(); }

TForm1& FormTest::Create(std::vector<std::string> arguments) {
  form_ =
      std::make_unique<TForm1>(Form1Services{*platform_, dialogs_, clock_, std::move(arguments)});
  return *form_;
}

void FormTest::ShowForm() {
  form_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

}  // namespace nv::test
