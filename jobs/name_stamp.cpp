// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/name_stamp.h"

#include <cmath>
#include <cstdio>

#include "platform/paths.h"
#include "platform/text.h"

namespace nv {
namespace {

// Turns a backup's moment into the stamp within an archive name, and finds the moment again from
// such a name. StampFor writes through the chosen entry of kDateFormats, and ArchiveMoment cuts
// the prefix, account and extension off a name and has StampReader match the rest against the same
// entry. FormatDateTime and StampReader must treat the tokens alike, because a stamp is accepted
// only when formatting its moment gives the same text again.
bool InRange(int index) { return index >= 0 && index < static_cast<int>(kDateFormats.size()); }
// An index outside the table stands for entry 0, so lookups through this stay within the array.
int Effective(int index) { return InRange(index) ? index : 0; }
// StampDisplayForm cuts six time digits off a stamp when this is true and four otherwise, so these
// indexes must be kept in step with the order of kDateFormats.
bool HasSeconds(int index) { return index != 2 && index != 5 && index != 8; }

constexpr std::string_view kArchivePrefix = "Skype_";
constexpr std::string_view kArchiveExtension = ".bck";

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; ValidParts tests that first.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidParts(const DateTimeParts& parts) {
  return parts.year >= 1900 && parts.year <= 9999 && parts.month >= 1 && parts.month <= 12 &&
         parts.day >= 1 && parts.day <= DaysInMonth(parts.year, parts.month) && parts.hour < 24 &&
         parts.minute < 60 && parts.second < 60;
}

// Reads a stamp back along its format, token by token as FormatDateTime writes them. Month names
// may be prefixes of one another ("Mon1", "Mon12"): each that fits is tried in turn.
class StampReader {
 public:
  StampReader(std::string_view format, std::string_view stamp, const MonthAbbreviations& months)
      : format_(format), stamp_(stamp), months_(months) {}

  std::optional<DateTime> Read() {
    if (!Match(0, 0, false)) return std::nullopt;
    return moment_;
  }

 private:
  // `target` changes only when all `count` digits are there, so a failed try leaves the old value.
  bool Digits(std::size_t at, std::size_t count, int& target) const {
    if (at + count > stamp_.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (stamp_[i] < '0' || stamp_[i] > '9') return false;
      value = value * 10 + (stamp_[i] - '0');
    }
    target = value;
    return true;
  }

  // `f` and `s` are the places reached in the format and the stamp, and `after_hour` says whether
  // a coming "mm" means minutes. Both texts must end together. Values in parts_ left by a failed
  // branch do no harm, since the next try writes its own over them.
  bool Match(std::size_t f, std::size_t s, bool after_hour) {
    if (f == format_.size()) return s == stamp_.size() && Complete();
    const std::string_view rest = format_.substr(f);
    if (rest.starts_with("yyyy")) return Digits(s, 4, parts_.year) && Match(f + 4, s + 4, false);
    if (rest.starts_with("mmm")) {
      // With the stamp text "Mon12", "Mon1" fits first and leaves "2" for the next token; if the
      // rest then fails, the loop goes on until "Mon12" is tried.
      for (int month = 1; month <= 12; ++month) {
        const std::string name = months_ ? months_(month) : std::string();
        if (!stamp_.substr(s).starts_with(name)) continue;
        parts_.month = month;
        if (Match(f + 3, s + name.size(), false)) return true;
      }
      return false;
    }
    if (rest.starts_with("mm")) {
      return Digits(s, 2, after_hour ? parts_.minute : parts_.month) && Match(f + 2, s + 2, false);
    }
    if (rest.starts_with("dd")) return Digits(s, 2, parts_.day) && Match(f + 2, s + 2, false);
    if (rest.starts_with("hh")) return Digits(s, 2, parts_.hour) && Match(f + 2, s + 2, true);
    if (rest.starts_with("ss")) return Digits(s, 2, parts_.second) && Match(f + 2, s + 2, false);
    // Any other character must stand in the stamp as it is. It passes `after_hour` on, so the "mm"
    // in "hh-mm" is still read as minutes.
    return s < stamp_.size() && stamp_[s] == format_[f] && Match(f + 1, s + 1, after_hour);
  }

