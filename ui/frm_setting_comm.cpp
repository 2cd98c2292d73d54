/*
 * Shows a modal form for the serial port parameters and hands back what the operator left in it.
 * The constructor lays out the controls from the given values and fills the list of present ports
 * once; a timer and the opening of that list refresh it later. Choosing a present port stores its
 * name in m_chosen under the number of the selected port, which is the index in coCom plus one. OK
 * gathers the controls through Values() and accepts only if SettingCommCheck returns no refusal.
 */
#include "ui/frm_setting_comm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "ui/twips.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

namespace {

// Layout in twips: the frame with a label and a list per row, the two buttons
// below it, and below them the echo check box, for which the dialog is 390
// twips taller than the classic one.
constexpr int ClientWidth = 4455;
constexpr int ClientHeight = 5460;
constexpr int FrameLeft = 120;
constexpr int FrameTop = 120;
constexpr int FrameWidth = 4215;
constexpr int FrameHeight = 2760;
constexpr int RowTop = 360;
// Rows are placed relative to the frame, not the dialog: the fifth starts at 360 + 4 * 465 = 2220
// and ends at 2535, inside the frame height of 2760.
constexpr int RowStep = 465;
constexpr int LabelLeft = 240;
constexpr int LabelWidth = 1215;
constexpr int ListLeft = 1560;
constexpr int ListWidth = 2415;
constexpr int ListHeight = 315;
constexpr int ButtonTop = 3000;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 375;
constexpr int CheckLeft = 240;
constexpr int CheckTop = 3495;
constexpr int CheckWidth = 3975;
constexpr int CheckHeight = 255;
constexpr int CheckStep = 300;
// Below the check boxes: the device of the selected port, the ports present,
// the settings file.
constexpr int DeviceTop = 4200;
constexpr int PresentTop = 4620;
constexpr int FileTop = 5040;
constexpr int WideWidth = ClientWidth - FrameLeft - ListLeft;

// Empty facts are left out, so a description "USB Serial" and serial number "A1" alone give
// "device (USB Serial, SN A1)". The two-argument arg() fills both places in one pass, so a percent
// sign in the device name is not taken for a placeholder.
QString PresentPortText(const PresentPort& port) {
    QStringList facts;
    for (const QString& fact :
         {port.description, port.manufacturer, port.usbId,
          port.serialNumber.isEmpty() ? QString() : QStringLiteral("SN ") + port.serialNumber})
        if (!fact.isEmpty())
            facts << fact;
    return facts.isEmpty() ? port.device
                           : QStringLiteral("%1 (%2)").arg(port.device, facts.join(QStringLiteral(", ")));
}

// Index and text are taken separately because the lists are editable: after typing, the index can
// still name the earlier entry while the text holds what was typed.
ComboValue ValueOf(const QComboBox* list) {
    ComboValue value;
    for (int i = 0; i < list->count(); ++i)
        value.items.push_back(list->itemText(i).toStdString());
    value.selectedIndex = list->currentIndex();
    value.text = list->currentText().toStdString();
    return value;
}

} // namespace

void PresentPortList::showPopup() {
    // The signal goes out before the base class opens the popup, so a directly connected slot has
    // finished refilling the list by the time it is shown.
    emit opening();
    QComboBox::showPopup();
}

