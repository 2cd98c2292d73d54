/*
 * Turns a calibration record into an A4 PDF certificate. A caller first builds a
 * CertificateContent from a record and the head texts in the settings, then hands it to
 * WriteCertificate, which opens a temporary file, paints into it and renames it onto the target.
 * Draw decides what is printed and in what order, while Sheet decides where it lands. Sheet's
 * running vertical position is the state its blocks share, so the order of calls is the order on
 * paper. Sizes are in pixels of the PDF writer, whose resolution must be set before painting
 * starts.
 */
#include "ui/certificate.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "records/records_csv.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "settings/settings_values.h"
#include "ui/frm_records.h"
#include "ui/translation.h"
#include "workflow/number_format.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The switch has no default, so a value outside the listed steps falls through to the untranslated
// StepName.
QString StepText(CalibrationStep step) {
    switch (step) {
    case CalibrationStep::Zero:
        return Certificate::tr("零位");
    case CalibrationStep::Span:
        return Certificate::tr("满度");
    case CalibrationStep::Correction:
        return Certificate::tr("修正");
    case CalibrationStep::Otp:
        return Certificate::tr("写入");
    }
    return QLatin1String(StepName(step));
}

QString OutcomeText(const StepAttempt& attempt) {
    switch (attempt.outcome) {
    case AttemptOutcome::Done:
        return Certificate::tr("完成");
    case AttemptOutcome::Failed:
        // Only the low 16 bits of the code are shown, padded to four digits: 0xA5 prints as
        // "0x00A5". The upper-casing covers the digits alone, so the "0x" prefix stays in lower
        // case.
        return Certificate::tr("失败") + QStringLiteral(" 0x") +
               QStringLiteral("%1").arg(attempt.errorCode & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    case AttemptOutcome::Abandoned:
        return Certificate::tr("放弃");
    }
    return QLatin1String(OutcomeName(attempt.outcome));
}

// Takes an integer count of thousandths, so 4000 prints as "4.000".
QString Thousandths(int value) {
    return QString::number(value / 1000.0, 'f', 3);
}

// An empty value becomes a ruled gap that can be filled in by hand on the printed page.
QString Blank(const QString& text) {
    return text.isEmpty() ? QStringLiteral("________________") : text;
}

QFont Face(double points, bool bold = false) {
    QFont font;
    // A CJK face that embeds in the PDF; the Latin one after it for the rest.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The page as a column of blocks drawn from the top down; a block that does
// not fit starts a new page.
class Sheet {
public:
    // `onPage` draws what every page carries, before its text.
    Sheet(QPdfWriter& writer, QPainter& painter, std::function<void()> onPage)
        : m_writer(writer), m_painter(painter), m_onPage(std::move(onPage)) {
        // The first page gets its page-wide drawing here, because Need calls m_onPage only for the
        // pages it starts itself.
        m_onPage();
    }

    int Width() const { return m_writer.width(); }
    int Y() const { return m_y; }
    void Skip(int height) { m_y += height; }

    // Must run before a block reads m_y for drawing, since it may reset it to 0. On a page 3000
    // high with m_y at 2950, a block of 50 still fits exactly, and one of 65 moves to a new page.
    // At m_y == 0 no page is started: a block taller than the page would not fit on the next one
    // either, and would only leave an empty page behind.
    void Need(int height) {
        if (m_y + height <= m_writer.height() || m_y == 0)
            return;
        m_writer.newPage();
        m_y = 0;
        m_onPage();
    }

    // One line of text across the page.
    void Line(const QString& text, const QFont& font, Qt::Alignment align = Qt::AlignLeft,
              const QColor& colour = Qt::black) {
        // Metrics are taken against the writer, not the screen, so that heights and widths come
        // out in the same pixels the painter draws in.
        const QFontMetrics metrics(font, &m_writer);
        // Integer arithmetic for 1.3 times the font height: 50 gives 65.
        const int height = metrics.height() * 13 / 10;
        Need(height);
        m_painter.setFont(font);
        m_painter.setPen(colour);
        m_painter.drawText(QRect(0, m_y, Width(), height), static_cast<int>(align | Qt::AlignVCenter),
                           metrics.elidedText(text, Qt::ElideRight, Width()));
        m_y += height;
    }

    // A heading with a rule under it.
    void Heading(const QString& text) {
        // This gap is added without a page check. If the Line below then starts a new page, m_y
        // returns to 0 and the gap disappears, so the heading sits at the very top.
        m_y += RowHeight(Face(6));
        const QFont font = Face(11, true);
        Line(text, font);
        m_painter.setPen(QPen(Qt::black, 3));
        // Line has already moved m_y past the text, so the rule lands just under it.
        m_painter.drawLine(0, m_y, Width(), m_y);
        m_y += RowHeight(Face(4));
    }

    // Label and value pairs, two to a row (one across the page when alone);
    // the labels as wide as the widest of them needs.
    void Pairs(const std::vector<std::pair<QString, QString>>& pairs) {
        const QFont label = Face(9);
        const QFont value = Face(9, true);
        const int height = RowHeight(label);
        const int half = Width() / 2;
        const QFontMetrics metrics(label, &m_writer);
        int labelWidth = 0;
        // Measured with two trailing spaces but drawn with the colon alone, which leaves a gap
        // before the value.
        for (const auto& pair : pairs)
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(pair.first + QStringLiteral(":  ")));
        // The cap keeps two fifths of each half for the value. With a width of 2000 a half is 1000
        // and labels get at most 600; a longer label is elided by Cell.
        labelWidth = std::min(labelWidth, half * 3 / 5);
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            Need(height);
            // True only for the last pair of an odd count. Five pairs give rows starting at 0, 2
            // and 4, and the pair at 4 gets the whole width for its value.
            const bool alone = i + 1 == pairs.size();
            for (std::size_t j = i; j < std::min(pairs.size(), i + 2); ++j) {
                const int x = static_cast<int>(j - i) * half;
                const int width = alone ? Width() : half;
                Cell(QRect(x, m_y, labelWidth, height), pairs[j].first + QLatin1Char(':'), label);
                Cell(QRect(x + labelWidth, m_y, width - labelWidth, height), pairs[j].second, value);
            }
            m_y += height;
        }
    }

    // A table: a header row on grey, then the rows, each cell cut to its column.
    void Table(const std::vector<std::pair<QString, int>>& columns, const std::vector<QStringList>& rows) {
        const QFont head = Face(7.5, true);
        const QFont body = Face(7.5);
        const int height = RowHeight(body);
        // Column numbers are relative weights, not pixels or percentages. Their sum is the divisor
        // below, so it must not be zero.
        int total = 0;
        for (const auto& column : columns)
            total += column.second;
        // Holds the left edge of each column plus the right edge of the last. Each column starts
        // where the one before ended, so rounding leaves no gaps inside the table, only a few
        // pixels at the right. Weights 10, 15, 15, 12, 10 on a width of 2000 give 0, 322, 805,
        // 1288, 1675, 1997.
        std::vector<int> xs{0};
        for (const auto& column : columns)
            xs.push_back(xs.back() + Width() * column.second / total);
        // The shading goes down first, then the frames, then the text; another order would paint
        // over what is already there.
        const auto row = [&](const QStringList& cells, const QFont& font, bool shaded) {
            Need(height);
            if (shaded)
                m_painter.fillRect(QRect(0, m_y, Width(), height), QColor(225, 225, 225));
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const QRect box(xs[c], m_y, xs[c + 1] - xs[c], height);
                m_painter.setPen(QPen(QColor(150, 150, 150), 1));
                m_painter.drawRect(box);
                // QStringList::value returns an empty string past the end, so a row may have fewer
                // cells than the table has columns.
                Cell(box.adjusted(6, 0, -6, 0), cells.value(static_cast<qsizetype>(c)), font);
            }
            m_y += height;
        };
        QStringList names;
        for (const auto& column : columns)
            names << column.first;
        row(names, head, true);
        for (const QStringList& cells : rows)
            row(cells, body, false);
    }

    int RowHeight(const QFont& font) const { return QFontMetrics(font, &m_writer).height() * 3 / 2; }

