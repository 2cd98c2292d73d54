/*
 * Tests the windows that open beside the main one: the big value display, the communication log
 * and the register table. Each test opens a window for an owner widget, then either calls
 * OnRefreshTick() itself or waits for the window's timer, and compares texts, positions and saved
 * settings. The windows keep using the register image and settings they were given, so a test
 * changes those after opening and expects the window to follow. The log tests run a real
 * TransactionEngine over a port in memory, and the last test drives the whole program against the
 * board simulator where the build has one. Window and cell measures are in twips, 15 to the pixel.
 */
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/image_reply_sink.h"
#include "app/program.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "link/transaction_engine.h"
#include "runtime/qt_serial_port.h"
#include "settings/settings_file.h"
#include "ui/frm_big_value.h"
#include "ui/frm_comm_log.h"
#include "ui/frm_data_view.h"
#include "ui/frm_main.h"
#include "ui/secondary_windows.h"
#include "ui/widgets_platform.h"
#include "ui/window_geometry.h"
#include "workflow/big_value_fit.h"
#include "workflow/data_view_layout.h"

#ifdef DVK3E_HAVE_SIM
#include "sim/simulator_runner.h"
#endif

namespace {

// A port that is always open, keeps nothing it is sent and hands back what
// the test feeds it.
class LoopPort : public SerialPort {
public:
    // Settings are accepted unread, because no bytes ever leave this port.
    bool SetSettings(const std::string&) override { return true; }
    void SetPortNumber(int number) override { m_number = number; }
    int PortNumber() const override { return m_number; }
    // Assigns and returns in one step, so opening succeeds every time, also after Close().
    bool Open() override { return m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    // Counts what Feed() has queued and Read() has not yet taken.
    int BytesWaiting() override { return static_cast<int>(m_input.size()); }
    // Takes at most n bytes in the order they were fed. It returns fewer when the queue runs dry
    // and none for n of zero or less, so it never waits: with 8 bytes queued, Read(100) returns 8.
    std::vector<std::uint8_t> Read(int n) override {
        std::vector<std::uint8_t> bytes;
        while (n-- > 0 && !m_input.empty()) {
            bytes.push_back(m_input.front());
            m_input.pop_front();
        }
        return bytes;
    }
    // Reports success and drops the bytes. A reply therefore never arises by itself; the test has
    // to feed one.
    bool Write(const std::vector<std::uint8_t>&) override { return true; }
    void Discard() override { m_input.clear(); }

    // Appends behind what is still unread, so several replies can be queued and are read in order.
    void Feed(const std::vector<std::uint8_t>& bytes) {
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    }

private:
    // Starts open so that an engine can send at once. A test that needs a closed port has to call
    // Close() first.
    bool m_open = true;
    int m_number = 1;
    std::deque<std::uint8_t> m_input;
};

// Splits the signed 32-bit value over two registers, low word first. The cast to unsigned keeps
// the two's complement bits and makes the shift well defined: -500 is FFFFFE0C, so the first
// register gets FE0C and the second FFFF.
void SetMeasuredValue(RegisterImage& image, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    image.SetWord(Reg::MeasuredValue, static_cast<std::uint16_t>(bits & 0xFFFF));
    image.SetWord(Reg::MeasuredValue + 1, static_cast<std::uint16_t>(bits >> 16));
}

// Turns a position in twips into the pixels that Qt reports. The table's pitches are multiples of
// 15 and convert without remainder: a column of 1455 twips is 97 pixels, a row of 360 is 24.
QPoint PixelsAt(int leftTwips, int topTwips) {
    return {PixelsFromTwips(leftTwips), PixelsFromTwips(topTwips)};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each starts from the fresh
// members made by init(), so no test depends on what an earlier one left behind.
class TestSecondaryWindows : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a function with
    // a data table once per row.
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table for the slot of the same name without the
    // suffix. Renaming one means renaming the other, or the test finds no data to fetch.
    void bigValueShowsTheMeasuredValue_data();
    void bigValueShowsTheMeasuredValue();
    void bigValueFontFollowsTheWindowSize();
    void bigValueOpensAtTheDefaultsAndWritesItsGeometry();
    void bigValueGeometryIsReadBackOnTheNextOpening();
    void bigValueFromAnUnreasonableFileFitsTheScreen_data();
    void bigValueFromAnUnreasonableFileFitsTheScreen();
    void bigValueIsBroughtForwardAndClosedWithItsOwner();
    void bigValueWritesItsGeometryWhenItsOwnerIsDestroyed();

    void dataViewIsBroughtOntoTheScreenAndCutToIt();
    void dataViewLaysOutAllRegistersAtTheOpeningWidth();
    void dataViewWithoutCellsPutsTheButtonRightBelowTheTemplates();
    void dataViewNarrowerThanOneColumnStacksTheCells();
    void dataViewWideningReflowsTheCells();
    void dataViewShowsTheSelectedForm();
    void dataViewDestroysItsCellsOnOk();
    void dataViewKeepsTheStretchInsideTheImage();
    void dataViewOpensModalWithItsCaption();

    void commLogShowsTheLogNewestFirstAndCutsItWhileOpen();
    void commLogIsBroughtForwardAndClosedWithItsOwner();

    void menuWindowsCloseWithTheMainWindow();
    void windowsFromTheMenusFollowTheSimulatedBoard();

private:
    // The order of these members matters. They are destroyed from the last to the first, so the
    // owner and its windows go while the image, the settings and the folder still exist.
    std::unique_ptr<QTemporaryDir> m_folder;
    SettingsFile m_settings;
    RegisterImage m_image;
    std::unique_ptr<QWidget> m_owner;
};

void TestSecondaryWindows::init() {
    // A new folder for each run means the settings file does not exist yet, so a window opens at
    // its defaults unless the test writes keys first.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_settings.SetPath(m_folder->filePath(QStringLiteral("DVK3E.INI")).toStdString());
    m_image = RegisterImage();
    m_owner = std::make_unique<QWidget>();
}

void TestSecondaryWindows::cleanup() {
    // The owner goes first: destroying it makes an open big value window write its geometry, and
    // the folder that holds the settings file must still be there. The reset does no harm when a
    // test has already destroyed the owner.
    m_owner.reset();
    m_folder.reset();
}

// The register holds thousandths, shown with three decimals. The rows cover the sign on values
// below one (-500 gives -0.500), the padding with zeros (-1 gives -0.001) and more than three
// digits before the point.
void TestSecondaryWindows::bigValueShowsTheMeasuredValue_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12345") << 12345 << "12.345";
    QTest::newRow("-500") << -500 << "-0.500";
    QTest::newRow("0") << 0 << "0.000";
    QTest::newRow("1234567") << 1234567 << "1234.567";
    QTest::newRow("-1") << -1 << "-0.001";
}

void TestSecondaryWindows::bigValueShowsTheMeasuredValue() {
    QFETCH(int, value);
    QFETCH(QString, text);
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    QCOMPARE(window->windowTitle(), QStringLiteral("Big Show"));
    // The box holds this text on opening, before any value has been put into the image.
    QCOMPARE(window->txtADCConv->text(), QStringLiteral("20.000"));
    SetMeasuredValue(m_image, value);
    // Calling the tick directly makes the result available at once, without waiting for the timer.
    window->OnRefreshTick();
    QCOMPARE(window->txtADCConv->text(), text);
    // The timer does the same on its own.
    SetMeasuredValue(m_image, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window->txtADCConv->text(), QStringLiteral("20.000"), 5000);
}

void TestSecondaryWindows::bigValueFontFollowsTheWindowSize() {
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    // With the timer stopped only the explicit ticks below can fit the font, so the pending flag
    // can be checked before and after each one.
    window->tmRefresh->stop();
    // The resize events that come with showing the window must have arrived, otherwise the box
    // would not have its final size yet.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->font().pointSize(), 150);
    // Opening counts as a resize: the design size of 150 points stays until the first tick fits it
    // and clears the flag.
    QVERIFY(window->FontFitPending());
    window->OnRefreshTick();
    QVERIFY(!window->FontFitPending());
    // The box follows the client area.
    QCOMPARE(window->txtADCConv->geometry(), window->rect());
    const int opening = window->txtADCConv->font().pointSize();
    QVERIFY(opening > 1);

    // A tick without a resize changes no font.
    const int windowSize = window->font().pointSize();
    window->OnRefreshTick();
    QCOMPARE(window->txtADCConv->font().pointSize(), opening);
    QCOMPARE(window->font().pointSize(), windowSize);

    // The resize only marks the fit as pending. The work is left to the tick, so a run of resizes
    // between two ticks costs one fit.
    window->resize(window->width() * 2, window->height() * 2);
    QVERIFY(window->FontFitPending());
    QCOMPARE(window->txtADCConv->font().pointSize(), opening); // only the next tick fits
    window->OnRefreshTick();
    const int larger = window->txtADCConv->font().pointSize();
    QVERIFY2(larger > opening, qPrintable(QStringLiteral("%1 -> %2").arg(opening).arg(larger)));

    // A quarter of the doubled size is half the opening size in each direction, so the font has to
    // end up below the opening one, not just below the larger one.
    window->resize(window->width() / 4, window->height() / 4);
    window->OnRefreshTick();
    const int smaller = window->txtADCConv->font().pointSize();
    QVERIFY2(smaller < opening, qPrintable(QStringLiteral("%1 -> %2").arg(opening).arg(smaller)));

    // A box too small for any size stops at the smallest.
    window->resize(1, 1);
    window->OnRefreshTick();
    // Qt accepts only point sizes above zero, so the search for a fitting size has to stop at 1
    // even when the text does not fit.
    QVERIFY(window->txtADCConv->font().pointSize() >= 1);
    QVERIFY(window->font().pointSize() >= 1);
}

void TestSecondaryWindows::bigValueOpensAtTheDefaultsAndWritesItsGeometry() {
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    QCOMPARE(window->pos(), QPoint(0, 0));
    // 8000 by 4000 twips are outer measures. ClientSizeForOuter takes the frame off, because
    // QWidget::size() leaves the frame out.
    QCOMPARE(window->size(), ClientSizeForOuter(8000, 4000, SizableFrame));
    // The closed window is still there for the IsLoaded() check and is deleted once the event loop
    // runs. The guard turns null at that moment, which a plain pointer could not show.
    const QPointer<frmBigValue> guard(window);
    QVERIFY(window->close());
    QVERIFY(!window->IsLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);

    // The four keys exist now: the outer edges, whole pixels of 15 twips.
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), 0);
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 0);
    // 8000 is not a multiple of 15, so going to pixels and back does not return 8000. The expected
    // value takes the same way as the saved one.
    QCOMPARE(m_settings.ReadInt("BigView", "Width", -1), TwipsFromPixels(PixelsFromTwips(8000)));
    QCOMPARE(m_settings.ReadInt("BigView", "Height", -1), TwipsFromPixels(PixelsFromTwips(4000)));
}

