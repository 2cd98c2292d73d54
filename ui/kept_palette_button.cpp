/*
 * Every paint swaps the option's palette for an equal one from a short list, which the lookup
 * extends on a miss.
 */
#include "ui/kept_palette_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void KeptPaletteButton::paintEvent(QPaintEvent* /*event*/) {
    // As QPushButton paints, with the kept palette.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.palette = Kept(option.palette);
    painter.drawControl(QStyle::CE_PushButton, option);
}

const QPalette& KeptPaletteButton::Kept(const QPalette& palette) {
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        // Equal brushes are not enough: the resolve mask, which records the roles set explicitly,
        // must match too.
        if (m_kept[i] == palette && m_kept[i].resolveMask() == palette.resolveMask())
            return m_kept[i];
    }
    if (m_kept.size() >= KeptPalettes)
        m_kept.removeFirst();
    m_kept.append(palette);
    return m_kept.last();
}
