#pragma once

#include <optional>
#include <string>

#include "link/serial_port.h"

struct MainView;
class CalibrationWorkflow;
struct Platform;
class clsCommPort;
class TransactionEngine;

// The text of the message a failed open shows: "Invalid Port", then on a
// line of its own the device tried and, where the port could tell, why:
// "Invalid Port\n/dev/ttyUSB0: 权限不足：请把用户加入 dialout 组". Only "Invalid
// Port" when no device was tried (the line settings were refused).
std::string InvalidPortText(const PortOpenFailure& failure);

// Connecting and disconnecting the board, and the main window's port list with
// its two step buttons.
class PortConnection {
public:
    PortConnection(MainView& view, clsCommPort& comm, TransactionEngine& engine,
                   CalibrationWorkflow& workflow, const Platform& platform);

    // coOpenCom: ClosePort while connected, else OpenPort. While a lost port
    // is being tried again, the first click only stops trying.
    void OpenComClick();
    // False when the port could not be opened: "Invalid Port" (with the
    // device and the cause) has been shown and the connection's own state is
    // as it was.
    bool OpenPort();
    void ClosePort();

    // Every communication tick, before the link's: a port that went away is
    // closed as a disconnect closes it and then tried again about once a
    // second until it opens or the operator stops it.
    void CommTick();
    // The port told us it went away (it is also found on the next tick).
    void CheckLine();
    bool Reconnecting() const { return m_reconnecting; }

    // A program-made selection in coCom: raises the Click handling when the index changes.
    void SelectPort(int index);
    // The operator's choice of an entry: always raises the Click handling.
    void OperatorSelectPort(int index);
    void PortListClick();
    void PortDecClick();
    void PortIncClick();

private:
    void LineLost();
    void Reconnect();
    // What connecting does once the port is open.
    void Connected();

    MainView& m_view;
    clsCommPort& m_comm;
    TransactionEngine& m_engine;
    // Told when the port opens and closes; it moves the workflow state.
    CalibrationWorkflow& m_workflow;
    const Platform& m_platform;
    // The line as it was last opened, for opening it again after a loss.
    std::optional<std::string> m_openedSettings;
    int m_openedPort = 0;
    bool m_reconnecting = false;
    int m_reconnectTicks = 0;
};