void TestSecondaryWindows::bigValueGeometryIsReadBackOnTheNextOpening() {
    m_settings.WriteString("BigView", "Top", "3000");
    // The fraction is there on purpose: 1500.5 twips must be read as a number and land on pixel
    // 100, which reads back as 1500.
    m_settings.WriteString("BigView", "left", "1500.5");
    m_settings.WriteString("BigView", "Width", "9000");
    m_settings.WriteString("BigView", "Height", "4500");
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    QCOMPARE(window->pos(), QPoint(100, 200));
    QCOMPARE(OuterGeometryTwips(window, SizableFrame), QRect(1500, 3000, 9000, 4500));

    window->move(40, 60);
    window->resize(700, 300);
    // Taken before closing, while the window still has its geometry. The left edge of 40 pixels is
    // saved as 600 twips and the top of 60 as 900.
    const QRect moved = OuterGeometryTwips(window, SizableFrame);
    QVERIFY(window->close());
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 600);
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), 900);
    QCOMPARE(m_settings.ReadInt("BigView", "Width", -1), moved.width());
    QCOMPARE(m_settings.ReadInt("BigView", "Height", -1), moved.height());

    frmBigValue* again = ShowBigValue(m_owner.get(), m_image, m_settings);
    QVERIFY(again != window);
    // Saving and loading must not shift the window. If the frame were counted on one side only,
    // the window would grow or shrink with every opening.
    QCOMPARE(OuterGeometryTwips(again, SizableFrame), moved);
    // Each load starts from the design font again.
    QCOMPARE(again->font().pointSize(), 150);
    QCOMPARE(again->txtADCConv->font().pointSize(), 150);
}

