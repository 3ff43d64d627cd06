// SPDX-License-Identifier: GPL-3.0-or-later
// ScheduleTick driven tick by tick through the fake clock, with the real scheduled job writing
// real archives.
#include "jobs/schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ftp/ftp_session.h"
#include "jobs/job_messages.h"
#include "tests/jobs/scheduled_fixture.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scoped_time_zone.h"

namespace nv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double kSecond = 1.0 / 86400;
constexpr int kTicksPerDay = 8640;
constexpr int kWednesday = 4;
constexpr int kSunday = 1;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r') c = ' ';
  return text;
}

std::string Shown(DateTime moment) {
  const DateTimeParts p = DecodeDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

class ScheduleTest : public ScheduledFixture {
 public:
  ScheduleTest() {
    MakeAccount("echo123");
    LoadAccounts();
    window.visible = false;
    settings.day_of_week = kWednesday;
    settings.backup_time = "19:00";
  }

  // Ticks every 10 s, `count` times, from `first`: a local time, or with `zoned` a UTC moment
  // whose local time the zone of TZ gives. Returns the local times at which a job started (with
  // the zone's offset when zoned). Ticks for which `asleep` holds are left out.
  std::vector<std::string> Walk(DateTime first, int count, bool zoned = false,
                                const std::function<bool(DateTime local)>& asleep = {}) {
    std::vector<std::string> starts;
    for (int i = 0; i < count; ++i) {
      const DateTime at = first + i * 10 * kSecond;
      if (zoned) {
        clock.SetUtc(at);
      } else {
        clock.Set(at);
      }
      const DateTime local = clock.Now();
      if (asleep && asleep(local)) continue;
      const double offset_hours = std::round((local - clock.UtcNow()) * 24);
      const int before = jobs_run;
      Tick();
      if (jobs_run == before) continue;
      starts.push_back(Shown(local) + (zoned ? " +0" + std::to_string(int(offset_hours)) : ""));
    }
    return starts;
  }

  std::vector<std::string> Boxes(ScriptedDialogs::Kind kind) const { return script.Texts(kind); }
};

TEST_F(ScheduleTest, StartsAtFirstTickOfTheMinuteOnceAndAgainAWeekLater) {
  const DateTime first = EncodeDateTime({2026, 3, 18, 18, 58, 3});

  const auto starts = Walk(first, 7 * kTicksPerDay + 60);

  EXPECT_THAT(starts, ElementsAre("2026-03-18 19:00:03", "2026-03-25 19:00:03"));
  EXPECT_THAT(FileNames(settings.backup_path), ElementsAre("Skype_echo123_2026 03 18 190003.bck",
                                                           "Skype_echo123_2026 03 25 190003.bck"));
  EXPECT_TRUE(last_run.succeeded);
  EXPECT_TRUE(window.timer);
  EXPECT_TRUE(window.enabled);
}

TEST_F(ScheduleTest, StartsOnTheChosenDayAndMinuteEveryWeek) {
  struct Case {
    int day;
    const char* time;
    std::vector<std::string> starts;
  };
  const std::vector<Case> cases = {
      {kWednesday, "19:00", {"2026-03-18 19:00:07", "2026-03-25 19:00:07"}},
      {kSunday, "00:00", {"2026-03-22 00:00:07", "2026-03-29 00:00:07"}},
      {7, "12:34", {"2026-03-21 12:34:07", "2026-03-28 12:34:07"}},
      // The last minute of the day, whose latch no later minute of that day follows.
      {kWednesday, "23:59", {"2026-03-18 23:59:07", "2026-03-25 23:59:07"}},
      {0, "19:00", {}},  // "none"
      {8, "19:00", {}},  // an index from outside the list
  };
  // From Monday 16 March 2026 for two weeks.
  const DateTime first = EncodeDateTime({2026, 3, 16, 0, 0, 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + " " + c.time);
    NewSchedule();
    settings.day_of_week = c.day;
    settings.backup_time = c.time;
    EXPECT_THAT(Walk(first, 14 * kTicksPerDay), ElementsAreArray(c.starts));
  }
}

TEST_F(ScheduleTest, NoToTheQuestionAsksAgainAtEachTickOfTheMinute) {
  struct Case {
    const char* name;
    std::vector<bool> answers;
    int questions;
    std::vector<std::string> starts;
  };
  const std::vector<Case> cases = {
      {"always No", {false, false, false, false, false, false}, 6, {}},
      {"No, No, Yes", {false, false, true}, 3, {"2026-03-18 19:00:25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSchedule();
    script.Clear();
    window.log.clear();
    settings.confirm_skype_shutdown = true;
    for (const bool answer : c.answers) script.QueueAnswer(answer);
    script.SetDefaultAnswer(false);

    EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 18, 18, 59, 55}), 20), ElementsAreArray(c.starts));

    EXPECT_EQ(Boxes(ScriptedDialogs::Kind::kConfirm),
              std::vector<std::string>(c.questions, kScheduledQuestion));
    // Timer1 is off while the question waits, and on again after a No.
    const std::vector<std::string> no = {"timer off", std::string("confirm ") + kScheduledQuestion,
                                         "timer on"};
    EXPECT_EQ(std::vector<std::string>(window.log.begin(), window.log.begin() + 3), no);
    EXPECT_TRUE(window.timer);
  }
}

