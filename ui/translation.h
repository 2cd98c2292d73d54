#pragma once

#include <QString>
#include <optional>
#include <string>

class QCoreApplication;

// The operator's language. Chinese is the language every text is written in;
// English is a translation built into the program's resources.
enum class UiLanguage { Chinese, English };

// "en" -> English; "" and "zh" -> Chinese; anything else -> nothing.
std::optional<UiLanguage> ParseUiLanguage(const std::string& name);

// The language to use: the command line's option when given, else the
// settings file's. A name we have no language for gives Chinese and a note
// for the operator in `note`.
UiLanguage ChosenUiLanguage(const std::string& option, const std::string& setting, std::string& note);

// Installs the translation into the application. Chinese leaves every text
// of ours as written, and gives the toolkit's own (the file dialog, a message
// box's buttons, a text box's menu) in Chinese too where Qt's translations are
// installed (Debian's qt6-translations-l10n); without them those stay
// English. False when the English translation cannot be loaded.
bool InstallUiLanguage(QCoreApplication& app, UiLanguage language);

// Whether a translation is installed: the windows then lay out the texts
// that are not Chinese (the Chinese layout stays as designed).
bool UiIsTranslated();

// A text the core made (a caption, a status text, a message box text), in the
// operator's language. A text the core builds from parts and values is
// translated part by part: each known part is replaced, values stay as they are.
QString CoreText(const std::string& text);
