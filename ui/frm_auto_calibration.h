#pragma once

#include <QWidget>

class Program;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

// "自动校准(&A)": the automatic calibration with the pressure controller. Start
// ("开始") runs the sequence from state 3, "停止" stops it at any moment (the
// controller is vented); "通过后自动写入" is "[Check] AutoOtp". The stage list
// marks the stages done, the current one and where it ended; below it the
// elapsed seconds, the outcome and its reason. Modeless; it deletes itself
// when closed, and a run goes on without it.
class frmAutoCalibration : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 250;

    frmAutoCalibration(QWidget* owner, Program& program);

    bool IsLoaded() const { return !m_unloaded; }
    // Shows what the automatic calibration holds now.
    void Refresh();

    QPushButton* cmStart = nullptr;
    QPushButton* cmStop = nullptr;
    QCheckBox* chkAutoOtp = nullptr;
    QListWidget* lstStages = nullptr;
    QLabel* lblElapsed = nullptr;
    QLabel* lblOutcome = nullptr;
    QLabel* lblReason = nullptr;
    QTimer* tmRefresh = nullptr;

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    void OnStart();

    Program& m_program;
    bool m_unloaded = false;
    // The reason of a start that was refused, until the next start.
    QString m_refusal;
};