void TestSecondaryWindows::bigValueFromAnUnreasonableFileFitsTheScreen_data() {
    // The columns come in the order top, left, width, height; the rows below depend on it.
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    // The largest 32-bit number. In the last row it stands in all four places, where adding a
    // position and a size as plain ints would overflow.
    QTest::newRow("largest size") << "0"
                                  << "0"
                                  << "2147483647"
                                  << "2147483647";
    // 300000 twips are 20000 pixels: no overflow, only a window far wider than a screen.
    QTest::newRow("300000 wide") << "0"
                                 << "0"
                                 << "300000"
                                 << "4000";
    // An ordinary size at a far position: left 25000 twips is about pixel 1667 and top 16000 about
    // 1067, so the window has to be moved rather than cut.
    QTest::newRow("far away") << "16000"
                              << "25000"
                              << "8000"
                              << "4000";
    QTest::newRow("largest everything") << "2147483647"
                                        << "2147483647"
                                        << "2147483647"
                                        << "2147483647";
}

void TestSecondaryWindows::bigValueFromAnUnreasonableFileFitsTheScreen() {
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QString, width);
    QFETCH(QString, height);
    m_settings.WriteString("BigView", "Top", top.toStdString());
    m_settings.WriteString("BigView", "left", left.toStdString());
    m_settings.WriteString("BigView", "Width", width.toStdString());
    m_settings.WriteString("BigView", "Height", height.toStdString());
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    // The available area leaves out task bars and the like, so it can be smaller than the screen
    // itself.
    const QRect area = window->screen()->availableGeometry();
    const QRect shown = OuterGeometryTwips(window, SizableFrame);
    // Compared in pixels, because the available area is given in pixels while the outer geometry
    // comes in twips.
    const QRect shownPixels(PixelsFromTwips(shown.x()), PixelsFromTwips(shown.y()),
                            PixelsFromTwips(shown.width()), PixelsFromTwips(shown.height()));
    QVERIFY2(area.contains(shownPixels), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(shownPixels.x())
                                                        .arg(shownPixels.y())
                                                        .arg(shownPixels.width())
                                                        .arg(shownPixels.height())));
    QVERIFY(window->close());
    // What was shown is saved, and the next opening shows it again.
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), shown.y());
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), shown.x());
    QCOMPARE(m_settings.ReadInt("BigView", "Width", -1), shown.width());
    QCOMPARE(m_settings.ReadInt("BigView", "Height", -1), shown.height());
    frmBigValue* again = ShowBigValue(m_owner.get(), m_image, m_settings);
    QCOMPARE(OuterGeometryTwips(again, SizableFrame), shown);
}

