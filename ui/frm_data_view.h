#pragma once

#include <QDialog>
#include <array>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class RegisterImage;

// A live table of raw holding registers: one cell per register, a label with
// its Modbus number (40001 for register 0) and a box with its value in the
// selected form, laid out in rows to fit the window's width and rewritten
// once a second. Cells 1..nCount are built from the templates Label(0) and
// txtData(0) by SetFormRegister and destroyed when the window unloads.
class frmDataView : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 1000;
    static constexpr int OuterWidthTwips = 17715;
    static constexpr int OuterHeightTwips = 12135;

    frmDataView(QWidget* owner, const RegisterImage& image);
    ~frmDataView() override;

    // Once, after construction and before the window is shown. The stretch is
    // kept inside the 290 registers and a form other than 0..2 selects 0.
    void SetFormRegister(int start, int count, int type, const QString& caption);
    void RefreshForm();

    // The tick of tmRefresh: every box rewritten in the selected form.
    void OnRefreshTick();
    // The layout for the window's current outer width.
    void LayoutCells();

    int Start() const { return nStart; }
    int Count() const { return nCount; }

    // Index 0 is the template; 1..nCount the cells.
    std::vector<QLabel*> Label;
    std::vector<QLineEdit*> txtData;
    QGroupBox* frameDataType = nullptr;
    std::array<QRadioButton*, 3> opType{};
    QPushButton* OKButton = nullptr;
    QTimer* tmRefresh = nullptr;

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnOkClicked();
    void Unload();
    int SelectedType() const;

    const RegisterImage& m_image;
    int nStart = 0;
    int nCount = 0;
    int nType = 0;
    QString sCaption;
};
