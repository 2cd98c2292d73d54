/*
 * Fills the core's Platform hooks with Qt calls. A message opens modally and returns at once,
 * while a question runs its own event loop until it is answered, since the caller needs the
 * result.
 */
#include "ui/qt_platform.h"

#include "app/system_clock.h"
#include "ui/translation.h"

#include <QApplication>
#include <QElapsedTimer>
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
    // On the heap because it outlives this call; OpenModal has it deleted on close.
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
    box.setDefaultButton(QMessageBox::No);
    // Escape or closing the box counts as No, so only a chosen Yes returns true.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void OpenModal(QWidget* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

Platform QtPlatform() {
    Platform platform;
    platform.now = SystemLocalTime;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.messageBox = ShowMessage;
    platform.question = AskQuestion;
    platform.monotonicMs = [] {
        // One clock shared by every Platform made here. It starts at the first call, which
        // therefore returns about 0, so readings mean something only as differences.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return static_cast<std::int64_t>(clock.elapsed());
    };
    return platform;
}
