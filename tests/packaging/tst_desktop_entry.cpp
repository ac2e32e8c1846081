// The installed program as a desktop sees it: `cmake --install` into a temporary prefix, the
// desktop entry and the AppStream metainfo validated by their own tools, the theme's icons, the
// client started from its menu entry's Exec line, and a twrn: link opened with xdg-open reaching
// that running client through the entry registered in private XDG folders.
#include "HttpFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;

namespace {

// Result of one child process. code is -1 when the process could not be started or did not exit
// normally, and output holds stdout and stderr together.
struct Run {
    int code = -1;
    QByteArray output;
};

// Runs a tool to its end while this thread goes on serving the loopback service.
Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Merging the two channels lets a failing check print the tool's error messages, which it
    // writes to stderr, next to its normal output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, "cannot start " + program.toUtf8()};
    QElapsedTimer t;
    t.start();
    // QTest::qWait keeps handling events between 20 ms checks, which waitForFinished would block.
    // A tool still running after 60 s is not waited for any longer, and whatever it has written so
    // far is returned.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000)
        QTest::qWait(20);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    // Each header line switches the group, so keys of other groups are ignored. A key is split at
    // its first '=', so "Exec=tunewren %u" gives Exec → "tunewren %u". A repeated key keeps its
    // last value, and an unreadable file gives an empty map, so the callers' value() comparisons
    // fail instead of crashing.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('['))
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && line.contains('='))
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return keys;
}

} // namespace

// Installs the build once into a temporary prefix, which lives as long as the test object.
// initTestCase runs before the other slots, and they read the installed tree through share().
class TestDesktopEntry : public QObject
{
    Q_OBJECT
    QTemporaryDir prefix;
    QString share() const { return prefix.path() + "/share"; }

private slots:
    void initTestCase()
    {
        // TW_BINARY_DIR names the build tree to install. The tool's output becomes the failure
        // message.
        const Run install = run("cmake", {"--install", qEnvironmentVariable("TW_BINARY_DIR"), "--prefix", prefix.path()});
        QVERIFY2(install.code == 0, install.output.constData());
    }

    void installedFilesValidate()
    {
        for (const QString &program : {QString("tunewren"), QString("tunewren-server")})
            QVERIFY2(QFileInfo(prefix.path() + "/bin/" + program).isExecutable(), qPrintable(program));

        const QString entry = share() + "/applications/tunewren.desktop";
        const Run desktop = run("desktop-file-validate", {entry});
        // The check needs an empty output as well as a zero exit code, so hints and warnings fail
        // it too.
        QVERIFY2(desktop.code == 0 && desktop.output.isEmpty(), desktop.output.constData());
        const auto keys = desktopEntry(entry);
        QCOMPARE(keys.value("Exec"), QString("tunewren %u"));
        QCOMPARE(keys.value("Icon"), QString("tunewren"));
        // MimeType is a ';'-separated list, and a trailing ';' only adds an empty element, which
        // does no harm.
        QVERIFY(keys.value("MimeType").split(';').contains("x-scheme-handler/twrn"));

        const QString metainfo = share() + "/metainfo/org.tunewren.tunewren.metainfo.xml";
        const Run appstream = run("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
        QVERIFY2(appstream.code == 0, appstream.output.constData());
        // A zero exit code alone lets warnings through, so the output is also searched for the
        // tool's "W:" and "E:" markers.
        QVERIFY2(!appstream.output.contains("W:") && !appstream.output.contains("E:"), appstream.output.constData());
        QFile meta(metainfo);
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QByteArray xml = meta.readAll();
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">tunewren.desktop</launchable>"));
        // TW_PROJECT_VERSION has to be a string literal here, because it is joined to the
        // neighbouring literals at compile time.
        QVERIFY(xml.contains("version=\"" TW_PROJECT_VERSION "\""));