struct RefusalCase {
  const char* name;
  void (*arrange)(ScheduledFixture&);
  const char* box;
};

class ScheduleRefusalTest : public ScheduleTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

// A refusal leaves the latch clear: its box comes back at every tick of the minute, and the
// closing steps run each time (Skype is started although it was never ended).
TEST_P(ScheduleRefusalTest, ComesBackAtEveryTickWhileTheMinuteLasts) {
  GetParam().arrange(*this);
  settings.run_skype_after_backup = true;
  FakeSkype skype;

  EXPECT_EQ(Walk(EncodeDateTime({2026, 3, 18, 18, 59, 55}), 30).size(), 6u);

  const std::string box = GetParam().box;
  EXPECT_EQ(Boxes(ScriptedDialogs::Kind::kInformation), std::vector<std::string>(6, box));
  EXPECT_FALSE(skype.Ended());
  EXPECT_EQ(platform.opened, std::vector<std::string>(6, kSkypeProgram));
  EXPECT_THAT(FileNames(settings.backup_path), IsEmpty());
  EXPECT_THAT(last_backup_writes, IsEmpty());
  EXPECT_THAT(Tail(window.log, 4),
              ElementsAre("timer off", "information " + box, "timer on", "enable"));
  EXPECT_EQ(schedule->Status(), kScheduleFailedPrefix + OneLine(box));
  // The window is hidden: each failure is told, to stay until clicked.
  EXPECT_EQ(window.notifications,
            std::vector<std::string>(6, "failure: " + (kScheduleFailedPrefix + OneLine(box))));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScheduleRefusalTest,
    ::testing::Values(RefusalCase{"NoCheckedAccount",
                                  [](ScheduledFixture& f) {
                                    f.platform.administrator = true;
                                    f.platform.SetUsers({"anna", "bob"});
                                    f.LoadAccounts();
                                  },
                                  kNoAccountsSelected},
                      RefusalCase{"BlankHostForDisk",
                                  [](ScheduledFixture& f) { f.settings.ftp_host = " "; },
                                  kNotEnoughFtpData},
                      RefusalCase{"BlankPortForFtp",
                                  [](ScheduledFixture& f) {
                                    f.settings.autobackup_to = kAutoBackupToFtp;
                                    f.settings.ftp_port = "";
                                  },
                                  kNotEnoughFtpData},
                      RefusalCase{"BlankUserForDiskAndFtp",
                                  [](ScheduledFixture& f) {
                                    f.settings.autobackup_to = kAutoBackupToDiskAndFtp;
                                    f.settings.ftp_user = "\t";
                                  },
                                  kNotEnoughFtpData}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseBackupTimeTest, TakesOnlyTwoDigitsColonTwoDigitsOfATimeOfDay) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> time;
  };
  const std::vector<Case> cases = {
      {"00:00", std::pair{0, 0}}, {"19:05", std::pair{19, 5}}, {"23:59", std::pair{23, 59}},
      {"", std::nullopt},         {"7:05", std::nullopt},      {"19:5", std::nullopt},
      {" 19:05", std::nullopt},   {"19:05 ", std::nullopt},    {"19-05", std::nullopt},
      {"24:00", std::nullopt},    {"19:60", std::nullopt},     {"1a:05", std::nullopt},
      {"+1:05", std::nullopt},    {"19:05:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseBackupTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.time.has_value());
    if (parsed) {
      EXPECT_EQ(std::pair(parsed->hour, parsed->minute), *c.time);
    }
  }
}

