// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace nv {

// The box that asks for a passphrase without showing it; for a new passphrase, twice, and OK only
// when both are the same and not empty.
class PassphraseDialog final : public QDialog {
 public:
  PassphraseDialog(QWidget* owner, const QString& text, bool new_passphrase);

  QString passphrase() const;
  QLineEdit* first() const { return first_; }
  QLineEdit* second() const { return second_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void Check();

  QLineEdit* first_;
  QLineEdit* second_ = nullptr;
  QLabel* differ_ = nullptr;
  QDialogButtonBox* buttons_;
};

}  // namespace nv
