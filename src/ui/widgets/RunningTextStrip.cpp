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
}

void RunningTextStrip::paint(QPainter &painter, int turn) const
{
    // Only the glyphs from the turn's first character to past the line's end (one more line height
    // for any reaching back): the others are cut away and would cost their look-up each step.
    const qreal from = m_offsets[turn] - 1.0 / 128;
    const qreal to = m_offsets[turn] + m_reach;
    painter.save();
    painter.setClipRect(m_look.area, Qt::IntersectClip);
    painter.setPen(QPen(m_look.text, 0));
    const QPointF origin(m_look.area.x() - m_offsets[turn], m_top);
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
    painter.restore();
}

void RunningTextStrip::check(int turn, const QString &turned)
{
    if (m_steps[turn] != Step::Unseen)
        return;
    auto drawn = [&](auto how) {
        const QRect &area = m_look.area;
        QImage image((QSizeF(area.size()) * m_look.pixelRatio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(m_look.pixelRatio);
        image.fill(m_look.background);
        QPainter painter(&image);
        painter.setFont(m_look.font);
        painter.translate(-area.topLeft());
        how(painter);
        return image;
    };
    const QImage anew = drawn([&](QPainter &painter) { m_draw(painter, m_look.area, turned); });
    const QImage fromLayout = drawn([&](QPainter &painter) { paint(painter, turn); });
    m_steps[turn] = anew == fromLayout ? Step::Same : Step::Differs;
}
