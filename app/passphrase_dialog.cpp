// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/passphrase_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nv {

// Builds a masked passphrase prompt with one field for an existing passphrase or two for a new
// one. Only the two-field form creates second_ and differ_, and Check() tells the forms apart by
// second_ being null. Each edit of either field then reruns Check(), which decides whether OK can
// be clicked. passphrase() reads the first field however the box was closed, so a caller looks at
// the result of exec() first.
PassphraseDialog::PassphraseDialog(QWidget* owner, const QString& text, bool new_passphrase)
    : QDialog(owner),
      first_(new QLineEdit(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(QApplication::applicationName());
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text, this);
  label->setWordWrap(true);
  layout->addWidget(label);
  first_->setEchoMode(QLineEdit::Password);
  first_->setAccessibleName(QStringLiteral("Passphrase"));
  label->setBuddy(first_);
  layout->addWidget(first_);
  if (new_passphrase) {
    auto* again = new QLabel(QStringLiteral("The same passphrase again:"), this);
    second_ = new QLineEdit(this);
    second_->setEchoMode(QLineEdit::Password);
    second_->setAccessibleName(QStringLiteral("The same passphrase again"));
    again->setBuddy(second_);
    differ_ = new QLabel(QStringLiteral("The two passphrases differ."), this);
    differ_->setVisible(false);
    layout->addWidget(again);
    layout->addWidget(second_);
    layout->addWidget(differ_);
    connect(first_, &QLineEdit::textChanged, this, &PassphraseDialog::Check);
    connect(second_, &QLineEdit::textChanged, this, &PassphraseDialog::Check);
  }
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // No edit has happened yet, so this first call is what disables OK while both new fields are
  // empty.
  Check();
}

QString PassphraseDialog::passphrase() const { return first_->text(); }

void PassphraseDialog::Check() {
  if (second_ == nullptr) return;
  const bool same = first_->text() == second_->text();
  // The warning waits for text in the second field: "abc" against "" only disables OK, while "abc"
  // against "abd" also shows the label.
  differ_->setVisible(!same && !second_->text().isEmpty());
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(same && !first_->text().isEmpty());
}

}  // namespace nv
