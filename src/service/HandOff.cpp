#include "service/HandOff.h"

namespace tw {

QByteArray HandOffText(const QByteArray &data, quint32 cbData)
{
    QByteArray text = data.left(qsizetype(qMin<quint64>(cbData, quint64(data.size()))));
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

HandOffCommand ParseHandOff(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes).mid(5);
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {};
    return {text.left(colon), text.mid(colon + 1)};
}

} // namespace tw
