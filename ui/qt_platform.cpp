#include "ui/qt_platform.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>

namespace {

LocalTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    auto* box = new QMessageBox(BoxIcon(icon), QString::fromStdString(title), QString::fromStdString(text),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("messageBox"));
    OpenModal(box);
}

} // namespace

void OpenModal(QWidget* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

Platform QtPlatform() {
    Platform platform;
    platform.now = Now;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.messageBox = ShowMessage;
    return platform;
}