TEST_F(ScheduleTest, TimeThatIsNotHhMmNeverStartsAndTheTrayTellsWhy) {
  for (const char* text : {"", "7:00", "19:0", "24:00", " 19:00", "19.00"}) {
    SCOPED_TRACE(text);
    window.schedule_statuses.clear();
    settings.backup_time = text;

    EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 18, 0, 0, 0}), kTicksPerDay), IsEmpty());

    EXPECT_THAT(window.schedule_statuses,
                ElementsAre(std::string(kScheduleFailedPrefix) + "the backup time \"" + text +
                            "\" is not a time in the form HH:MM."));
  }
  EXPECT_THAT(script.shown(), IsEmpty());
}

// The tray keeps the cause of the last failure until a scheduled backup succeeds; a No is the
// user's own choice and changes nothing.
TEST_F(ScheduleTest, TrayStatusShowsTheLastFailureUntilTheNextSuccess) {
  const DateTime week1 = EncodeDateTime({2026, 3, 18, 18, 59, 55});
  settings.ftp_host = "";
  EXPECT_EQ(Walk(week1, 2).size(), 1u);
  settings.ftp_host = "ftp.example.org";
  settings.confirm_skype_shutdown = true;
  script.SetDefaultAnswer(false);
  EXPECT_THAT(Walk(week1 + 7, 12), IsEmpty());
  script.SetDefaultAnswer(true);
  EXPECT_EQ(Walk(week1 + 14, 2).size(), 1u);

  EXPECT_THAT(window.schedule_statuses,
              ElementsAre(std::string(kScheduleFailedPrefix) + kNotEnoughFtpData, ""));
  EXPECT_EQ(schedule->Status(), "");
}

TEST_F(ScheduleTest, SpringForwardRunsTheSkippedMinuteAtTheFirstTickAfterTheChange) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  struct Case {
    const char* time;
    const char* start;
  };
  // Sunday 29 March 2026: 02:00 CET becomes 03:00 CEST (01:00 UTC).
  const std::vector<Case> cases = {
      {"01:59", "2026-03-29 01:59:04 +01"}, {"02:00", "2026-03-29 03:00:04 +02"},
      {"02:30", "2026-03-29 03:00:04 +02"}, {"02:59", "2026-03-29 03:00:04 +02"},
      {"03:00", "2026-03-29 03:00:04 +02"}, {"03:01", "2026-03-29 03:01:04 +02"},
  };
  const DateTime midnight_utc = EncodeDateTime({2026, 3, 28, 23, 0, 4});  // 00:00:04 local
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    NewSchedule();
    settings.backup_time = c.time;
    EXPECT_THAT(Walk(midnight_utc, 23 * 360, true), ElementsAre(c.start));
  }
}

