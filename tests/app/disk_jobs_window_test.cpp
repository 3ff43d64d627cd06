// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/main_window_jobs.h"
#include "app/tray_icon.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "settings/settings_store.h"
#include "settings/stored_values.h"
#include "tests/app/child_widget.h"
#include "tests/app/gui_fixture.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// What the progress window showed while a job pumped messages.
struct ProgressSeen {
  // Counts pump calls, while with_window counts just those that found a progress window. A job
  // that pumped without showing one gives pumps above 0 and with_window at 0.
  int pumps = 0;
  int with_window = 0;
  QString caption;
  // -1 and main_enabled = true are values the backup test rejects, so a pump that saw nothing
  // fails it. abort_enabled starts at the value that test expects, so it means something only
  // together with with_window > 0.
  int item_max = -1;
  bool abort_enabled = false;
  bool main_enabled = true;
};

// Prepares the registry, two accounts and the backup folder but builds no window. Each test calls
// Create itself, after adding any accounts or settings that the start-up has to find.
class DiskJobsWindowTest : public FormTest {
 protected:
  // Only echo123 and john.doe hold a config.xml and a main.db. The Pictures folder and shared.xml
  // lie beside them as entries that must not count as accounts, so the tests expect exactly two
  // archives.
  DiskJobsWindowTest() {
    PrepareRegistry();
    for (const char* account : {"echo123", "john.doe"}) MakeAccount(account);
    WriteSkypeFile("Pictures/avatar.jpg", "picture");
    WriteSkypeFile("shared.xml", "<shared/>");
    fs::create_directories(BackupFolder());
    // A Wednesday. The moment ends up in the archive names: 19:00:05 on 18 March 2026 becomes
    // "2026 03 18 190005".
    clock_.Set(EncodeDateTime({2026, 3, 18, 19, 0, 5}));
  }

  void MakeAccount(const std::string& name) {
    WriteSkypeFile(name + "/config.xml", "<config>" + name + "</config>");
    // The name at the end makes each database different: echo123 gets 20000 + 7 = 20007 bytes.
    WriteSkypeFile(name + "/main.db", std::string(20000, 'm') + name);
  }
  fs::path BackupFolder() const { return home_.home() / "Skype backups"; }
  // Sorted because directory iteration has no fixed order. The iterator throws when the folder is
  // missing, so this cannot be called once a test has removed BackupFolder().
  std::vector<std::string> Archives() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(BackupFolder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Watches the progress window each time the running job lets the window work.
  void WatchProgress() {
    // Installed on the window's Core(), so Create has to come first. Each pump with a progress
    // window overwrites the caption and states, which leaves those of the last such pump for the
    // checks.
    form_->Core().SetMessagePump([this] {
      // Counted before the null check, so that a job without a progress window still leaves a
      // trace.
      ++seen_.pumps;
      seen_.main_enabled = form_->isEnabled();
      const TForm3* progress = form_->Jobs().Form3();
      if (progress == nullptr) return;
      ++seen_.with_window;
      seen_.caption = progress->windowTitle();
      seen_.item_max = Child<QProgressBar>(*progress, "ProgressBar2")->maximum();
      seen_.abort_enabled = Child<QPushButton>(*progress, "BitBtn1")->isEnabled();
    });
  }

  ProgressSeen seen_;
};

TEST_F(DiskJobsWindowTest, BackupButtonWritesArchivesWhileProgressWindowShows) {
  Create();
  ShowForm();
  WatchProgress();
  // Read before the click and compared exactly afterwards, which works because nothing advances
  // the fake clock in this test.
  const DateTime moment = clock_.Now();

  // The job runs to its end inside this click, so the checks can follow without waiting.
  QTest::mouseClick(Find<QPushButton>("BitBtn1"), Qt::LeftButton);

  EXPECT_EQ(Archives(), (std::vector<std::string>{"Skype_echo123_2026 03 18 190005.bck",
                                                  "Skype_john.doe_2026 03 18 190005.bck"}));
  EXPECT_GT(seen_.with_window, 0);
  EXPECT_EQ(seen_.caption.toStdString(), "Please wait... saving data.");
  // One step for each of the two accounts.
  EXPECT_EQ(seen_.item_max, 2);
  EXPECT_FALSE(seen_.abort_enabled);
  EXPECT_FALSE(seen_.main_enabled);
  EXPECT_EQ(dialogs_.Texts(Kind::kInformation), std::vector<std::string>{"Backup sucessful."});
  EXPECT_EQ(Find<QLabel>("lData")->text().toStdString(), "2026 03 18 19:00:05");
  EXPECT_EQ(form_->Core().LastBackupMoment(), moment);
  EXPECT_EQ(form_->Jobs().Form3(), nullptr);
  EXPECT_TRUE(form_->isEnabled());
  const auto stored = Key(kSettingsKey)->ReadBinary(kLastBackupValue);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->size(), 8u);
  // PrepareRegistry already stored eight zero bytes here, so the size alone would not show that
  // the backup wrote its moment.
  EXPECT_NE(*stored, std::vector<std::uint8_t>(8, 0));
}

