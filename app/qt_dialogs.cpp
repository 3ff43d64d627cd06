// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "app/passphrase_dialog.h"
#include "app/text_bytes.h"

namespace nv {

namespace {

// Shows the program's modal message boxes, file dialogs and passphrase prompts, and converts texts
// between the callers' byte strings and Qt's strings on the way in and out. The message methods
// all go through Box(), which differs per call only in icon, buttons and default button. The
// questions return true only for Yes or OK. The file, folder and passphrase methods report a
// cancelled dialog as an empty list or as no value.
QMessageBox::StandardButton Box(QWidget* owner, QMessageBox::Icon icon, const std::string& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, QApplication::applicationName(), MessageText(text), buttons, owner);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString MessageText(const std::string& text) {
  QString result = ShownText(text);
  // The pairs go first: with the single "\r" replaced before them, "\r\n" would become two line
  // breaks.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QString QtFilter(const std::string& filter) {
  // The filter alternates between a shown name and its patterns; Qt takes the name alone
  // when it already lists the patterns in brackets.
  const QStringList parts = ShownText(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Steps over whole pairs: "Zip|*.zip|All (*.*)|*.*" gives "Zip (*.zip);;All (*.*)". The test on
  // i + 1 keeps a name without patterns out of the loop.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    const QString patterns = parts[i + 1];
    filters << (name.contains(QLatin1Char('('))
                    ? name
                    : name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  // An odd count leaves one part without a partner, which is passed on as a filter of its own. A
  // trailing "|" leaves an empty part instead, and that is dropped.
  if (parts.size() % 2 == 1 && !parts.back().isEmpty()) filters << parts.back();
  return filters.join(QStringLiteral(";;"));
}

void QtDialogs::Information(const std::string& text) {
  Box(owner_, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Warning(const std::string& text) {
  Box(owner_, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Error(const std::string& text) {
  Box(owner_, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Enter answers Yes, as the default button. Closing the box with Escape counts as No.
bool QtDialogs::Confirm(const std::string& text) {
  return Box(owner_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
             QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtDialogs::OkCancel(const std::string& text) {
  return Box(owner_, QMessageBox::Information, text, QMessageBox::Ok | QMessageBox::Cancel,
             QMessageBox::Ok) == QMessageBox::Ok;
}

std::vector<std::string> QtDialogs::OpenFiles(const std::string& title, const std::string& filter,
                                              const std::string& folder) {
  QFileDialog dialog(owner_, ShownText(title), ShownText(folder), QtFilter(filter));
  dialog.setFileMode(QFileDialog::ExistingFiles);  // several files, each must exist
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  std::vector<std::string> files;
  if (dialog.exec() != QDialog::Accepted) return files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(TypedBytes(file));
  return files;
}

// No value means cancelled. That differs from an empty string, which the one-field form can return
// because its OK button is not tied to the text.
std::optional<std::string> QtDialogs::AskPassphrase(const std::string& text) {
  PassphraseDialog dialog(owner_, MessageText(text), false);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TypedBytes(dialog.passphrase());
}

std::optional<std::string> QtDialogs::AskNewPassphrase(const std::string& text) {
  PassphraseDialog dialog(owner_, MessageText(text), true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TypedBytes(dialog.passphrase());
}

std::optional<std::string> QtDialogs::SaveFile(const std::string& title, const std::string& filter,
                                               const std::string& folder) {
  QFileDialog dialog(owner_, ShownText(title), ShownText(folder), QtFilter(filter));
  // Unlike in OpenFiles, the chosen name may belong to a file that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return TypedBytes(dialog.selectedFiles().front());
}

std::optional<std::string> QtDialogs::PickFolder(const std::string& title,
                                                 const std::string& start) {
  const QString folder = QFileDialog::getExistingDirectory(
      owner_, ShownText(title), ShownText(start), QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;  // cancelled
  return TypedBytes(folder);
}

}  // namespace nv