TEST_F(ScheduleTest, SpringForwardAsksAgainInTheMinuteThatStandsForTheSkippedOne) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  settings.backup_time = "02:30";
  settings.confirm_skype_shutdown = true;
  script.QueueAnswer(false);

  EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 29, 0, 59, 4}), 30, true),
              ElementsAre("2026-03-29 03:00:14 +02"));
  EXPECT_EQ(Boxes(ScriptedDialogs::Kind::kConfirm).size(), 2u);
}

// A minute that the program did not tick through is a missed run, caught up at waking when the
// option says so; a minute that the change itself took away is the scheduled one, run after it.
TEST_F(ScheduleTest, SpringForwardTellsAMinuteMissedInSleepFromOneTheChangeTookAway) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  settings.backup_time = "02:30";
  struct Case {
    const char* asleep_from;  // local, CET
    const char* woke_at;      // local, CEST
    bool catch_up;
    std::vector<std::string> starts;
  };
  const std::vector<Case> cases = {
      // Without the change the clock would have shown 02:40 on waking: 02:30 passed in sleep.
      {"01:20", "03:40", false, {}},
      {"01:20", "03:40", true, {"2026-03-29 03:40:04 +02"}},
      // It would have shown 02:10: the change took 02:30 away.
      {"01:50", "03:10", false, {"2026-03-29 03:10:04 +02"}},
      {"01:50", "03:10", true, {"2026-03-29 03:10:04 +02"}},
  };
  const DateTime midnight_utc = EncodeDateTime({2026, 3, 28, 23, 0, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asleep_from) + (c.catch_up ? " catching up" : ""));
    NewSchedule();
    settings.run_missed_backup = c.catch_up;
    const std::string from = std::string("2026-03-29 ") + c.asleep_from;
    const std::string to = std::string("2026-03-29 ") + c.woke_at;
    const auto asleep = [&](DateTime local) {
      const std::string shown = Shown(local).substr(0, 16);
      return shown >= from && shown < to;
    };
    EXPECT_THAT(Walk(midnight_utc, 23 * 360, true, asleep), ElementsAreArray(c.starts));
  }
}

TEST_F(ScheduleTest, FallBackRunsARepeatedMinuteOnlyOnce) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  struct Case {
    const char* time;
    const char* start;
  };
  // Sunday 25 October 2026: 03:00 CEST becomes 02:00 CET (01:00 UTC); 02:00..02:59 come twice.
  const std::vector<Case> cases = {
      {"01:59", "2026-10-25 01:59:04 +02"}, {"02:00", "2026-10-25 02:00:04 +02"},
      {"02:30", "2026-10-25 02:30:04 +02"}, {"02:59", "2026-10-25 02:59:04 +02"},
      {"03:00", "2026-10-25 03:00:04 +01"},
  };
  const DateTime midnight_utc = EncodeDateTime({2026, 10, 24, 22, 0, 4});  // 00:00:04 local
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    NewSchedule();
    settings.backup_time = c.time;
    EXPECT_THAT(Walk(midnight_utc, 25 * 360, true), ElementsAre(c.start));
  }
}

TEST_F(ScheduleTest, FallBackTriesTheSecondPassWhenTheFirstBroughtNoBackup) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  settings.backup_time = "02:30";
  settings.confirm_skype_shutdown = true;
  for (int i = 0; i < 6; ++i) script.QueueAnswer(false);

  EXPECT_THAT(Walk(EncodeDateTime({2026, 10, 24, 22, 0, 4}), 25 * 360, true),
              ElementsAre("2026-10-25 02:30:04 +01"));
  EXPECT_EQ(Boxes(ScriptedDialogs::Kind::kConfirm).size(), 7u);
}

