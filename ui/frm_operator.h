#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// "操作员": who calibrates at this bench, kept by every new record. A name
// only: no password and no account. Its owner saves the name when accepted.
class frmOperator : public QDialog {
    Q_OBJECT
public:
    frmOperator(QWidget* owner, const QString& name);

    // The name as typed, the blanks around it dropped.
    QString Name() const;

    QLineEdit* txtOperator = nullptr;
    QPushButton* cmOk = nullptr;
    QPushButton* cmCancel = nullptr;
};
