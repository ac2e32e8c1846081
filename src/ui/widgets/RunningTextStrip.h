#pragma once
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QRect>
#include <QString>
#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

// The steps of a running text (the text turned by one character a step) drawn from one layout of
// the text twice over, made once per text: a step draws the glyphs of that layout from where its
// turn begins to the end of the line, moved left by as much, where drawing the turned text anew
// lays it out, shapes it and draws every glyph of it again, most of what a step costs. A step is
// drawn so only once it has been seen to give exactly the pixels of its turned text drawn anew;
// the others (a cut inside a ligature or a kerned pair, right-to-left text, a glyph reaching over
// the cut) are drawn anew each time.
class RunningTextStrip
{
public:
    // Draws a text into a rectangle as the line draws it.
    using DrawText = std::function<void(QPainter &, const QRect &, const QString &)>;
    struct Look
    {
        QFont font;  // resolved for the line's screen
        QRect area;  // where the text goes, left-aligned, cut to it
        int flags;   // the alignment and direction it is drawn with
        QBrush text;
        QColor background;  // the line's, one plain colour
        qreal pixelRatio;
    };

    RunningTextStrip();
    ~RunningTextStrip();

    // The layout of `text` for steps drawn with that look. False, and no layout, where its steps
    // cannot come from one: a text narrower than the area (it is not cut there), a see-through line.
    bool make(const QString &text, const Look &look, const DrawText &draw);
    void forget();
    bool made() const { return bool(m_layout); }
    const Look &look() const { return m_look; }

    // Whether the step turned by `turn` characters has been seen to look the same from the layout.
    bool same(int turn) const { return m_steps[turn] == Step::Same; }
    // Draws that step into the area.
    void paint(QPainter &painter, int turn) const;
    // Compares the step drawn anew with its drawing from the layout, for the next turns.
    void check(int turn, const QString &turned);

private:
    enum class Step : std::uint8_t { Unseen, Same, Differs };

    QImage blankArea() const;  // the area's size, filled with the background
    void drawGlyphs(QImage &image, int turn) const;

    Look m_look{};
    DrawText m_draw;
    std::unique_ptr<QTextLayout> m_layout;  // the text twice over
    QList<QGlyphRun> m_runs;                // its glyphs, a run for each font
    qreal m_top = 0;                        // of its line, as the text is placed in the area
    qreal m_reach = 0;                      // past a turn's start, the glyphs that can show
    std::vector<qreal> m_offsets;           // where each turn begins in it
    std::vector<Step> m_steps;
    mutable QImage m_step;  // the last step drawn, kept for the next
};
