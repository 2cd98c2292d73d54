#include "ui/frm_setting_comm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/qt_platform.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

namespace {

// Layout in twips: the frame with a label and a list per row, the two buttons
// below it, and below them the echo check box, for which the dialog is 390
// twips taller than the classic one.
constexpr int ClientWidth = 4455;
constexpr int ClientHeight = 4170;
constexpr int FrameLeft = 120;
constexpr int FrameTop = 120;
constexpr int FrameWidth = 4215;
constexpr int FrameHeight = 2760;
constexpr int RowTop = 360;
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

ComboValue ValueOf(const QComboBox* list) {
    ComboValue value;
    for (int i = 0; i < list->count(); ++i)
        value.items.push_back(list->itemText(i).toStdString());
    value.selectedIndex = list->currentIndex();
    value.text = list->currentText().toStdString();
    return value;
}

} // namespace

frmSettingComm::frmSettingComm(const SettingCommValues& values, QWidget* parent, ShowMessage showMessage)
    : QDialog(parent), m_showMessage(std::move(showMessage)) {
    if (!m_showMessage) {
        m_showMessage = [](const std::string& text, const std::string& title) {
            QtPlatform().MessageBox(text, title, MessageIcon::Information);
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
    CancelButton->setAutoDefault(false);
    chkEchoCancel = new QCheckBox(tr("RS-485 回波抑制"), this);
    chkEchoCancel->setObjectName(QStringLiteral("chkEchoCancel"));
    chkEchoCancel->setGeometry(TwipsRect(CheckLeft, CheckTop, CheckWidth, CheckHeight));
    chkEchoCancel->setChecked(values.echoCancel);
    chkFastPoll = new QCheckBox(QStringLiteral("快速轮询"), this);
    chkFastPoll->setObjectName(QStringLiteral("chkFastPoll"));
    chkFastPoll->setGeometry(TwipsRect(CheckLeft, CheckTop + CheckStep, CheckWidth, CheckHeight));
    chkFastPoll->setChecked(values.fastPoll);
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
    QComboBox* box = refusal->field == SettingCommField::coBaud   ? coBaud
                     : refusal->field == SettingCommField::coData ? coData
                                                                  : coStop;
    box->setFocus(Qt::OtherFocusReason);
}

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
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    for (const auto& item : value.items)
        list->addItem(QString::fromStdString(item));
    list->setCurrentIndex(value.selectedIndex);
    list->setEditText(QString::fromStdString(value.text));
    label->setBuddy(list);
    return list;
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
    return values;
}
