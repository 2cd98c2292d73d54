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
#include "support/english_checks.h"
#include "support/fake_serial_port.h"
#include "ui/drop_down_list.h"
#include "ui/frm_auto_calibration.h"
#include "ui/frm_big_value.h"
#include "ui/frm_check.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_controller_settings.h"
#include "ui/frm_data_view.h"
#include "ui/frm_device_set.h"
#include "ui/frm_main.h"
#include "ui/frm_setting_comm.h"
#include "ui/frm_trend.h"
#include "ui/secondary_windows.h"
#include "ui/translation.h"
#include "ui/ui_fonts.h"
#include "ui/widgets_platform.h"

namespace {

// Members are destroyed from the last to the first: the window goes before the program it was
// built on, the program before its port, and the folder with its files last. Keep that order when
// adding a member.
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
        // Both timers are stopped before the window is shown, so they change nothing while a test
        // compares texts. A test that needs a redraw calls Render itself.
        window->tmCommProcess->stop();
        window->tmDataRefresh->stop();
        window->show();
        // The program's state is brought up to date first and drawn second; the other way round
        // the window could still show the state from before the refresh.
        program->Refresh();
        window->Render();
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// a table for the slot of the same name, which then runs once for each row. The language outlives
// a single test, so a test that compares interface texts chooses its own first and does not rely
// on what the one before it left.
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
    void messageBoxesAreInEnglish();
};

void TestEnglish::initTestCase() {
    // Runs once, before the first test. The substitutions have to be in place before a window is
    // made, because whether a text fits depends on the font it is drawn in.
    UiFonts::InstallFontSubstitutions();
}

void TestEnglish::languageFromOptionAndSettings_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting");
    // The last two columns are the expected answer: whether English is chosen, and whether the
    // call leaves a note.
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("noted");
    QTest::newRow("nothing") << ""
                             << "" << false << false;
    QTest::newRow("setting en") << ""
                                << "en" << true << false;
    QTest::newRow("option en") << "en"
                               << "" << true << false;
    // A valid option settles the matter alone: "zh" gives Chinese although the setting says "en",
    // and there is nothing to note.
    QTest::newRow("option wins") << "zh"
                                 << "en" << false << false;
    QTest::newRow("option en over zh") << "en"
                                       << "zh" << true << false;
    // An unknown option does not fall through to the setting: "fr" over "en" still ends in
    // Chinese, with a note.
    QTest::newRow("unknown option") << "fr"
                                    << "en" << false << true;
    // Only the short code counts; the language's full name is as unknown as any other word.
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
    // Filled by the call below. It starts empty, so any text in it afterwards was put there by
    // that call.
    std::string note;
    const UiLanguage language = ChosenUiLanguage(option.toStdString(), setting.toStdString(), note);
    QCOMPARE(language == UiLanguage::English, english);
    QCOMPARE(!note.empty(), noted);
    // The note has to stay on one line, whatever option or setting it is about.
    QVERIFY(note.find('\n') == std::string::npos);
}

void TestEnglish::withoutALanguageTheTextsAreChinese() {
    // Chosen before the window is made, so that its captions are in this language from the start.
    QVERIFY(UseLanguage(UiLanguage::Chinese));
    MainWindow main;
    QCOMPARE(main.window->coOpenCom->text(), QStringLiteral("连接调试器(&O)"));
    QCOMPARE(main.window->laCom->text(), QStringLiteral("通讯口"));
    QCOMPARE(main.window->frameDebug->title(), QStringLiteral("调试"));
    QCOMPARE(main.window->mnuTrend->text(), QStringLiteral("趋势图(&T)"));
    // Only the start is compared, because a caption goes on with an edition or a version, as the
    // captions in the translation table further down do.
    QVERIFY(main.window->windowTitle().startsWith(QStringLiteral("压力变送器调试软件")));
    // The hints keep their Song face.
    for (const QTextEdit* hint : {main.window->txtCalcuZero, main.window->txtCalcuSpan,
                                  main.window->txtCalcuCorrect, main.window->txtWriteOTP})
        QCOMPARE(hint->font(), UiFonts::Font(UiFonts::SongTi, 12));
    // The warning has a size of its own, 10.5 against the hints' 12, so it cannot join the loop
    // above.
    QCOMPARE(main.window->txtHighSpeedWarnning->font(), UiFonts::Font(UiFonts::SongTi, 10.5));
    // A core text built from parts comes back byte for byte.
    for (const std::string text : {"状态:作业出错 0x00A5", "设置区:3  设置次数:1", "不稳定  峰峰值 0.041 mA"})
        QCOMPARE(CoreText(text).toStdString(), text);
    // The toolkit's own texts are Chinese too (Qt's translations): a question's buttons.
    QMessageBox question;
    // This creates the buttons, and Qt gives them their texts at that moment, from the translators
    // installed by then. The box is never shown. The checks look for the word inside the text,
    // since a translated button may also carry a keyboard letter.
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(question.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")),
             qPrintable(question.button(QMessageBox::Yes)->text()));
    QVERIFY2(question.button(QMessageBox::No)->text().contains(QStringLiteral("否")),
             qPrintable(question.button(QMessageBox::No)->text()));
}

