// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/archive_chooser_window.h"
#include "app/main_window_jobs.h"
#include "platform/date_time.h"
#include "tests/app/child_widget.h"
#include "tests/app/gui_fixture.h"
#include "tests/ftp/ftp_test_server.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// The FTP buttons of the main window against a real server on 127.0.0.1, with the program's own
// libcurl client.
class FtpJobsWindowTest : public FormTest {
 protected:
  // home/prog is the program folder that PrepareRegistry records under "Path". The archives pass
  // through it on their way to the server, so it has to exist before a transfer.
  FtpJobsWindowTest() {
    PrepareRegistry();
    for (const char* account : {"echo123", "john.doe"}) {
      WriteSkypeFile(std::string(account) + "/config.xml", "<config/>");
      WriteSkypeFile(std::string(account) + "/main.db", std::string(50000, 'm') + account);
    }
    WriteSkypeFile("shared.xml", "<shared/>");
    fs::create_directories(home_.home() / "prog");
    clock_.Set(EncodeDateTime({2026, 3, 18, 19, 0, 5}));
  }

  // A skip or a failed assertion here keeps the test body from running, so the body can rely on
  // server_. Start returns an empty text on success and otherwise the reason, which the assertion
  // prints.
  void SetUp() override {
    if (const std::string why = FtpTestServer::Unavailable(FtpServerKind::kPyftpdlib); !why.empty())
      GTEST_SKIP() << why;
    server_ = std::make_unique<FtpTestServer>(FtpServerKind::kPyftpdlib);
    ASSERT_EQ(server_->Start(), "");
    // The server's home is the root its client sees, so this folder is the "/backups" entered in
    // FillFtpPage.
    fs::create_directories(server_->home() / "backups");
  }

  // Needs both the window and the started server. The server's own port replaces the 21 that the
  // port field starts with.
  void FillFtpPage() {
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>("Edit3")->setText(QString::number(server_->port()));
    Find<QLineEdit>("Edit4")->setText(QString::fromLatin1(FtpTestServer::kUser));
    Find<QLineEdit>("Edit5")->setText(QString::fromLatin1(FtpTestServer::kPassword));
    Find<QLineEdit>("Edit6")->setText(QStringLiteral("/backups"));
  }

  // The extension is compared with its dot, as in ".bck". The names are sorted, so they can be
  // compared with a fixed list.
  std::vector<std::string> Files(const fs::path& folder, const std::string& extension) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == extension) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Destroyed before the base class destroys the window, so the server is already gone while the
  // form shuts down.
  std::unique_ptr<FtpTestServer> server_;
};

TEST_F(FtpJobsWindowTest, BackupButtonSendsTheArchivesAndRestoreButtonBringsOneBack) {
  Create();
  ShowForm();
  FillFtpPage();

  QTest::mouseClick(Find<QPushButton>("BitBtn3"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts(Kind::kInformation),
            std::vector<std::string>{"Backup sent to FTP server."});
  EXPECT_EQ(Files(server_->home() / "backups", ".bck"),
            (std::vector<std::string>{"Skype_echo123_2026 03 18 190005.bck",
                                      "Skype_john.doe_2026 03 18 190005.bck"}));
  EXPECT_TRUE(Files(home_.home() / "prog", ".bck").empty());  // transfer copies gone
  EXPECT_TRUE(form_->isEnabled());

  // The chooser is modal: it is answered from its own event loop once it shows.
  fs::remove_all(home_.home() / ".Skype/john.doe");
  // Started before the click, because the click does not return until the modal chooser has
  // closed.
  QTimer answer;
  std::vector<std::string> offered;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* chooser = qobject_cast<TForm4*>(QApplication::activeModalWidget());
    // No chooser yet, or another modal window: the next tick, 20 ms later, looks again.
    if (chooser == nullptr) return;
    // Stopped before the button is pressed, so that a further tick cannot answer twice.
    answer.stop();
    for (int i = 0; i < Child<QListWidget>(*chooser, "CheckListBox1")->count(); ++i) {
      QListWidgetItem* item = Child<QListWidget>(*chooser, "CheckListBox1")->item(i);
      offered.push_back(item->text().toStdString());
      // Picked by name, so only john.doe's archive is fetched although both are offered.
      if (item->text().contains(QStringLiteral("john.doe"))) item->setCheckState(Qt::Checked);
    }
    Child<QPushButton>(*chooser, "BitBtn1")->click();
  });
  answer.start(20);
  QTest::mouseClick(Find<QPushButton>("BitBtn4"), Qt::LeftButton);

  // Also fixes the order: the chooser has to list the archives sorted by name, as Files does.
  EXPECT_EQ(offered, Files(server_->home() / "backups", ".bck"));
  EXPECT_EQ(dialogs_.Texts(Kind::kInformation).back(), "Restore successfully finished.");
  std::ifstream database(home_.home() / ".Skype/john.doe/main.db", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string restored((std::istreambuf_iterator<char>(database)), {});
  // The folder was deleted before the restore, so these 50000 + 8 bytes can only have come from
  // the server.
  EXPECT_EQ(restored, std::string(50000, 'm') + "john.doe");
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_EQ(form_->Jobs().Form3(), nullptr);
}

}  // namespace
}  // namespace nv::test
