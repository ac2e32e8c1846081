#include "ui/widgets/DrawnControls.h"

#include "ui/widgets/DrawnAccess.h"
#include "ui/widgets/Skin.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimerEvent>

#include <algorithm>

namespace {

// Enter or Space, as a focused button takes them; not a held key repeating.
bool IsPressKey(const QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return !event->isAutoRepeat() && modifiers == Qt::NoModifier
           && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

// The keyboard focus on a drawn control: a dotted frame in the light blue of the now-playing text
// (the style's highlight is too dark on the bars), inside the part of the control its parent
// shows (some pictures reach beyond their bar).
void DrawFocusMark(QWidget *control)
{
    if (!control->hasFocus())
        return;
    QRect seen = control->rect();
    if (QWidget *parent = control->parentWidget())
        seen &= QRect(control->mapFromParent(QPoint(0, 0)), parent->size());
    QPainter painter(control);
    painter.setPen(QPen(skin::NowPlayingText, 1, Qt::DotLine));
    painter.drawRect(seen.adjusted(0, 0, -1, -1));
}

} // namespace

ImageBox::ImageBox(QWidget *parent, Fit fit) : QWidget(parent), m_fit(fit)
{
    InstallDrawnAccess();
    setMouseTracking(true);
}

void ImageBox::makeButton(const QString &accessibleName, Button kind)
{
    m_button = kind;
    setFocusPolicy(kind == Button::None ? Qt::NoFocus : Qt::TabFocus);
    setAccessibleName(accessibleName);
}

void ImageBox::setChecked(bool on)
{
    if (on == m_checked)
        return;
    m_checked = on;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ImageBox::keyPressEvent(QKeyEvent *event)
{
    if (m_button != Button::None && IsPressKey(event)) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageBox::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    m_picture.clear();
    m_source = nullptr;
    update();
}

void ImageBox::setPicture(const QString &name)
{
    m_pixmap = QPixmap();
    m_picture = name;
    m_source = nullptr;
    m_drawnWidth = 0;
    update();
}

void ImageBox::setPictureSource(const QPixmap &first, std::function<QPixmap()> draw)
{
    m_pixmap = first;
    m_picture.clear();
    m_source = std::move(draw);
    update();
}

void ImageBox::letPictureGo()
{
    m_letGo.stop();
    if (canDrawAgain())
        m_pixmap = QPixmap();
}

void ImageBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_letGo.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Checked once a period rather than restarted at every paint: a box repainted several times a
    // second (under the running text) wakes no more often for it.
    const qint64 left = LetGoAfterMs - m_sincePaint.elapsed();
    if (left > 0)
        m_letGo.start(int(left), this);
    else
        letPictureGo();
}

QPixmap ImageBox::pixmap() const
{
    if (m_source)
        return m_pixmap.isNull() ? m_source() : m_pixmap;
    if (m_picture.isEmpty())
        return m_pixmap;
    const bool whole = !m_pixmap.isNull() && m_pixmap.deviceIndependentSize() == skin::PictureSize(m_picture);
    return whole ? m_pixmap : skin::Picture(m_picture);
}

void ImageBox::showPictureOf(const ImageBox *source)
{
    if (source->m_source)
        setPictureSource(source->m_pixmap, source->m_source);
    else if (source->m_picture.isEmpty())
        setPixmap(source->m_pixmap);
    else
        setPicture(source->m_picture);
}

void ImageBox::drawPicture(int width)
{
    if (m_source) {
        if (m_pixmap.isNull())
            m_pixmap = m_source();
        return;
    }
    if (m_picture.isEmpty())
        return;
    if (m_fit != Fit::Natural) {
        if (m_pixmap.isNull())
            m_pixmap = skin::Picture(m_picture);
        return;
    }
    // At its own size only the part seen is drawn; the box may be far wider than its parent
    // (the top bar's strip). Grown in steps, so that widening the window seldom draws again.
    constexpr int Step = 256;
    if (!m_pixmap.isNull() && m_pixmap.deviceIndependentSize().width() >= qMin(width, skin::PictureSize(m_picture).width()))
        return;
    m_drawnWidth = qMax(m_drawnWidth, (width + Step - 1) / Step * Step);
    m_pixmap = skin::PictureLeft(m_picture, m_drawnWidth);
}

void ImageBox::paintEvent(QPaintEvent *event)
{
    drawPicture(event->rect().right() + 1);
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (m_fit) {
    case Fit::Natural:
        painter.drawPixmap(0, 0, m_pixmap);
        break;
    case Fit::Stretch:
        painter.drawPixmap(rect(), m_pixmap);
        break;
    case Fit::Proportional: {
        const QSize size = m_pixmap.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, m_pixmap);
        break;
    }
    case Fit::Tiled: {
        const int tile = qRound(m_pixmap.deviceIndependentSize().width());
        const qint64 tiles = tile > 0 ? (qint64(m_tilingLimit) + tile - 1) / tile : 0;
        painter.drawTiledPixmap(QRect(0, 0, int(qMin<qint64>(width(), tiles * tile)), height()), m_pixmap);
        break;
    }
    }
    painter.end();
    DrawFocusMark(this);
    if (canDrawAgain() && skin::IsLargePicture(m_pixmap)) {
        m_sincePaint.start();
        if (!m_letGo.isActive())
            m_letGo.start(LetGoAfterMs, this);
    }
}