frmSettingComm::frmSettingComm(const SettingCommValues& values, QWidget* parent, ShowMessage showMessage,
                               PortDeviceSources sources)
    : QDialog(parent), m_showMessage(std::move(showMessage)), m_sources(std::move(sources)),
      m_settingsFile(values.settingsFile) {
    // Calling an empty std::function throws, so OnOk relies on one being set here.
    if (!m_showMessage) {
        m_showMessage = [](const std::string& text, const std::string& title) {
            QtWidgetsPlatform().MessageBox(text, title, MessageIcon::Information);
        };
    }
    setObjectName(QStringLiteral("frmSettingComm"));
    setWindowTitle(QStringLiteral("Dialog Caption"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(UiFonts::ControlFont());
    setFixedSize(Px(ClientWidth), Px(ClientHeight));

    ComSet = new QGroupBox(QStringLiteral("Parameter Setting"), this);
    ComSet->setObjectName(QStringLiteral("ComSet"));
    ComSet->setGeometry(TwipsRect(FrameLeft, FrameTop, FrameWidth, FrameHeight));
    coCom = AddRow(0, "coCom", QStringLiteral("COM Port"), values.coCom);
    coBaud = AddRow(1, "coBaud", QStringLiteral("Baudrate"), values.coBaud);
    coParity = AddRow(2, "coParity", QStringLiteral("Parity"), values.coParity);
    coData = AddRow(3, "coData", QStringLiteral("DataBits"), values.coData);
    coStop = AddRow(4, "coStop", QStringLiteral("Stop Bits"), values.coStop);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(
        TwipsRect(ClientWidth / 2 - 120 - ButtonWidth, ButtonTop, ButtonWidth, ButtonHeight));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(TwipsRect(ClientWidth / 2 + 120, ButtonTop, ButtonWidth, ButtonHeight));
    // Push buttons in a dialog are auto-default unless told otherwise; with that off, Enter while
    // Cancel has the focus still goes to OK.
    CancelButton->setAutoDefault(false);
    chkEchoCancel = new QCheckBox(tr("RS-485 回波抑制"), this);
    chkEchoCancel->setObjectName(QStringLiteral("chkEchoCancel"));
    chkEchoCancel->setGeometry(TwipsRect(CheckLeft, CheckTop, CheckWidth, CheckHeight));
    chkEchoCancel->setChecked(values.echoCancel);
    chkFastPoll = new QCheckBox(tr("快速轮询"), this);
    chkFastPoll->setObjectName(QStringLiteral("chkFastPoll"));
    chkFastPoll->setGeometry(TwipsRect(CheckLeft, CheckTop + CheckStep, CheckWidth, CheckHeight));
    chkFastPoll->setChecked(values.fastPoll);

    AddCaption(DeviceTop, "lblDeviceCaption", QStringLiteral("Device"));
    lblComDevice = AddCaption(DeviceTop, "lblComDevice", QString());
    lblComDevice->setGeometry(TwipsRect(ListLeft, DeviceTop, WideWidth, 255));
    AddCaption(PresentTop, "lblPresent", QStringLiteral("Ports present"));
    coPresent = new PresentPortList(this);
    coPresent->setObjectName(QStringLiteral("coPresent"));
    coPresent->setGeometry(TwipsRect(ListLeft, PresentTop - 30, WideWidth, ListHeight));
    AddCaption(FileTop, "lblSettingsFileCaption", QStringLiteral("Settings file"));
    lblSettingsFile = AddCaption(FileTop, "lblSettingsFile", QString());
    lblSettingsFile->setGeometry(TwipsRect(ListLeft, FileTop, WideWidth, 255));
    // The label must have its final width by now, because the text is shortened to fit it; the
    // tooltip keeps the full path.
    const QString file = QString::fromStdString(m_settingsFile);
    lblSettingsFile->setText(
        lblSettingsFile->fontMetrics().elidedText(file, Qt::ElideMiddle, lblSettingsFile->width()));
    lblSettingsFile->setToolTip(file);
    lblSettingsFile->setTextInteractionFlags(Qt::TextSelectableByMouse);

    RefreshPresentPorts();
    ShowComDevice();
    m_poll = new QTimer(this);
    m_poll->setInterval(PortPollMs);
    connect(m_poll, &QTimer::timeout, this, &frmSettingComm::RefreshPresentPorts);
    m_poll->start();
    connect(coPresent, &PresentPortList::opening, this, &frmSettingComm::RefreshPresentPorts);
    // activated comes from the operator's choice and not from setCurrentIndex, so refilling the
    // list maps nothing.
    connect(coPresent, &QComboBox::activated, this, &frmSettingComm::OnPresentChosen);
    connect(coCom, &QComboBox::currentIndexChanged, this, &frmSettingComm::ShowComDevice);

    connect(OKButton, &QPushButton::clicked, this, &frmSettingComm::OnOk);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void frmSettingComm::OnOk() {
    const auto refusal = SettingCommCheck(Values());
    if (!refusal) {
        accept();
        return;
    }
    m_showMessage(refusal->text, refusal->title);
    // A refusal that names neither coBaud nor coData puts the focus on coStop.
    QComboBox* box = refusal->field == SettingCommField::coBaud   ? coBaud
                     : refusal->field == SettingCommField::coData ? coData
                                                                  : coStop;
    box->setFocus(Qt::OtherFocusReason);
}

// Builds one label and list inside ComSet, which must exist by then. The label's object name swaps
// the first two letters for "lbl", so "coBaud" gives "lblBaud".
QComboBox* frmSettingComm::AddRow(int row, const char* name, const QString& caption,
                                  const ComboValue& value) {
    const int top = RowTop + row * RowStep;
    auto* label = new QLabel(caption, ComSet);
    label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(name).mid(2));
    label->setGeometry(TwipsRect(LabelLeft, top + 30, LabelWidth, 255));
    auto* list = new QComboBox(ComSet);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(TwipsRect(ListLeft, top, ListWidth, ListHeight));
    // The lists take typed text; OK reads what they show.
    list->setEditable(true);
    // Typed text is not added to the list on Enter, and without a completer it is not extended to
    // a matching entry, such as "96" to "9600".
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    for (const auto& item : value.items)
        list->addItem(QString::fromStdString(item));
    // The index goes first because selecting an entry overwrites the edit text, and the given text
    // may differ from that entry.
    list->setCurrentIndex(value.selectedIndex);
    list->setEditText(QString::fromStdString(value.text));
    label->setBuddy(list);
    return list;
}

QLabel* frmSettingComm::AddCaption(int top, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(TwipsRect(CheckLeft, top, LabelWidth, 255));
    return label;
}

QString frmSettingComm::DeviceOf(int number) const {
    if (const auto it = m_chosen.find(number); it != m_chosen.end())
        return QString::fromStdString(it->second);
    return m_sources.deviceOf ? QString::fromStdString(m_sources.deviceOf(number)) : QString();
}

// Runs after a mapping as well as after a change of port, so the tooltips of the entries are
// renewed together with the label. Entry 0 stands for port 1.
void frmSettingComm::ShowComDevice() {
    for (int i = 0; i < coCom->count(); ++i)
        coCom->setItemData(i, DeviceOf(i + 1), Qt::ToolTipRole);
    const QString device = DeviceOf(coCom->currentIndex() + 1);
    lblComDevice->setText(
        lblComDevice->fontMetrics().elidedText(device, Qt::ElideMiddle, lblComDevice->width()));
    lblComDevice->setToolTip(device);
}

void frmSettingComm::RefreshPresentPorts() {
    std::vector<PresentPort> present = m_sources.present ? m_sources.present() : std::vector<PresentPort>{};
    const auto same = [](const PresentPort& a, const PresentPort& b) {
        return a.device == b.device && a.byIdPath == b.byIdPath && a.description == b.description &&
               a.serialNumber == b.serialNumber;
    };
    // The count test lets the first call through: with no ports both vectors are empty and equal,
    // yet the list still needs its "(none found)" line. This form of std::equal also treats
    // different lengths as unequal. An unchanged result returns here, so the poll does not reset
    // the list each second.
    if (coPresent->count() > 0 &&
        std::equal(present.begin(), present.end(), m_present.begin(), m_present.end(), same))
        return;
    m_present = std::move(present);
    const QSignalBlocker block(coPresent);
    coPresent->clear();
    coPresent->addItem(m_present.empty() ? QStringLiteral("(none found)")
                                         : QStringLiteral("(choose a port)"));
    for (const PresentPort& port : m_present) {
        coPresent->addItem(PresentPortText(port));
        coPresent->setItemData(coPresent->count() - 1, port.StableName(), Qt::ToolTipRole);
    }
    // Back to the prompt line; mappings already made stay in m_chosen, even for a port that has
    // just gone.
    coPresent->setCurrentIndex(0);
}

void frmSettingComm::OnPresentChosen(int index) {
    const int number = coCom->currentIndex() + 1;
    // Entry 0 is the prompt, so entry 3 means m_present[2]. number is 0 when coCom has no current
    // entry, and then there is no port to map.
    if (index < 1 || index > static_cast<int>(m_present.size()) || number < 1)
        return;
    // A later choice for the same port number replaces the earlier one.
    m_chosen[number] = m_present[static_cast<std::size_t>(index - 1)].StableName().toStdString();
    ShowComDevice();
}

SettingCommValues frmSettingComm::Values() const {
    SettingCommValues values;
    values.coCom = ValueOf(coCom);
    values.coBaud = ValueOf(coBaud);
    values.coParity = ValueOf(coParity);
    values.coData = ValueOf(coData);
    values.coStop = ValueOf(coStop);
    values.echoCancel = chkEchoCancel->isChecked();
    values.fastPoll = chkFastPoll->isChecked();
    // Holds just the mappings made in this dialog; a port left alone has no entry.
    values.portDevices = m_chosen;
    values.settingsFile = m_settingsFile;
    return values;
}