void TestSecondaryWindows::bigValueIsBroughtForwardAndClosedWithItsOwner() {
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    // A second call for the same owner hands back the window already open instead of making
    // another.
    QCOMPARE(ShowBigValue(m_owner.get(), m_image, m_settings), window);
    window->showMinimized();
    // Asking for the window again also has to restore it from the minimized state, or the user
    // would see nothing happen.
    QCOMPARE(ShowBigValue(m_owner.get(), m_image, m_settings), window);
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());

    window->move(75, 30);
    // Closing through the owner has to save as closing the window itself does: 75 pixels give 1125
    // twips and 30 give 450.
    CloseSecondaryWindows(m_owner.get());
    QVERIFY(!window->IsLoaded());
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 1125);
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), 450);
    // A new one opens where the old one closed.
    frmBigValue* next = ShowBigValue(m_owner.get(), m_image, m_settings);
    QVERIFY(next != window);
    QCOMPARE(next->pos(), QPoint(75, 30));
    // It closes as the first did, and where it stood is kept.
    next->move(150, 60);
    CloseSecondaryWindows(m_owner.get());
    QVERIFY(!next->IsLoaded());
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 2250);
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), 900);
    // Nothing open: closing again does nothing, not even write a position.
    QVERIFY(m_settings.WriteString("BigView", "left", "7"));
    CloseSecondaryWindows(m_owner.get());
    // A null owner is allowed and does nothing.
    CloseSecondaryWindows(nullptr);
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 7);
    QVERIFY(!next->IsLoaded());
}

void TestSecondaryWindows::bigValueWritesItsGeometryWhenItsOwnerIsDestroyed() {
    frmBigValue* window = ShowBigValue(m_owner.get(), m_image, m_settings);
    window->move(150, 15);
    // Nobody calls close() here; the owner takes its window along and the geometry still has to
    // reach the settings. The window pointer must not be used after this line.
    m_owner.reset();
    QCOMPARE(m_settings.ReadInt("BigView", "left", -1), 2250);
    QCOMPARE(m_settings.ReadInt("BigView", "Top", -1), 225);
}

