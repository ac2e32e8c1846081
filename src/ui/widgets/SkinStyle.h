#pragma once
#include <QHash>
#include <QProxyStyle>

class QStyleOptionMenuItem;

// Fusion, with the skin's own look for a few controls: the search box, the flat scroll bars of
// the track lists and of the header strip, the level bars and the popup menus. Drawn here rather
// than by style sheets: a style sheet on any control keeps Qt's style sheet engine and its rule
// caches in memory (a third of a megabyte) for the few rules these need.
class SkinStyle : public QProxyStyle
{
    Q_OBJECT
public:
    enum class Look { Plain, SearchBox, ListScrollBar, HeaderScrollBar, LevelBar, Menu };

    SkinStyle();

    // The look a control is drawn with from now on (Plain: Fusion's). Forgotten with the control.
    void setLook(QWidget *widget, Look look);
    Look look(const QWidget *widget) const;

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;

private:
    void drawMenuItem(const QStyleOptionMenuItem *item, QPainter *painter, const QWidget *widget) const;

    QHash<const QObject *, Look> m_looks;
};
