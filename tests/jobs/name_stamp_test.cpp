// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/name_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nv {
namespace {

// Checks how a NameStamp turns a moment into the stamp in an archive's name, and how ArchiveMoment
// gets the moment back out of such a name. The format index set on the object decides both
// directions, so the tests set it before they stamp or read. Month names come from a function
// passed to the constructor: this one gives fixed English names for months 1 to 12, another
// numbers them, and the last test leaves it out to use the locale. Empty results matter as much as
// filled ones: no backup yet gives an empty stamp, and a foreign name gives no moment.
std::string English(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return kNames[month - 1];
}

// 18 March 2006, 19:00:05, and a moment whose every field differs from the others.
const DateTime kMoment = EncodeDateTime({2006, 3, 18, 19, 0, 5, 0, 7});
// Day, hour and second are below 10, so a format that dropped a leading zero would show: 7:42:09
// has to become "074209".
const DateTime kOther = EncodeDateTime({2024, 11, 5, 7, 42, 9, 0, 3});

TEST(NameStamp, FormatsEveryChoiceOfTheDateFormatBox) {
  struct Case {
    int index;
    const char* stamp;
    const char* display;
    const char* other;
  };
  // Formats 2, 5 and 8 stop at the minute, so 19:00:05 is stamped "1900" and shown as "19:00". The
  // display differs from the stamp only by the colons in the time.
  const Case cases[] = {
      {0, "2006 03 18 190005", "2006 03 18 19:00:05", "2024 11 05 074209"},
      {1, "2006-03-18 190005", "2006-03-18 19:00:05", "2024-11-05 074209"},
      {2, "2006-03-18 1900", "2006-03-18 19:00", "2024-11-05 0742"},
      {3, "18 03 2006 190005", "18 03 2006 19:00:05", "05 11 2024 074209"},
      {4, "18-03-2006 190005", "18-03-2006 19:00:05", "05-11-2024 074209"},
      {5, "18-03-2006 1900", "18-03-2006 19:00", "05-11-2024 0742"},
      {6, "03 18 2006 190005", "03 18 2006 19:00:05", "11 05 2024 074209"},
      {7, "03-18-2006 190005", "03-18-2006 19:00:05", "11-05-2024 074209"},
      {8, "03-18-2006 1900", "03-18-2006 19:00", "11-05-2024 0742"},
      {9, "18 Mar 2006 190005", "18 Mar 2006 19:00:05", "05 Nov 2024 074209"},
      {10, "Mar 18 2006 190005", "Mar 18 2006 19:00:05", "Nov 05 2024 074209"},
      // A stored index outside the box formats as the first choice.
      {11, "2006 03 18 190005", "2006 03 18 19:00:05", "2024 11 05 074209"},
      {-1, "2006 03 18 190005", "2006 03 18 19:00:05", "2024 11 05 074209"},
  };
  NameStamp stamps(English);
  for (const Case& c : cases) {
    stamps.SetDateFormatIndex(c.index);
    const BackupStamp got = stamps.StampFor(kMoment);
    EXPECT_EQ(got.stamp, c.stamp) << c.index;
    EXPECT_EQ(got.display, c.display) << c.index;
    EXPECT_EQ(stamps.StampFor(kOther).stamp, c.other) << c.index;
  }
}

TEST(NameStamp, NoBackupYetGivesNoStampAndLeavesTheDisplay) {
  NameStamp stamps(English);
  // Each of these counts as no backup: zero, anything below 2.0, a negative value and one far too
  // large to be a date. The missing display tells the caller to leave the shown text alone.
  for (const DateTime moment : {0.0, 1.99, -5.0, 1e300}) {
    const BackupStamp got = stamps.StampFor(moment);
    EXPECT_EQ(got.stamp, "") << moment;
    EXPECT_EQ(got.display, std::nullopt) << moment;
  }
  // A DateTime counts days, and 2.0 is midnight on 1 January 1900. It is the lower edge: 1.99
  // above still gives nothing.
  EXPECT_EQ(stamps.StampFor(2.0).stamp, "1900 01 01 000000");
}

TEST(NameStamp, ChangingTheFormatShowsItsExampleAndTheLastBackupAtOnce) {
  NameStamp stamps(English);
  // The examples always show 18 March 2006, whatever moment is passed in, and they spell out
  // "march" although the month function here would give "Mar".
  const char* const examples[] = {"2006 03 18 190005",    "2006-03-18 190005",   "2006-03-18 1900",
                                  "18 03 2006 190005",    "18-03-2006 190005",   "18-03-2006 1900",
                                  "03 18 2006 190005",    "03-18-2006 190005",   "03-18-2006 1900",
                                  "18 march 2006 190005", "march 18 2006 190005"};
  for (int index = 0; index < 11; ++index) {
    const FormatChange change = stamps.DateFormatChanged(index, kOther);
    EXPECT_EQ(change.example, examples[index]);
    EXPECT_EQ(stamps.DateFormatIndex(), index);
    // StampFor already uses the new index here, because DateFormatChanged has stored it.
    EXPECT_EQ(change.last_backup, StampDisplayForm(stamps.StampFor(kOther).stamp, index));
  }
  // The loop compares one function's result with another's; this literal pins the text itself.
  // Format 2 drops the 9 seconds of 07:42:09.
  EXPECT_EQ(stamps.DateFormatChanged(2, kOther).last_backup, "2024-11-05 07:42");
  EXPECT_EQ(stamps.DateFormatChanged(3, 0).last_backup, std::nullopt);
}

TEST(NameStamp, ArchiveNamesCarryAccountAndStamp) {
  const std::string stamp = "2006 03 18 190005";
  struct Case {
    const char* folder;
    const char* name;
  };
  // Blanks and tabs around the folder are trimmed, then a slash is added without looking for one
  // already there, so "/" gives "//".
  const Case cases[] = {
      {"/backups", "/backups/Skype_anna_2006 03 18 190005.bck"},
      {" \t/backups  ", "/backups/Skype_anna_2006 03 18 190005.bck"},
      {"/", "//Skype_anna_2006 03 18 190005.bck"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveNameInFolder(c.folder, "anna", stamp), c.name);
  EXPECT_EQ(ArchiveNameOnServer("anna", stamp), "Skype_anna_2006 03 18 190005.bck");
}

// Month names that begin with one another, as "Mon1" and "Mon11" do.
std::string Numbered(int month) { return "Mon" + std::to_string(month); }

// Every name a backup makes in the chosen format reads back as its moment, to the second the
// format keeps; November reads back as November, not January.
TEST(NameStamp, ArchiveNamesReadBackInEveryFormat) {
  NameStamp stamps(Numbered);
  for (int index = 0; index < 11; ++index) {
    stamps.SetDateFormatIndex(index);
    for (const DateTime moment : {kMoment, kOther}) {
      const std::string stamp = stamps.StampFor(moment).stamp;
      const std::optional<DateTime> read =
          stamps.ArchiveMoment(ArchiveNameOnServer("anna.k", stamp), "anna.k");
      // Stops the test here, since the lines below dereference the result.
      ASSERT_TRUE(read.has_value()) << stamp;
      // Stamps are compared, not moments, because formats 2, 5 and 8 lose the seconds: 07:42:09
      // reads back as 07:42:00, yet both stamp as "0742".
      EXPECT_EQ(stamps.StampFor(*read).stamp, stamp);
      EXPECT_EQ(DecodeDateTime(*read).month, DecodeDateTime(moment).month) << stamp;
    }
  }
}

TEST(NameStamp, OnlyTheAccountsOwnNamesInTheChosenFormatHaveAMoment) {
  NameStamp stamps(Numbered);
  // No format is set, so the first one applies to all these names. Fields need their exact width
  // and a real date and time; the last second of 1899 is a real one but lies below 2.0, where
  // StampFor gives no stamp either.
  const std::pair<const char*, const char*> foreign[] = {
      {"anna", "Skype_anna.k_2006 03 18 190005.bck"},  // another account with the same prefix
      {"anna.k", "Skype_anna_2006 03 18 190005.bck"},
      {"anna", "Skype_anna_x_2006 03 18 190005.bck"},
      {"anna", "skype_anna_2006 03 18 190005.bck"},
      {"anna", "Skype_anna_2006 03 18 190005.BCK"},
      {"anna", "Skype_anna_2006 03 18 190005.002"},  // a volume
      {"anna", "Skype_anna_2006 03 18 190005.bck.nvpart"},
      {"anna", "Skype_anna_2006-03-18 190005.bck"},  // another format
      {"anna", "Skype_anna_2006 03 18 1900.bck"},
      {"anna", "Skype_anna_2006 03 18 1900050.bck"},
      {"anna", "Skype_anna_ 2006 03 18 190005.bck"},
      {"anna", "Skype_anna_2006 3 18 190005.bck"},
      {"anna", "Skype_anna_2006 13 18 190005.bck"},
      {"anna", "Skype_anna_2006 02 29 190005.bck"},  // no such day
      {"anna", "Skype_anna_2006 03 18 240005.bck"},
      {"anna", "Skype_anna_2006 03 18 196005.bck"},
      {"anna", "Skype_anna_1899 12 31 235959.bck"},
      {"anna", "Skype_anna_.bck"},
      {"anna", "Skype_anna.bck"},
  };
  for (const auto& [account, name] : foreign)
    EXPECT_EQ(stamps.ArchiveMoment(name, account), std::nullopt) << account << " " << name;
  EXPECT_EQ(stamps.ArchiveMoment("Skype_anna_2008 02 29 190005.bck", "anna"),
            EncodeDateTime({2008, 2, 29, 19, 0, 5}));
  // The same name is refused for "anna" in the table above: the underscore belongs to the account,
  // so the whole account name has to match.
  EXPECT_EQ(stamps.ArchiveMoment("Skype_anna_x_2006 03 18 190005.bck", "anna_x"), kMoment);
  // An index outside the box reads as the first choice, as it formats.
  stamps.SetDateFormatIndex(12);
  EXPECT_EQ(stamps.ArchiveMoment("Skype_anna_2006 03 18 190005.bck", "anna"), kMoment);
}

TEST(NameStamp, MonthNamesComeFromTheUsersLocale) {
  const char* saved = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string old = saved ? saved : "";
  // LC_ALL overrides LC_TIME and LANG, so the result does not depend on the machine's own locale.
  // The checks that follow are EXPECTs, so a failed one still reaches the restore at the end.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LocaleMonthAbbreviation(3), "Mar");
  EXPECT_EQ(LocaleMonthAbbreviation(12), "Dec");
  EXPECT_EQ(LocaleMonthAbbreviation(13), "");
  NameStamp stamps;
  stamps.SetDateFormatIndex(9);
  EXPECT_EQ(stamps.StampFor(kMoment).stamp, "18 Mar 2006 190005");
  // A variable that was unset is removed again rather than left behind as an empty one.
  if (saved) {
    setenv("LC_ALL", old.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace nv
