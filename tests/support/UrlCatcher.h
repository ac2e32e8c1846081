#pragma once
// Stands in for the desktop's browser: while it lives, addresses of the given schemes handed to
// QDesktopServices::openUrl are recorded here instead of opened.
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tw::test {

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes = {"http", "https"}) : m_schemes(std::move(schemes))
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;
    QStringList openedTexts() const
    {
        QStringList texts;
        for (const QUrl &url : opened)
            texts << url.toString();
        return texts;
    }

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};

} // namespace tw::test
