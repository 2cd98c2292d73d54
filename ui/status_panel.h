#pragma once

#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;

// A panel's text: one line of plain text, drawn as a label draws it, on the
// background the panel has behind it. A counter changes several times a
// second; a label does more on each new text (its size hint and the
// bookkeeping of its contents) than such a line needs.
class PanelText : public QWidget {
    Q_OBJECT
public:
    explicit PanelText(QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    // The whole text when it is wider than the panel leaves it, else "": what
    // the tool tip shows over a cut text. Measured only when asked.
    QString CutText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_text;
};

// One panel of the main window's status bar: a text with an optional picture,
// found by its key. A fixed panel keeps its width; one that fits its contents
// grows with them but never gets narrower than its minimum.
class StatusPanel : public QFrame {
    Q_OBJECT
public:
    StatusPanel(const QString& key, QWidget* parent = nullptr);

    QString Key() const { return m_key; }
    QString Text() const;
    void SetText(const QString& text);
    // The whole text when the panel cuts it, else "" (its tool tip).
    QString CutText() const;
    // The file name of the picture ("" for none) and whether it could be loaded.
    QString Picture() const { return m_picture; }
    bool HasPicture() const;
    // Loads the picture from the folder; a missing or unreadable file shows none.
    void SetPicture(const QString& fileName, const QString& folder);
    void SetWidthRule(bool fitContents, int minWidthPixels);
    bool FitsContents() const { return m_fitContents; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateWidth();
    void PlaceLabels();
    // The picture at this path, read from its file the first time only.
    QPixmap LoadPicture(const QString& path);

    QString m_key;
    QString m_picture;
    // The pictures read so far, by path: the two of the status bar at most.
    QHash<QString, QPixmap> m_pictures;
    QLabel* m_pictureLabel;
    PanelText* m_textLabel;
    bool m_fitContents = false;
    int m_minWidth = 96;
    bool m_ruleGiven = false;
};

// The pictures the status bar shows, by file name.
QStringList StatusPictureFiles();

// Where the status bar's pictures are for an executable in executableFolder:
// beside it when they are there (portable use, and Windows as always), else
// ../share/dvk3e from it (the installed program: bin/dvk3e beside
// share/dvk3e). A folder counts when it holds every picture. When neither
// does, found is false and path is the executable's folder: the status bar
// then shows its texts without pictures.
struct PictureFolder {
    QString path;
    bool found = false;
};
PictureFolder FindPictureFolder(const QString& executableFolder);

// FindPictureFolder's path for this program's executable.
QString DefaultPictureFolder();
