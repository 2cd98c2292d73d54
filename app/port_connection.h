#pragma once

#include <string>

#include "workflow/workflow_state.h"

struct MainView;
struct Platform;
class clsCommPort;
class TransactionEngine;

// Connecting and disconnecting the board, and the main window's port list with
// its two step buttons.
class PortConnection {
public:
    PortConnection(MainView& view, clsCommPort& comm, TransactionEngine& engine, WorkflowState& state,
                   const Platform& platform);

    // coOpenCom: ClosePort while connected, else OpenPort.
    void OpenComClick();
    // False when the port could not be opened: "Invalid Port" has been shown
    // and the connection's own state is as it was.
    bool OpenPort();
    void ClosePort();

    // A program-made selection in coCom: raises the Click handling when the index changes.
    void SelectPort(int index);
    // The operator's choice of an entry: always raises the Click handling.
    void OperatorSelectPort(int index);
    void PortListClick();
    void PortDecClick();
    void PortIncClick();

private:
    MainView& m_view;
    clsCommPort& m_comm;
    TransactionEngine& m_engine;
    WorkflowState& m_state;
    const Platform& m_platform;
};
