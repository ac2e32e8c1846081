#pragma once
#include <QLayout>
#include <vector>

// Docking in the listed order: a control docked to an edge takes a strip of its fixed extent along
// that edge of what is left; the filling controls share whatever remains, stacked on each other
// (the one raised to the front is the one seen). Controls that are not docked keep their own place.
class DockLayout : public QLayout
{
public:
    enum class Dock { Top, Bottom, Left, Right, Fill };

    explicit DockLayout(QWidget *parent);
    ~DockLayout() override;

    // extent: height for Top and Bottom, width for Left and Right; ignored for Fill.
    void dock(QWidget *widget, Dock where, int extent = 0);

    void addItem(QLayoutItem *item) override;  // as Fill
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override { return {0, 0}; }

private:
    struct Item {
        QLayoutItem *item;
        Dock where;
        int extent;
    };
    std::vector<Item> m_items;
};
