// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <charconv>
#include <random>

#include "platform/paths.h"
#include "platform/target_walk.h"

namespace nv {

namespace {
// Hidden, and never taken for an archive by a "*.bck" mask.
constexpr std::string_view kPartialPrefix = ".nvpart-";
}  // namespace

// The members of TargetFolder and TargetFile do no file work themselves. They hand over to
// FileSystem::Current(), so a wrapper put in place there sees these operations too.
Result<TargetFolder> TargetFolder::Open(const std::string& path, bool create) {
  return FileSystem::Current().OpenTargetFolder(path, create);
}

Result<TargetEntry> TargetFolder::Inspect(const std::string& relative) const {
  return FileSystem::Current().Inspect(*this, relative);
}

Result<bool> TargetFolder::MakeFolders(const std::string& relative) {
  return FileSystem::Current().MakeFolders(*this, relative);
}

Result<void> TargetFolder::RemoveEmptyFolder(const std::string& relative) {
  return FileSystem::Current().RemoveEmptyFolder(*this, relative);
}

void TargetFolder::RemoveStalePartialFiles(const std::string& relative) {
  FileSystem::Current().RemoveStalePartialFiles(*this, relative);
}

Result<TargetFile> TargetFolder::NewFile(const std::string& relative) {
  return FileSystem::Current().NewFile(*this, relative);
}

Result<void> TargetFile::Commit() { return FileSystem::Current().Commit(*this); }

Result<void> TargetFile::CommitAsIs() { return FileSystem::Current().CommitAsIs(*this); }

// Empty levels are kept: with "/" as a separator, "a/b/" gives "a", "b" and "". The result holds
// at least one level, even for an empty path.
std::vector<std::string> TargetLevels(const std::string& relative) {
  std::vector<std::string> levels;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = relative.find_first_of(kPathSeparators, from);
    levels.push_back(relative.substr(from, end == std::string::npos ? end : end - from));
    if (end == std::string::npos) return levels;
    from = end + 1;
  }
}

Error WalkError(const WalkEnd& walk) {
  // A link is reported by its place alone; the system error code is used only when no link was
  // met.
  if (walk.link) return MakeError("A symbolic link stands at " + walk.where);
  return OsError("Cannot open the folder", walk.where, walk.error);
}

std::string PartialFileName() {
  // Seeded once and then carried on, so later names in the same process continue one random
  // sequence.
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kPartialPrefix);
  // The process id stands first and ends with "-", which is the form PartialFileWriter reads back.
  // Change both together.
  name += std::to_string(CurrentProcessId()) + "-";
  // The array's size includes the terminating null, so one is taken off to pick among the 36
  // characters only.
  for (int i = 0; i < 10; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return name;
}

bool IsPartialFileName(std::string_view name) { return name.starts_with(kPartialPrefix); }

std::optional<long> PartialFileWriter(std::string_view name) {
  if (!IsPartialFileName(name)) return std::nullopt;
  name.remove_prefix(kPartialPrefix.size());
  long id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  // The end of the name is tested before `*end` is read. ".nvpart-4242-abc" gives 4242, while
  // ".nvpart-4242" without the second dash and ".nvpart--5-abc" with a negative id give no value.
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() ||
      *end != '-' || id <= 0)
    return std::nullopt;
  return id;
}

}  // namespace nv