  // Only a stamp that the moment writes again letter for letter is one of ours.
  bool Complete() {
    if (!ValidParts(parts_)) return false;
    const DateTime moment = EncodeDateTime(parts_);
    if (FormatDateTime(format_, moment, months_) != stamp_) return false;
    moment_ = moment;
    return true;
  }

  std::string_view format_;
  std::string_view stamp_;
  const MonthAbbreviations& months_;
  // A format without a year, month or day token keeps these values, which pass ValidParts.
  DateTimeParts parts_{.year = 1900, .month = 1, .day = 1};
  DateTime moment_ = 0;
};

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string FormatDateTime(std::string_view format, DateTime moment,
                           const MonthAbbreviations& months) {
  // In "yyyymmddhhmm" the first "mm" is the month and the second, coming after "hh", the minutes:
  // 5 March 2024, 14:07 gives "202403051407".
  const DateTimeParts parts = DecodeDateTime(moment);
  std::string out;
  bool after_hour = false;
  for (std::size_t i = 0; i < format.size();) {
    const std::string_view rest = format.substr(i);
    // Longer tokens are tested before shorter ones; were "mm" tested before "mmm", a month name
    // would come out as two digits and a stray "m".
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
      // `after_hour` stays as it is here, so a separator between "hh" and "mm" does not turn the
      // minutes into a month.
      out += format[i];
      ++i;
    }
  }
  return out;
}

std::optional<DateTime> ParseDateTime(std::string_view format, std::string_view stamp,
                                      const MonthAbbreviations& months) {
  return StampReader(format, stamp, months).Read();
}

std::string StampDisplayForm(const std::string& stamp, int format_index) {
  // The time is taken from the end, whatever the date part looks like: "20240305 140709" with six
  // digits becomes "20240305 14:07:09".
  const std::size_t digits = HasSeconds(Effective(format_index)) ? 6 : 4;
  // A stamp too short to hold the time comes back unchanged, which also keeps the subtractions
  // below from wrapping.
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
  // Only the folder is trimmed; the name after the delimiter is the one used on the server, so
  // both copies are called the same.
  return std::string(TrimBlanks(folder)) + kPathDelimiter +
         ArchiveNameOnServer(account_name, stamp);
}

std::string ArchiveNameOnServer(const std::string& account_name, const std::string& stamp) {
  return std::string(kArchivePrefix) + account_name + "_" + stamp + std::string(kArchiveExtension);
}

BackupStamp NameStamp::StampFor(DateTime moment) const {
  // Beyond the year 9999 there is no calendar date to show; such a stored value counts as none.
  constexpr DateTime kAfterYear9999 = 2958466.0;
  // The tests run in this order so that NaN, infinities and huge values never reach
  // DecodeDateTime. The lower bound is the one ValidParts uses when a stamp is read back.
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
  // The index is stored as given, even outside the table: `example` is then not set, while the
  // last backup is shown in the format of entry 0.
  date_format_index_ = index;
  FormatChange change;
  if (InRange(index)) change.example = kDateFormats[index].example;
  change.last_backup = StampFor(last_backup_moment).display;
  return change;
}

std::optional<DateTime> NameStamp::ArchiveMoment(std::string_view name,
                                                 const std::string& account) const {
  const std::string head = std::string(kArchivePrefix) + account + "_";
  // The length test keeps the head and the extension from overlapping: for account "Anna" they
  // take 11 and 4 characters, so a shorter name than 15 is refused.
  if (name.size() < head.size() + kArchiveExtension.size() || !name.starts_with(head) ||
      !name.ends_with(kArchiveExtension)) {
    return std::nullopt;
  }
  const std::string_view stamp =
      name.substr(head.size(), name.size() - head.size() - kArchiveExtension.size());
  // Only the format chosen now is tried, so an archive named under another one yields a moment
  // only if its stamp happens to fit this format too.
  return ParseDateTime(kDateFormats[Effective(date_format_index_)].format, stamp, months_);
}

}  // namespace nv
