/*
 * Drives the automatic calibration from a small window and mirrors its progress. The buttons start
 * and stop the AutoCalibration object reached through m_program, the check box goes to SetAutoOtp,
 * and a timer calls Refresh, which rereads the state and redraws the widgets from it. The window
 * keeps no progress of its own, only the text of a refused start. Closing it stops the timer and
 * leaves the run alone.
 */
#include "ui/frm_auto_calibration.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/program.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"

frmAutoCalibration::frmAutoCalibration(QWidget* owner, Program& program)
    : QWidget(owner, Qt::Window), m_program(program) {
    setObjectName(QStringLiteral("frmAutoCalibration"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFonts::ControlFont());
    setWindowTitle(tr("自动校准"));

    cmStart = new QPushButton(tr("开始"), this);
    cmStart->setObjectName(QStringLiteral("cmStart"));
    cmStop = new QPushButton(tr("停止"), this);
    cmStop->setObjectName(QStringLiteral("cmStop"));
    chkAutoOtp = new QCheckBox(tr("通过后自动写入"), this);
    chkAutoOtp->setObjectName(QStringLiteral("chkAutoOtp"));
    // Set before toggled is connected below, so showing the current choice does not call
    // SetAutoOtp.
    chkAutoOtp->setChecked(program.Auto().AutoOtp());

    lstStages = new QListWidget(this);
    lstStages->setObjectName(QStringLiteral("lstStages"));
    lstStages->setSelectionMode(QAbstractItemView::NoSelection);
    // Row i shows AutoStages[i]. Refresh finds its items by that index, so the rows must be added
    // in this order and stay complete.
    for (const AutoStage stage : AutoStages)
        lstStages->addItem(CoreText(AutoStageText(stage)));
    lstStages->setMinimumHeight(lstStages->sizeHintForRow(0) * (AutoStageCount + 1));

    lblElapsed = new QLabel(this);
    lblElapsed->setObjectName(QStringLiteral("lblElapsed"));
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblReason = new QLabel(this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmStart);
    buttons->addWidget(cmStop);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(chkAutoOtp);
    layout->addWidget(lstStages, 1);
    layout->addWidget(lblElapsed);
    layout->addWidget(lblOutcome);
    layout->addWidget(lblReason);
    setMinimumWidth(360);

    connect(cmStart, &QPushButton::clicked, this, &frmAutoCalibration::OnStart);
    connect(cmStop, &QPushButton::clicked, this, [this] {
        m_program.Auto().Stop();
        Refresh();
    });
    connect(chkAutoOtp, &QCheckBox::toggled, this, [this](bool on) { m_program.SetAutoOtp(on); });

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(RefreshIntervalMs);
    connect(tmRefresh, &QTimer::timeout, this, &frmAutoCalibration::Refresh);
    tmRefresh->start();
    Refresh();
}

void frmAutoCalibration::OnStart() {
    // Cleared first, so a start that succeeds also drops the text of an earlier refusal; Refresh
    // shows m_refusal ahead of the sequence's own reason.
    m_refusal.clear();
    if (!m_program.Auto().Start())
        m_refusal = CoreText(m_program.Auto().Reason());
    Refresh();
}

void frmAutoCalibration::Refresh() {
    const AutoCalibration& automatic = m_program.Auto();
    const bool running = automatic.Running();
    cmStart->setEnabled(!running);
    cmStop->setEnabled(running);
    chkAutoOtp->setEnabled(!running);
    const auto current = automatic.Stage();
    const AutoOutcome outcome = automatic.Outcome();
    const auto failed = automatic.FailedStage();
    // Stages are compared by their enum values, so these have to rise in the order the sequence
    // runs.
    const auto number = [](AutoStage stage) { return static_cast<int>(stage); };
    for (int i = 0; i < AutoStageCount; ++i) {
        QListWidgetItem* item = lstStages->item(i);
        const auto stage = AutoStages[static_cast<std::size_t>(i)];
        // Done, in progress, where it failed; after a failure only the vent follows.
        QString mark = QStringLiteral("   ");
        const bool isCurrent = current && stage == *current;
        // The failed stage is tested first, so it keeps its cross even when it is also the current
        // one. If the stage with value 3 failed and the current one has value 5, stages below 3
        // get a tick, 3 the cross, 4 stays blank, and 5 shows the arrow, or a tick once the run
        // has ended.
        if (failed && stage == *failed)
            mark = QStringLiteral("✗ ");
        else if (isCurrent)
            mark = running ? QStringLiteral("▶ ") : QStringLiteral("✓ ");
        else if (current && number(stage) < number(failed ? *failed : *current))
            mark = QStringLiteral("✓ ");
        item->setText(mark + CoreText(AutoStageText(stage)));
        QFont font = item->font();
        font.setBold(isCurrent);
        item->setFont(font);
    }
    lblElapsed->setText(tr("用时: %1 s").arg(automatic.ElapsedSeconds()));
    lblOutcome->setText(running ? tr("进行中") : CoreText(AutoOutcomeText(outcome)));
    lblReason->setText(!m_refusal.isEmpty() ? m_refusal : CoreText(automatic.Reason()));
}

void frmAutoCalibration::closeEvent(QCloseEvent* event) {
    m_unloaded = true;
    tmRefresh->stop();
    QWidget::closeEvent(event);
}
