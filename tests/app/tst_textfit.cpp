// Text fits its place: every label and button of every window, created as the program creates
// them, shows its whole text in the desktop's default font and in one 25 % larger, measured with
// the control's own QFontMetrics against the box the style leaves for the text.
#include "app/TForm3.h"
#include "app/Windows.h"
#include "playback/audio/AudioEngine.h"
#include "ui/main/TForm1.h"
#include "ui/windows/TAboutBox.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/TForm4.h"
#include "ui/windows/TForm5.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTest>

namespace {

// Names a control in the failure list as its window's objectName, a slash, then its own
// objectName, or its class name when it has none, so unnamed controls of one window can share a
// name.
QString nameOf(const QWidget *control)
{
    return control->window()->objectName() + u'/'
           + (control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                             : control->objectName());
}

// What is wrong with how text sits in a box, or nothing.
QString misfit(const QFontMetrics &fm, const QString &text, const QRect &box, bool wrap)
{
    // With wrapping, a line can break only between words, so each whitespace-separated word must
    // fit the width alone; then the whole text, wrapped at the box width, must fit the height.
    if (wrap) {
        for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (fm.horizontalAdvance(word) > box.width())
                return QStringLiteral("the word \"%1\" needs %2 px of %3").arg(word).arg(fm.horizontalAdvance(word)).arg(box.width());
        // The 100000 px tall rect lets the wrap run freely downward, so the height boundingRect
        // returns is what the text takes at this width.
        const int height = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, text).height();
        if (height > box.height())
            return QStringLiteral("the wrapped text needs %1 px high of %2").arg(height).arg(box.height());
        return {};
    }
    // Without wrapping the text breaks only at newlines: each line's advance is checked against
    // the width, and the line count times the font height against the height, e.g. two lines at 17
    // px need 34 px.
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines)
        if (fm.horizontalAdvance(line) > box.width())
            return QStringLiteral("\"%1\" needs %2 px of %3").arg(line).arg(fm.horizontalAdvance(line)).arg(box.width());
    if (fm.height() * lines.size() > box.height())
        return QStringLiteral("needs %1 px high of %2").arg(fm.height() * lines.size()).arg(box.height());
    return {};
}

QString labelMisfit(const QLabel *label)
{
    if (label->text().isEmpty())
        return {};
    // The box is the contents rect less the label's margin on all four sides, and less its indent
    // in width; an indent of zero or below takes nothing off.
    QRect box = label->contentsRect().marginsRemoved(QMargins(label->margin(), label->margin(), label->margin(),
                                                                label->margin()));
    if (label->indent() > 0)
        box.setWidth(box.width() - label->indent());
    return misfit(label->fontMetrics(), label->text(), box, label->wordWrap());
}

QString buttonMisfit(QAbstractButton *button)
{
    if (button->text().isEmpty())
        return {};
    // The option carries this button's state, text, icon and icon size, so the style works out the
    // contents area for this very button.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Check boxes and radio buttons have their own contents sub-element, apart from their
    // indicator; any other button is measured as a push button.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    QRect box = button->style()->subElementRect(contents, &option, button);
    if (contents == QStyle::SE_PushButtonContents) {
        // The frame's own margin stays free on either side, as the style's size hint keeps it.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        // Half the margin comes off each side, e.g. a 6 px button margin takes 3 px off the left
        // and 3 px off the right.
        box.adjust(margin / 2, 0, -margin / 2, 0);
    }
    // Mnemonic markers are not drawn, so they are taken out before measuring; button text is
    // always measured unwrapped.
    const QString text = QString(button->text()).remove(u'&');
    return misfit(button->fontMetrics(), text, box, false);
}

// Controls hidden on their own, labels with empty text, and widgets that are neither labels nor
// buttons are left out of every check.
bool showsText(const QWidget *control)
{
    if (control->isHidden())
        return false;
    if (auto *label = qobject_cast<const QLabel *>(control))
        return !label->text().isEmpty();
    auto *button = qobject_cast<const QAbstractButton *>(control);
    return button && !button->text().isEmpty();
}

// Text controls are gathered first, so the overlap test compares each one only with other text
// controls; each control then gets at most one problem, the first found of: text against its box,
// place against its holder, overlap with a sibling.
QStringList misfitsOf(QWidget *window)
{
    QStringList found;
    QList<QWidget *> shown;
    for (QWidget *control : window->findChildren<QWidget *>())
        if (showsText(control))
            shown << control;
    for (QWidget *control : shown) {
        QString problem;
        if (auto *label = qobject_cast<QLabel *>(control))
            problem = labelMisfit(label);
        else
            problem = buttonMisfit(qobject_cast<QAbstractButton *>(control));
        // Not cut by the edge of what holds it, and not run into another text of the same holder.
        const QRect place = control->geometry();
        // The holder's rect and the control's geometry are both in the holder's coordinates, so
        // contains is true only when the control lies wholly inside.
        if (problem.isEmpty() && !control->parentWidget()->rect().contains(place))
            problem = QStringLiteral("runs out of its holder");
        // Only controls sharing a parent are compared; an overlapping pair is reported from both
        // sides.
        for (QWidget *other : shown)
            if (problem.isEmpty() && other != control && other->parentWidget() == control->parentWidget()
                && other->geometry().intersects(place))
                problem = QStringLiteral("runs into ") + nameOf(other);
        if (!problem.isEmpty())
            found << nameOf(control) + QStringLiteral(": ") + problem;
    }
    return found;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

    QFont desktopFont;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        qputenv("TUNEWREN_SERVICE_ROOT", "http://127.0.0.1:9");  // the update check fails at once
        // The desktop's font is kept before any row changes it, as the base for each scale and to
        // be restored afterwards.
        desktopFont = QApplication::font();
        qInfo() << "desktop font" << desktopFont.family() << desktopFont.pointSizeF() << "pt";
    }

    void everyTextFits_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("25 % larger") << 1.25;
    }
    void everyTextFits()
    {
        QFETCH(qreal, scale);
        QFont font = desktopFont;
        // The scale works in points, e.g. a 10 pt desktop font becomes 12.5 pt in the larger row.
        font.setPointSizeF(desktopFont.pointSizeF() * scale);
        QApplication::setFont(font);
        // The windows are created after the font is set, so they are built and laid out in it;
        // each row creates its own set and destroys it.
        QVERIFY(CreateAppWindows({}));
        const Windows &w = AppWindows();
        const QList<QWidget *> windows{w.Form1, w.Form5, w.AboutBox, w.Form6, w.Form7, w.Form3, w.Form2, w.Form4};
        QStringList misfits;
        for (QWidget *window : windows) {
            QVERIFY(window);
            // Laid out as when it shows.
            window->show();
            // Lets the layout and resize events queued by show run before any geometry is read.
            QCoreApplication::processEvents();
            misfits += misfitsOf(window);
        }
        // The windows go, the audio engine is freed and the font is restored before the verdict,
        // because a failing QVERIFY2 returns at once and the next row must start clean.
        DestroyAppWindows();
        tw::audio::AudioEngine::shared().free();
        QApplication::setFont(desktopFont);
        // Every misfit of every window is reported together, one per line.
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(u'\n')));
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
