/*
 * Looks through a window's widgets for captions that are too long for their place or still hold
 * Chinese characters, and switches the application's language for the tests. Problems walks the
 * widget tree, applies the checks that fit each widget's type and returns one line per finding, so
 * an empty list means that nothing was found. It judges texts and sizes as they are at the moment
 * of the call; the language has to be chosen with UseLanguage and the layout done before it.
 */
#include "support/english_checks.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTranslator>

// Matches a single character of the Han script anywhere in the text. Full-width punctuation does
// not belong to that script, so a text of nothing else passes. The expression is static, to be
// compiled only once.
bool HasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Drops the mnemonic mark, which takes no room on screen: "&Open" is measured as "Open".
QString Shown(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Every caption of `root` that is shown: where it is cut, and where it is left in Chinese.
QStringList Problems(QWidget* root) {
    QStringList problems;
    const auto where = [](const QWidget* widget, const QString& text) {
        // Both values go into one arg call, so a "%1" inside the caption is not taken for a
        // placeholder.
        return QStringLiteral("%1 \"%2\"").arg(widget->objectName(), text);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so the root has to be added by hand.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // Asks whether the widget would show if root did, so root itself need not be on screen.
        // Hidden pages are passed over; root is exempt from the test because it may never have
        // been shown.
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        if (HasChinese(widget->windowTitle()) && widget->isWindow())
            problems << QStringLiteral("title ") + where(widget, widget->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            if (HasChinese(label->text()))
                problems << QStringLiteral("Chinese ") + where(label, label->text());
            // A label that wraps is left out, since its width alone does not tell whether it is
            // cut. The margin counts on both sides: a contents width of 124 with a margin of 3
            // leaves 118 pixels, so a text of 120 is reported.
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
            // A push button with a caption of 50 pixels, a margin of 6 and a frame of 2 needs 50 +
            // 6 + 4 = 60, so a width of 58 is reported. For other buttons the size hint is used,
            // which also counts the indicator of a check box or radio button.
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
            // Copies the widget's rectangle and state into the option. The style works out the
            // edit field from these and the two flags below, so without them the room would be
            // wrong.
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
                // Goes back over blank blocks to the last one with text. If all are blank the
                // block becomes invalid, bottom is 0 and nothing is reported as cut.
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
                // Headings and cells that were never set come back as null, hence the tests before
                // their text is read.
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
                // Graphics items are not QObjects in general, so dynamic_cast is used here instead
                // of qobject_cast. Items of other kinds leave text empty and pass.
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
    // Actions are not widgets, so the walk above does not meet them. Hidden ones are checked too,
    // and only for their language.
    for (const QAction* action : root->findChildren<QAction*>()) {
        if (HasChinese(action->text()))
            problems << QStringLiteral("Chinese menu item \"%1\"").arg(action->text());
    }
    return problems;
}

// Each test chooses its language: whatever translation an earlier one
// installed is taken out first, so that no test depends on another's order.
bool UseLanguage(UiLanguage language) {
    // Only translators that are direct children of the application are found here, so one with
    // another parent would stay installed. findChildren returns a list of its own, which makes
    // deleting inside the loop possible.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return InstallUiLanguage(*qApp, language);
}
