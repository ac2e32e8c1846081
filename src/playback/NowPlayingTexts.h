#pragma once
// The now-playing texts for the two chat programs.
#include <QByteArray>
#include <QString>

namespace tw {

// MSN Messenger: fields separated by the two characters backslash and zero.
QString MsnShowText(const QString &artist, const QString &title, const QString &genre, const QString &serviceRoot);
QString MsnClearText();
// The data record's bytes: UTF-16 (little-endian) and a zero code unit.
QByteArray MsnRecordBytes(const QString &text);
inline constexpr quint64 MsnRecordTag = 0x547;

// mIRC: the command typed into its active window.
QString MircCommandText(const QString &artist, const QString &title, const QString &serviceRoot);

} // namespace tw
