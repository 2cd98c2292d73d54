/*
 * Shows a stretch of the register image as numbered cells, refreshed by a timer in the number
 * format chosen with the radio buttons. SetFormRegister() picks the stretch, RefreshForm() creates
 * the missing cells, LayoutCells() places them for the current window width, and OnRefreshTick()
 * fills in the values. Label and txtData run in parallel: element 0 of each is a hidden template,
 * and cells count from 1. Unload() stops the timer and removes the cells, and is reached from the
 * OK button, done() and the destructor.
 */
#include "ui/frm_data_view.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "board/register_image.h"
#include "ui/ui_fonts.h"
#include "ui/window_geometry.h"
#include "workflow/data_view_layout.h"

namespace {

constexpr int OpenLeftTwips = 2775;
constexpr int OpenTopTwips = 3765;
constexpr int OkButtonWidthTwips = 1215;
constexpr int OkButtonHeightTwips = 375;
constexpr int OkButtonTopTwips = 11640;

// Width and height are converted on their own, not as differences of edges, so controls of equal
// size in twips stay equal in pixels wherever they stand.
QRect TwipsRect(int left, int top, int width, int height) {
    return {PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height)};
}

// Gives names in control array style: "txtData" and 3 make "txtData(3)".
QString IndexedName(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

} // namespace

frmDataView::frmDataView(QWidget* owner, const RegisterImage& image)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_image(image) {
    setObjectName(QStringLiteral("frmDataView"));
    setSizeGripEnabled(false);
    setFont(UiFonts::ControlFont());

    // The template label: RefreshForm() copies its font and position to each new cell, so it must
    // stay in Label[0].
    auto* label = new QLabel(QStringLiteral("40001"), this);
    label->setObjectName(IndexedName("Label", 0));
    label->move(PixelsFromTwips(120), PixelsFromTwips(120));
    label->adjustSize();
    label->hide();
    Label.push_back(label);

    auto* box = new QLineEdit(QStringLiteral("12345"), this);
    box->setObjectName(IndexedName("txtData", 0));
    box->setGeometry(TwipsRect(720, 75, 735, 285));
    box->hide();
    txtData.push_back(box);

    frameDataType = new QGroupBox(this);
    frameDataType->setObjectName(QStringLiteral("frameDataType"));
    frameDataType->setGeometry(TwipsRect(120, 11280, 3855, 735));
    auto* group = new QButtonGroup(this);
    const std::array<const char*, 3> captions{"&Unsigned", "&Signed", "&Hex"};
    const std::array<int, 3> lefts{240, 1560, 2640};
    const std::array<int, 3> widths{1215, 1215, 855};
    for (std::size_t i = 0; i < opType.size(); ++i) {
        opType[i] = new QRadioButton(QString::fromLatin1(captions[i]), frameDataType);
        opType[i]->setObjectName(IndexedName("opType", static_cast<int>(i)));
        opType[i]->setGeometry(TwipsRect(lefts[i], 240, widths[i], 375));
        // The button's place in opType is also the format number: SelectedType() returns it and
        // FormatRegisterValue() receives it.
        group->addButton(opType[i], static_cast<int>(i));
    }
    opType[0]->setChecked(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(TwipsRect(3960, OkButtonTopTwips, OkButtonWidthTwips, OkButtonHeightTwips));
    // Without this, Enter pressed in a cell's text box would trigger OK and close the window.
    OKButton->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, &frmDataView::OnOkClicked);

    // Opened where the layout puts it, then moved wholly onto the screen and
    // cut to it: at that place it runs off a 1280x1024 screen.
    PlaceWindowWhollyOnScreen(this, OpenLeftTwips, OpenTopTwips, OuterWidthTwips, OuterHeightTwips,
                              SizableFrame);

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(RefreshIntervalMs);
    connect(tmRefresh, &QTimer::timeout, this, &frmDataView::OnRefreshTick);
    tmRefresh->start();

    // Load: no cells yet.
    nCount = 0;
    RefreshForm();
}

frmDataView::~frmDataView() {
    Unload();
}

// The start is limited first because the room left for count depends on it: a start two registers
// before the end with a count of 10 leaves 2 cells, and a negative count gives none. An unknown
// type falls back to 0, unsigned.
void frmDataView::SetFormRegister(int start, int count, int type, const QString& caption) {
    // The cells read the register image by index: a stretch reaching past it
    // is cut at its end rather than showing registers that do not exist.
    nStart = std::clamp(start, 0, RegisterImage::Size);
    nCount = std::clamp(count, 0, RegisterImage::Size - nStart);
    nType = (type >= 0 && type < static_cast<int>(opType.size())) ? type : 0;
    sCaption = caption;
    RefreshForm();
}

