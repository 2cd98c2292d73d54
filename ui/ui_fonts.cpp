#include "ui/ui_fonts.h"

#include <QStringList>

namespace UiFonts {

void InstallFontSubstitutions() {
    // Substitutes are tried in order only when the named family is missing.
    // Liberation Sans has Arial's metrics, so captions measure as designed;
    // AR PL UMing is a Song (Ming) face like 宋体 with the same one-em line.
    const QStringList cjk{QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")};
    QFont::insertSubstitutions(Arial, QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                                  QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(MsSansSerif, QStringList{QStringLiteral("Microsoft Sans Serif"),
                                                        QStringLiteral("Liberation Sans"),
                                                        QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(SongTi, cjk);
}

QFont Font(const QString& family, double points, bool bold) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont ControlFont() {
    return Font(MsSansSerif, 8.25);
}

} // namespace UiFonts
