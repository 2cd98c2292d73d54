// The calibration records' part of the windows, in a build that keeps them; a
// build without them has the stand-in records_windows_none.cpp instead.

#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

#include "app/calibration_records.h"
#include "app/program.h"
#include "records/records_setup.h"
#include "settings/settings_keys.h"
#include "settings/settings_values.h"
#include "ui/frm_main.h"
#include "ui/frm_operator.h"
#include "ui/frm_records.h"
#include "ui/loaded_window.h"
#include "ui/secondary_windows.h"
#include "ui/translation.h"

frmRecords* ShowRecords(QWidget* owner, QueuedRecordStore& store) {
    frmRecords* window = LoadedWindow<frmRecords>(owner);
    if (window == nullptr)
        window = new frmRecords(owner, store);
    else
        window->Requery();
    BringForward(window);
    return window;
}

void CloseRecords(QWidget* owner) {
    if (frmRecords* records = LoadedWindow<frmRecords>(owner))
        records->close();
}

void frmMain::ShowRecordsState() {
    CalibrationRecords* records = m_program.Records();
    if (records == nullptr)
        return;
    // Compared before it is translated: the refresh pass asks twenty times a second.
    CalibrationRecords::Panel panel = records->PanelNow();
    if (panel.text == m_shownRecordsState && panel.alarm == m_recordsAlarm)
        return;
    m_shownRecordsState = std::move(panel.text);
    m_recordsAlarm = panel.alarm;
    const QString text = CoreText(m_shownRecordsState);
    recordsState->setText(text);
    recordsState->setToolTip(text);
    recordsState->setHidden(text.isEmpty());
    // Its whole text, whatever room the notes beside it would take.
    recordsState->setMinimumWidth(text.isEmpty() ? 0 : recordsState->sizeHint().width());
    // A record that cannot be written, or a setting not used, is shown red until it is over.
    recordsState->setAutoFillBackground(panel.alarm);
    QPalette palette = recordsState->palette();
    palette.setColor(QPalette::Window, panel.alarm ? QColor(192, 0, 0) : QColor());
    palette.setColor(QPalette::WindowText,
                     panel.alarm ? QColor(Qt::white) : statusBar()->palette().color(QPalette::WindowText));
    recordsState->setPalette(palette);
}

void frmMain::onOperator() {
    CalibrationRecords* records = m_program.Records();
    if (records == nullptr)
        return;
    auto* dialog = new frmOperator(this, QString::fromStdString(records->Keeper().Operator()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        CalibrationRecords* kept = m_program.Records();
        if (kept == nullptr)
            return;
        const std::string name = CleanOperatorName(dialog->Name().toStdString());
        kept->Keeper().SetOperator(name);
        // Kept for the next start too; a settings file that cannot be
        // written is said in the status bar already, the name holds for this run.
        WriteValues(m_program.Settings().File(), {Value(Key::RecordsOperator, name)});
    });
    // Not waited for: the link goes on polling while the operator types.
    dialog->open();
}

void frmMain::AskOperatorAtConnect() {
    CalibrationRecords* records = m_program.Records();
    if (records == nullptr || !m_program.CommPort().PortOpen || !records->Keeper().Operator().empty() ||
        !ReadFlag(m_program.Settings().File(), Key::RecordsAskOperator))
        return;
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    if (m_operatorAskedOn == today || findChild<frmOperator*>() != nullptr)
        return;
    m_operatorAskedOn = today;
    onOperator();
}

void frmMain::onRecords() {
    if (CalibrationRecords* records = m_program.Records()) {
        frmRecords* window = ShowRecords(this, records->Store());
        window->KeepFiles(
            ProgramOwnFiles(m_program.Settings().File().Path(), RecordsFileIn(m_program.RecordsFolder())));
        // The records of a demo are the demo's own: its caption says so as the main window's does.
        window->SetCaptionNote(m_captionNote);
        window->SetCertificateHead(ReadCertificateHead(m_program.Settings().File()));
    }
}