// The program was closed over the scheduled minute (Wednesday 18 March 2026, 19:00) and starts
// on Thursday at 09:00.
TEST_F(ScheduleTest, CatchesUpARunMissedWhileClosedOnceAtTheFirstTick) {
  struct Case {
    const char* name;
    DateTime last_run;
    DateTime last_backup;
    std::vector<std::string> starts;
  };
  const DateTime wednesday_noon = EncodeDateTime({2026, 3, 18, 12, 0, 0});
  const std::vector<Case> cases = {
      {"closed over the minute", wednesday_noon, 0, {"2026-03-19 09:00:03"}},
      // Only the last missed week is caught up, once.
      {"closed for weeks", EncodeDateTime({2026, 2, 2, 8, 0, 0}), 0, {"2026-03-19 09:00:03"}},
      {"running after the minute", EncodeDateTime({2026, 3, 18, 19, 1, 0}), 0, {}},
      {"backed up since the minute", wednesday_noon, EncodeDateTime({2026, 3, 18, 21, 0, 0}), {}},
      {"backed up before the minute",
       wednesday_noon,
       EncodeDateTime({2026, 3, 18, 18, 0, 0}),
       {"2026-03-19 09:00:03"}},
      {"never run before", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSchedule();
    catch_ups.clear();
    settings.last_run = c.last_run;
    last_backup_moment = c.last_backup;

    EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 19, 9, 0, 3}), kTicksPerDay),
                ElementsAreArray(c.starts));
    // Its start is stored, so a later start of the program finds the week done.
    EXPECT_EQ(catch_ups.size(), c.starts.size());
    if (catch_ups.empty()) continue;
    NewSchedule();
    settings.last_run = catch_ups.back();
    last_backup_moment = 0;
    EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 19, 15, 0, 3}), 60), IsEmpty());
  }
}

TEST_F(ScheduleTest, CatchesUpNothingWhenTheOptionOrTheScheduleIsOff) {
  settings.last_run = EncodeDateTime({2026, 3, 18, 12, 0, 0});
  for (const bool option_off : {true, false}) {
    NewSchedule();
    settings.run_missed_backup = !option_off;
    settings.day_of_week = option_off ? kWednesday : 0;
    EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 19, 9, 0, 3}), 60), IsEmpty());
  }
  EXPECT_THAT(catch_ups, IsEmpty());
}

// A No to the question, or a failed catch-up, is its one run: neither the next tick nor the next
// start asks again.
TEST_F(ScheduleTest, CatchUpIsNotRepeatedAfterANoOrAFailure) {
  settings.last_run = EncodeDateTime({2026, 3, 18, 12, 0, 0});
  settings.confirm_skype_shutdown = true;
  script.SetDefaultAnswer(false);
  EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 19, 9, 0, 3}), 60), IsEmpty());
  EXPECT_EQ(Boxes(ScriptedDialogs::Kind::kConfirm).size(), 1u);

  settings.confirm_skype_shutdown = false;
  settings.ftp_host = " ";  // refused
  NewSchedule();
  settings.last_run = EncodeDateTime({2026, 3, 18, 12, 0, 0});
  EXPECT_EQ(Walk(EncodeDateTime({2026, 3, 19, 10, 0, 3}), 60).size(), 1u);
  EXPECT_FALSE(last_run.succeeded);
  NewSchedule();
  settings.last_run = catch_ups.back();
  EXPECT_THAT(Walk(EncodeDateTime({2026, 3, 19, 11, 0, 3}), 60), IsEmpty());
}

// The machine slept from 18:55 to 19:30 over the scheduled 19:00; the program ran on.
TEST_F(ScheduleTest, CatchesUpARunMissedInSleepAtWaking) {
  for (const bool catch_up : {true, false}) {
    SCOPED_TRACE(catch_up);
    NewSchedule();
    settings.run_missed_backup = catch_up;
    const auto asleep = [](DateTime local) {
      const std::string shown = Shown(local).substr(11, 5);
      return shown >= "18:55" && shown < "19:30";
    };
    const auto starts = Walk(EncodeDateTime({2026, 3, 18, 18, 50, 3}), 360 * 2, false, asleep);
    EXPECT_THAT(starts, ElementsAreArray(catch_up ? std::vector<std::string>{"2026-03-18 19:30:03"}
                                                  : std::vector<std::string>{}));
  }
}

