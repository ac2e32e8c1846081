// The include direction: src/ keeps it, and the checker reports each kind of break, shown on a
// small fixture tree per row.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int code = -1;
    QString output;
};

// One start of the checker for all the trees given (a start of Python is the slow part).
Run checkLayers(const QStringList &trees, const QString &coreSources)
{
    // Stdout and stderr are merged so that readAll below returns every line the checker prints;
    // the rows search that text for lines about their own tree.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The script path comes from TW_SOURCE_DIR at run time, while TW_PYTHON and TW_QT_WIDGETS_DIR
    // are compile-time macros; the trees follow the options, one argument per tree.
    p.start(QStringLiteral(TW_PYTHON), QStringList{qEnvironmentVariable("TW_SOURCE_DIR") + "/scripts/check-layers",
                                                   "--widgets-dir", QStringLiteral(TW_QT_WIDGETS_DIR),
                                                   "--core-sources", coreSources} + trees);
    // Waits at most 20 seconds; a timeout yields code -1, so a caller expecting 0 or 1 fails and
    // shows this message as the output.
    if (!p.waitForFinished(20000))
        return {-1, "the checker did not finish"};
    // A crash also counts as -1, whatever exit code it left, so it can never pass as 0 or 1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

bool writeFile(const QString &path, const QByteArray &text)
{
    // Creates the missing parent folders first, so a fixture such as playback/audio/Out.h needs no
    // setup.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Reports success only when the file opened and every byte was written; an empty text still
    // gives an existing, empty file, which the rows with "" rely on.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A fixture tree of one or two files, and what the checker must say about it (nothing: it keeps
// the direction). The fixture's tw_core list names app/SignIn.cpp, as the real one does.
struct Case {
    // Row name shown by QTest; file and other are paths relative to the tree's src folder.
    const char *name;
    const char *file;
    const char *text;
    // nullptr means the tree holds only one file; otherText may be "" for a header that exists but
    // includes nothing.
    const char *other;
    const char *otherText;
    // A text that must appear within at least one line about this tree, or nullptr when the tree
    // must draw no report at all.
    const char *reported;
};

// A row's position is also its tree's folder number under m_trees (0/src, 1/src, ...), so
// reordering rows is safe but both initTestCase and eachBreakIsReported must keep deriving the
// folder from the index; the relative-include row expects "../main" from ui/widgets to count as
// ui/main.
const Case cases[] = {
    {"plain folder includes ui/", "catalogue/Rules.cpp", "#include \"ui/widgets/Skin.h\"\n", "ui/widgets/Skin.h", "",
     "catalogue/Rules.cpp:1: \"ui/widgets/Skin.h\": a plain folder"},
    {"plain folder includes app/, from the lowest one", "playback/audio/Out.h", "\n  #  include \"app/Windows.h\"\n",
     "app/Windows.h", "", "playback/audio/Out.h:2: \"app/Windows.h\": a plain folder"},
    {"include to the left", "ui/widgets/Skin.cpp", "#include \"ui/windows/TForm2.h\"\n", "ui/windows/TForm2.h", "",
     "ui/widgets/Skin.cpp:1: \"ui/windows/TForm2.h\": ui/widgets includes ui/windows, to its left"},
    {"include sideways", "contribute/Intake.cpp", "#include \"downloads/Rules.h\"\n", "downloads/Rules.h", "",
     "contribute/Intake.cpp:1: \"downloads/Rules.h\": contribute includes downloads, sideways"},
    {"include loop", "ui/main/Form.h", "#include \"ui/windows/Box.h\"\n", "ui/windows/Box.h",
     "#include \"ui/main/Form.h\"\n", "include loop between folders: ui/main <-> ui/windows"},
    {"include loop written relative to the file", "ui/widgets/List.h", "#include \"../main/Form.h\"\n",
     "ui/main/Form.h", "#include \"ui/widgets/List.h\"\n", "include loop between folders: ui/main <-> ui/widgets"},
    {"folder outside the direction", "extras/Thing.cpp", "", nullptr, nullptr,
     "extras/Thing.cpp: its folder has no place in the direction"},
    {"widget header by module path", "service/A.cpp", "#include <QtWidgets/QWidget>\n", nullptr, nullptr,
     "service/A.cpp:1: <QtWidgets/QWidget>: a Qt Widgets header"},
    {"widget header by class name", "playback/A.h", "#include <QLabel>\n", nullptr, nullptr, "playback/A.h:1: <QLabel>"},
    {"widget module header", "downloads/A.cpp", "#include <QtWidgets>\n", nullptr, nullptr, "downloads/A.cpp:1: <QtWidgets>"},
    {"widget header by file name, in quotes", "playback/audio/A.cpp", "#include \"qpushbutton.h\"\n", nullptr, nullptr,
     "playback/audio/A.cpp:1: <qpushbutton.h>"},
    {"another widgets module", "catalogue/A.cpp", "#include <QtSvgWidgets/QSvgWidget>\n", nullptr, nullptr,
     "catalogue/A.cpp:1: <QtSvgWidgets/QSvgWidget>"},
    {"widget header reached from a tw_core source outside the plain folders", "app/SignIn.cpp",
     "#include \"app/SignIn.h\"\n", "app/SignIn.h", "#include <QDialog>\n", "app/SignIn.h:1: <QDialog>"},
    {"kept: widget headers in ui/, which includes below it", "ui/widgets/Skin.cpp",
     "#include <QLabel>\n#include \"service/Settings.h\"\n", "service/Settings.h", "", nullptr},
    {"kept: Gui headers, also those QtWidgets forwards", "playback/Art.cpp",
     "#include <QImage>\n#include <QtGui/QPainter>\n#include <qaction.h>\n", nullptr, nullptr, nullptr},
    {"kept: an include in a comment", "service/A.cpp", "// #include <QWidget>\n", nullptr, nullptr, nullptr},
};

} // namespace

// Checks the real source tree in one checker run, and all fixture trees together in another whose
// output each data row then filters.
class TestLayering : public QObject
{
    Q_OBJECT
private slots:
    void sourceTreeKeepsTheDirection()
    {
        // The list is read from TW_BINARY_DIR/layering, where the build is expected to have
        // written it.
        const QString coreSources = qEnvironmentVariable("TW_BINARY_DIR") + "/layering/core-sources.txt";
        // The build lists app/SignIn.cpp among tw_core's sources: the list is real.
        QFile listed(coreSources);
        QVERIFY(listed.open(QIODevice::ReadOnly));
        // Matches whole lines; a trailing newline only adds an empty entry to the split.
        QVERIFY(listed.readAll().split('\n').contains("app/SignIn.cpp"));
        // Exit code 0 means no breaks; otherwise the checker's output becomes the failure message.
        const Run run = checkLayers({qEnvironmentVariable("TW_SOURCE_DIR") + "/src"}, coreSources);
        QVERIFY2(run.code == 0, qPrintable(run.output));
    }

    // All the fixture trees in one run of the checker; each row reads its tree's lines.
    void initTestCase()
    {
        // Without the temporary folder every fixture path below would be wrong.
        QVERIFY(m_trees.isValid());
        QStringList trees;
        for (const Case &c : cases) {
            // trees.size() before the append equals the row's index, so row 0 lands in 0/src, row
            // 1 in 1/src.
            const QString src = m_trees.filePath(QString::number(trees.size()) + "/src");
            QVERIFY(writeFile(src + '/' + c.file, c.text));
            if (c.other)
                QVERIFY(writeFile(src + '/' + c.other, c.otherText));
            trees << src;
        }
        // One core list for all trees; its entry is relative to each tree's src, so only the tree
        // holding app/SignIn.cpp is affected.
        QVERIFY(writeFile(m_trees.filePath("core-sources.txt"), "app/SignIn.cpp\n"));
        // initTestCase runs before every test function, so m_run is ready before any
        // eachBreakIsReported row reads it.
        m_run = checkLayers(trees, m_trees.filePath("core-sources.txt"));
        // Code 1 is expected because most fixture trees break the direction; 0 would mean the
        // checker found nothing.
        QVERIFY2(m_run.code == 1, qPrintable(m_run.output));
    }

    void eachBreakIsReported_data()
    {
        // Only the index travels through the row; the row looks its Case up itself.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(cases)); ++i)
            QTest::newRow(cases[i].name) << i;
    }
    void eachBreakIsReported()
    {
        QFETCH(int, index);
        const Case &c = cases[index];
        // Must build the same path as initTestCase, or no line would ever match.
        const QString tree = m_trees.filePath(QString::number(index) + "/src");
        QStringList said;
        // Keeps the lines that begin with "<tree>: " and strips that prefix, leaving e.g.
        // "catalogue/Rules.cpp:1: ..." relative to the tree.
        for (const QString &line : m_run.output.split('\n'))
            if (line.startsWith(tree + ": "))
                said << line.mid(tree.size() + 2);
        // A kept tree must draw no line, yet the "check-layers: <tree>: " line must exist to prove
        // the tree was read; that line does not begin with the tree path, so it never lands in
        // said.
        if (!c.reported) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
            QVERIFY2(m_run.output.contains("check-layers: " + tree + ": "), qPrintable(m_run.output));
        } else {
            // A substring match, so a row may give only the start of a report, such as
            // "playback/A.h:1: <QLabel>", and leave the rest of the message free.
            QVERIFY2(!said.filter(QString::fromUtf8(c.reported)).isEmpty(), qPrintable(said.join('\n')));
        }
    }

private:
    // Holds every fixture tree and their shared core list; all of it is removed with the test
    // object.
    QTemporaryDir m_trees;
    Run m_run;
};

// No QApplication is created; the test only runs a process and writes files.
QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
