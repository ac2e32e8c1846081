/*
 * Wraps the window's own PostClient: Post returns the raw reply for a script's address, and
 * SendPostData adds an information box on failure before returning the reply's lines.
 */
#include "ui/main/ServiceQueries.h"

#include "service/Settings.h"
#include "ui/widgets/PlainBox.h"

#include <QMessageBox>

QStringList ServiceQueries::SendPostData(const QString &script, const tw::FormFields &fields, bool *ok)
{
    const tw::PostClient::Reply reply = Post(script, fields);
    if (ok)
        *ok = reply.ok;
    // The lines are returned either way; callers that pass ok can tell a failure from an empty
    // reply.
    if (!reply.ok)
        ShowPlainBox(m_window, QMessageBox::Information, m_window->windowTitle(),
                     QStringLiteral("Error encountered during query"));
    return reply.lines();
}

tw::PostClient::Reply ServiceQueries::Post(const QString &script, const tw::FormFields &fields)
{
    return m_web.post(tw::ScriptUrl(script), fields);
}