private:
    // Font and pen are set on each call because the callers change them in between; Table, for
    // one, has just switched to a grey pen for the frame.
    void Cell(const QRect& box, const QString& text, const QFont& font) {
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
        m_painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetrics(font, &m_writer).elidedText(text, Qt::ElideRight, box.width()));
    }

    // Writer and painter are borrowed and must outlive the sheet.
    QPdfWriter& m_writer;
    QPainter& m_painter;
    std::function<void()> m_onPage;
    // Top of the next block, in writer pixels from the top of the current page.
    int m_y = 0;
};

// A large slanted word across the page, under nothing that must be read.
void MarkNotPassed(QPdfWriter& writer, QPainter& painter) {
    // Saved and restored so that the shifted, rotated coordinates, the font and the pen do not
    // carry over to the page's text.
    painter.save();
    // Moving the origin to the page centre before rotating makes the word turn about that centre.
    painter.translate(writer.width() / 2.0, writer.height() / 2.0);
    painter.rotate(-35);
    QFont font = Face(80, true);
    painter.setFont(font);
    // The alpha of 90 out of 255 keeps the word translucent.
    painter.setPen(QColor(220, 0, 0, 90));
    const QString word = Certificate::tr("未通过");
    const QRect box = QFontMetrics(font, &writer).boundingRect(word);
    // drawText takes the baseline here, not the top edge, so the word is lowered by a quarter of
    // its height to sit roughly centred.
    painter.drawText(-box.width() / 2, box.height() / 4, word);
    painter.restore();
}

