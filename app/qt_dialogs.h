// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/dialogs.h"

namespace nv {

// The Dialogs of the windowed program: modal Qt message boxes and file dialogs over `owner`.
// Texts cross the boundary as 8-bit local text (UTF-8 on Linux).
class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  void Information(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Error(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  bool OkCancel(const std::string& text) override;
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                     const std::string& folder) override;
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& start) override;
  std::optional<std::string> AskPassphrase(const std::string& text) override;
  std::optional<std::string> AskNewPassphrase(const std::string& text) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& folder) override;

 private:
  QPointer<QWidget> owner_;
};

// A message text for a Qt box: "\r" is a line break.
QString MessageText(const std::string& text);
// A filter "Name (*.ext)|*.ext|..." in Qt's form "Name (*.ext);;...".
QString QtFilter(const std::string& filter);

}  // namespace nv
