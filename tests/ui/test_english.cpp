// The interface in English: every caption translated and none cut by the fixed
// layouts; and without a language chosen, the Chinese texts as written.

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "board/register_image.h"
#include "link/serial_port.h"
#include "settings/settings_file.h"
#include "support/fake_serial_port.h"
#include "ui/drop_down_list.h"
#include "ui/frm_big_value.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_data_view.h"
#include "ui/frm_device_set.h"
#include "ui/frm_main.h"
#ifdef DVK3E_RECORDS
#include "records/queued_record_store.h"
#include "records/sqlite_record_store.h"
#include "ui/frm_records.h"
#endif
#include "ui/frm_setting_comm.h"
#include "ui/frm_trend.h"
#include "ui/secondary_windows.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

namespace {

bool HasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

QString Shown(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Every caption of `root` that is shown: where it is cut, and where it is left in Chinese.
QStringList Problems(QWidget* root) {
    QStringList problems;
    const auto where = [](const QWidget* widget, const QString& text) {
        return QStringLiteral("%1 \"%2\"").arg(widget->objectName(), text);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        if (HasChinese(widget->windowTitle()) && widget->isWindow())
            problems << QStringLiteral("title ") + where(widget, widget->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            if (HasChinese(label->text()))
                problems << QStringLiteral("Chinese ") + where(label, label->text());
            if (!label->wordWrap() && label->fontMetrics().horizontalAdvance(label->text()) >
                                          label->contentsRect().width() - 2 * label->margin())
                problems << QStringLiteral("cut ") + where(label, label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            if (HasChinese(button->text()))
                problems << QStringLiteral("Chinese ") + where(button, button->text());
            // A push button's size hint has a floor the layout does not keep; its
            // caption needs the text, the style's margin and its frame.
            const QStyle* style = button->style();
            const int needed = qobject_cast<QPushButton*>(button)
                                   ? button->fontMetrics().horizontalAdvance(Shown(button->text())) +
                                         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button)
                                   : button->sizeHint().width();
            if (needed > button->width())
                problems << QStringLiteral("cut %1 (%2 > %3)")
                                .arg(where(button, button->text()))
                                .arg(needed)
                                .arg(button->width());
        }
        if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // Every item, as the edit field shows it when chosen.
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            option.frame = list->hasFrame();
            const int room =
                list->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                    .width();
            for (int i = 0; i < list->count(); ++i) {
                const QString item = list->itemText(i);
                if (HasChinese(item))
                    problems << QStringLiteral("Chinese item ") + where(list, item);
                if (list->fontMetrics().horizontalAdvance(item) > room)
                    problems << QStringLiteral("cut item ") + where(list, item);
            }
        }
        if (auto* box = qobject_cast<QTextEdit*>(widget); box && !box->toPlainText().isEmpty()) {
            if (HasChinese(box->toPlainText()))
                problems << QStringLiteral("Chinese ") + where(box, box->toPlainText());
            // A box without scroll bars shows only what fits: the last line
            // with text must end inside it (line ends after it show nothing).
            if (box->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                QTextBlock last = box->document()->lastBlock();
                while (last.isValid() && last.text().trimmed().isEmpty())
                    last = last.previous();
                const qreal bottom =
                    last.isValid() ? box->document()->documentLayout()->blockBoundingRect(last).bottom() : 0;
                if (bottom > box->viewport()->height())
                    problems << QStringLiteral("cut %1 (%2 > %3)")
                                    .arg(where(box, box->toPlainText()))
                                    .arg(bottom)
                                    .arg(box->viewport()->height());
            }
        }
        if (auto* box = qobject_cast<QPlainTextEdit*>(widget); box && HasChinese(box->toPlainText()))
            problems << QStringLiteral("Chinese ") + where(box, box->toPlainText());
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && HasChinese(edit->placeholderText()))
            problems << QStringLiteral("Chinese ") + where(edit, edit->placeholderText());
        if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* header = table->horizontalHeaderItem(column);
                if (header && HasChinese(header->text()))
                    problems << QStringLiteral("Chinese heading ") + where(table, header->text());
                for (int row = 0; row < table->rowCount(); ++row)
                    if (const QTableWidgetItem* item = table->item(row, column);
                        item && HasChinese(item->text()))
                        problems << QStringLiteral("Chinese cell ") + where(table, item->text());
            }
        }
        // A chart's titles, axis titles, legend and marks are items of its scene.
        if (auto* view = qobject_cast<QGraphicsView*>(widget); view && view->scene()) {
            for (const QGraphicsItem* item : view->scene()->items()) {
                QString text;
                if (const auto* simple = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
                    text = simple->text();
                else if (const auto* rich = dynamic_cast<const QGraphicsTextItem*>(item))
                    text = rich->toPlainText();
                if (item->isVisible() && HasChinese(text))
                    problems << QStringLiteral("Chinese in the chart ") + where(view, text);
            }
        }
        if (auto* frame = qobject_cast<QGroupBox*>(widget); frame && !frame->title().isEmpty()) {
            if (HasChinese(frame->title()))
                problems << QStringLiteral("Chinese ") + where(frame, frame->title());
            if (frame->fontMetrics().horizontalAdvance(Shown(frame->title())) > frame->width())
                problems << QStringLiteral("cut ") + where(frame, frame->title());
        }
    }
    for (const QAction* action : root->findChildren<QAction*>()) {
        if (HasChinese(action->text()))
            problems << QStringLiteral("Chinese menu item \"%1\"").arg(action->text());
    }
    return problems;
}

