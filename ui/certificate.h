#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "records/calibration_record.h"

class SettingsFile;

// A calibration certificate: one A4 PDF per record, drawn with Qt's own PDF
// writer in the interface's language (the installed translation). It shows
// the bench, the program version, the operator, the dates, the transmitter's
// identity, the range chosen, every step attempt, the as-left check, the
// reference controller, a result line and a signature line. A record that did
// not pass carries a large "未通过" across the page and a result line that
// says so.

// What heads the page: [Certificate] Title= and Company= of the settings file.
struct CertificateHead {
    QString title; // empty: "校准证书" in the interface's language
    QString company;
};
CertificateHead ReadCertificateHead(const SettingsFile& file);

// One point of the as-left check as the certificate prints it.
struct CertificateCheckPoint {
    double percent = 0;             // of the pressure range
    double expected = 0;            // the ideal output, in `unit`
    std::optional<double> measured; // none for a point not read
    double errorPercent = 0;        // of the output span
    std::string verdict;            // "passed", "failed", "unstable", "pending"
};
struct CertificateCheck {
    std::vector<CertificateCheckPoint> points;
    std::string unit;
    CheckResult result = CheckResult::Stopped;
    double maxErrorPercent = 0;
};

// Everything one certificate prints beyond the record itself.
struct CertificateContent {
    CalibrationRecord record;
    CertificateHead head;
    std::string operatorName;              // "" prints a blank to fill in by hand
    std::optional<CertificateCheck> check; // none: "未校验"
    std::string referenceIdentity;         // the controller's *IDN? answer; "" prints a blank
    QString printedOn;                     // the local date and time of printing
};
// The content of a record as the records keep it today: the operator, the
// last as-left check (the reference controller not yet).
CertificateContent CertificateOf(const CalibrationRecord& record, const CertificateHead& head);

// Writes the certificate to `path`: drawn into a new file beside it, which is
// renamed over the target only when complete, so a failure leaves the target
// as it was and nothing half-written. Refuses what the CSV export refuses
// (one of the files in `keep`, something that is not a regular file). False
// with the reason in `error`.
bool WriteCertificate(const CertificateContent& content, const std::string& path,
                      const std::vector<std::string>& keep, std::string& error);

// The certificate's texts, for lupdate and the translation.
class Certificate {
    Q_DECLARE_TR_FUNCTIONS(Certificate)
};
