// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/locale_names.h"

namespace nv {

// One date format of the Options page (ComboBox1): the pattern of the stamp and the fixed
// example shown beside the box (Label18).
struct DateFormat {
  std::string_view format;
  std::string_view example;
};

inline constexpr std::array<DateFormat, 11> kDateFormats{{
    {"yyyy mm dd hhmmss", "2006 03 18 190005"},
    {"yyyy-mm-dd hhmmss", "2006-03-18 190005"},
    {"yyyy-mm-dd hhmm", "2006-03-18 1900"},
    {"dd mm yyyy hhmmss", "18 03 2006 190005"},
    {"dd-mm-yyyy hhmmss", "18-03-2006 190005"},
    {"dd-mm-yyyy hhmm", "18-03-2006 1900"},
    {"mm dd yyyy hhmmss", "03 18 2006 190005"},
    {"mm-dd-yyyy hhmmss", "03-18-2006 190005"},
    {"mm-dd-yyyy hhmm", "03-18-2006 1900"},
    {"dd mmm yyyy hhmmss", "18 march 2006 190005"},
    {"mmm dd yyyy hhmmss", "march 18 2006 190005"},
}};

// The abbreviated name of a month (1..12) for "mmm".
using MonthAbbreviations = std::function<std::string(int month)>;

// Formats `moment` with pattern `format`: "yyyy" year, "mm" month (minutes right after "hh"),
// "mmm" the month's abbreviation, "dd" day, "hh" hour 00..23, "ss" seconds; any other
// character stands for itself.
std::string FormatDateTime(std::string_view format, DateTime moment,
                           const MonthAbbreviations& months);

// The moment, to the second, whose stamp in `format` FormatDateTime writes exactly as `stamp`;
// no value when no moment from the year 1900 to 9999 gives that text.
std::optional<DateTime> ParseDateTime(std::string_view format, std::string_view stamp,
                                      const MonthAbbreviations& months);

// The form of `stamp` that the last-backup field (lData) shows: the time digits at its end written
// as hh:mm:ss, or hh:mm for the formats without seconds (2, 5 and 8). An index outside 0..10 counts
// as 0.
std::string StampDisplayForm(const std::string& stamp, int format_index);

// Archive names: "Skype_", the account's name, "_", the stamp, ".bck"; in a folder (blanks
// trimmed from both ends, then the delimiter) or, without folder, as the server knows it.
std::string ArchiveNameInFolder(std::string_view folder, const std::string& account_name,
                                const std::string& stamp);
std::string ArchiveNameOnServer(const std::string& account_name, const std::string& stamp);

// The stamp of one moment, and what the last-backup field shows for it.
struct BackupStamp {
  std::string stamp;                   // empty when there was no backup yet
  std::optional<std::string> display;  // no value: the field keeps its text
};

// What the example and the last-backup field show after a change of the date format.
struct FormatChange {
  std::string example;                     // of the index; empty outside 0..10
  std::optional<std::string> last_backup;  // no value: the field keeps its text
};

// The chosen date format and the stamps made with it.
class NameStamp {
 public:
  explicit NameStamp(MonthAbbreviations months = LocaleMonthAbbreviation)
      : months_(std::move(months)) {}

  // The index of the date format as of its last change. An index outside 0..10 formats as 0.
  int DateFormatIndex() const { return date_format_index_; }
  void SetDateFormatIndex(int index) { date_format_index_ = index; }

  // The stamp of `moment` in the chosen format with its display form; the empty stamp and
  // no display when the year of `moment` is below 1900 (no backup yet). (Once OstatniBackup.)
  BackupStamp StampFor(DateTime moment) const;

  // The user (or start-up) chose `index`: its example, the new DateFormatIndex, and the
  // last-backup field showing `last_backup_moment` in the new format. (The old program's
  // ComboBox1Change.)
  FormatChange DateFormatChanged(int index, DateTime last_backup_moment);

  // The moment of `name` when it is the name ArchiveNameOnServer gives an archive of `account`
  // with a stamp in the chosen format; no value for any other name (another account's, one
  // stamped in another format, a volume, a foreign file).
  std::optional<DateTime> ArchiveMoment(std::string_view name, const std::string& account) const;

 private:
  MonthAbbreviations months_;
  int date_format_index_ = 0;
};

}  // namespace nv
