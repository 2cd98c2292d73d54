#include "ui/status_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>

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

StatusPanel::StatusPanel(const QString& key, QWidget* parent)
    : QFrame(parent), m_key(key), m_pictureLabel(new QLabel(this)), m_textLabel(new QLabel(this)) {
    setObjectName(key);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    m_pictureLabel->setFixedSize(PictureSize, PictureSize);
    m_pictureLabel->hide();
    m_textLabel->setTextFormat(Qt::PlainText);
    // The counters change several times a second: a label that fills its own
    // background (the colour the bar has behind it) repaints alone, without
    // the frame and the status bar underneath.
    m_textLabel->setAutoFillBackground(true);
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

QString StatusPanel::Text() const {
    return m_textLabel->text();
}

void StatusPanel::SetText(const QString& text) {
    if (text == m_textLabel->text())
        return;
    m_textLabel->setText(text);
    UpdateWidth();
}

bool StatusPanel::HasPicture() const {
    return !m_pictureLabel->isHidden();
}

void StatusPanel::SetPicture(const QString& fileName, const QString& folder) {
    m_picture = fileName;
    // A missing or unreadable file costs the picture and nothing else.
    QPixmap pixmap;
    if (!fileName.isEmpty())
        pixmap = QIcon(QDir(folder).filePath(fileName)).pixmap(PictureSize, PictureSize);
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
