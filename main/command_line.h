#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

// What the program was started with; see --help.
struct CommandLine {
    bool demo = false;
    bool service = false;
    bool connect = false;
    bool trend = false;
    bool check = false;
    bool bigValue = false;
    QString screenshot;
    QString language; // --lang: wins over the settings file's Language
    std::map<int, std::string> ports;
    QStringList boardArguments;
    // --controller: the pressure controller's port for this run (COMn, a
    // device, tcp://HOST:PORT), before "[Controller] Port".
    QString controller;
    // --auto: the automatic calibration without a window, on the device
    // type, output type and range named as the window's lists show them.
    bool autoRun = false;
    QString deviceType;
    QString outputType;
    QString range;
};

// What to do with the command line, decided before any toolkit starts.
struct CommandLineReading {
    enum class Action { Run, Help, Version, ListPorts, ExportRecords, Certificate, Refuse };
    Action action = Action::Run;
    CommandLine line;
    // For ExportRecords: the export's own options, as RunRecordsExport takes
    // them ("--export-records", FILE, then "--since", DAY and "--local" as given).
    std::vector<std::string> exportArguments;
    // For Certificate: the record's uuid or production serial and the PDF to
    // write; the language is line.language (--lang).
    std::string certificateKey;
    std::string certificateFile;
    QString text; // the help or version text; for Refuse, what is wrong
    // The toolkit's -platform option was given.
    bool platformGiven = false;
};

// The application's name and version, as --version prints them.
void NameApplication();

// Reads the arguments (the program's name first) without a QCoreApplication:
// an unknown option, a missing value, a --port that is not COMn=DEVICE or an
// option of the window beside --export-records or --certificate is refused with one line
// saying so; so is --auto without --device-type, --output-type and --range,
// or one of those three without --auto. The toolkit's own options (-platform, -style and the like) are
// let through for it; --help-all lists them too.
CommandLineReading ReadCommandLine(const QStringList& arguments);

// The hint printed after a refused command line.
QString HelpHint();

// Why no window can be shown here, or empty when one can: on Linux and the
// other X11/Wayland systems, a display (DISPLAY or WAYLAND_DISPLAY) or a
// chosen platform (QT_QPA_PLATFORM, or -platform on the command line) must
// be there.
QString MissingDisplay(bool platformGiven);
