#pragma once
// The now-playing line's look, given to a label of the test's own: what each step of the
// window's line must look like.
#include "ui/widgets/Skin.h"

#include <QLabel>

namespace tw::test {

inline void NowPlayingLook(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(skin::Tahoma(12, true));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, skin::NowPlayingText);
    label->setPalette(p);
    skin::Fill(label, skin::ListBase);
    label->setIndent(4);
    label->setFixedSize(213, 19);
}

} // namespace tw::test
