/*
 * A small tool window sets the simulated transmitter's pressure by hand and shows what the board
 * model currently holds. Slider and spin box both lead to SetPercent, which brings the two into
 * step and passes the value to the simulator as a fraction. The label is filled the other way,
 * from the model, after each setting and on a timer.
 */
#include "main/demo_pressure_window.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "sim/board_model.h"
#include "sim/simulator_runner.h"

namespace {

// The slider moves in tenths of a percent.
constexpr int SliderSteps = 1000;
constexpr int ShowEveryMs = 250;

} // namespace

DemoPressureWindow::DemoPressureWindow(SimulatorRunner& simulator, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_simulator(simulator) {
    setObjectName(QStringLiteral("frmDemoPressure"));
    setWindowTitle(QCoreApplication::translate("DemoBoard", "演示压力源"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QCoreApplication::translate("DemoBoard", "施加的压力 (量程的 %):"), this);
    layout->addWidget(caption);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("sldPressure"));
    m_slider->setRange(0, SliderSteps);
    layout->addWidget(m_slider);
    m_spin = new QDoubleSpinBox(this);
    m_spin->setObjectName(QStringLiteral("spnPressure"));
    m_spin->setRange(0.0, 100.0);
    m_spin->setDecimals(1);
    m_spin->setSingleStep(0.1);
    m_spin->setSuffix(QStringLiteral(" %"));
    layout->addWidget(m_spin);
    m_applied = new QLabel(this);
    m_applied->setObjectName(QStringLiteral("lblApplied"));
    layout->addWidget(m_applied);
    auto* note = new QLabel(
        QCoreApplication::translate("DemoBoard", "压力控制器的输出打开时，它把压力带回它的设定点。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    // Slider steps become percent here: position 437 of 1000 gives 43.7.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { SetPercent(100.0 * value / SliderSteps); });
    connect(m_spin, &QDoubleSpinBox::valueChanged, this, [this](double value) { SetPercent(value); });
    auto* timer = new QTimer(this);
    // The timer runs for the window's whole life; while hidden, a tick leaves the model alone.
    connect(timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            ShowApplied();
    });
    timer->start(ShowEveryMs);
    ShowApplied();
}

void DemoPressureWindow::SetPercent(double percent) {
    // NaN would pass through std::clamp unchanged and has no meaningful slider position, so it is
    // dropped first.
    if (!std::isfinite(percent))
        return;
    percent = std::clamp(percent, 0.0, 100.0);
    {
        // Unblocked, each setValue could emit valueChanged and call SetPercent again with a
        // rounded value: 43.76 puts the slider at 438, which would come back as 43.8.
        const QSignalBlocker blockSlider(m_slider);
        const QSignalBlocker blockSpin(m_spin);
        m_slider->setValue(static_cast<int>(std::lround(percent * SliderSteps / 100.0)));
        m_spin->setValue(percent);
    }
    m_simulator.SetAppliedPressure(percent / 100.0);
    ShowApplied();
}

void DemoPressureWindow::ShowApplied() {
    double fraction = 0.0;
    // Read back from the model, not echoed from SetPercent, because the controller may have moved
    // the pressure since.
    m_simulator.WithModel([&fraction](BoardModel& board) { fraction = board.Pressure(); });
    m_applied->setText(
        QCoreApplication::translate("DemoBoard", "变送器上的压力: %1 %").arg(100.0 * fraction, 0, 'f', 1));
}