void Draw(const CertificateContent& content, QPdfWriter& writer, QPainter& painter) {
    const CalibrationRecord& record = content.record;
    const RecordHeader& h = record.header;
    // Any result other than Passed gets the mark, the red banner and the negative conclusion.
    const bool passed = record.result == RecordResult::Passed;
    // A record that did not pass is marked on every page.
    Sheet sheet(writer, painter, [&] {
        if (!passed)
            MarkNotPassed(writer, painter);
    });

    const QString title = content.head.title.isEmpty() ? Certificate::tr("校准证书") : content.head.title;
    sheet.Line(title, Face(20, true), Qt::AlignHCenter);
    if (!content.head.company.isEmpty())
        sheet.Line(content.head.company, Face(12), Qt::AlignHCenter);
    sheet.Line(Certificate::tr("证书编号: %1").arg(Text(h.uuid)), Face(8), Qt::AlignHCenter);
    if (!passed) {
        // A banner no one can miss, above everything else.
        const QFont font = Face(16, true);
        const int height = sheet.RowHeight(font);
        sheet.Skip(height / 4);
        // The band is filled before Line writes white text at the same position. Line advances by
        // 1.3 font heights while the band is 1.5 high, so the band reaches slightly below the new
        // position; the gap of the next heading covers that.
        painter.fillRect(QRect(0, sheet.Y(), sheet.Width(), height), QColor(200, 0, 0));
        sheet.Line(Certificate::tr("未通过 — 此变送器未通过校准（%1）").arg(ResultWord(record.result)), font,
                   Qt::AlignHCenter, Qt::white);
    }

    sheet.Heading(Certificate::tr("校准信息"));
    sheet.Pairs({{Certificate::tr("工位"), Text(h.benchHost)},
                 {Certificate::tr("程序版本"), Text(h.programVersion)},
                 {Certificate::tr("操作员"), Blank(Text(content.operatorName))},
                 {Certificate::tr("打印日期"), content.printedOn},
                 {Certificate::tr("开始"), Text(h.started.local)},
                 {Certificate::tr("结束"), Text(record.ended.local)}});

    sheet.Heading(Certificate::tr("变送器"));
    sheet.Pairs({{Certificate::tr("设备ID号"), Text(h.identity.deviceId)},
                 {Certificate::tr("生产序号"), QString::number(h.productionSerial)},
                 {Certificate::tr("板序列号"), QString::number(h.identity.boardSerialNumber)},
                 {Certificate::tr("固件版本"), QString::number(h.identity.firmwareVersion / 100.0, 'f', 2)},
                 {Certificate::tr("版本代码"), QString::number(h.identity.editionCode)}});

    sheet.Heading(Certificate::tr("类型与量程"));
    sheet.Pairs({{Certificate::tr("设备类型"), CoreText(h.selection.deviceTypeName)},
                 {Certificate::tr("输出类型"), CoreText(h.selection.outputTypeName)},
                 {Certificate::tr("量程"), CoreText(h.selection.rangeName)},
                 {Certificate::tr("零点设定值"), Thousandths(h.selection.zeroSetValue)},
                 {Certificate::tr("满度设定值"), Thousandths(h.selection.spanSetValue)}});

    sheet.Heading(Certificate::tr("校准步骤"));
    std::vector<QStringList> steps;
    for (const StepAttempt& a : record.attempts) {
        // Stays empty, and so leaves a blank cell, when the attempt carries no stability reading.
        QString stable;
        if (a.stability)
            stable = (a.stability->stable ? Certificate::tr("稳定") : Certificate::tr("不稳定")) +
                     QLatin1Char(' ') + QString::number(a.stability->peakToPeak, 'f', 3);
        steps.push_back(
            {QString::number(a.seq), StepText(a.step), OutcomeText(a), Text(a.sent.local),
             Text(a.ended.local),
             QString::number(a.readouts.measuredValue, 'f', 3) + QLatin1Char(' ') + Text(a.readouts.unit),
             QString::number(a.readouts.vinZero, 'g', 6), QString::number(a.readouts.vinSpan, 'g', 6),
             QString::number(a.readouts.scaleFactor, 'g', 6), stable});
    }
    // An empty record still gets one row saying so; its missing cells are filled in as blanks by
    // Table.
    if (steps.empty())
        steps.push_back({QString(), Certificate::tr("无")});
    // The columns must stay in the same order as the cells pushed above, as they are matched by
    // position only.
    sheet.Table({{QStringLiteral("#"), 4},
                 {Certificate::tr("步骤"), 10},
                 {Certificate::tr("结果"), 12},
                 {Certificate::tr("发出"), 17},
                 {Certificate::tr("结束"), 17},
                 {Certificate::tr("测量值"), 11},
                 {QStringLiteral("VinZero"), 9},
                 {QStringLiteral("VinSpan"), 9},
                 {QStringLiteral("ScaleFactor"), 10},
                 {Certificate::tr("稳定性"), 13}},
                steps);

    sheet.Heading(Certificate::tr("出厂校验"));
    if (!content.check) {
        sheet.Line(Certificate::tr("未校验"), Face(10, true));
    } else {
        const CertificateCheck& check = *content.check;
        std::vector<QStringList> points;
        for (const CertificateCheckPoint& point : check.points) {
            // Verdicts are compared as plain strings; one that matches none of the three is
            // printed as not measured.
            const QString verdict = point.verdict == "passed"     ? Certificate::tr("合格")
                                    : point.verdict == "failed"   ? Certificate::tr("超差")
                                    : point.verdict == "unstable" ? Certificate::tr("不稳定")
                                                                  : Certificate::tr("未测");
            // A point without a reading shows a dash for both the reading and the error, so its
            // errorPercent is not printed.
            points.push_back({QString::number(point.percent, 'f', 1) + QLatin1Char('%'),
                              QString::number(point.expected, 'f', 3) + QLatin1Char(' ') + Text(check.unit),
                              point.measured ? QString::number(*point.measured, 'f', 3) + QLatin1Char(' ') +
                                                   Text(check.unit)
                                             : QStringLiteral("—"),
                              point.measured ? QString::fromStdString(FormatFixed(point.errorPercent, 3)) +
                                                   QLatin1Char('%')
                                             : QStringLiteral("—"),
                              verdict});
        }
        sheet.Table({{Certificate::tr("压力点"), 10},
                     {Certificate::tr("标准值"), 15},
                     {Certificate::tr("实测值"), 15},
                     {Certificate::tr("误差 (%FS)"), 12},
                     {Certificate::tr("结论"), 10}},
                    points);
        // Whatever is neither Passed nor Failed is printed as aborted.
        const QString result = check.result == CheckResult::Passed   ? Certificate::tr("合格")
                               : check.result == CheckResult::Failed ? Certificate::tr("不合格")
                                                                     : Certificate::tr("中止");
        // Both values go into one arg call, which replaces %1 and %2 in a single pass. The "%FS"
        // after them is no place marker and stays as text.
        sheet.Line(Certificate::tr("校验结论: %1，最大误差 %2%FS")
                       .arg(result, QString::number(check.maxErrorPercent, 'f', 3)),
                   Face(9, true));
    }

    sheet.Heading(Certificate::tr("标准器"));
    sheet.Pairs({{Certificate::tr("压力控制器 (*IDN?)"), Blank(Text(content.referenceIdentity))}});

    sheet.Heading(Certificate::tr("结论"));
    if (passed)
        sheet.Line(Certificate::tr("结论: 通过。此变送器已完成校准并写入。"), Face(12, true));
    else
        sheet.Line(
            Certificate::tr("结论: 未通过（%1）。本证书不证明此变送器合格。").arg(ResultWord(record.result)),
            Face(12, true), Qt::AlignLeft, QColor(200, 0, 0));
    // Leaves room to sign. Skip does not check the page end, but the Line after it does, and moves
    // the signature row to a new page if needed.
    sheet.Skip(sheet.RowHeight(Face(12)) * 2);
    sheet.Line(
        Certificate::tr("校准员签字: ________________    审核: ________________    日期: ________________"),
        Face(10));
}

} // namespace

