#include "ui/widgets/RunningTextStrip.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

RunningTextStrip::RunningTextStrip() = default;
RunningTextStrip::~RunningTextStrip() = default;

bool RunningTextStrip::make(const QString &text, const Look &look, const DrawText &draw)
{
    forget();
    const int n = int(text.size());
    if (n < 2 || look.area.isEmpty() || look.background.alpha() != 255)
        return false;

    // One line, never wrapped, trailing blanks counted: as a label lays out a single-line text.
    auto layout = std::make_unique<QTextLayout>(text + text, look.font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    if (line.cursorToX(n) - line.cursorToX(0) < look.area.width())
        return false;

    m_offsets.resize(n);
    for (int turn = 0; turn < n; ++turn)
        m_offsets[turn] = line.cursorToX(turn);
    m_steps.assign(n, Step::Unseen);
    // The line's top as the text is placed in the area (vertically aligned there).
    const QFontMetricsF metrics(look.font);
    m_top = metrics.boundingRect(QRectF(look.area), look.flags, text).top();
    m_reach = look.area.width() + metrics.height();
    m_runs = layout->glyphRuns();
    m_layout = std::move(layout);
    m_look = look;
    m_draw = draw;
    return true;
}

void RunningTextStrip::forget()
{
    m_layout.reset();
    m_runs.clear();
    m_offsets.clear();
    m_steps.clear();
    m_draw = nullptr;
    m_step = QImage();
}

QImage RunningTextStrip::blankArea() const
{
    QImage image((QSizeF(m_look.area.size()) * m_look.pixelRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(m_look.pixelRatio);
    image.fill(m_look.background);
    return image;
}

void RunningTextStrip::drawGlyphs(QImage &image, int turn) const
{
    // Only the glyphs from the turn's first character to past the line's end (one more line height
    // for any reaching back): the others are cut away and would cost their look-up each step.
    const qreal from = m_offsets[turn] - 1.0 / 128;
    const qreal to = m_offsets[turn] + m_reach;
    QPainter painter(&image);
    painter.setPen(QPen(m_look.text, 0));
    const QPointF origin(-m_offsets[turn], m_top - m_look.area.y());
    for (const QGlyphRun &run : m_runs) {
        const QList<QPointF> &positions = run.positions();
        qsizetype first = 0;
        while (first < positions.size() && positions[first].x() < from)
            ++first;
        qsizetype last = first;
        while (last < positions.size() && positions[last].x() < to)
            ++last;
        if (last == first)
            continue;
        QGlyphRun seen = run;
        seen.setRawData(run.glyphIndexes().constData() + first, positions.constData() + first, int(last - first));
        painter.drawGlyphRun(origin, seen);
    }
}

void RunningTextStrip::paint(QPainter &painter, int turn) const
{
    // Drawn into a picture of the area, then copied: glyphs cut at the picture's edges cost far
    // less than glyphs cut to the area in the whole window (Qt sets up the cut for every row of
    // the device it draws on, twice a step).
    if (m_step.isNull())
        m_step = blankArea();
    else
        m_step.fill(m_look.background);
    drawGlyphs(m_step, turn);
    painter.drawImage(m_look.area.topLeft(), m_step);
}

void RunningTextStrip::check(int turn, const QString &turned)
{
    if (m_steps[turn] != Step::Unseen)
        return;
    QImage anew = blankArea();
    {
        QPainter painter(&anew);
        painter.setFont(m_look.font);
        painter.translate(-m_look.area.topLeft());
        m_draw(painter, m_look.area, turned);
    }
    QImage fromLayout = blankArea();
    drawGlyphs(fromLayout, turn);
    m_steps[turn] = anew == fromLayout ? Step::Same : Step::Differs;
}
