#include "ui/frm_comm_log.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "link/transaction_engine.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"
#include "ui/window_geometry.h"

namespace {

constexpr int OpenLeftTwips = 2760;
constexpr int OpenTopTwips = 3750;
constexpr int OuterWidthTwips = 9960;
constexpr int OuterHeightTwips = 9810;
constexpr int MarginTwips = 120;

QRect TwipsRect(int left, int top, int width, int height) {
    return {PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height)};
}

} // namespace

frmCommLog::frmCommLog(QWidget* owner, TransactionEngine& engine)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_engine(engine) {
    setObjectName(QStringLiteral("frmCommLog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(UiFonts::ControlFont());
    setWindowTitle(QStringLiteral("Communication Logger"));

    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setGeometry(TwipsRect(120, 120, 9735, 9015));
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A reply is one long run of hex digits: it wraps anywhere, like the text box it mirrors.
    txtLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(TwipsRect(4080, 9240, 1215, 375));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The box and the button must fit whatever the frame takes from the outer
    // size, so the client is never smaller than they need.
    const QSize client = ClientSizeForOuter(OuterWidthTwips, OuterHeightTwips, FixedDialogFrame);
    const QRect controls = txtLog->geometry().united(OKButton->geometry());
    const int margin = PixelsFromTwips(MarginTwips);
    move(PixelsFromTwips(OpenLeftTwips), PixelsFromTwips(OpenTopTwips));
    setFixedSize(std::max(client.width(), controls.right() + 1 + margin),
                 std::max(client.height(), controls.bottom() + 1 + margin));

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(RefreshIntervalMs);
    connect(tmRefresh, &QTimer::timeout, this, &frmCommLog::OnRefreshTick);
    tmRefresh->start();
}

void frmCommLog::OnRefreshTick() {
    m_engine.CutCommLog();
    // The log is ASCII: time stamps, arrows and hex digits.
    txtLog->setPlainText(CoreText(m_engine.CommLogText()));
}

void frmCommLog::done(int result) {
    m_unloaded = true;
    tmRefresh->stop();
    QDialog::done(result);
}