// Walks through the translation file as XML, without loading it as a translation. Every entry has
// to be finished, not empty and free of Chinese, and an ampersand has to be in both texts or in
// neither.
void TestEnglish::theTranslationIsComplete() {
    QFile file(QStringLiteral(DVK3E_SOURCE_DIR "/translations/dvk3e_en.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString source;
    int messages = 0;
    while (!xml.atEnd()) {
        // The reader also reports end tags, white space and comments; only the start of an element
        // matters here.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("source")) {
            // Kept until the translation element that follows it in the same message, so the two
            // can be compared and a failure can name the text concerned. Text inside nested
            // elements is taken along; by default the reader treats such elements as an error.
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QStringLiteral("translation")) {
            // The attributes belong to the start tag and must be read before readElementText,
            // which moves the reader on to the end tag.
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            const QString translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // Qt's translation tools put a type on entries that are unfinished or no longer in
            // use; a finished entry has none.
            QVERIFY2(type.isEmpty(), qPrintable(source + QStringLiteral(": ") + type));
            QVERIFY2(!translation.isEmpty() && !HasChinese(translation), qPrintable(source));
            // The keyboard keys stay: one '&' where the source has one.
            QCOMPARE(translation.count(QLatin1Char('&')) > 0, source.count(QLatin1Char('&')) > 0);
            ++messages;
        }
    }
    // The loop also ends when the XML is broken, because atEnd is true after an error. Without
    // this check a file cut off halfway would pass with the entries read so far.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // A file without a single entry would otherwise pass, since the checks in the loop would never
    // run.
    QVERIFY(messages > 0);
}

void TestEnglish::coreTextsAreTranslatedWholeAndByParts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("english");
    QTest::newRow("whole") << "状态: 空闲"
                           << "Status: idle";
    // The number is not part of any fixed text: the 3 is carried over, and the English words are
    // set around it.
    QTest::newRow("records waiting") << "记录: 离线 3 条待上传"
                                     << "Records: offline, 3 waiting to upload";
    QTest::newRow("records held") << "记录未写入: 2"
                                  << "Records not written: 2";
    // Only the first line is the program's own text. The path and the store's reason after the
    // line break come through unchanged.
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
    // 不稳定 contains 稳定. If the shorter word were replaced first, a lone 不 would be left in front of
    // the English.
    QTest::newRow("longest part first") << "不稳定  峰峰值 0.041 mA"
                                        << "Unstable  p-p 0.041 mA";
    QTest::newRow("caption") << "压力变送器调试软件-KT50专用"
                             << "Pressure Transmitter Calibration-KT50 Only";
    // The version stands between the program's name and the edition, so this caption cannot be
    // found as a whole: both parts are translated around V3.25, and the tail, already in English,
    // stays.
    QTest::newRow("caption with the firmware version")
        << "压力变送器调试软件V3.25-KT50专用--Local Version1.2 Build 345"
        << "Pressure Transmitter Calibration V3.25-KT50 Only--Local Version1.2 Build 345";
    QTest::newRow("check guidance") << "请施加 50% 压力 (800.0 kPa)，稳定后自动读取"
                                    << "Apply 50% pressure (800.0 kPa), read when stable";
    QTest::newRow("check failed") << "校验未通过 (最大误差 0.41%)"
                                  << "Check failed (largest error 0.41%)";
    QTest::newRow("check unstable") << "校验未通过 (不稳定)"
                                    << "Check failed (Unstable)";
    QTest::newRow("check passed") << "校验通过"
                                  << "Check passed";
    QTest::newRow("point verdict") << "未通过"
                                   << "failed";
    QTest::newRow("check question") << "校验未通过，确定仍要写入吗？"
                                    << "The check failed. Write to the transmitter anyway?";
    // Three sources in one line: the step, the report of an error, and the instrument's own
    // message, whose code and quotes must not be touched.
    QTest::newRow("automatic calibration's end")
        << "回到 0% 压力: 压力控制器报告错误: -222,\"Data out of range\""
        << "Back to 0 % pressure: the pressure controller reports an error: -222,\"Data out of range\"";
    QTest::newRow("no text") << ""
                             << "";
    QTest::newRow("a value") << "20.000"
                             << "20.000";
    // A text without a translation comes back as it was, neither empty nor marked, so the user
    // still sees something.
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
    // Fixed layouts and fonts are settled once the window is on the screen; measuring before that
    // could give sizes that do not last.
    QVERIFY(QTest::qWaitForWindowExposed(main.window.get()));
    QCOMPARE(main.window->coOpenCom->text(), QStringLiteral("C&onnect"));
    QCOMPARE(main.window->cboDeviceType->currentText(), QStringLiteral("Choose type"));
    // An empty list means that everything passed. The entries are joined into the failure message,
    // so one run shows all the captions to be mended and not just the first.
    const QStringList problems = Problems(main.window.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // Connected, the button reads otherwise.
    main.window->coOpenCom->click();
    // The refresh timer is stopped, so the state after the click is drawn by hand before the
    // caption is read.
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
    // The settings file lies in the test's temporary folder, so the windows neither read nor
    // change a user's own settings.
    SettingsFile settings(main.dir.filePath(QStringLiteral("views.ini")).toStdString());
    QList<QWidget*> windows{
        ShowBigValue(main.window.get(), image, settings),
        ShowTrend(main.window.get(), *main.program),
        ShowCheck(main.window.get(), *main.program),
        ShowCommLog(main.window.get(), main.program->Engine()),
        ShowAutoCalibration(main.window.get(), *main.program),
    };
    // The caption goes through CoreText first, so the view receives its title already in English.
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
    frmControllerSettings controller(nullptr, ControllerParameters{}, {});
    // The element type is spelled out because the four pointers have different types and only
    // their common base lets one loop take them all. The dialogs are opened with show, not exec,
    // which would wait for a user to close each one.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&portSettings, &board, &boardVz650, &controller}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QStringList problems = Problems(dialog);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
}

void TestEnglish::messageBoxesAreInEnglish() {
    QVERIFY(UseLanguage(UiLanguage::English));
    // Called with the Chinese texts, as the core passes them; the platform has to translate both
    // the text and the title. The call returns while the box is still open, otherwise the lines
    // below could not inspect it.
    QtWidgetsPlatform().MessageBox("零位或满度值超出范围，须在 -32.768 到 32.767 之间。未写入调试器。",
                                   "输出设定", MessageIcon::Information);
    const auto shownBox = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top))
                return box;
        // The cast gives both returns the same type, which the lambda needs to deduce its own.
        return static_cast<QMessageBox*>(nullptr);
    };
    // The box may appear only after the call has returned, so the event loop is kept running for
    // up to five seconds until there is one.
    QTRY_VERIFY_WITH_TIMEOUT(shownBox() != nullptr, 5000);
    QMessageBox* box = shownBox();
    QCOMPARE(box->windowTitle(), QStringLiteral("Output Setting"));
    QVERIFY(box->text().startsWith(QStringLiteral("Zero or span out of range")));
    // The toolkit's own texts are English again once Chinese was chosen before.
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    box->close();
}

// Makes a main function that creates the application object and runs the class. The moc file is
// included below because a class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestEnglish)
#include "test_english.moc"
