// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace nv {

// The progress window that every job shows: the step in progress as the caption, an item bar
// (ProgressBar2, top), a bar within the item (ProgressBar1) and the Abort button. It has no
// close button, so the user cannot close it; the job that made it frees it.
class TForm3 final : public QWidget {
  Q_OBJECT

 public:
  // `center_on` is the main window it is centred on (may be null). `on_abort` runs when the
  // Abort button is clicked.
  TForm3(QWidget* center_on, std::function<void()> on_abort);

  // The Abort button: asks the running transfer to stop and raises the abort request.
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  // The window lives while a job runs, which hides and frees it: closed by the window manager it
  // would take its Abort button with it, so a request to close it is ignored.
  void closeEvent(QCloseEvent* event) override;

 private:
  // What the jobs drive of this window.
  friend class ProgressWindowDisplay;

  void CenterOnOwner();

  QProgressBar* ProgressBar1 = nullptr;  // within the current item
  QProgressBar* ProgressBar2 = nullptr;  // item of items
  QPushButton* BitBtn1 = nullptr;        // "Abort"

  QPointer<QWidget> center_on_;
  std::function<void()> on_abort_;
};

}  // namespace nv
