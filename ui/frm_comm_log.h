#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class TransactionEngine;

// The communication log, newest entry first, rewritten twice a second. While
// it is open it also keeps the log short: past 6000 characters only the first
// (newest) 2000 stay. Modeless; deletes itself when closed.
class frmCommLog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 500;

    frmCommLog(QWidget* owner, TransactionEngine& engine);

    bool IsLoaded() const { return !m_unloaded; }

    // The tick of tmRefresh: cut the log, then show all of it.
    void OnRefreshTick();

    QPlainTextEdit* txtLog = nullptr;
    QPushButton* OKButton = nullptr;
    QTimer* tmRefresh = nullptr;

public slots:
    void done(int result) override;

private:
    TransactionEngine& m_engine;
    bool m_unloaded = false;
};
