#pragma once
#include "service/FormBody.h"
#include "service/PostClient.h"

#include <QStringList>

class QWidget;

// The main window's requests to the service scripts, through one client of its own (redirects
// followed). A request that fails is told in a box over the window.
class ServiceQueries
{
public:
    explicit ServiceQueries(QWidget *window) : m_window(window) {}

    // On failure says "Error encountered during query" and returns the lines of whatever arrived
    // (as a rule none). *ok, when given, says whether the request worked.
    QStringList SendPostData(const QString &script, const tw::FormFields &fields, bool *ok = nullptr);
    // The reply as it came, for callers that word the failure themselves.
    tw::PostClient::Reply Post(const QString &script, const tw::FormFields &fields);

private:
    tw::PostClient m_web{tw::PostClient::Redirects::Follow};
    QWidget *m_window;
};
