#pragma once

#include <QString>
#include <QStringList>

#include "ui/translation.h"

class QWidget;

// Whether the text holds a Chinese character.
bool HasChinese(const QString& text);
// A caption as shown: without its access-key marks.
QString Shown(QString text);
// Every caption of `root` that is shown: where it is cut, and where it is left in Chinese.
QStringList Problems(QWidget* root);
// Each test chooses its language: whatever translation an earlier one
// installed is taken out first, so that no test depends on another's order.
bool UseLanguage(UiLanguage language);
