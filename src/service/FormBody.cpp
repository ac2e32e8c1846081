/*
 * Turns ordered form fields into a request body, encoding each value byte by byte from its UTF-8
 * form and joining the pairs with "=" and "&", and breaks a reply body into lines by scanning it
 * once for CR and LF. The encoding half and the splitting half share no state.
 */
#include "service/FormBody.h"

#include <QStringList>

namespace tw {

QByteArray EncodeFormValue(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            // High nibble, then low nibble: "é" is UTF-8 C3 A9, so it becomes "%C3%A9".
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return out;
}

QByteArray EncodeFormBody(const FormFields &fields)
{
    QByteArray body;
    bool first = true;
    for (const auto &[name, value] : fields) {
        if (!first)
            body.append('&');
        first = false;
        // Names are appended unencoded, so each must already be form-safe.
        body.append(name).append('=').append(EncodeFormValue(value));
    }
    return body;
}

QStringList SplitReplyLines(const QByteArray &body)
{
    const qsizetype nul = body.indexOf('\0');
    const QByteArray text = nul >= 0 ? body.left(nul) : body;
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << QString::fromUtf8(text.mid(start, i - start));
        // A CR followed at once by LF is one line end, so "a\r\nb" gives "a" and "b" with no empty
        // line between them.
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << QString::fromUtf8(text.mid(start));
    return lines;
}

} // namespace tw