// The window is never shown here. The pumps > 0 check proves that the observer ran, without which
// with_window == 0 would say nothing.
TEST_F(DiskJobsWindowTest, TrayBackupNowWithHiddenWindowShowsNoProgressAndNoSuccessBox) {
  Create({"/min"});
  WatchProgress();

  Find<QAction>("tmFastbackup")->trigger();

  EXPECT_EQ(Archives().size(), 2u);
  EXPECT_GT(seen_.pumps, 0);
  EXPECT_EQ(seen_.with_window, 0);
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_TRUE(form_->isEnabled());
}

TEST_F(DiskJobsWindowTest, ScheduledTickBacksUpWhileHiddenAndTheTrayTipTellsAFailure) {
  // Wednesdays at 19:00, to disk; the clock stands at Wednesday 19:00:05.
  ASSERT_TRUE(Key(kSettingsKey)->WriteDword("Day of week", 4).ok());
  // Both values are written before Create because the start-up reads them. With day 0 the timer
  // stays inactive, as the main window tests check.
  ASSERT_TRUE(Key(kSettingsKey)->WriteString("Time", "19:00").ok());
  Create({"/min"});
  ASSERT_TRUE(Find<QTimer>("Timer1")->isActive());
  ASSERT_NE(Find<TrayIcon>("Tray")->icon(), nullptr);
  // Reads the tool tip anew on each call, since the test follows it from failure to success and
  // back to failure.
  const auto tip = [this] { return Find<TrayIcon>("Tray")->icon()->toolTip().toStdString(); };

  // Every destination needs the FTP fields: refused, and the tray says so.
  form_->Timer1Timer();
  // The refused attempt does not use up the scheduled minute: a later tick within 19:00 still runs
  // the job.
  EXPECT_TRUE(Archives().empty());
  EXPECT_EQ(
      dialogs_.Texts(Kind::kInformation),
      std::vector<std::string>{"Not enought data to connent to FTP server. Cannot continue."});
  EXPECT_NE(tip().find("Last scheduled backup failed: "), std::string::npos) << tip();

  // Within the minute, with the fields filled in, the running timer starts the job (its ticks
  // come quickly here; the clock stands still).
  Find<QLineEdit>("Edit2")->setText(QStringLiteral("127.0.0.1"));
  Find<QLineEdit>("Edit4")->setText(QStringLiteral("anna"));
  // The clock counts in days, so 10.0 / 86400 is ten seconds and the time becomes 19:00:15.
  clock_.Advance(10.0 / 86400);
  // At the normal 10000 ms the first tick could come as late as the wait below gives up. The
  // interval is put back afterwards so that no quick ticks disturb the remaining steps.
  Find<QTimer>("Timer1")->setInterval(20);
  EXPECT_TRUE(QTest::qWaitFor([this] { return Archives().size() == 2; }, 10000));
  Find<QTimer>("Timer1")->setInterval(10000);
  EXPECT_EQ(Archives().size(), 2u);
  EXPECT_FALSE(form_->isVisible());
  // The one box is the FTP refusal from the first tick.
  EXPECT_EQ(dialogs_.shown().size(), 1u);  // no success box while hidden
  EXPECT_EQ(tip(), "Nestorvault");
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
  // Now 19:00:25. Archive names contain the seconds, so a second run would add files with new
  // names instead of replacing the old ones, and the count would exceed 2.
  clock_.Advance(10.0 / 86400);
  form_->Timer1Timer();  // the same minute: done already
  EXPECT_EQ(Archives().size(), 2u);

  // A week later the backup folder is gone: an error box for each account (each is tried), and
  // the tray says why.
  fs::remove_all(BackupFolder());
  // Seven whole days lead to the next Wednesday at 19:00:25, inside the scheduled minute again.
  clock_.Advance(7.0);
  form_->Timer1Timer();
  EXPECT_EQ(dialogs_.Texts(Kind::kError).size(), 2u);
  EXPECT_NE(tip().find("Last scheduled backup failed: "), std::string::npos) << tip();
}