void ImageBox::mousePressEvent(QMouseEvent *event)
{
    emit pressed(event->position().toPoint(), event->button());
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(pos))
        emit clicked();
    emit released(pos, event->button());
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    emit pressed(event->position().toPoint(), event->button());
}

void ImageBox::mouseMoveEvent(QMouseEvent *event) { emit moved(event->position().toPoint()); }

void ImageBox::enterEvent(QEnterEvent *) { emit entered(); }

void ImageBox::leaveEvent(QEvent *) { emit left(); }

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    InstallDrawnAccess();
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    if (IsPressKey(event)) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    DrawFocusMark(this);
}

NoticeLabel::NoticeLabel(QWidget *parent) : QLabel(parent)
{
    // A name of its own from the start, so the label never tells each step of its text.
    setAccessibleName(QStringLiteral(""));
}

void NoticeLabel::setRunningStep(const QString &text)
{
    // QLabel::setText asks for its repaint through the event loop: a posted request, the event
    // dispatcher woken to deliver it and one more pass of the loop, five times a second while
    // halted. A step is painted here instead, in the timer's own pass; nothing else changes.
    const bool shown = updatesEnabled();
    if (shown)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(text);
    if (shown)
        setAttribute(Qt::WA_UpdatesDisabled, false);
    m_turn = m_turn + 1 < m_text.size() ? m_turn + 1 : 0;
    if (shown)
        repaint(contentsRect());
    emit textSet();
}

void NoticeLabel::announce(const QString &text)
{
    const QString spoken = text.trimmed();
    if (spoken != accessibleName())
        setAccessibleName(spoken.isNull() ? QStringLiteral("") : spoken);
}

void NoticeLabel::startTurns(const QString &text)
{
    m_text = text;
    m_turn = 0;
    forgetLayout();
    m_fromLayout = 0;
}

// Made again when next painted.
void NoticeLabel::forgetLayout()
{
    m_strip.forget();
    m_layoutTried = false;
}

bool NoticeLabel::showsTurn() const
{
    const QStringView shown = text();
    const QStringView set = m_text;
    const qsizetype n = set.size();
    return shown.size() == n && shown.first(n - m_turn) == set.sliced(m_turn)
           && shown.sliced(n - m_turn) == set.first(m_turn);
}

// Where QLabel draws a left-aligned text: the contents less the margin and the indent.
QRect NoticeLabel::textArea() const
{
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + indent);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - indent);
    }
    return area;
}

int NoticeLabel::textFlags() const
{
    return int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextForceLeftToRight;
}

// As QLabel draws a plain left-to-right text.
void NoticeLabel::drawText(QPainter &painter, const QRect &area, const QString &text) const
{
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, area, textFlags(), option.palette, isEnabled(), text, foregroundRole());
}

