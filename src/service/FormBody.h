#pragma once
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace tw {

// An ordered list of form fields: fixed ASCII names, values as typed.
using FormFields = std::vector<std::pair<QByteArray, QString>>;

// application/x-www-form-urlencoded, HTML standard rules: values are UTF-8, space becomes "+",
// everything but ASCII alphanumerics and "*-._" is percent-encoded.
QByteArray EncodeFormValue(const QString &value);
QByteArray EncodeFormBody(const FormFields &fields);

// Reply body to lines: text ends at the first NUL; lines end at CR LF, LF or CR; a final line end
// makes no empty last line; an empty body gives no lines.
QStringList SplitReplyLines(const QByteArray &body);

} // namespace tw
