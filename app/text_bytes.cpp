// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_bytes.h"

#include <QByteArray>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QVariant>

#include "platform/text.h"

namespace nv {
namespace {

// The bytes a control was given, beside what it shows.
constexpr char kBytesProperty[] = "nvBytes";
// Qt::UserRole itself stays free for other item data, such as the entry index that the account
// list stores there.
constexpr int kBytesRole = Qt::UserRole + 1;

}  // namespace

// Alternates between two steps until no bytes are left: the longest valid UTF-8 run is decoded in
// one go, then a single bad byte is escaped. The bytes 61 E9 62 give "a", then "\xe9", then "b".
QString ShownText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  QString shown;
  shown.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    std::size_t valid = 0;
    while (valid < bytes.size()) {
      const std::size_t length = Utf8SequenceLength(bytes.substr(valid));
      if (length == 0) break;
      valid += length;
    }
    shown += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    const auto bad = static_cast<unsigned char>(bytes.front());
    shown += QLatin1String("\\x") + QLatin1Char(kHex[bad >> 4]) + QLatin1Char(kHex[bad & 0x0F]);
    // Just one byte is dropped, so decoding starts again at the very next one and valid text after
    // a bad byte is still shown as text.
    bytes.remove_prefix(1);
  }
  return shown;
}

std::string TypedBytes(const QString& text) { return text.toUtf8().toStdString(); }

void SetBytes(QLineEdit& edit, const std::string& bytes) {
  edit.setText(ShownText(bytes));
  edit.setProperty(kBytesProperty, QByteArray::fromStdString(bytes));
}

std::string BytesOf(const QLineEdit& edit) {
  const QVariant kept = edit.property(kBytesProperty);
  if (kept.isValid()) {
    const std::string bytes = kept.toByteArray().toStdString();
    // Rendering the kept bytes again tells whether the field still shows them; an edit that was
    // undone by hand counts as unchanged too.
    if (edit.text() == ShownText(bytes)) return bytes;
  }
  return TypedBytes(edit.text());
}

void SetBytes(QListWidgetItem& item, const std::string& bytes) {
  item.setText(ShownText(bytes));
  item.setData(kBytesRole, QByteArray::fromStdString(bytes));
}

std::string BytesOf(const QListWidgetItem& item) {
  const QVariant kept = item.data(kBytesRole);
  // Unlike the line edit's version, this compares nothing: kept bytes win even if the item's text
  // was changed later.
  return kept.isValid() ? kept.toByteArray().toStdString() : TypedBytes(item.text());
}

}  // namespace nv
