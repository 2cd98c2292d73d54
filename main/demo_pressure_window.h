#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QSlider;
class SimulatorRunner;

// "演示压力源": in a demo, the pressure applied to the simulated transmitter,
// 0..100 % of its range, set by hand (a hand pump on the manifold, not a
// command to the simulated controller). With the controller's output on, the
// controller brings the pressure back to its set point; the window shows the
// pressure the transmitter sees. The simulator runs on a thread of its own and
// takes the value under its lock.
class DemoPressureWindow : public QWidget {
public:
    DemoPressureWindow(SimulatorRunner& simulator, QWidget* parent);

    // The applied pressure in % of the range.
    void SetPercent(double percent);

private:
    void ShowApplied();

    SimulatorRunner& m_simulator;
    QSlider* m_slider = nullptr;
    QDoubleSpinBox* m_spin = nullptr;
    QLabel* m_applied = nullptr;
};
