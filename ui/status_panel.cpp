#include "ui/status_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace {
constexpr int PictureSize = 16;
constexpr int PanelMargin = 3;
constexpr int PictureSpacing = 2;
} // namespace

QStringList StatusPictureFiles() {
    return {QStringLiteral("Error.ico"), QStringLiteral("Warning.ico")};
}

PictureFolder FindPictureFolder(const QString& executableFolder) {
    const QDir beside(executableFolder);
    const auto holdsAll = [](const QDir& folder) {
        for (const QString& file : StatusPictureFiles())
            if (!QFileInfo(folder.filePath(file)).isFile())
                return false;
        return true;
    };
    if (holdsAll(beside))
        return {executableFolder, true};
    const QDir installed(QDir::cleanPath(beside.filePath(QStringLiteral("../share/dvk3e"))));
    if (holdsAll(installed))
        return {installed.path(), true};
    return {executableFolder, false};
}

QString DefaultPictureFolder() {
    return FindPictureFolder(QCoreApplication::applicationDirPath()).path;
}

PanelText::PanelText(QWidget* parent) : QWidget(parent) {
    // It fills its own background (the colour the bar has behind it): a new
    // text repaints it alone, without the frame and the status bar underneath.
    setAutoFillBackground(true);
}

void PanelText::SetText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

QString PanelText::CutText() const {
    if (m_text.isEmpty() || fontMetrics().horizontalAdvance(m_text) <= contentsRect().width())
        return {};
    return m_text;
}

bool PanelText::event(QEvent* event) {
    // The tool tip is worked out when the pointer rests on the panel, not on
    // each new text: the counters change several times a second.
    if (event->type() == QEvent::ToolTip) {
        const QString whole = CutText();
        if (whole.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void PanelText::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Aligned left and centred in height, in the text's own direction.
    const Qt::LayoutDirection direction = m_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter)) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), m_text,
                          foregroundRole());
}

StatusPanel::StatusPanel(const QString& key, QWidget* parent)
    : QFrame(parent), m_key(key), m_pictureLabel(new QLabel(this)), m_textLabel(new PanelText(this)) {
    setObjectName(key);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    m_pictureLabel->setFixedSize(PictureSize, PictureSize);
    m_pictureLabel->hide();
    UpdateWidth();
}

// The labels are placed by hand and keep a fixed size: a new text then
// repaints its own label and nothing else. (A label in a layout asks the
// status bar to lay itself out again, and the bar repaints every panel, on
// each change of the counters.)
void StatusPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceLabels();
}

// One line of text (or the picture, when it is taller) inside the frame.
QSize StatusPanel::sizeHint() const {
    int height = m_textLabel->fontMetrics().height();
    if (HasPicture())
        height = qMax(height, PictureSize);
    return {width(), height + 2 * frameWidth()};
}

QSize StatusPanel::minimumSizeHint() const {
    return sizeHint();
}

void StatusPanel::PlaceLabels() {
    QRect area = contentsRect().adjusted(PanelMargin, 0, -PanelMargin, 0);
    if (HasPicture()) {
        m_pictureLabel->move(area.left(), area.top() + (area.height() - PictureSize) / 2);
        area.setLeft(area.left() + PictureSize + PictureSpacing);
    }
    m_textLabel->move(area.topLeft());
    m_textLabel->setFixedSize(qMax(0, area.width()), qMax(0, area.height()));
}

QString StatusPanel::CutText() const {
    return m_textLabel->CutText();
}

QString StatusPanel::Text() const {
    return m_textLabel->Text();
}

void StatusPanel::SetText(const QString& text) {
    if (text == m_textLabel->Text())
        return;
    m_textLabel->SetText(text);
    UpdateWidth();
}

bool StatusPanel::HasPicture() const {
    return !m_pictureLabel->isHidden();
}

QPixmap StatusPanel::LoadPicture(const QString& path) {
    // Each picture is read once. A new QIcon on every change would leave its
    // pixmap in Qt's pixmap cache under a key never asked for again, some
    // kilobytes each time the line is lost and found again, up to the
    // cache's 10 MB.
    if (const auto kept = m_pictures.constFind(path); kept != m_pictures.constEnd())
        return kept.value();
    const QPixmap pixmap = QIcon(path).pixmap(PictureSize, PictureSize);
    // A missing or unreadable file is tried again next time.
    if (!pixmap.isNull())
        m_pictures.insert(path, pixmap);
    return pixmap;
}

void StatusPanel::SetPicture(const QString& fileName, const QString& folder) {
    m_picture = fileName;
    // A missing or unreadable file costs the picture and nothing else.
    QPixmap pixmap;
    if (!fileName.isEmpty())
        pixmap = LoadPicture(QDir(folder).filePath(fileName));
    m_pictureLabel->setPixmap(pixmap);
    m_pictureLabel->setVisible(!pixmap.isNull());
    UpdateWidth();
    PlaceLabels();
}

void StatusPanel::SetWidthRule(bool fitContents, int minWidthPixels) {
    // Given on every refresh pass; measuring the text again costs more than the rest of the pass.
    if (m_ruleGiven && fitContents == m_fitContents && minWidthPixels == m_minWidth)
        return;
    m_ruleGiven = true;
    m_fitContents = fitContents;
    m_minWidth = minWidthPixels;
    UpdateWidth();
}

void StatusPanel::UpdateWidth() {
    if (!m_fitContents) {
        setFixedWidth(m_minWidth);
        return;
    }
    int contents = 2 * PanelMargin + 2 * frameWidth() + m_textLabel->fontMetrics().horizontalAdvance(Text());
    if (HasPicture())
        contents += PictureSize + PictureSpacing;
    setFixedWidth(qMax(m_minWidth, contents));
}
