// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/name_stamp.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>

#include "platform/paths.h"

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

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string LocaleMonthAbbreviation(int month) {
  static constexpr nl_item kItems[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                       ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  if (month < 1 || month > 12) return {};
  // The environment's locale, not the process-wide one, which a library may have reset.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  std::string name = nl_langinfo_l(kItems[month - 1], locale);
  freelocale(locale);
  return name;
}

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
  const std::string_view head = Trim(std::string_view(stamp).substr(0, stamp.size() - digits));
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
  return std::string(Trim(folder)) + kPathDelimiter + ArchiveNameOnServer(account_name, stamp);
}

std::string ArchiveNameOnServer(const std::string& account_name, const std::string& stamp) {
  return "Skype_" + account_name + "_" + stamp + ".bck";
}

BackupStamp NameStamp::OstatniBackup(DateTime moment) const {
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

FormatChange NameStamp::ComboBox1Change(int index, DateTime last_backup_moment) {
  date_format_index_ = index;
  FormatChange change;
  if (InRange(index)) change.label18 = kDateFormats[index].example;
  change.l_data = OstatniBackup(last_backup_moment).display;
  return change;
}

}  // namespace nv
