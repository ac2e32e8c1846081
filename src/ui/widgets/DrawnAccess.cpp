/*
 * Registers a QAccessible factory that gives three drawn widget classes, matched by class name,
 * their own accessible interfaces. A picture reports its role and actions from ImageBox::button()
 * each time it is asked. A link uses its visible text as its name when it has no other. A level
 * bar exposes the value interface, and every value change from a screen reader goes through
 * requestValue, so it reaches listeners through the same clamped valueRequested signal the
 * keyboard uses. Press actions on pictures and links are queued by pressSoon.
 */
#include "ui/widgets/DrawnAccess.h"

#include "ui/widgets/DrawnControls.h"

#include <QAccessibleWidget>

namespace {

// A press asked for by a screen reader is made once its request has been answered: what it starts
// may open a message box, and the screen reader must not wait on that box.
template <typename Press>
void pressSoon(QObject *control, Press press)
{
    // A queued call runs the press on a later pass of the event loop, after doAction has returned
    // to the screen reader.
    QMetaObject::invokeMethod(control, press, Qt::QueuedConnection);
}

// A picture: a button when it works as one, else an image. Decided when asked, since a screen
// reader may ask before the layout has made the picture a button.
class PictureAccess : public QAccessibleWidget
{
public:
    explicit PictureAccess(ImageBox *box) : QAccessibleWidget(box) {}

    // A toggle is a check box, as Qt shows its own checkable buttons (its AT-SPI bridge has no
    // toggle-button role).
    QAccessible::Role role() const override
    {
        // The role is read at every query, so it changes as soon as makeButton sets a kind.
        switch (box()->button()) {
        case ImageBox::Button::None:
            return QAccessible::Graphic;
        case ImageBox::Button::Push:
            return QAccessible::Button;
        case ImageBox::Button::Toggle:
            return QAccessible::CheckBox;
        }
        // This is reached only for a value outside the enum.
        return QAccessible::Graphic;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->button() == ImageBox::Button::Toggle) {
            s.checkable = true;
            // ImageBox::setChecked sends the state-change event, so this value is what a screen
            // reader is told changed.
            s.checked = box()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        switch (box()->button()) {
        case ImageBox::Button::None:
            return QAccessibleWidget::actionNames();
        case ImageBox::Button::Push:
            // The press action is listed ahead of the base widget's own actions.
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        case ImageBox::Button::Toggle:
            return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
        }
        return {};
    }
    void doAction(const QString &name) override
    {
        // A push button and a toggle each accept either name, and both end in ImageBox::press.
        if (box()->button() != ImageBox::Button::None && (name == pressAction() || name == toggleAction()))
            pressSoon(box(), [box = box()] { box->press(); });
        else
            QAccessibleWidget::doAction(name);
    }

private:
    ImageBox *box() const { return static_cast<ImageBox *>(widget()); }
};

class LinkAccess : public QAccessibleWidget
{
public:
    explicit LinkAccess(LinkLabel *link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name takes precedence; otherwise the link is named by the text it
        // shows.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<LinkLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        // The press emits clicked directly, just as a left-button release inside the link does.
        if (name == pressAction())
            pressSoon(widget(), [link = static_cast<LinkLabel *>(widget())] { emit link->clicked(); });
        else
            QAccessibleWidget::doAction(name);
    }
};

class LevelBarAccess : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit LevelBarAccess(LevelBar *bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    // Only the value interface is handed out here; every other type is left to the base class.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return bar()->value(); }
    // requestValue clamps and emits valueRequested; the bar shows the new value only when a
    // listener sets it.
    void setCurrentValue(const QVariant &value) override { bar()->requestValue(value.toInt()); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        // With value 40 and a single step of 5, the bar requests 45, clamped to its maximum.
        if (name == increaseAction())
            bar()->requestValue(bar()->value() + bar()->singleStep());
        else if (name == decreaseAction())
            bar()->requestValue(bar()->value() - bar()->singleStep());
        else
            QAccessibleWidget::doAction(name);
    }

private:
    LevelBar *bar() const { return static_cast<LevelBar *>(widget()); }
};

QAccessibleInterface *DrawnAccessFactory(const QString &className, QObject *object)
{
    if (className == u"ImageBox")
        return new PictureAccess(static_cast<ImageBox *>(object));
    if (className == u"LinkLabel")
        return new LinkAccess(static_cast<LinkLabel *>(object));
    if (className == u"LevelBar")
        return new LevelBarAccess(static_cast<LevelBar *>(object));
    // Other classes get null, so Qt's other factories can answer for them.
    return nullptr;
}

} // namespace

void InstallDrawnAccess()
{
    // A static local is initialised once, even across threads, so each control may call this and
    // the factory is still installed only one time.
    static const bool installed = (QAccessible::installFactory(DrawnAccessFactory), true);
    Q_UNUSED(installed);
}
