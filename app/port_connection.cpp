#include "app/port_connection.h"

#include "app/cls_comm_port.h"
#include "link/platform.h"
#include "link/serial_port.h"
#include "link/transaction_engine.h"
#include "workflow/main_view.h"

namespace {

constexpr std::uint16_t Slave = 1;

void SetPortSelection(ListState& list, int index) {
    list.selectedIndex = index;
    list.text = index >= 0 ? list.items[static_cast<std::size_t>(index)] : std::string();
    list.textEdited = false;
}

} // namespace

PortConnection::PortConnection(MainView& view, clsCommPort& comm, TransactionEngine& engine,
                               WorkflowState& state, const Platform& platform)
    : m_view(view), m_comm(comm), m_engine(engine), m_state(state), m_platform(platform) {
}

void PortConnection::OpenComClick() {
    if (m_comm.PortOpen)
        ClosePort();
    else
        OpenPort();
}

bool PortConnection::OpenPort() {
    SerialPort& port = m_engine.Port();
    bool ok = true;
    if (const auto settings = PortSettingsText(m_comm))
        ok = port.SetSettings(*settings);
    if (ok) {
        port.SetPortNumber(m_comm.CommPort);
        ok = port.Open();
    }
    if (!ok) {
        m_platform.MessageBox("Invalid Port", "OpenPort", MessageIcon::None);
        return false;
    }
    m_comm.PortOpen = true;
    m_view.coOpenCom.text = "&C关闭串口";
    m_view.PortLED.backColour = Colours::Red;
    m_engine.Link().Polling = true;
    m_engine.ClearCommLog();
    // The whole map first; the result does not matter, the refresh keeps polling.
    m_engine.StartBlockRead(Slave, ReadPlan::All);
    m_state = WorkflowState::WaitingDevice;
    return true;
}

void PortConnection::ClosePort() {
    m_engine.Port().Close();
    m_comm.PortOpen = false;
    m_view.coOpenCom.text = "&O连接调试器";
    m_view.PortLED.backColour = Colours::Black;
    m_engine.Link().Polling = false;
    m_state = WorkflowState::PortClosed;
}

void PortConnection::SelectPort(int index) {
    ListState& list = m_view.coCom;
    if (index < -1 || index >= list.Count() || index == list.selectedIndex)
        return;
    SetPortSelection(list, index);
    PortListClick();
}

void PortConnection::OperatorSelectPort(int index) {
    ListState& list = m_view.coCom;
    if (index < 0 || index >= list.Count())
        return;
    SetPortSelection(list, index);
    PortListClick();
}

void PortConnection::PortListClick() {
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
    if (index < m_view.coCom.Count() - 1) {
        SelectPort(index + 1);
        m_view.requestedFocus = "coCom";
    }
}
