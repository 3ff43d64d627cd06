// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_bytes.h"

#include <QByteArray>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QVariant>

namespace nv {
namespace {

// The bytes a control was given, beside what it shows.
constexpr char kBytesProperty[] = "nvBytes";
constexpr int kBytesRole = Qt::UserRole + 1;

// The length of the valid UTF-8 sequence at the start of `bytes`; 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // No overlong form, no surrogate, nothing beyond U+10FFFF.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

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
  return kept.isValid() ? kept.toByteArray().toStdString() : TypedBytes(item.text());
}

}  // namespace nv