// Either text may be empty: Draw then uses the built-in title and leaves out the company line.
CertificateHead ReadCertificateHead(const SettingsFile& file) {
    return {Text(ReadText(file, Key::CertificateTitle)), Text(ReadText(file, Key::CertificateCompany))};
}

CertificateContent CertificateOf(const CalibrationRecord& record, const CertificateHead& head) {
    CertificateContent content;
    content.record = record;
    content.head = head;
    // Draw prints the operator and the reference identity from these copies, not from the record's
    // header, so changing them here changes the certificate while the record stays as it was.
    content.operatorName = record.header.operatorName;
    content.referenceIdentity = record.header.referenceIdentity;
    // The last check the record holds is the one its result is.
    if (record.checkResult != CheckResult::None && !record.checks.empty()) {
        const CheckRecord& last = record.checks.back();
        CertificateCheck check;
        check.result = last.result;
        check.maxErrorPercent = last.maxErrorPercent;
        for (const CheckPointRecord& point : last.points) {
            check.points.push_back(
                {point.percent, point.ideal, point.reading, point.errorPercent, point.verdict});
            // The table has one unit for all points: the first non-empty one found.
            if (check.unit.empty())
                check.unit = point.unit;
        }
        content.check = std::move(check);
    }
    // The print date is fixed when the content is built, so writing the same content twice shows
    // the same time.
    content.printedOn = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return content;
}

