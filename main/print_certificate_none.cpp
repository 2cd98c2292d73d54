// The stand-in for a build without the calibration records: the command line
// refuses --certificate with the reason below, so nothing is printed.

#include "main/print_certificate.h"

#include <cstdio>

std::string CertificateRefusal() {
    return "--certificate: this build keeps no calibration records.";
}

int RunCertificate(const std::string&, const std::string&, const FilePlaces&) {
    std::fprintf(stderr, "dvk3e: %s\n", CertificateRefusal().c_str());
    return CertificateExit::BadArguments;
}
