// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/accessibility.h"

#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace nv {
namespace {

constexpr char kCheckListProperty[] = "nvCheckList";

QAccessibleInterface* WindowAsFrame(const QString& class_name, QObject* object) {
  // The factory is asked for every class of an object's hierarchy, most derived first.
  if (class_name != QLatin1String("nv::TForm1") && class_name != QLatin1String("nv::TForm3"))
    return nullptr;
  auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

// One entry of a check list. It follows its row while rows come and go, and is invalid once its
// row is removed.
class CheckListEntry final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CheckListEntry(QListWidget* list, const QModelIndex& index)
      : list_(list), index_(index), known_check_(CheckValue()) {}

  // Whether the check state changed since the last call (or since this was made).
  bool TakeCheckChange() {
    const int now = CheckValue();
    const bool changed = now != known_check_;
    known_check_ = now;
    return changed;
  }

  bool isValid() const override { return list_ != nullptr && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return list_ != nullptr ? list_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return list_ != nullptr ? QAccessible::queryAccessibleInterface(list_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text text) const override {
    if (!isValid()) return {};
    if (text == QAccessible::Name) {
      const QString name = index_.data(Qt::AccessibleTextRole).toString();
      return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
    }
    if (text == QAccessible::Description)
      return index_.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    return list_->visualRect(index_).translated(list_->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  // A check box when it can be checked: Qt 6.4's AT-SPI bridge drops the checkable state, and
  // screen readers say "not checked" only of what they know can be checked.
  QAccessible::Role role() const override {
    return Checkable() ? QAccessible::CheckBox : QAccessible::ListItem;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    const QRect shown(list_->viewport()->mapToGlobal(QPoint(0, 0)), list_->viewport()->size());
    if (!list_->isVisible() || !shown.intersects(rect())) state.invisible = true;
    const Qt::ItemFlags flags = index_.flags();
    if (!Enabled()) state.disabled = true;
    if (flags.testFlag(Qt::ItemIsSelectable)) {
      state.selectable = true;
      state.focusable = true;
      state.multiSelectable = list_->selectionMode() == QAbstractItemView::MultiSelection;
      state.extSelectable = list_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    state.selected = list_->selectionModel()->isSelected(index_);
    state.focused = list_->hasFocus() && list_->currentIndex() == index_;
    state.checkable = Checkable();
    const QVariant check = index_.data(Qt::CheckStateRole);
    state.checked = check.isValid() && check.toInt() == Qt::Checked;
    state.checkStateMixed = check.isValid() && check.toInt() == Qt::PartiallyChecked;
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // Toggle first: a screen reader takes the first action as the entry's own.
  QStringList actionNames() const override {
    QStringList names;
    if (!isValid() || !Enabled()) return names;
    if (Checkable()) names << toggleAction();
    names << setFocusAction();
    return names;
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != toggleAction()) return {};
    return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
  }
  void doAction(const QString& name) override {
    if (!actionNames().contains(name)) return;
    if (name == toggleAction()) {
      const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      // Through the model, as Space goes, so the list's signals and the announcement follow.
      list_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    } else {
      list_->setFocus(Qt::OtherFocusReason);
      list_->setCurrentIndex(index_);
      list_->scrollTo(index_);
    }
  }

 private:
  bool Enabled() const { return list_->isEnabled() && index_.flags().testFlag(Qt::ItemIsEnabled); }
  bool Checkable() const {
    return index_.flags().testFlag(Qt::ItemIsUserCheckable) &&
           index_.data(Qt::CheckStateRole).isValid();
  }
  int CheckValue() const {
    const QVariant check = index_.data(Qt::CheckStateRole);
    return check.isValid() ? check.toInt() : -1;
  }

  QPointer<QListWidget> list_;
  QPersistentModelIndex index_;
  int known_check_;
};

// A list of check boxes with CheckListEntry as its entries in place of Qt's: Qt's Toggle action
// only selects the row, and Qt never says that an entry's check state changed.
class CheckList final : public QAccessibleWidget {
 public:
  explicit CheckList(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {
    checks_ = QObject::connect(
        list->model(), &QAbstractItemModel::dataChanged, list,
        [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
          if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
            AnnounceCheckChanges(first.row(), last.row());
        });
  }
  ~CheckList() override {
    QObject::disconnect(checks_);
    for (const auto& [index, id] : entries_) QAccessible::deleteAccessibleInterface(id);
  }
  CheckList(const CheckList&) = delete;
  CheckList& operator=(const CheckList&) = delete;

  int childCount() const override { return List()->count(); }

  QAccessibleInterface* child(int row) const override {
    if (row < 0 || row >= List()->count()) return nullptr;
    ForgetRemovedEntries();
    const QModelIndex index = List()->model()->index(row, 0);
    for (const auto& [entry_index, id] : entries_)
      if (entry_index == index) return QAccessible::accessibleInterface(id);
    auto* entry = new CheckListEntry(List(), index);  // owned by Qt's registry of interfaces
    entries_.emplace_back(index, QAccessible::registerAccessibleInterface(entry));
    return entry;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (const auto& [index, entry_id] : entries_)
      if (entry_id == id) return index.isValid() ? index.row() : -1;
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = List()->indexAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    if (!List()->hasFocus() || !List()->currentIndex().isValid()) return nullptr;
    return child(List()->currentIndex().row());
  }

 private:
  QListWidget* List() const { return static_cast<QListWidget*>(widget()); }

  // Only entries a screen reader has met, and only real changes: filling the list would
  // otherwise have every new entry announced as "not checked".
  void AnnounceCheckChanges(int first, int last) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    for (const auto& [index, id] : entries_) {
      if (!index.isValid() || index.row() < first || index.row() > last) continue;
      auto* entry = static_cast<CheckListEntry*>(QAccessible::accessibleInterface(id));
      if (entry == nullptr || !entry->TakeCheckChange()) continue;
      QAccessibleStateChangeEvent event(entry, changed);
      QAccessible::updateAccessibility(&event);
    }
  }

  void ForgetRemovedEntries() const {
    std::erase_if(entries_, [](const auto& entry) {
      if (entry.first.isValid()) return false;
      QAccessible::deleteAccessibleInterface(entry.second);
      return true;
    });
  }

  QMetaObject::Connection checks_;
  mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> entries_;
};

QAccessibleInterface* CheckListFactory(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String("QListWidget") || !object->property(kCheckListProperty).toBool())
    return nullptr;
  return new CheckList(static_cast<QListWidget*>(object));
}

}  // namespace

void InstallWindowAccessibility() { QAccessible::installFactory(WindowAsFrame); }

void AnnounceWindowTitle(QWidget* window) {
  QAccessibleEvent event(window, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void MakeCheckListAccessible(QListWidget* list) {
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(CheckListFactory);
    return true;
  }();
  list->setProperty(kCheckListProperty, true);
  // While a screen reader runs, Qt makes the list's interface as the list is built, before it
  // is marked; that one is dropped so the next question makes ours.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(list);
  if (made != nullptr && dynamic_cast<CheckList*>(made) == nullptr)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace nv
