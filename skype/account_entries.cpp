// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/account_entries.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace nv {

// Keeps the accounts sorted as they are added, and sets or counts their check marks; adding "Bob"
// to "anna", "bob", "Carl" puts it third, after its equal, and moves "Carl" up one index.
std::size_t AccountList::Add(AccountEntry entry) {
  const auto place = std::upper_bound(entries_.begin(), entries_.end(), entry,
                                      [](const AccountEntry& a, const AccountEntry& b) {
                                        return LessIgnoringAsciiCase(a.name, b.name);
                                      });
  return static_cast<std::size_t>(entries_.insert(place, std::move(entry)) - entries_.begin());
}

// Entries added later are not affected; they keep the flags they came with.
void AccountList::SetAll(bool checked, bool locked) {
  for (AccountEntry& entry : entries_) {
    entry.checked = checked;
    entry.locked = locked;
  }
}

int AccountList::CheckedCount() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](const AccountEntry& e) { return e.checked; }));
}

}  // namespace nv