// Returns true only once the finished PDF has taken the target's name. On false, `error` holds the
// reason and an existing target has not been replaced.
bool WriteCertificate(const CertificateContent& content, const std::string& path,
                      const std::vector<std::string>& keep, std::string& error) {
    namespace fs = std::filesystem;
    error = ExportTargetProblem(path, keep);
    if (!error.empty())
        return false;
    // The path is UTF-8; going through u8string keeps non-ASCII names intact on Windows, where a
    // plain char string would be read in the local code page.
    const fs::path target(std::u8string(path.begin(), path.end()));
    std::random_device random;
    fs::path temporary = target;
    // Appending to the target's own name keeps the temporary file in the same directory, so the
    // final rename does not have to cross file systems.
    temporary += ".part-" + std::to_string(random()) + ".tmp";
    QFile file(QString::fromStdU16String(temporary.u16string()));
    // NewOnly makes the open fail if the name is already taken. Returning here without a removal
    // is deliberate in effect: that file would belong to someone else.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    // The inner scope destroys the painter first and then the writer, both before the file is
    // flushed and closed.
    bool written = false;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("dvk3e"));
        writer.setTitle(content.head.title.isEmpty() ? Certificate::tr("校准证书") : content.head.title);
        QPainter painter;
        if (painter.begin(&writer)) {
            Draw(content, writer, painter);
            // end() completes the PDF, so its result counts as part of the write.
            written = painter.end();
        }
    }
    // Each step runs only if the ones before it succeeded. flush hands Qt's buffer to the system
    // and the sync below pushes it to the disk, so the rename does not expose a file whose data is
    // still only in memory.
    written = written && file.error() == QFileDevice::NoError && file.flush();
#ifdef _WIN32
    written = written && _commit(file.handle()) == 0;
#else
    written = written && fsync(file.handle()) == 0;
#endif
    // Closed before the rename, since Windows may refuse to rename an open file; the error is
    // checked again because closing can fail too.
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    // Stays clear if writing failed, so the message at the end adds a system reason only for a
    // failed rename.
    std::error_code renamed;
    if (written) {
        fs::rename(temporary, target, renamed);
        if (!renamed)
            return true;
    }
    // A separate code, so that a failed removal does not overwrite the rename error reported
    // below.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    error = "cannot write " + path + (renamed ? ": " + renamed.message() : std::string());
    return false;
}
