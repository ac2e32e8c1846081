// Another program that calls the media controls in a burst, as a script or a held media key
// does: COUNT calls sent without waiting for their replies, the last with the value given, then
// one call waited for, so that every call has been taken when it exits.
//   mpris_burst seek COUNT OFFSET_US            Seek(OFFSET_US), COUNT times
//   mpris_burst position COUNT TRACK_ID LAST_US  SetPosition to 0..6 s in turn, then LAST_US
//   mpris_burst volume COUNT LAST                Volume 0.00..0.49 in turn, then LAST
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: mpris_burst seek|position|volume COUNT ...\n");
        return 2;
    }
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.tunewren");
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString kind = args.at(1);
    const int count = args.at(2).toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        QDBusMessage call;
        if (kind == u"seek") {
            call = QDBusMessage::createMethodCall(service, path, player, QStringLiteral("Seek"));
            call << args.at(3).toLongLong();
        } else if (kind == u"position" && args.size() >= 5) {
            call = QDBusMessage::createMethodCall(service, path, player, QStringLiteral("SetPosition"));
            call << QVariant::fromValue(QDBusObjectPath(args.at(3)))
                 << (last ? args.at(4).toLongLong() : qlonglong(i % 7) * 1000000);
        } else if (kind == u"volume") {
            call = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Set"));
            call << player << QStringLiteral("Volume")
                 << QVariant::fromValue(QDBusVariant(last ? args.at(3).toDouble() : (i % 50) / 100.0));
        } else {
            std::fprintf(stderr, "mpris_burst: unknown call %s\n", qPrintable(kind));
            return 2;
        }
        if (!bus.send(call))
            return 1;
    }
    // Calls from one sender arrive in order: once this one is answered, all were taken.
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    get << player << QStringLiteral("Volume");
    return bus.call(get, QDBus::Block, 60000).type() == QDBusMessage::ReplyMessage ? 0 : 1;
}