// Closed over the scheduled 02:30 on the two days the clock changes, started at 04:00 local.
TEST_F(ScheduleTest, CatchesUpTheDaylightSavingDaysOnce) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  settings.backup_time = "02:30";
  struct Case {
    const char* name;
    DateTime last_run;  // local
    DateTime start;     // UTC
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"spring forward", EncodeDateTime({2026, 3, 28, 22, 0, 0}),
       EncodeDateTime({2026, 3, 29, 2, 0, 4}), "2026-03-29 04:00:04 +02"},
      {"fall back", EncodeDateTime({2026, 10, 24, 22, 0, 0}),
       EncodeDateTime({2026, 10, 25, 3, 0, 4}), "2026-10-25 04:00:04 +01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSchedule();
    settings.last_run = c.last_run;
    EXPECT_THAT(Walk(c.start, kTicksPerDay, true), ElementsAre(c.expected));
  }
}

// The second pass of the repeated hour: the program closed before the first 02:30 and started
// after it, in the hour that comes again, runs the scheduled minute of the second pass only.
TEST_F(ScheduleTest, FallBackStartInTheRepeatedHourRunsTheSecondPassNotACatchUp) {
  ScopedTimeZone warsaw("Europe/Warsaw");
  settings.day_of_week = kSunday;
  settings.backup_time = "02:30";
  settings.last_run = EncodeDateTime({2026, 10, 25, 2, 10, 0});  // first pass, CEST
  // 02:20 CET, after the first 02:30 passed while closed.
  EXPECT_THAT(Walk(EncodeDateTime({2026, 10, 25, 1, 20, 4}), 360, true),
              ElementsAre("2026-10-25 02:30:04 +01"));
}

TEST_F(ScheduleTest, TellsAHiddenRunsEndInANotificationWithTheAccountsAndThePlace) {
  struct Case {
    int to;
    bool visible;
    std::vector<std::string> notifications;
  };
  const std::vector<Case> cases = {
      {kAutoBackupToDisk, false, {"Backup of echo123 saved in the backup folder."}},
      {kAutoBackupToFtp, false, {"Backup of echo123 sent to the FTP server."}},
      {kAutoBackupToDiskAndFtp,
       false,
       {"Backup of echo123 saved in the backup folder and sent to the FTP server."}},
      {kAutoBackupToDisk, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to) + (c.visible ? " visible" : " hidden"));
    NewSchedule();
    window.notifications.clear();
    window.visible = c.visible;
    settings.autobackup_to = c.to;
    EXPECT_EQ(Walk(EncodeDateTime({2026, 3, 18, 19, 0, 3}), 3).size(), 1u);
    EXPECT_TRUE(last_run.succeeded);
    EXPECT_EQ(window.notifications, c.notifications);
  }
}

// Hidden, no box names an old archive that could not be deleted: the notification does, and stays.
TEST_F(ScheduleTest, NotificationNamesOldArchivesThatCouldNotBeDeleted) {
  settings.keep_backups = 1;
  const std::string stuck = NameAt("echo123", EncodeDateTime({2026, 3, 11, 19, 0, 3}));
  WriteOldArchive(fs::path(settings.backup_path) / stuck);
  FaultyFileSystem files;
  files.Fail(FaultyFileSystem::Op::kRemoveFile, stuck, SystemError::kAccessDenied);

  EXPECT_EQ(Walk(EncodeDateTime({2026, 3, 18, 19, 0, 3}), 3).size(), 1u);

  ASSERT_EQ(window.notifications.size(), 1u);
  const std::string head = std::string("failure: Backup of echo123 saved in the backup folder. ") +
                           kOldArchivesNotDeleted + " Cannot remove " +
                           (fs::path(settings.backup_path) / stuck).string() + ": ";
  EXPECT_TRUE(window.notifications[0].starts_with(head)) << window.notifications[0];
}

}  // namespace
}  // namespace nv::test