// Each test chooses its language: whatever translation an earlier one
// installed is taken out first, so that no test depends on another's order.
bool UseLanguage(UiLanguage language) {
    for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return InstallUiLanguage(*qApp, language);
}

struct MainWindow {
    QTemporaryDir dir;
    FakeSerialPort port; // never answers: the windows show their texts without a board
    std::unique_ptr<Program> program;
    std::unique_ptr<frmMain> window;

    MainWindow() {
        ProgramOptions options;
        options.executableFolder = dir.path().toStdString();
        options.service = true; // every frame and menu item shown
        program = std::make_unique<Program>(port, QtWidgetsPlatform(), options);
        program->Main();
        window = std::make_unique<frmMain>(*program);
        window->tmCommProcess->stop();
        window->tmDataRefresh->stop();
        window->show();
        program->Refresh();
        window->Render();
    }
};

} // namespace

class TestEnglish : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void languageFromOptionAndSettings_data();
    void languageFromOptionAndSettings();
    void withoutALanguageTheTextsAreChinese();
    void theTranslationIsComplete();
    void coreTextsAreTranslatedWholeAndByParts_data();
    void coreTextsAreTranslatedWholeAndByParts();
    void mainWindowFitsInEnglish();
    void secondaryWindowsFitInEnglish();
    void dialogsFitInEnglish();
#ifdef DVK3E_RECORDS
    void recordsWindowIsInEnglish();
#endif
    void messageBoxesAreInEnglish();
};

void TestEnglish::initTestCase() {
    UiFonts::InstallFontSubstitutions();
}

void TestEnglish::languageFromOptionAndSettings_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("noted");
    QTest::newRow("nothing") << ""
                             << "" << false << false;
    QTest::newRow("setting en") << ""
                                << "en" << true << false;
    QTest::newRow("option en") << "en"
                               << "" << true << false;
    QTest::newRow("option wins") << "zh"
                                 << "en" << false << false;
    QTest::newRow("option en over zh") << "en"
                                       << "zh" << true << false;
    QTest::newRow("unknown option") << "fr"
                                    << "en" << false << true;
    QTest::newRow("unknown setting") << ""
                                     << "English" << false << true;
    QTest::newRow("case matters") << "EN"
                                  << "" << false << true;
}

void TestEnglish::languageFromOptionAndSettings() {
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(bool, english);
    QFETCH(bool, noted);
    std::string note;
    const UiLanguage language = ChosenUiLanguage(option.toStdString(), setting.toStdString(), note);
    QCOMPARE(language == UiLanguage::English, english);
    QCOMPARE(!note.empty(), noted);
    QVERIFY(note.find('\n') == std::string::npos);
}

void TestEnglish::withoutALanguageTheTextsAreChinese() {
    QVERIFY(UseLanguage(UiLanguage::Chinese));
    MainWindow main;
    QCOMPARE(main.window->coOpenCom->text(), QStringLiteral("连接调试器(&O)"));
    QCOMPARE(main.window->laCom->text(), QStringLiteral("通讯口"));
    QCOMPARE(main.window->frameDebug->title(), QStringLiteral("调试"));
    QCOMPARE(main.window->mnuTrend->text(), QStringLiteral("趋势图(&T)"));
    QVERIFY(main.window->windowTitle().startsWith(QStringLiteral("压力变送器调试软件")));
    // The hints keep their Song face.
    for (const QTextEdit* hint : {main.window->txtCalcuZero, main.window->txtCalcuSpan,
                                  main.window->txtCalcuCorrect, main.window->txtWriteOTP})
        QCOMPARE(hint->font(), UiFonts::Font(UiFonts::SongTi, 12));
    QCOMPARE(main.window->txtHighSpeedWarnning->font(), UiFonts::Font(UiFonts::SongTi, 10.5));
    // A core text built from parts comes back byte for byte.
    for (const std::string text : {"状态:作业出错 0x00A5", "设置区:3  设置次数:1", "不稳定  峰峰值 0.041 mA"})
        QCOMPARE(CoreText(text).toStdString(), text);
}