bool NoticeLabel::layoutReady()
{
    const RunningTextStrip::Look look{QFont(font(), this), textArea(), textFlags(), palette().brush(foregroundRole()),
                                      palette().color(backgroundRole()), devicePixelRatio()};
    if (m_strip.made() && (m_strip.look().area != look.area || m_strip.look().pixelRatio != look.pixelRatio))
        forgetLayout();
    if (!m_strip.made() && !m_layoutTried) {
        m_layoutTried = true;
        m_strip.make(m_text, look, [this](QPainter &painter, const QRect &area, const QString &text) {
            drawText(painter, area, text);
        });
    }
    return m_strip.made();
}

void NoticeLabel::paintEvent(QPaintEvent *event)
{
    // A step comes from the text's layout only where the line is opaque over one plain colour, its
    // text plain, on one line and drawn left to right (the direction follows each turn's first letter).
    const QBrush background = palette().brush(backgroundRole());
    const bool plain = autoFillBackground() && background.style() == Qt::SolidPattern && background.isOpaque()
                       && textFormat() == Qt::PlainText && !wordWrap() && !text().isRightToLeft();
    if (!plain || m_text.isEmpty() || !showsTurn() || !layoutReady()) {
        QLabel::paintEvent(event);
        return;
    }
    const int turn = int(m_turn);
    if (m_strip.same(turn)) {
        QPainter painter(this);
        if (frameShape() != QFrame::NoFrame)  // the style works out a frame's colours even for none
            drawFrame(&painter);
        m_strip.paint(painter, turn);
        ++m_fromLayout;
        return;
    }
    QLabel::paintEvent(event);
    m_strip.check(turn, text());
}

void NoticeLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
        forgetLayout();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

LevelBar::LevelBar(QWidget *parent) : QProgressBar(parent)
{
    InstallDrawnAccess();
    setTextVisible(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void LevelBar::setSteps(int single, int page)
{
    m_singleStep = single;
    m_pageStep = page;
}

void LevelBar::requestValue(int value) { emit valueRequested(std::clamp(value, minimum(), maximum())); }

void LevelBar::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QProgressBar::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        requestValue(value() - m_singleStep);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        requestValue(value() + m_singleStep);
        break;
    case Qt::Key_PageDown:
        requestValue(value() - m_pageStep);
        break;
    case Qt::Key_PageUp:
        requestValue(value() + m_pageStep);
        break;
    case Qt::Key_Home:
        requestValue(minimum());
        break;
    case Qt::Key_End:
        requestValue(maximum());
        break;
    default:
        QProgressBar::keyPressEvent(event);
        return;
    }
}

void LevelBar::paintEvent(QPaintEvent *event)
{
    QProgressBar::paintEvent(event);
    DrawFocusMark(this);
}

void LevelBar::mousePressEvent(QMouseEvent *event) { emit pressed(event->position().toPoint()); }

void LevelBar::mouseMoveEvent(QMouseEvent *event) { emit moved(event->position().toPoint()); }

void LevelBar::mouseReleaseEvent(QMouseEvent *event) { emit released(event->position().toPoint()); }

void SetBarPosition(QProgressBar *bar, int value)
{
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

namespace {
const char *const CoveredPartner = "tw_coveredPartner";
}

namespace {

// Hiding the focused control would pass the focus on as Tab does, and a list that gets it that way
// takes it as the member's choice: the focus goes where the member looks instead, not by Tab.
void hideKeepingFocusChoice(QWidget *hidden, QWidget *shown)
{
    if (hidden->isAncestorOf(QApplication::focusWidget()) || hidden->hasFocus()) {
        if (shown && shown->focusPolicy() != Qt::NoFocus)
            shown->setFocus(Qt::OtherFocusReason);
        else
            QApplication::focusWidget()->clearFocus();
    }
    hidden->hide();
}

} // namespace

void BringToFront(QWidget *control)
{
    control->show();
    control->raise();
    if (auto *covered = qobject_cast<QWidget *>(control->property(CoveredPartner).value<QObject *>()))
        hideKeepingFocusChoice(covered, control);
}

void ShareOnePlace(QWidget *a, QWidget *b)
{
    a->setProperty(CoveredPartner, QVariant::fromValue<QObject *>(b));
    b->setProperty(CoveredPartner, QVariant::fromValue<QObject *>(a));
}

void SendToBack(QWidget *control)
{
    control->lower();
    hideKeepingFocusChoice(control, nullptr);
}
