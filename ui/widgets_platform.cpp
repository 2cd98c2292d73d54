/*
 * Adds the windows' message box and question to the Qt platform, both with their texts passed
 * through CoreText. The message box opens without waiting and deletes itself when closed, while
 * the question holds its caller until it is answered.
 */
#include "ui/widgets_platform.h"

#include "runtime/qt_platform.h"
#include "ui/translation.h"

#include <QApplication>
#include <QMessageBox>

namespace {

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
    auto* box = new QMessageBox(BoxIcon(icon), CoreText(title), CoreText(text), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setObjectName(QStringLiteral("messageBox"));
    OpenModal(box);
}

// Waits for the answer: the caller goes on with it.
bool AskQuestion(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Question, CoreText(title), CoreText(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("questionBox"));
    // Enter, Escape and closing the box all answer No, so only a deliberate Yes lets the caller go
    // ahead.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void OpenModal(QWidget* dialog) {
    // The dialog must come from new, and a caller must not use its pointer once it may have been
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

Platform QtWidgetsPlatform() {
    // Only these two hooks are replaced; the others stay as QtPlatform set them.
    Platform platform = QtPlatform();
    platform.messageBox = ShowMessage;
    platform.question = AskQuestion;
    return platform;
}