void TestEnglish::theTranslationIsComplete() {
    QFile file(QStringLiteral(DVK3E_SOURCE_DIR "/translations/dvk3e_en.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString source;
    int messages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("source")) {
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QStringLiteral("translation")) {
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            const QString translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            QVERIFY2(type.isEmpty(), qPrintable(source + QStringLiteral(": ") + type));
            QVERIFY2(!translation.isEmpty() && !HasChinese(translation), qPrintable(source));
            // The keyboard keys stay: one '&' where the source has one.
            QCOMPARE(translation.count(QLatin1Char('&')) > 0, source.count(QLatin1Char('&')) > 0);
            ++messages;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(messages > 0);
}

void TestEnglish::coreTextsAreTranslatedWholeAndByParts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("english");
    QTest::newRow("whole") << "状态: 空闲"
                           << "Status: idle";
    QTest::newRow("records waiting") << "记录: 离线 3 条待上传"
                                     << "Records: offline, 3 waiting to upload";
    QTest::newRow("records held") << "记录未写入: 2"
                                  << "Records not written: 2";
    QTest::newRow("records alarm and the store's reason")
        << "校准记录无法写入记录文件，已暂存在内存中，记录文件可用后自动写入。关闭程序前请排除故障，否则暂存"
           "的记录将丢失。"
           "\n/srv/DVK3E.db: database or disk is full"
        << "The calibration records cannot be written to the records file. They are kept in memory and "
           "written as "
           "soon as the file can be used. Clear the fault before closing the program, or the records kept in "
           "memory "
           "are lost.\n/srv/DVK3E.db: database or disk is full";
    QTest::newRow("error code") << "状态:作业出错 0x00A5"
                                << "Status: error 0x00A5";
    QTest::newRow("banks") << "设置区:3  设置次数:1"
                           << "Banks:3  Writes:1";
    QTest::newRow("longest part first") << "不稳定  峰峰值 0.041 mA"
                                        << "Unstable  p-p 0.041 mA";
    QTest::newRow("caption") << "压力变送器调试软件-KT50专用"
                             << "Pressure Transmitter Calibration-KT50 Only";
    QTest::newRow("caption with the firmware version")
        << "压力变送器调试软件V3.25-KT50专用--Local Version1.2 Build 345"
        << "Pressure Transmitter Calibration V3.25-KT50 Only--Local Version1.2 Build 345";
    QTest::newRow("no text") << ""
                             << "";
    QTest::newRow("a value") << "20.000"
                             << "20.000";
    QTest::newRow("unknown stays") << "未知"
                                   << "未知";
}

void TestEnglish::coreTextsAreTranslatedWholeAndByParts() {
    QFETCH(QString, text);
    QFETCH(QString, english);
    QVERIFY(UseLanguage(UiLanguage::English));
    QCOMPARE(CoreText(text.toStdString()), english);
}

void TestEnglish::mainWindowFitsInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    MainWindow main;
    QVERIFY(QTest::qWaitForWindowExposed(main.window.get()));
    QCOMPARE(main.window->coOpenCom->text(), QStringLiteral("C&onnect"));
    QCOMPARE(main.window->cboDeviceType->currentText(), QStringLiteral("Choose type"));
    const QStringList problems = Problems(main.window.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // Connected, the button reads otherwise.
    main.window->coOpenCom->click();
    main.window->Render();
    QCOMPARE(main.window->coOpenCom->text(), QStringLiteral("&Close Port"));
    const QStringList connected = Problems(main.window.get());
    QVERIFY2(connected.isEmpty(), qPrintable(connected.join(QLatin1Char('\n'))));
    // The calibration area, which a chosen range brings up, with every step
    // hint and the one-write warning shown: each whole in its box.
    main.window->frameDebug->show();
    main.window->txtHighSpeedWarnning->show();
    const QStringList calibration = Problems(main.window.get());
    QVERIFY2(calibration.isEmpty(), qPrintable(calibration.join(QLatin1Char('\n'))));
}

void TestEnglish::secondaryWindowsFitInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    MainWindow main;
    RegisterImage image;
    SettingsFile settings(main.dir.filePath(QStringLiteral("views.ini")).toStdString());
    QList<QWidget*> windows{
        ShowBigValue(main.window.get(), image, settings),
        ShowTrend(main.window.get(), *main.program),
        ShowCommLog(main.window.get(), main.program->Engine()),
    };
    for (const char* caption : {"所有数据一览表", "调试器参数一览表", "实时数据一览表"})
        windows << ShowDataView(main.window.get(), image, 0, 290, 0, CoreText(caption));
    for (QWidget* window : windows) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList problems = Problems(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
}

void TestEnglish::dialogsFitInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    frmSettingComm portSettings(SettingCommValues{});
    frmDeviceSet board;
    frmDeviceSet_VZ650 boardVz650;
    for (QDialog* dialog : std::initializer_list<QDialog*>{&portSettings, &board, &boardVz650}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QStringList problems = Problems(dialog);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
}

#ifdef DVK3E_RECORDS
void TestEnglish::recordsWindowIsInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("DVK3E.db")).toStdString();
    {
        SqliteRecordStore store(file);
        RecordHeader header;
        header.uuid = "u1";
        header.productionSerial = 461220001;
        header.started = {"2026-12-16T01:00:00.000Z", "2026-12-16 09:00:00"};
        header.benchHost = "bench-3";
        header.programVersion = "1.0.0";
        header.identity = {"AAAA00000000000000000001", 100000, 325, 5199};
        header.selection = {"KT50", 256, "A1(4~20mA)", 1, "4-20mA", 1, 4000, 20000};
        QVERIFY(store.OpenRecord(header));
        const std::pair<CalibrationStep, AttemptOutcome> attempts[] = {
            {CalibrationStep::Zero, AttemptOutcome::Failed},
            {CalibrationStep::Zero, AttemptOutcome::Done},
            {CalibrationStep::Otp, AttemptOutcome::Abandoned},
        };
        for (int seq = 1; seq <= 3; ++seq) {
            StepAttempt attempt;
            attempt.seq = seq;
            std::tie(attempt.step, attempt.outcome) = attempts[seq - 1];
            attempt.errorCode = attempt.outcome == AttemptOutcome::Failed ? 0xA5 : 0;
            attempt.sent = {"2026-12-16T01:00:00.000Z", "2026-12-16 09:00:00"};
            attempt.ended = attempt.sent;
            attempt.readouts = {4.001, "mA", 0.0125, 0.0875, 1.25};
            attempt.stability = Stability{seq == 2, 0.003};
            QVERIFY(store.AppendAttempt("u1", attempt));
        }
        QVERIFY(store.CloseRecord("u1", RecordResult::Passed,
                                  {"2026-12-16T02:00:00.000Z", "2026-12-16 10:00:00"}));
    }
    QueuedRecordStore queue(std::make_unique<SqliteRecordStore>(file));
    std::unique_ptr<frmRecords> window = std::make_unique<frmRecords>(nullptr, queue);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(!window->Querying());
    QCOMPARE(window->grdRecords->rowCount(), 1);
    QCOMPARE(window->grdRecords->item(0, 4)->text(), QStringLiteral("passed"));
    QCOMPARE(window->lblPage->text(), QStringLiteral("Page 1"));
    const QString detail = window->txtDetail->toPlainText();
    QVERIFY2(detail.contains(QStringLiteral("1. zero failed 0x00A5")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("2. zero done")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("3. OTP abandoned")), qPrintable(detail));
    const QStringList problems = Problems(window.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    window->close();
}
#endif

void TestEnglish::messageBoxesAreInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    QtWidgetsPlatform().MessageBox("零位或满度值超出范围，须在 -32.768 到 32.767 之间。未写入调试器。",
                                   "输出设定", MessageIcon::Information);
    const auto shownBox = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top))
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownBox() != nullptr, 5000);
    QMessageBox* box = shownBox();
    QCOMPARE(box->windowTitle(), QStringLiteral("Output Setting"));
    QVERIFY(box->text().startsWith(QStringLiteral("Zero or span out of range")));
    box->close();
}

QTEST_MAIN(TestEnglish)
#include "test_english.moc"