void TestSecondaryWindows::dataViewIsBroughtOntoTheScreenAndCutToIt() {
    // Opened at 2775, 3765 twips with its outer 17715 x 12135 it runs off a
    // 1280x1024 screen; on a screen smaller than itself it is cut as well.
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(0, 290, 0, QStringLiteral("所有数据一览表"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    const QRect twips = OuterGeometryTwips(&window, SizableFrame);
    const QRect outer(PixelsFromTwips(twips.x()), PixelsFromTwips(twips.y()), PixelsFromTwips(twips.width()),
                      PixelsFromTwips(twips.height()));
    QVERIFY2(area.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                  .arg(outer.x())
                                                  .arg(outer.y())
                                                  .arg(outer.width())
                                                  .arg(outer.height())
                                                  .arg(area.width())
                                                  .arg(area.height())));
    // The full size is 1181 by 809 pixels. boundedTo takes the smaller of each measure, so width
    // and height are cut independently.
    const QSize full(PixelsFromTwips(frmDataView::OuterWidthTwips),
                     PixelsFromTwips(frmDataView::OuterHeightTwips));
    QCOMPARE(outer.size(), full.boundedTo(area.size()));
    // Moved no further than it has to be.
    const QPoint opening = PixelsAt(2775, 3765);
    // QRect::right() is the last pixel inside, hence the + 1. With all of a 1280x1024 screen
    // available the window would open at 185, 251 and end at 1366, 1060, so it is moved to 99,
    // 215.
    QCOMPARE(outer.topLeft(), QPoint(std::min(opening.x(), area.right() + 1 - outer.width()),
                                     std::min(opening.y(), area.bottom() + 1 - outer.height())));
    // The cells are laid out for the width it has.
    for (std::size_t k = 1; k < window.txtData.size(); ++k)
        QVERIFY2(window.txtData[k]->geometry().right() < window.width(), qPrintable(QString::number(k)));
}

void TestSecondaryWindows::dataViewLaysOutAllRegistersAtTheOpeningWidth() {
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(0, 290, 0, QStringLiteral("所有数据一览表"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("所有数据一览表"));
    // Holds only where the screen has at least 1181 by 809 pixels available; on a smaller one the
    // window is cut and the column count below changes.
    QCOMPARE(OuterGeometryTwips(&window, SizableFrame).size(),
             QSize(frmDataView::OuterWidthTwips, frmDataView::OuterHeightTwips));
    // 290 cells and the template at index 0.
    QCOMPARE(window.Label.size(), std::size_t{291});

    // Eleven columns; cell 12 starts the second row; cell 290 is the fourth of row 27.
    QCOMPARE(window.Label[1]->text(), QStringLiteral("40001"));
    QCOMPARE(window.Label[290]->text(), QStringLiteral("40290"));
    QCOMPARE(window.Label[1]->pos(), PixelsAt(120, 120));
    QCOMPARE(window.txtData[1]->pos(), PixelsAt(720, 75));
    QCOMPARE(window.txtData[11]->pos(), PixelsAt(720 + 10 * 1455, 75));
    QCOMPARE(window.txtData[12]->pos(), PixelsAt(720, 75 + 360));
    // Cell 290 has 289 cells before it. 289 = 26 * 11 + 3, so it stands after 26 full rows and 3
    // columns.
    QCOMPARE(window.txtData[290]->pos(), PixelsAt(720 + 3 * 1455, 75 + 26 * 360));
    QCOMPARE(window.Label[290]->pos(), PixelsAt(120 + 3 * 1455, 120 + 26 * 360));
    QCOMPARE(window.txtData[290]->size(), window.txtData[0]->size());
    QVERIFY(window.txtData[290]->isVisible());
    QVERIFY(!window.txtData[0]->isVisible());
    // The cells carry object names with their index, so they can be found by name as well.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtData(290)")), window.txtData[290]);

    // OK button and format frame below 27 rows; the button centred on the outer width.
    QCOMPARE(window.OKButton->pos(), PixelsAt((17715 - 1215) / 2, 75 + 27 * 360));
    QCOMPARE(window.frameDataType->pos(), PixelsAt(120, 75 + 27 * 360));
}

void TestSecondaryWindows::dataViewWithoutCellsPutsTheButtonRightBelowTheTemplates() {
    frmDataView window(m_owner.get(), m_image);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.Count(), 0);
    QCOMPARE(window.Label.size(), std::size_t{1});
    // Without cells one row is still kept free: 75 + 360 = 435 twips.
    QCOMPARE(window.OKButton->y(), PixelsFromTwips(435));
    QCOMPARE(window.frameDataType->pos(), PixelsAt(120, 435));
}

void TestSecondaryWindows::dataViewNarrowerThanOneColumnStacksTheCells() {
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(120, 30, 0, QStringLiteral("实时数据一览表"));
    window.show();
    QCOMPARE(window.Label[1]->text(), QStringLiteral("40121"));
    QCOMPARE(window.Label[30]->text(), QStringLiteral("40150"));
    // Each of these widths is below one column of 97 pixels. The column count must stay at one,
    // since dividing the cells by zero columns has no result; 30 cells then fill 30 rows.
    for (const int width : {60, 1, 0}) {
        window.resize(width, window.height());
        window.LayoutCells();
        QCOMPARE(window.txtData[30]->pos(), PixelsAt(720, 75 + 29 * 360));
        QCOMPARE(window.OKButton->y(), PixelsFromTwips(75 + 30 * 360));
    }
    // The refresh still works on the stacked cells. Cell 30 shows register 149, which is 0 in a
    // fresh image.
    window.OnRefreshTick();
    QCOMPARE(window.txtData[30]->text(), QStringLiteral("0"));
}

void TestSecondaryWindows::dataViewWideningReflowsTheCells() {
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(120, 30, 0, QStringLiteral("实时数据一览表"));
    window.show();
    // 11 columns: 40 / 11 = 3.6 gives 4 rows.
    QCOMPARE(window.OKButton->y(), PixelsFromTwips(75 + 4 * 360));
    QCOMPARE(window.txtData[12]->pos(), PixelsAt(720, 75 + 360));
    // Wide enough for 15 columns: 44 / 15 = 2.9 gives 3 rows, and cell 12 stays in the first row.
    window.resize(PixelsFromTwips(1455 * 16) - 2 * SizableFrame.borderPixels, window.height());
    QCOMPARE(window.txtData[12]->pos(), PixelsAt(720 + 11 * 1455, 75));
    QCOMPARE(window.OKButton->y(), PixelsFromTwips(75 + 3 * 360));
    QCOMPARE(window.frameDataType->y(), PixelsFromTwips(75 + 3 * 360));
}

void TestSecondaryWindows::dataViewShowsTheSelectedForm() {
    // 8000 hex has only the top bit set and so tells the signed form from the unsigned one: 32768
    // against -32768. 00FF shows that the hex form drops leading zeros.
    m_image.SetWord(70, 0x8000);
    m_image.SetWord(71, 0x00FF);
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(70, 50, 0, QStringLiteral("调试器参数一览表"));
    window.show();
    // Until the first tick every box holds the template's text.
    QCOMPARE(window.txtData[1]->text(), QStringLiteral("12345"));
    QVERIFY(window.opType[0]->isChecked());

    struct Form {
        int button;
        const char* first;
        const char* second;
    };
    // The order matters for the end of the test: the hex form comes last and stays selected.
    for (const Form& form : {Form{0, "32768", "255"}, Form{1, "-32768", "255"}, Form{2, "8000", "FF"}}) {
        window.opType[static_cast<std::size_t>(form.button)]->setChecked(true);
        window.OnRefreshTick();
        QCOMPARE(window.txtData[1]->text(), QString::fromLatin1(form.first));
        QCOMPARE(window.txtData[2]->text(), QString::fromLatin1(form.second));
    }
    // The form chosen by the caller is selected when the table is built.
    frmDataView hex(m_owner.get(), m_image);
    hex.SetFormRegister(70, 1, 2, QStringLiteral("x"));
    QVERIFY(hex.opType[2]->isChecked());
    frmDataView unknown(m_owner.get(), m_image);
    // A form number without a button falls back to the first form instead of reaching past the
    // buttons.
    unknown.SetFormRegister(70, 1, 7, QStringLiteral("x"));
    QVERIFY(unknown.opType[0]->isChecked());

    // The timer rewrites the boxes on its own.
    m_image.SetWord(71, 0x0ABC);
    // The hex form is still selected, so 0ABC has to appear as ABC.
    QTRY_COMPARE_WITH_TIMEOUT(window.txtData[2]->text(), QStringLiteral("ABC"), 5000);
}

void TestSecondaryWindows::dataViewDestroysItsCellsOnOk() {
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(120, 90, 0, QStringLiteral("实时数据一览表"));
    window.show();
    const QPointer<QLineEdit> cell(window.txtData[90]);
    QVERIFY(!cell.isNull());
    QTest::mouseClick(window.OKButton, Qt::LeftButton);
    // The cells are deleted during the click, not later from the event loop, so the guard is null
    // without waiting. The template at index 0 survives, as the lookups below check.
    QVERIFY(cell.isNull());
    QCOMPARE(window.Count(), 0);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtData(1)")), nullptr);
    QVERIFY(window.findChild<QLineEdit*>(QStringLiteral("txtData(0)")) != nullptr);
    // The window lives on the stack here, so OK hides it and sets the result but must not delete
    // it.
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

void TestSecondaryWindows::dataViewKeepsTheStretchInsideTheImage() {
    frmDataView window(m_owner.get(), m_image);
    window.SetFormRegister(280, 50, 0, QStringLiteral("x"));
    // The image ends at register 289, so from 280 only 10 of the 50 requested cells are left.
    QCOMPARE(window.Count(), 10);
    QCOMPARE(window.Label.back()->text(), QStringLiteral("40290"));
    frmDataView negative(m_owner.get(), m_image);
    // Negative numbers become 0 for start and count, which gives an empty table rather than an
    // index below zero.
    negative.SetFormRegister(-5, -3, -1, QStringLiteral("x"));
    QCOMPARE(negative.Start(), 0);
    QCOMPARE(negative.Count(), 0);
}

void TestSecondaryWindows::dataViewOpensModalWithItsCaption() {
    frmDataView* dialog = ShowDataView(m_owner.get(), m_image, 0, 290, 0, QStringLiteral("所有数据一览表"));
    // Modal without a loop of its own: the call has returned with the table up.
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("所有数据一览表"));
    QCOMPARE(dialog->Count(), 290);
    QVERIFY(dialog->isModal());
    QPointer<frmDataView> watched(dialog);
    dialog->OKButton->click();
    // A table opened through ShowDataView deletes itself after OK, unlike the ones on the stack
    // above. The owner then has no table left among its children.
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 5000);
    QCOMPARE(m_owner->findChild<frmDataView*>(), nullptr);
}

