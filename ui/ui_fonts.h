#pragma once

#include <QFont>
#include <QString>

// The fonts the windows are laid out with. Where the machine lacks one, Qt
// takes a substitute of the same metrics (Liberation Sans for Arial) or a CJK
// font for the Chinese texts; InstallFontSubstitutions says which.
namespace UiFonts {
inline const QString Arial = QStringLiteral("Arial");
inline const QString MsSansSerif = QStringLiteral("MS Sans Serif");
inline const QString SongTi = QStringLiteral("宋体");

// Once, before the first window is built.
void InstallFontSubstitutions();

QFont Font(const QString& family, double points, bool bold = false);
// "MS Sans Serif" 8.25, the font of every control whose font is not named.
QFont ControlFont();
} // namespace UiFonts
