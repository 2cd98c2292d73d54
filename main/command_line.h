#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string>

class QCoreApplication;

// What the program was started with; see --help.
struct CommandLine {
    bool demo = false;
    bool service = false;
    bool connect = false;
    bool trend = false;
    QString screenshot;
    QString language; // --lang: wins over the settings file's Language
    std::map<int, std::string> ports;
    QStringList boardArguments;
};

// The application's name and version, as --version prints them.
void NameApplication();

// --help and --version are answered without a window system, so they work
// on a machine without a display.
bool AsksForTextOnly(int argc, char* argv[]);

// The options; nothing (with the reason printed) when one cannot be used.
// --help and --version print and exit here.
std::optional<CommandLine> ReadCommandLine(const QCoreApplication& app);
