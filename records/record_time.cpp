/*
 * Turns one instant into the UTC and local texts of a record, and tells whether a date text names
 * a day in the calendar. MakeRecordTime splits the instant once and formats both texts from the
 * same whole second; IsRecordDate stands apart and shares no state with it.
 */
#include "records/record_time.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm Broken(std::time_t seconds, bool utc) {
    std::tm parts{};
#ifdef _WIN32
    // The _s forms take the result first, the _r forms the time first.
    if (utc)
        gmtime_s(&parts, &seconds);
    else
        localtime_s(&parts, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
#endif
    return parts;
}

} // namespace

RecordTime MakeRecordTime(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    // Floor towards the past for instants before 1970 too.
    auto seconds = ms / 1000;
    auto milli = ms % 1000;
    // Division truncates towards zero: -1 ms gives second 0 and remainder -1, and the borrow makes
    // that second -1 and 999, so 1969-12-31T23:59:59.999Z.
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    const std::tm u = Broken(whole, true);
    const std::tm l = Broken(whole, false);
    char utc[96];
    char local[96];
    std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", u.tm_year + 1900, u.tm_mon + 1,
                  u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, static_cast<int>(milli));
    std::snprintf(local, sizeof local, "%04d-%02d-%02d %02d:%02d:%02d", l.tm_year + 1900, l.tm_mon + 1,
                  l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
    return {utc, local};
}

bool IsRecordDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // With digits proved here, std::stoi below cannot throw or meet a sign or a space.
    for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    if (month < 1 || month > 12 || day < 1)
        return false;
    // 2000 is a leap year and 1900 is not; for 2024-02-29 `last` becomes 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = Days[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}
