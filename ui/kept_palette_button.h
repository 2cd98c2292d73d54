#pragma once

#include <QList>
#include <QPalette>
#include <QPushButton>

// A push button that paints with a palette it has kept when its colours are
// those of an earlier one. The style keeps the pictures of its buttons in
// Qt's pixmap cache under the palette's cache key, and every setPalette
// gives a new key even for the same colours: a button whose back colour goes
// back and forth (the input polarity button on every reconnect) would leave
// a new picture in the cache each time, up to the cache's 10 MB. Painting
// with the kept palette finds the picture drawn before.
class KeptPaletteButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Palettes kept at most; the oldest goes first.
    static constexpr int KeptPalettes = 8;
    int KeptCount() const { return static_cast<int>(m_kept.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A kept palette equal to `palette`, kept now when there is none.
    const QPalette& Kept(const QPalette& palette);

    QList<QPalette> m_kept;
};
