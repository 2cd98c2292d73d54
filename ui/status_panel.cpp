#include "ui/status_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace {
constexpr int PictureSize = 16;
constexpr int PanelMargin = 3;
} // namespace

QString DefaultPictureFolder() {
    return QCoreApplication::applicationDirPath();
}

StatusPanel::StatusPanel(const QString& key, QWidget* parent)
    : QFrame(parent), m_key(key), m_pictureLabel(new QLabel(this)), m_textLabel(new QLabel(this)) {
    setObjectName(key);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(PanelMargin, 0, PanelMargin, 0);
    layout->setSpacing(2);
    m_pictureLabel->setFixedSize(PictureSize, PictureSize);
    m_pictureLabel->hide();
    m_textLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pictureLabel);
    layout->addWidget(m_textLabel, 1);
    UpdateWidth();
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
}

void StatusPanel::SetWidthRule(bool fitContents, int minWidthPixels) {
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
        contents += PictureSize + layout()->spacing();
    setFixedWidth(qMax(m_minWidth, contents));
}