void frmDataView::RefreshForm() {
    const QLabel* labelTemplate = Label.front();
    const QLineEdit* boxTemplate = txtData.front();
    // Starts at the first cell that does not exist yet, so existing cells are kept and a count of
    // 0 adds none. With nStart 10, cell 3 is labelled 40013 and shows Word(12), the label being
    // 40001 plus the index.
    for (int i = static_cast<int>(Label.size()); i <= nCount; ++i) {
        auto* label = new QLabel(QString::number(40000 + nStart + i), this);
        label->setObjectName(IndexedName("Label", i));
        label->setFont(labelTemplate->font());
        label->move(labelTemplate->pos());
        label->adjustSize();
        // Children added to a window that is already visible stay hidden until shown explicitly.
        label->show();
        Label.push_back(label);

        auto* box = new QLineEdit(boxTemplate->text(), this);
        box->setObjectName(IndexedName("txtData", i));
        box->setFont(boxTemplate->font());
        box->setGeometry(boxTemplate->geometry());
        box->show();
        txtData.push_back(box);
    }
    // Puts the selection back to the type last given to SetFormRegister(), replacing a choice the
    // user made since.
    opType[static_cast<std::size_t>(nType)]->setChecked(true);
    setWindowTitle(sCaption);
    LayoutCells();
}

void frmDataView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutCells();
}

// Works from the outer width, frame included, in twips, and converts to pixels only when moving
// the controls. layout.cells counts from 0 and the cells from 1, hence k - 1. The second bound of
// the loop keeps k inside Label should fewer cells exist than nCount says.
void frmDataView::LayoutCells() {
    const int outerWidth = OuterGeometryTwips(this, SizableFrame).width();
    const DataViewLayout layout = LayoutDataView(outerWidth, nCount);
    for (int k = 1; k <= nCount && k < static_cast<int>(Label.size()); ++k) {
        const DataViewCellPlace& place = layout.cells[static_cast<std::size_t>(k - 1)];
        Label[static_cast<std::size_t>(k)]->move(PixelsFromTwips(place.label.left),
                                                 PixelsFromTwips(place.label.top));
        txtData[static_cast<std::size_t>(k)]->move(PixelsFromTwips(place.box.left),
                                                   PixelsFromTwips(place.box.top));
    }
    OKButton->move(PixelsFromTwips(layout.okButton.left), PixelsFromTwips(layout.okButton.top));
    frameDataType->move(PixelsFromTwips(layout.frame.left), PixelsFromTwips(layout.frame.top));
}

int frmDataView::SelectedType() const {
    for (std::size_t i = 0; i < opType.size(); ++i) {
        if (opType[i]->isChecked())
            return static_cast<int>(i);
    }
    return 0;
}

// Reads the radio buttons anew on each tick, so a change of format shows at the next tick without
// a handler of its own.
void frmDataView::OnRefreshTick() {
    const int form = SelectedType();
    for (int i = 1; i <= nCount && i < static_cast<int>(txtData.size()); ++i) {
        const std::string text = FormatRegisterValue(m_image.Word(nStart + i - 1), form);
        txtData[static_cast<std::size_t>(i)]->setText(QString::fromStdString(text));
    }
}

// accept() leads to done(), which calls Unload() again; the second call finds only the templates
// and changes nothing.
void frmDataView::OnOkClicked() {
    Unload();
    accept();
}

// Closing by the title bar or Escape also arrives here through reject(), so the cells go on those
// ways out too.
void frmDataView::done(int result) {
    Unload();
    QDialog::done(result);
}

void frmDataView::Unload() {
    tmRefresh->stop();
    // Cells 1..nCount go; the templates stay for the next SetFormRegister.
    while (Label.size() > 1) {
        // Deleting a child widget also takes it off its parent's list, so the window does not
        // delete it a second time.
        delete Label.back();
        Label.pop_back();
    }
    while (txtData.size() > 1) {
        delete txtData.back();
        txtData.pop_back();
    }
    // With no cells left, a later resize or tick must find a count of 0 and touch none.
    nCount = 0;
}
