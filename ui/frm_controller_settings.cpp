/*
 * Lets the user edit a pressure controller's connection, command texts and limits, and try the
 * connection before accepting them. The constructor fills the fields from the stored values, and
 * Parameters() reads them back into a new structure, so the stored one is not changed here. A test
 * runs on the fields as they stand: StartTest() configures and opens the client, a timer drives
 * TickTest() so the event loop keeps running, and EndTest() closes the client whatever the
 * outcome. The times given to the client all come from one clock started in the constructor.
 */
#include "ui/frm_controller_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "runtime/qt_controller_stream.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"

namespace {

// A stored text longer than 200 characters is cut by setMaxLength(), and Parameters() then returns
// the cut text.
QLineEdit* TextField(QWidget* parent, const char* name, const std::string& text) {
    auto* field = new QLineEdit(QString::fromStdString(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setMaxLength(200);
    return field;
}

// The range must be set before the value: a new spin box stops at 99, so 9600 baud would be cut to
// 99. A stored value outside min..max is moved to the nearer limit.
QSpinBox* NumberField(QWidget* parent, const char* name, int min, int max, int value) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setRange(min, max);
    field->setValue(value);
    return field;
}

// Spaces at either end are dropped, so a field holding only spaces counts as empty.
std::string Text(const QLineEdit* field) {
    return field->text().trimmed().toStdString();
}

} // namespace

frmControllerSettings::frmControllerSettings(QWidget* owner, const ControllerParameters& stored,
                                             std::function<std::string(int)> deviceOf)
    : QDialog(owner), m_stream(std::make_unique<QtControllerStream>()) {
    setObjectName(QStringLiteral("frmControllerSettings"));
    setFont(UiFonts::ControlFont());
    setWindowTitle(tr("压力控制器"));
    m_stream->SetDeviceOf(std::move(deviceOf));

    const ControllerCommands& c = stored.commands;
    txtPort = TextField(this, "txtPort", stored.port);
    txtPort->setPlaceholderText(QStringLiteral("COM3, /dev/ttyUSB1, tcp://192.168.0.20:5025"));
    spnBaud = NumberField(this, "spnBaud", 50, 4000000, stored.line.baud);
    cboParity = new QComboBox(this);
    cboParity->setObjectName(QStringLiteral("cboParity"));
    cboParity->addItems({QStringLiteral("N"), QStringLiteral("E"), QStringLiteral("O")});
    // The box is not editable, so a stored letter other than N, E or O matches no item and leaves
    // the first one, N, selected.
    cboParity->setCurrentText(QString(QLatin1Char(stored.line.parity)));
    spnDataBits = NumberField(this, "spnDataBits", 5, 8, stored.line.dataBits);
    spnStopBits = NumberField(this, "spnStopBits", 1, 2, stored.line.stopBits);
    txtSetPoint = TextField(this, "txtSetPoint", c.setPoint);
    txtOutputOn = TextField(this, "txtOutputOn", c.outputOn);
    txtOutputOff = TextField(this, "txtOutputOff", c.outputOff);
    txtVent = TextField(this, "txtVent", c.vent);
    txtReadPressure = TextField(this, "txtReadPressure", c.readPressure);
    txtIdentify = TextField(this, "txtIdentify", c.identify);
    txtErrorQuery = TextField(this, "txtErrorQuery", c.errorQuery);
    txtUnit = TextField(this, "txtUnit", stored.unit);
    // An unknown full scale (0 or less) is shown as an empty field rather than as "0".
    txtFullScale = TextField(this, "txtFullScale",
                             stored.fullScale > 0 ? PlainNumberText(stored.fullScale) : std::string());
    txtBand = TextField(this, "txtBand", PlainNumberText(stored.band));
    spnHoldSeconds = NumberField(this, "spnHoldSeconds", 1, 600, stored.holdSeconds);
    spnTimeoutMs = NumberField(this, "spnTimeoutMs", 100, 60000, stored.timeoutMs);

    auto* form = new QFormLayout;
    form->addRow(tr("端口"), txtPort);
    form->addRow(tr("波特率"), spnBaud);
    form->addRow(tr("校验位"), cboParity);
    form->addRow(tr("数据位"), spnDataBits);
    form->addRow(tr("停止位"), spnStopBits);
    form->addRow(tr("设定压力命令 ({} 为数值)"), txtSetPoint);
    form->addRow(tr("输出开命令"), txtOutputOn);
    form->addRow(tr("输出关命令"), txtOutputOff);
    form->addRow(tr("排气命令"), txtVent);
    form->addRow(tr("读压力命令"), txtReadPressure);
    form->addRow(tr("识别命令"), txtIdentify);
    form->addRow(tr("错误查询命令"), txtErrorQuery);
    form->addRow(tr("单位"), txtUnit);
    form->addRow(tr("满量程"), txtFullScale);
    form->addRow(tr("稳定范围"), txtBand);
    form->addRow(tr("稳定时间 (秒)"), spnHoldSeconds);
    form->addRow(tr("超时 (毫秒)"), spnTimeoutMs);

    cmTest = new QPushButton(tr("测试连接"), this);
    cmTest->setObjectName(QStringLiteral("cmTest"));
    lblTest = new QLabel(this);
    lblTest->setObjectName(QStringLiteral("lblTest"));
    lblTest->setWordWrap(true);
    // Selectable text lets the user copy an error or identity.
    lblTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* test = new QHBoxLayout;
    test->addWidget(cmTest);
    test->addWidget(lblTest, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(test);
    layout->addWidget(buttons);
    setMinimumWidth(480);

    m_testTimer = new QTimer(this);
    m_testTimer->setInterval(50);
    connect(m_testTimer, &QTimer::timeout, this, &frmControllerSettings::TickTest);
    connect(cmTest, &QPushButton::clicked, this, &frmControllerSettings::StartTest);
    // The client needs its stream and a running clock before the first test, as StartTest() passes
    // elapsed() to Connect().
    m_client.SetStream(m_stream.get());
    m_clock.start();
}

// Closes the client while its stream still exists, also when the window goes in the middle of a
// test. The members follow in reverse order of declaration, m_client before m_stream.
frmControllerSettings::~frmControllerSettings() {
    m_client.Close();
}

ControllerParameters frmControllerSettings::Parameters() const {
    ControllerParameters p;
    p.port = Text(txtPort);
    p.line.baud = spnBaud->value();
    const QByteArray parity = cboParity->currentText().toLatin1();
    p.line.parity = parity.isEmpty() ? 'N' : parity.front();
    p.line.dataBits = spnDataBits->value();
    p.line.stopBits = spnStopBits->value();
    ControllerCommands& c = p.commands;
    c.setPoint = Text(txtSetPoint);
    c.outputOn = Text(txtOutputOn);
    c.outputOff = Text(txtOutputOff);
    c.vent = Text(txtVent);
    c.readPressure = Text(txtReadPressure);
    c.identify = Text(txtIdentify);
    c.errorQuery = Text(txtErrorQuery);
    p.unit = Text(txtUnit);
    // Text without a number gives 0 here. FullScaleText() and BandText() return what was typed, so
    // the caller can tell an empty field from a typed 0.
    p.fullScale = LastNumberIn(FullScaleText()).value_or(0);
    p.band = LastNumberIn(BandText()).value_or(0);
    p.holdSeconds = spnHoldSeconds->value();
    p.timeoutMs = spnTimeoutMs->value();
    return p;
}

std::string frmControllerSettings::FullScaleText() const {
    return Text(txtFullScale);
}

std::string frmControllerSettings::BandText() const {
    return Text(txtBand);
}

// Drops any earlier connection, then opens the controller with the values now in the fields,
// whether or not they are accepted later.
void frmControllerSettings::StartTest() {
    m_client.Close();
    ControllerParameters p = Parameters();
    // The test asks for the identity alone: no pressure is set.
    if (p.commands.identify.empty())
        p.commands.identify = ControllerCommands{}.identify;
    // p is a local copy: a default identity command filled in above serves this test only, and the
    // field stays empty.
    m_client.SetConfig(p);
    // The button stays disabled until EndTest(), so a second test cannot start over a running one.
    cmTest->setEnabled(false);
    lblTest->setText(tr("正在连接…"));
    if (!m_client.Connect(m_clock.elapsed())) {
        // The fault text is fetched before EndTest() runs, and so before the client is closed.
        EndTest(tr("错误: %1").arg(CoreText(m_client.FaultText())));
        return;
    }
    m_testTimer->start();
}

// Moves the client on by one step every 50 ms. A fault is looked at first; otherwise the test ends
// once the client is connected and no longer busy, which is when the identity is read. In any
// other state the next tick tries again.
void frmControllerSettings::TickTest() {
    m_client.Tick(m_clock.elapsed());
    if (m_client.Faulted())
        EndTest(tr("错误: %1").arg(CoreText(m_client.FaultText())));
    else if (m_client.Connected() && !m_client.Busy())
        EndTest(tr("识别: %1").arg(QString::fromStdString(m_client.Identity())));
}

// Common end of a test, also reached when Connect() fails before the timer was started; stopping
// an idle timer does nothing. Closing the client ends the test's use of the port.
void frmControllerSettings::EndTest(const QString& text) {
    m_testTimer->stop();
    m_client.Close();
    lblTest->setText(text);
    cmTest->setEnabled(true);
}
