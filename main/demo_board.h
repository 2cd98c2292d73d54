#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class QtSerialPort;
class SimulatorRunner;
class frmMain;

// Where a demo keeps its own settings file (DVK3E.INI) and records file
// (DVK3E.db): "demo" in the user's cache folder ($XDG_CACHE_HOME/dvk3e/demo,
// ~/.cache/dvk3e/demo when XDG_CACHE_HOME is not set), made when missing.
// It lasts from one demo to the next, and the first demo starts there from
// the defaults: the real settings file and records file are neither read nor
// written. Empty, with the reason in `problem`, when the folder cannot be
// made or written.
QString DemoFilesFolder(QString& problem);

// With --demo: the simulated calibration board in this process, answering on
// a pseudo-terminal that the selected port leads to, and beside it the
// simulated pressure controller on a pseudo-terminal of its own, whose
// pressure the board's transmitter sees.
class DemoBoard {
public:
    DemoBoard();
    DemoBoard(const DemoBoard&) = delete;
    DemoBoard& operator=(const DemoBoard&) = delete;
    ~DemoBoard();

    // Starts the board with its command-line options (as dvk3e-boardsim takes
    // them) and points the port numbered selectedPort at it; a number outside
    // the port list points COM1 at it. False, with the reason printed, when
    // the options are wrong or the board cannot start.
    bool Start(const QStringList& boardArguments, int selectedPort, QtSerialPort& port);
    bool Running() const { return m_simulator != nullptr; }
    // The simulated pressure controller beside the board, which the demo uses
    // as its controller (for the run only, never written to the settings
    // file): its device or tcp://127.0.0.1:PORT, and its full scale (kPa).
    // --board may choose its line (--controller tcp:PORT) and its model;
    // without, it is on a pseudo-terminal of its own.
    std::string ControllerDevice() const;
    double ControllerFullScale() const { return m_controllerFullScale; }
    void Stop();

    // The window's caption and status bar say that the board is simulated;
    // the status bar's note tells, as its tool tip, the folder the demo keeps
    // its settings and records in. "演示压力源" under "视图(&V)" opens the
    // window that sets the applied pressure by hand.
    void Announce(frmMain& window, const QString& filesFolder) const;

private:
    std::optional<QTemporaryDir> m_folder; // outlives the simulator, which removes its link
    std::unique_ptr<SimulatorRunner> m_simulator;
    QString m_portName;
    double m_controllerFullScale = 0;
};
