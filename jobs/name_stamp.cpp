// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/name_stamp.h"

#include <cmath>
#include <cstdio>

#include "platform/paths.h"
#include "platform/text.h"

namespace nv {
namespace {

bool InRange(int index) { return index >= 0 && index < static_cast<int>(kDateFormats.size()); }
int Effective(int index) { return InRange(index) ? index : 0; }
bool HasSeconds(int index) { return index != 2 && index != 5 && index != 8; }

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string FormatDateTime(std::string_view format, DateTime moment,
                           const MonthAbbreviations& months) {
  const DateTimeParts parts = DecodeDateTime(moment);
  std::string out;
  bool after_hour = false;
  for (std::size_t i = 0; i < format.size();) {
    const std::string_view rest = format.substr(i);
    if (rest.starts_with("yyyy")) {
      char year[16];
      std::snprintf(year, sizeof year, "%04d", parts.year);
      out += year;
      i += 4;
      after_hour = false;
    } else if (rest.starts_with("mmm")) {
      out += months ? months(parts.month) : std::string();
      i += 3;
      after_hour = false;
    } else if (rest.starts_with("mm")) {
      out += TwoDigits(after_hour ? parts.minute : parts.month);
      i += 2;
      after_hour = false;
    } else if (rest.starts_with("dd")) {
      out += TwoDigits(parts.day);
      i += 2;
      after_hour = false;
    } else if (rest.starts_with("hh")) {
      out += TwoDigits(parts.hour);
      i += 2;
      after_hour = true;
    } else if (rest.starts_with("ss")) {
      out += TwoDigits(parts.second);
      i += 2;
      after_hour = false;
    } else {
      out += format[i];
      ++i;
    }
  }
  return out;
}

std::string StampDisplayForm(const std::string& stamp, int format_index) {
  const std::size_t digits = HasSeconds(Effective(format_index)) ? 6 : 4;
  if (stamp.size() < digits) return stamp;
  const std::string_view head =
      TrimBlanks(std::string_view(stamp).substr(0, stamp.size() - digits));
  const std::string_view time = std::string_view(stamp).substr(stamp.size() - digits);
  std::string display(head);
  display += ' ';
  display += time.substr(0, 2);
  display += ':';
  display += time.substr(2, 2);
  if (digits == 6) {
    display += ':';
    display += time.substr(4, 2);
  }
  return display;
}

std::string ArchiveNameInFolder(std::string_view folder, const std::string& account_name,
                                const std::string& stamp) {
  return std::string(TrimBlanks(folder)) + kPathDelimiter +
         ArchiveNameOnServer(account_name, stamp);
}

std::string ArchiveNameOnServer(const std::string& account_name, const std::string& stamp) {
  return "Skype_" + account_name + "_" + stamp + ".bck";
}

BackupStamp NameStamp::StampFor(DateTime moment) const {
  // Beyond the year 9999 there is no calendar date to show; such a stored value counts as none.
  constexpr DateTime kAfterYear9999 = 2958466.0;
  if (!std::isfinite(moment) || moment >= kAfterYear9999 || DecodeDateTime(moment).year < 1900) {
    return {};
  }
  const int index = Effective(date_format_index_);
  BackupStamp result;
  result.stamp = FormatDateTime(kDateFormats[index].format, moment, months_);
  result.display = StampDisplayForm(result.stamp, index);
  return result;
}

FormatChange NameStamp::DateFormatChanged(int index, DateTime last_backup_moment) {
  date_format_index_ = index;
  FormatChange change;
  if (InRange(index)) change.example = kDateFormats[index].example;
  change.last_backup = StampFor(last_backup_moment).display;
  return change;
}

}  // namespace nv
