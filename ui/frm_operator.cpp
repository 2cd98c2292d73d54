/*
 * Builds a small dialog that starts with the name it is given, ties its two buttons to accept and
 * reject, and hands the edited name back through Name().
 */
#include "ui/frm_operator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/calibration_records.h"

frmOperator::frmOperator(QWidget* owner, const QString& name) : QDialog(owner) {
    setObjectName(QStringLiteral("frmOperator"));
    setWindowTitle(tr("操作员"));
    auto* prompt = new QLabel(tr("操作员姓名（记入此后的每条校准记录）:"), this);
    prompt->setObjectName(QStringLiteral("lblOperator"));
    txtOperator = new QLineEdit(name, this);
    txtOperator->setObjectName(QStringLiteral("txtOperator"));
    // Limits typing and also cuts a longer name passed in.
    txtOperator->setMaxLength(static_cast<int>(MaxOperatorLength));
    txtOperator->setMinimumWidth(260);
    cmOk = new QPushButton(tr("确定"), this);
    cmOk->setObjectName(QStringLiteral("cmOk"));
    // Enter in the name field presses this button.
    cmOk->setDefault(true);
    cmCancel = new QPushButton(tr("取消"), this);
    cmCancel->setObjectName(QStringLiteral("cmCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmOk);
    buttons->addWidget(cmCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(txtOperator);
    layout->addLayout(buttons);
    connect(cmOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A name of blanks only comes back empty; blanks inside a name stay.
QString frmOperator::Name() const {
    return txtOperator->text().trimmed();
}