        QVERIFY(QFileInfo::exists(share() + "/icons/hicolor/scalable/apps/tunewren.svg"));
        // For 48 px the corner pixel (0,0) must be fully transparent and the centre (24,24) fully
        // opaque.
        for (int size : {48, 128}) {
            const QString png = share() + QString("/icons/hicolor/%1x%1/apps/tunewren.png").arg(size);
            const QImage icon(png);
            QCOMPARE(icon.size(), QSize(size, size));
            // Drawn, with its rounded corners left clear.
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        }
    }

    void linkReachesTheClientStartedFromTheMenu()
    {
        HttpFixture service;
        service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        service.route("/TWfiles/search.php", ScriptedReply::text("0 results found\r\n"));
        // Each folder is removed with its QTemporaryDir when the test ends. work becomes the
        // client's working directory, so whatever it writes there is removed too.
        QTemporaryDir home, runtime, work;
        QVERIFY(QDir(runtime.path()).mkpath("."));
        // The runtime folder is limited to its owner (mode 0700), as the XDG base directory rules
        // require of XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString dataHome = home.path() + "/data", configHome = home.path() + "/config";
        QVERIFY(QDir().mkpath(dataHome + "/applications") && QDir().mkpath(configHome));
        // The entry is copied to XDG_DATA_HOME. XDG_DATA_DIRS is pointed at a folder that does not
        // exist, so the only application entries xdg-mime and xdg-open can see are the one copied
        // here.
        QVERIFY(QFile::copy(share() + "/applications/tunewren.desktop", dataHome + "/applications/tunewren.desktop"));

        // A desktop session of our own: only the private folders and the installed programs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables xdg-mime and xdg-open cannot tell which desktop is running, so
        // they do not hand the work to a desktop's own tools. Removing BROWSER keeps it from
        // taking part in opening links.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "XDG_SESSION_DESKTOP", "BROWSER"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("XDG_CONFIG_HOME", configHome);
        env.insert("XDG_DATA_DIRS", home.path() + "/none");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Putting the prefix's bin first makes the bare "tunewren" of the Exec line find the
        // installed program, both here and when xdg-open starts it.
        env.insert("PATH", prefix.path() + "/bin:" + env.value("PATH"));
        // The test expects the client's requests to reach the fixture whose root is passed here.
        env.insert("TUNEWREN_SERVICE_ROOT", QString::fromStdString(service.root()));
        // The offscreen platform lets the client run without a display server.
        env.insert("QT_QPA_PLATFORM", "offscreen");

        // The menu entry's Exec line, without a link: the first instance.
        const QStringList exec = desktopEntry(dataHome + "/applications/tunewren.desktop").value("Exec").split(' ');
        // "tunewren %u" splits into the program and the %u field code that stands for one URL. The
        // first instance is started without any argument.
        QCOMPARE(exec.value(1), QString("%u"));
        const QString program = QStandardPaths::findExecutable(exec.value(0), {prefix.path() + "/bin"});
        QCOMPARE(program, prefix.path() + "/bin/tunewren");
        QProcess client;
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(work.path());
        client.start(program, {});
        QVERIFY(client.waitForStarted());
        // The file the client creates in the private runtime folder and the first update.php
        // request show that the first instance is up before a link is sent.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.path() + "/tunewren/TForm1"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!service.requestsTo("/TWfiles/update.php").empty(), 20000);

        // Registers the copied entry as the default handler for twrn: within the private folders,
        // then checks that the query reads the same entry back.
        const Run mime = run("xdg-mime", {"default", "tunewren.desktop", "x-scheme-handler/twrn"}, env);
        QVERIFY2(mime.code == 0, mime.output.constData());
        QCOMPARE(run("xdg-mime", {"query", "default", "x-scheme-handler/twrn"}, env).output.trimmed(),
                 QByteArray("tunewren.desktop"));

        // xdg-open hands links to the desktop's handler only where there is a display.
        QProcessEnvironment browser = env;
        browser.insert("DISPLAY", ":tunewren-test");
        // xdg-open starts a second client with the link. Exactly one search request, with fields
        // "/single" and "42", together with the first client still running, shows the link reached
        // the client that was already open.
        const Run opened = run("xdg-open", {"twrn:song:42"}, browser);
        QVERIFY2(opened.code == 0, opened.output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo("/TWfiles/search.php").size(), size_t(1), 20000);
        const auto fields = service.requestsTo("/TWfiles/search.php")[0].formFields();
        QCOMPARE(fields.size(), size_t(2));
        QCOMPARE(fields[0].second, std::string("/single"));
        QCOMPARE(fields[1].second, std::string("42"));
        QCOMPARE(client.state(), QProcess::Running);

        // Killed rather than closed, so no shutdown path of the client is exercised here.
        client.kill();
        client.waitForFinished();
    }
};

// The main function uses QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktop_entry.moc"
