#pragma once
#include <QByteArray>
#include <QString>

namespace tw {

// The text a second start hands to the running instance: five characters dropped unread, then a
// command word, ":" and the command's argument.
struct HandOffCommand {
    QString word;      // empty when there is no ":"
    QString argument;
};

// Reply the running instance gives to every hand-off.
inline constexpr qint32 HandOffReply = 2006;

// The text of lpData up to its first NUL byte, never more than cbData bytes.
QByteArray HandOffText(const QByteArray &data, quint32 cbData);
HandOffCommand ParseHandOff(const QByteArray &text);

} // namespace tw
