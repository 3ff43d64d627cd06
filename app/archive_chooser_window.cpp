// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/archive_chooser_window.h"

#include <algorithm>
#include <utility>

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include "app/accessibility.h"
#include "app/text_bytes.h"

namespace nv {

namespace {

// Builds and runs a modal dialog of archive names, one check box each, placed by hand in pixels.
// Choose fills the list through SetNames, runs the dialog and, once it is accepted, reads the
// checked rows back through CheckedNames. Names go into the rows with SetBytes and come out with
// BytesOf, so the displayed text is never the source of the result. The button handlers decide how
// the dialog ends, and each resize runs LayOut again.
constexpr int kClientWidth = 318;
constexpr int kClientHeight = 204;
constexpr int kMargin = 8;
constexpr int kRightMargin = 6;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 27;
constexpr int kListTop = 24;
constexpr int kButtonGap = 8;  // between the list and the buttons, and below them

}  // namespace

TForm4::TForm4(QWidget* center_on, Dialogs& dialogs)
    : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      center_on_(center_on),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Skype backup files on FTP server"));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(13);
  setFont(font);
  setSizeGripEnabled(true);

  Label1 = new QLabel(QStringLiteral("Select backup:"), this);  // owned by this window
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(kMargin, 5);

  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  Label1->setBuddy(CheckListBox1);
  CheckListBox1->setAccessibleName(Label1->text());
  // A screen reader's user checks the archives through the entries' Toggle action.
  MakeCheckListAccessible(CheckListBox1);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                            QStringLiteral("Restore"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // Neither button is an automatic default, so Enter pressed in the list does not trigger a
  // restore or a cancel.
  BitBtn1->setAutoDefault(false);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);

  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setAutoDefault(false);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);

  // LayOut reads width() and height(), so the size comes first. At 318 by 204 the buttons start at
  // y = 204 - 8 - 27 = 169 and the list is 169 - 8 - 24 = 137 high.
  resize(kClientWidth, kClientHeight);
  LayOut();
  // This gives 182 by 75, where the buttons are still 8 pixels apart and the list keeps a height
  // of 8; anything smaller would make them collide.
  setMinimumSize(2 * kButtonWidth + 2 * kMargin + kRightMargin,
                 kListTop + kButtonHeight + 3 * kButtonGap);
  CheckListBox1->setFocus();
  // Starts with an empty list, which also disables "Restore" until names arrive.
  SetNames({});
}

void TForm4::SetNames(const std::vector<std::string>& names) {
  // Each name keeps its bytes: the server is asked for exactly what it listed.
  std::vector<std::pair<QString, std::string>> sorted;
  sorted.reserve(names.size());
  for (const std::string& name : names) sorted.emplace_back(ShownText(name), name);
  // The order of a sorted check list: letters compared without regard to case.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    // Names that differ only in case compare equal here, and the stable sort then leaves them in
    // the order they were passed in.
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  CheckListBox1->clear();
  for (const auto& [shown, name] : sorted) {
    auto* item = new QListWidgetItem(CheckListBox1);  // owned by the list
    SetBytes(*item, name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The check state is what makes the box appear; the checkable flag alone draws none.
    item->setCheckState(Qt::Unchecked);
  }
  BitBtn1->setEnabled(!sorted.empty());
}

std::vector<std::string> TForm4::CheckedNames() const {
  std::vector<std::string> checked;
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    const QListWidgetItem* item = CheckListBox1->item(i);
    if (item->checkState() == Qt::Checked) checked.push_back(BytesOf(*item));
  }
  return checked;
}

void TForm4::BitBtn1Click() {
  // The count is stored on a refused click too, where it becomes 0.
  SelectedCount = static_cast<int>(CheckedNames().size());
  if (SelectedCount > 0) {
    accept();
    return;
  }
  dialogs_.Information(kNoBackupsSelected);
}

void TForm4::BitBtn2Click() { reject(); }

std::optional<std::vector<std::string>> TForm4::Choose(const std::vector<std::string>& names) {
  SetNames(names);
  // No value means the user backed out. BitBtn1Click accepts only with something checked, so a
  // list chosen through it has at least one name.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return CheckedNames();
}

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnOwner();  // the frame is known only now
  CheckListBox1->setFocus();
}

void TForm4::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
}

void TForm4::LayOut() {
  // The list follows all four sides, "Restore" the right and bottom, "Cancel" the left and
  // bottom.
  const int buttons_top = height() - kButtonGap - kButtonHeight;
  CheckListBox1->setGeometry(kMargin, kListTop, width() - kMargin - kRightMargin,
                             buttons_top - kButtonGap - kListTop);
  BitBtn1->setGeometry(width() - kRightMargin - kButtonWidth, buttons_top, kButtonWidth,
                       kButtonHeight);
  BitBtn2->setGeometry(kMargin, buttons_top, kButtonWidth, kButtonHeight);
}

void TForm4::CenterOnOwner() {
  // center_on_ is a QPointer and turns null when the main window is destroyed; the dialog then
  // stays where the system puts it.
  if (center_on_ == nullptr) return;
  const QRect frame = frameGeometry();
  move(center_on_->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

}  // namespace nv
