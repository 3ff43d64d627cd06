// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nv {

// One Skype account that can be backed up. A locked entry shows its check mark greyed: the
// user cannot change it.
struct AccountEntry {
  std::string name;    // what the check list shows; may be empty, need not be unique
  std::string folder;  // full path of the account's folder, no trailing delimiter
  bool checked = false;
  bool locked = false;
};

// The account list in display order: alphabetical ignoring the case of ASCII letters, as a
// sorted list box inserts; a new entry goes after those that compare equal to it, so two
// entries of the same name stay apart, each with its own folder and check mark.
class AccountList {
 public:
  // Inserts `entry` at its place in the order and returns that index.
  std::size_t Add(AccountEntry entry);
  void Clear() { entries_.clear(); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // REQUIRES: index < size().
  const AccountEntry& operator[](std::size_t index) const { return entries_[index]; }
  const std::vector<AccountEntry>& entries() const { return entries_; }

  // The program's own changes; they ignore the lock. REQUIRES: index < size().
  void SetChecked(std::size_t index, bool checked) { entries_[index].checked = checked; }
  void SetLocked(std::size_t index, bool locked) { entries_[index].locked = locked; }
  // Checks or unchecks, and locks or unlocks, every entry.
  void SetAll(bool checked, bool locked);

  // The number of checked entries. (Once IleZaznaczonych.)
  int CheckedCount() const;

 private:
  std::vector<AccountEntry> entries_;
};

}  // namespace nv
