/*
 * Opens, closes and restores the serial line, and keeps the open flag, the button, the LED, the
 * engine and the workflow in step with it. A manual open and a reconnect both end in Connected; a
 * manual close and a lost line both go through ClosePort. CommTick has to be called regularly:
 * with the port open it looks for a lost line, otherwise it counts towards the next reconnect. The
 * port list methods only set the number that the next manual open uses.
 */
#include "app/port_connection.h"

#include "board/register_map.h"
#include "link/cls_comm_port.h"
#include "link/platform.h"
#include "link/serial_port.h"
#include "link/transaction_engine.h"
#include "workflow/calibration_workflow.h"
#include "workflow/main_view.h"

namespace {

// An index of -1 clears the text. Any other index must lie inside the list, which the callers
// check, as the item is read without a test.
void SetPortSelection(ListState& list, int index) {
    list.selectedIndex = index;
    list.text = index >= 0 ? list.items[static_cast<std::size_t>(index)] : std::string();
    list.textEdited = false;
}

} // namespace

PortConnection::PortConnection(MainView& view, clsCommPort& comm, TransactionEngine& engine,
                               CalibrationWorkflow& workflow, const Platform& platform)
    : m_view(view), m_comm(comm), m_engine(engine), m_workflow(workflow), m_platform(platform) {
}

void PortConnection::OpenComClick() {
    // The first click while reconnecting only cancels the attempts; a second one opens the port.
    if (m_reconnecting) {
        // The operator takes over: the port stays closed until connected by hand.
        m_reconnecting = false;
        m_engine.SetReconnecting(false);
        return;
    }
    if (m_comm.PortOpen)
        ClosePort();
    else
        OpenPort();
}

std::string InvalidPortText(const PortOpenFailure& failure) {
    std::string text = "Invalid Port";
    // Without a device the first line is all there is. An unknown cause adds the device but no
    // reason.
    if (failure.device.empty())
        return text;
    text += "\n" + failure.device;
    switch (failure.cause) {
    case PortOpenCause::Unknown:
        break;
    case PortOpenCause::NoPermission:
        text += ": 权限不足：请把用户加入 dialout 组";
        break;
    case PortOpenCause::NotFound:
        text += ": 设备不存在";
        break;
    case PortOpenCause::Busy:
        text += ": 设备被占用";
        break;
    }
    return text;
}

bool PortConnection::OpenPort() {
    SerialPort& port = m_engine.Port();
    bool ok = true;
    const auto settings = PortSettingsText(m_comm);
    // When no settings text can be built, nothing is passed on and the port opens with the
    // settings it already has.
    if (settings)
        ok = port.SetSettings(*settings);
    bool opening = false;
    if (ok) {
        port.SetPortNumber(m_comm.CommPort);
        opening = true;
        ok = port.Open();
    }
    if (!ok) {
        // Refused settings tried no device.
        m_platform.MessageBox(InvalidPortText(opening ? port.LastOpenFailure() : PortOpenFailure{}),
                              "OpenPort", MessageIcon::None);
        return false;
    }
    // Kept for Reconnect, so that choosing another port in the list while the line is down does
    // not send the reconnect there.
    m_openedSettings = settings;
    m_openedPort = m_comm.CommPort;
    m_engine.ClearCommLog();
    Connected();
    return true;
}

void PortConnection::Connected() {
    m_comm.PortOpen = true;
    m_reconnecting = false;
    m_view.coOpenCom.text = "&C关闭串口";
    m_view.PortLED.backColour = Colours::Red;
    m_engine.LineOpened();
    // These are set before polling starts, so that the first request already follows them. They
    // come from m_comm as it is now, after a reconnect too.
    m_engine.SetEchoCancel(m_comm.EchoCancel);
    m_engine.SetCharacterTimeUs(CharacterTimeUs(m_comm));
    m_engine.SetFastPoll(m_comm.FastPoll);
    m_engine.StartPolling();
    // The whole map first; the result does not matter, the refresh keeps polling.
    m_engine.StartBlockRead(BoardSlaveAddress, ReadPlan::All);
    m_workflow.PortOpened();
}

void PortConnection::ClosePort() {
    m_engine.Port().Close();
    m_comm.PortOpen = false;
    m_reconnecting = false;
    m_view.coOpenCom.text = "&O连接调试器";
    m_view.PortLED.backColour = Colours::Black;
    m_engine.StopPolling();
    m_engine.LineClosed(false);
    m_workflow.PortClosed();
}

void PortConnection::CommTick() {
    if (m_comm.PortOpen) {
        CheckLine();
        return;
    }
    // Ticks count only while reconnecting. The counter starts again before each attempt, so a
    // failed one waits the full ReconnectTicks.
    if (m_reconnecting && ++m_reconnectTicks >= ReconnectTicks) {
        m_reconnectTicks = 0;
        Reconnect();
    }
}

void PortConnection::CheckLine() {
    if (m_comm.PortOpen && !m_engine.Port().IsOpen())
        LineLost();
}

void PortConnection::LineLost() {
    // ClosePort clears m_reconnecting and reports an ordinary close to the engine, so the
    // reconnecting state has to be set after it.
    ClosePort();
    m_engine.LineClosed(true);
    m_reconnecting = true;
    m_reconnectTicks = 0;
    m_engine.SetReconnecting(true);
}

void PortConnection::Reconnect() {
    SerialPort& port = m_engine.Port();
    // A failure here or in Open returns without a message and leaves m_reconnecting set, so
    // CommTick tries again later.
    if (m_openedSettings && !port.SetSettings(*m_openedSettings))
        return;
    port.SetPortNumber(m_openedPort);
    if (!port.Open())
        return;
    m_engine.AddLogNote("重新连接");
    Connected();
}

void PortConnection::SelectPort(int index) {
    ListState& list = m_view.coCom;
    // Here -1 is allowed and clears the selection, while choosing the present entry again does
    // nothing.
    if (index < -1 || index >= list.Count() || index == list.selectedIndex)
        return;
    SetPortSelection(list, index);
    PortListClick();
}

void PortConnection::OperatorSelectPort(int index) {
    ListState& list = m_view.coCom;
    // Unlike SelectPort, this takes the present entry again, which resets its text and the edited
    // mark, and refuses -1.
    if (index < 0 || index >= list.Count())
        return;
    SetPortSelection(list, index);
    PortListClick();
}

void PortConnection::PortListClick() {
    // Entry 0 is port 1, and no selection gives 0. A line already open is not touched.
    m_comm.CommPort = static_cast<std::int16_t>(m_view.coCom.selectedIndex + 1);
}

void PortConnection::PortDecClick() {
    const int index = m_view.coCom.selectedIndex;
    if (index > 0) {
        SelectPort(index - 1);
        m_view.requestedFocus = "coCom";
    }
}

void PortConnection::PortIncClick() {
    const int index = m_view.coCom.selectedIndex;
    // With nothing selected the index is -1, so the first step goes to entry 0; the last entry and
    // an empty list stay put.
    if (index < m_view.coCom.Count() - 1) {
        SelectPort(index + 1);
        m_view.requestedFocus = "coCom";
    }
}