void TestSecondaryWindows::commLogShowsTheLogNewestFirstAndCutsItWhileOpen() {
    LoopPort port;
    Platform platform;
    int second = 0;
    // The clock moves on by one second with each reading, which makes the time of an entry
    // predictable: the log takes one reading per entry, so the 200th gets 199 % 60 = 19.
    platform.now = [&second] { return LocalTime{2026, 12, 17, 10, 0, second++ % 60}; };
    ImageReplySink replies(m_image);
    TransactionEngine engine(port, replies, platform);

    frmCommLog* window = ShowCommLog(m_owner.get(), engine);
    // The tick is what cuts the log. A timer tick in the middle of the writes would make the sizes
    // below uncertain.
    window->tmRefresh->stop();
    QCOMPARE(window->windowTitle(), QStringLiteral("Communication Logger"));
    window->OnRefreshTick();
    QCOMPARE(window->txtLog->toPlainText(), QString());

    // A write and its echo log one 30-character entry ("HH:MM:SS<== " + 16 hex digits + CR LF).
    const auto writeAndEcho = [&](int value) {
        QCOMPARE(engine.WriteRegister(1, 190, value), WriteOutcome::Sent);
        // The request itself is fed back as the reply. It must be in the port before OnReceive(),
        // which reads what is waiting.
        port.Feed(HexToBytes(BuildWriteRequest(1, 190, value)));
        engine.OnReceive(2);
        engine.CommTick();
    };
    for (int i = 0; i < 200; ++i)
        writeAndEcho(i);
    // 200 entries of 30 characters reach the limit exactly. A longer or shorter entry text would
    // require another count here.
    QCOMPARE(engine.CommLogText().size(), std::size_t{6000});
    const std::string full = engine.CommLogText();
    window->OnRefreshTick();
    // Exactly 6000 characters stay as they are.
    QCOMPARE(engine.CommLogText(), full);
    QCOMPARE(window->txtLog->toPlainText().size(), 6000 - 200); // CR LF shows as one line break
    // The entry at the front is the last one written: register 190 is 00BE and the value 199 is
    // 00C7.
    QVERIFY(window->txtLog->toPlainText().startsWith(QStringLiteral("10:00:19<== 010600BE00C7")));

    // Past 6000 only the newest 2000 stay.
    writeAndEcho(0x1234);
    window->OnRefreshTick();
    // The 201st entry makes 6030 characters, over the limit. The cut works on characters, not
    // entries: 2000 / 30 leaves 66 whole entries and part of another at the old end.
    QCOMPARE(engine.CommLogText().size(), std::size_t{2000});
    QVERIFY(engine.CommLogText().starts_with("10:00:20<== 010600BE1234"));
    // The engine's own log is cut, not just the copy in the box, so both must agree once the line
    // ends are made equal.
    QCOMPARE(window->txtLog->toPlainText(),
             QString::fromStdString(engine.CommLogText()).replace("\r\n", "\n"));

    // The timer keeps the box current.
    engine.ClearCommLog();
    window->tmRefresh->start();
    QTRY_COMPARE_WITH_TIMEOUT(window->txtLog->toPlainText(), QString(), 5000);
}

