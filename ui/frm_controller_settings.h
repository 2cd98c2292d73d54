#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>

#include "controller/controller_client.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QtControllerStream;

// "压力控制器(&P)": the pressure controller's settings ("[Controller]"): its
// port (COMn, a device or tcp://HOST:PORT) and line, the command texts, the
// unit, full scale, stable band, hold time and time-out. "测试连接" opens the
// controller as the fields say and shows its answer to the identity query,
// or why there was none, while the window goes on working. OK hands the
// values back (Parameters, FullScaleText, BandText); Cancel drops them.
class frmControllerSettings : public QDialog {
    Q_OBJECT
public:
    // deviceOf: the device a COMn port number opens, as the board's port resolves it.
    frmControllerSettings(QWidget* owner, const ControllerParameters& stored,
                          std::function<std::string(int)> deviceOf);
    ~frmControllerSettings() override;

    ControllerParameters Parameters() const;
    std::string FullScaleText() const;
    std::string BandText() const;

    QLineEdit* txtPort = nullptr;
    QSpinBox* spnBaud = nullptr;
    QComboBox* cboParity = nullptr;
    QSpinBox* spnDataBits = nullptr;
    QSpinBox* spnStopBits = nullptr;
    QLineEdit* txtSetPoint = nullptr;
    QLineEdit* txtOutputOn = nullptr;
    QLineEdit* txtOutputOff = nullptr;
    QLineEdit* txtVent = nullptr;
    QLineEdit* txtReadPressure = nullptr;
    QLineEdit* txtIdentify = nullptr;
    QLineEdit* txtErrorQuery = nullptr;
    QLineEdit* txtUnit = nullptr;
    QLineEdit* txtFullScale = nullptr;
    QLineEdit* txtBand = nullptr;
    QSpinBox* spnHoldSeconds = nullptr;
    QSpinBox* spnTimeoutMs = nullptr;
    QPushButton* cmTest = nullptr;
    QLabel* lblTest = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void StartTest();
    void TickTest();
    void EndTest(const QString& text);

    std::unique_ptr<QtControllerStream> m_stream;
    ControllerClient m_client;
    QTimer* m_testTimer = nullptr;
    QElapsedTimer m_clock;
};