TEST_F(DiskJobsWindowTest, RestoreButtonBringsAnAccountBackIntoTheList) {
  // Made before the window exists, archived, then deleted. Create therefore lists two accounts,
  // and carol can return only through the archive.
  MakeAccount("carol");
  {
    FakePlatform platform;
    SetUpWindowPlatform(platform);
    TBackupFile archive(platform, dialogs_, {});
    const fs::path carol = home_.home() / kSkypeFolderName / "carol";
    ASSERT_TRUE(archive.Backup({(carol / "config.xml").string(), (carol / "main.db").string()},
                               (BackupFolder() / "Skype_carol_x.bck").string()));
    fs::remove_all(carol);
  }
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  Create();
  ShowForm();
  auto* list = Find<QListWidget>("CheckListBox1");
  ASSERT_EQ(list->count(), 2);
  // The mark shows whether rebuilding the list keeps checks by name: echo123 moves from row 0 to
  // row 1 when carol is inserted, and its check has to move along.
  list->item(0)->setCheckState(Qt::Checked);  // echo123
  WatchProgress();
  // Both answers are queued before the click, because the dialogs ask for them while the click is
  // still being handled.
  dialogs_.QueueOpenFiles({(BackupFolder() / "Skype_carol_x.bck").string()});
  dialogs_.QueueAnswer(true);  // for the current user

  QTest::mouseClick(Find<QPushButton>("BitBtn2"), Qt::LeftButton);

  EXPECT_EQ(dialogs_.Texts(Kind::kConfirm),
            std::vector<std::string>{
                "Do you want to restore selected backup\rfor current Windows user? (anna)"});
  EXPECT_EQ(dialogs_.last_open_folder(), BackupFolder().string());
  EXPECT_EQ(seen_.caption.toStdString(), "Please wait... restoring data.");
  EXPECT_EQ(dialogs_.Texts(Kind::kInformation),
            std::vector<std::string>{"Restore successfully finished."});
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text().toStdString(), "carol");
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list->item(1)->text().toStdString(), "echo123");
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  // A finished restore leaves -1, unlike the 0 of a freshly built window.
  EXPECT_EQ(form_->Core().ExpectedSize(), -1);
  EXPECT_EQ(form_->Jobs().Form3(), nullptr);
  EXPECT_TRUE(form_->isEnabled());
}

TEST_F(DiskJobsWindowTest, CloseRequestsDuringAJobAreIgnored) {
  Create();
  ShowForm();
  QSignalSpy closed(form_.get(), &TForm1::Closed);
  const std::string before = RegistryText();
  std::string during;
  int requests = 0;
  int progress_requests = 0;
  // The pump runs many times during a job, so the two counters limit each window to one close
  // request. The main window's turn waits until it is disabled, the sign that the job has begun.
  form_->Core().SetMessagePump([&] {
    // The progress window too: closed, it would take its Abort button with it.
    TForm3* progress = form_->Jobs().Form3();
    if (progress != nullptr && progress->isVisible() && progress_requests == 0) {
      ++progress_requests;
      // Closing through the window handle takes the path of a request from the window system, and
      // false means that the window refused it.
      EXPECT_FALSE(progress->windowHandle()->close());
      EXPECT_TRUE(progress->isVisible());
    }
    if (form_->isEnabled() || requests > 0) return;
    ++requests;
    // What the title bar's button and Alt+F4 deliver.
    EXPECT_FALSE(form_->windowHandle()->close());
    // Taken right after the refused request, while the job is still running, because the finished
    // backup itself changes the registry.
    during = RegistryText();
  });

  QTest::mouseClick(Find<QPushButton>("BitBtn1"), Qt::LeftButton);

  EXPECT_EQ(requests, 1);
  EXPECT_EQ(progress_requests, 1);
  EXPECT_EQ(during, before);  // nothing saved mid-job
  EXPECT_EQ(Archives().size(), 2u);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(dialogs_.Texts(Kind::kConfirm).empty());
  // Once the job ended, closing asks again.
  dialogs_.QueueAnswer(false);
  // The queued refusal keeps the window open. The single question shows that closing is handled
  // normally again, after none was asked during the job.
  form_->close();
  EXPECT_EQ(dialogs_.Texts(Kind::kConfirm).size(), 1u);
}

}  // namespace
}  // namespace nv::test