void TestSecondaryWindows::commLogIsBroughtForwardAndClosedWithItsOwner() {
    LoopPort port;
    Platform platform;
    ImageReplySink replies(m_image);
    TransactionEngine engine(port, replies, platform);
    frmCommLog* window = ShowCommLog(m_owner.get(), engine);
    QCOMPARE(ShowCommLog(m_owner.get(), engine), window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    // 2760 and 3750 twips are pixels 184 and 250.
    QCOMPARE(window->pos(), PixelsAt(2760, 3750));
    // The box and the button fit inside the fixed client area.
    QVERIFY(window->rect().contains(window->txtLog->geometry()));
    QVERIFY(window->rect().contains(window->OKButton->geometry()));

    const QPointer<frmCommLog> guard(window);
    CloseSecondaryWindows(m_owner.get());
    QVERIFY(!window->IsLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);

    frmCommLog* next = ShowCommLog(m_owner.get(), engine);
    QVERIFY(next != nullptr);
    const QPointer<frmCommLog> nextGuard(next);
    // The button has to end the window in the same way as closing it through the owner: it deletes
    // itself.
    QTest::mouseClick(next->OKButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(nextGuard.isNull(), 5000);
}

// The log window opens from its menu item (shown in service mode) and, with
// the big value window, closes with the main window, which keeps the latter's size.
void TestSecondaryWindows::menuWindowsCloseWithTheMainWindow() {
    LoopPort port;
    // The port starts open, while the program is to begin with a closed one.
    port.Close();
    ProgramOptions options;
    options.executableFolder = m_folder->path().toStdString();
    // The logger's menu item is shown in service mode only.
    options.service = true;
    Program program(port, Platform{}, options);
    // Runs before the main window is built on the program.
    program.Main();
    frmMain window(program);
    window.show();
    window.mnuLogger->trigger();
    auto* log = window.findChild<frmCommLog*>();
    QVERIFY(log != nullptr);
    QVERIFY(log->isVisible());
    window.mnuShowBigWindow->trigger();
    auto* big = window.findChild<frmBigValue*>();
    QVERIFY(big != nullptr);
    QVERIFY(window.close());
    QVERIFY(!log->IsLoaded());
    QVERIFY(!big->IsLoaded());
    // A second SettingsFile reads the file afresh, which shows that the geometry reached the disk
    // and not just the program's own copy. The program keeps its DVK3E.INI in the executable
    // folder set above.
    const SettingsFile file(m_folder->filePath(QStringLiteral("DVK3E.INI")).toStdString());
    QCOMPARE(file.ReadInt("BigView", "Width", -1), TwipsFromPixels(PixelsFromTwips(8000)));
}

void TestSecondaryWindows::windowsFromTheMenusFollowTheSimulatedBoard() {
#ifndef DVK3E_HAVE_SIM
    QSKIP("this build has no board simulator");
#else
    // Declared first so that it is destroyed last: when a check fails and the test returns early,
    // the window, the program and the port are gone before the simulator.
    SimulatorRunner simulator;
    QVERIFY2(simulator.Start(SimulatorOptions{}), simulator.LastError().c_str());
    QtSerialPort oPort;
    ProgramOptions options;
    options.executableFolder = m_folder->path().toStdString();
    options.service = true;
    Program program(oPort, QtWidgetsPlatform(), options);
    program.Main();
    // Maps the configured port number to the simulator's device. It has to happen before the open
    // button is clicked, which then opens that device.
    oPort.PortNames().SetOverride(program.CommPort().CommPort, simulator.DevicePath());
    frmMain window(program);
    // Passes received bytes on to the main window; without this connection no reply would reach
    // the engine.
    connect(&oPort, &QtSerialPort::bytesReceived, &window, &frmMain::OnComm);
    window.show();
    window.coOpenCom->click();
    QTRY_VERIFY_WITH_TIMEOUT(program.Image().DeviceIdKnown(), 30000);
    // A reference, not a copy, so the waits below see each value the poll brings in.
    const RegisterImage& image = program.Image();

    window.mnuShowBigWindow->trigger();
    auto* big = window.findChild<frmBigValue*>();
    QVERIFY(big != nullptr);
    // The text must differ from the 20.000 shown on opening, and the value from 0, so the
    // comparison cannot succeed before the board has delivered a measurement and a tick has shown
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(
        image.MeasuredValue() != 0 && big->txtADCConv->text() != QStringLiteral("20.000") &&
            big->txtADCConv->text() == QString::fromStdString(BigValueText(image.MeasuredValue())),
        10000);

    window.mnuLogger->trigger();
    auto* log = window.findChild<frmCommLog*>();
    QVERIFY(log != nullptr);
    // Read requests of the poll, and the board's replies.
    QTRY_VERIFY_WITH_TIMEOUT(log->txtLog->toPlainText().contains(QStringLiteral("==> 0103")) &&
                                 log->txtLog->toPlainText().contains(QStringLiteral("<== 0103")),
                             10000);

    // The register table is modal; the link goes on behind it.
    window.mnuDataView->trigger();
    auto* table = qobject_cast<frmDataView*>(QApplication::activeModalWidget());
    QVERIFY(table != nullptr);
    QString edition;
    QString expected;
    // Register 66 is cell 67; the first tick writes it.
    const auto current = [&] {
        edition = table->txtData[67]->text();
        expected = QString::fromStdString(FormatRegisterValue(image.Word(Reg::EditionCode), 0));
        return edition == expected;
    };
    QTRY_VERIFY_WITH_TIMEOUT(current(), 10000);
    const auto received = program.Engine().Link().ReceivedCount;
    // Several more replies must arrive while the table is up. If the modal window held up the
    // event loop, the count would stand still and the wait would run out.
    QTRY_VERIFY_WITH_TIMEOUT(program.Engine().Link().ReceivedCount > received + 4, 10000);
    QPointer<frmDataView> watched(table);
    table->OKButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 5000);
    QVERIFY(!edition.isEmpty());
    QCOMPARE(edition, expected);
    // Rules out an agreement of two empty registers: the code must really have come from the
    // board.
    QVERIFY(image.EditionCode() != 0);

    QVERIFY(window.close());
    QVERIFY(!big->IsLoaded());
    QVERIFY(!log->IsLoaded());
    // The port lets go of the device before the simulator that provides it stops.
    oPort.Close();
    simulator.Stop();
#endif
}

// Makes the main function, with the application object the widgets need, and runs the slots. The
// include after it must stay, because a class with Q_OBJECT in a source file needs its generated
// code in the same file.
QTEST_MAIN(TestSecondaryWindows)
#include "test_secondary_windows.moc"
