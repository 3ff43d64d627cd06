// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

namespace nv {

namespace {

// Serves a platform without registry transactions of its own. Keys come straight from
// Platform::OpenUserKey, so their writes are stored at once and dropping the transaction undoes
// nothing. The Platform is held by reference and must outlive the transaction.
class ImmediateRegistryTransaction final : public RegistryTransaction {
 public:
  explicit ImmediateRegistryTransaction(Platform& platform) : platform_(platform) {}

  Result<std::unique_ptr<RegistryKey>> OpenKey(std::string_view path, bool create) override {
    return platform_.OpenUserKey(path, create);
  }
  Result<void> Commit() override { return {}; }

 private:
  Platform& platform_;
};

}  // namespace

Result<std::unique_ptr<RegistryTransaction>> Platform::BeginUserRegistryTransaction() {
  return std::unique_ptr<RegistryTransaction>(
      std::make_unique<ImmediateRegistryTransaction>(*this));
}

}  // namespace nv
