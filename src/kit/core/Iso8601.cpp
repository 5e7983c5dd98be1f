#include "kit/core/Iso8601.h"

#include <cmath>
#include <cstdlib>

namespace kit {

Iso8601::Iso8601() : m_zone(QTimeZone::systemTimeZone()) {}

Iso8601::Iso8601(const QTimeZone& zone) : m_zone(zone) {}

namespace {

/// The value of the `count` ASCII digits at `at` in `text`; none when one of them is missing
/// or not an ASCII digit.
std::optional<int> digitsAt(QStringView text, qsizetype at, int count) {
    if (at < 0 || at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/// Days since 1970-01-01 of a proleptic Gregorian calendar date.
qint64 daysFromCivil(int year, int month, int day) {
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<QDateTime> Iso8601::parse(const QString& text) {
    // Read field by field rather than through a regular expression: every stored date is
    // read here. The form: YYYY-MM-DD, or YYYY-MM-DDThh:mm:ss with an optional fraction (after
    // "." or ",") and a zone, "Z" or +hh, +hhmm or +hh:mm (or -); ASCII digits only.
    const QStringView s(text);
    const auto year = digitsAt(s, 0, 4);
    const auto month = digitsAt(s, 5, 2);
    const auto day = digitsAt(s, 8, 2);
    if (!year || !month || !day || s[4] != u'-' || s[7] != u'-')
        return std::nullopt;
    static constexpr int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0))
        return std::nullopt;
    const qint64 midnight = daysFromCivil(*year, *month, *day) * 86400;
    // A calendar date alone names that day's midnight in UTC.
    if (s.size() == 10)
        return QDateTime::fromSecsSinceEpoch(midnight, Qt::UTC);

    const auto hours = digitsAt(s, 11, 2);
    const auto minutes = digitsAt(s, 14, 2);
    const auto seconds = digitsAt(s, 17, 2);
    // 24:00:00 and leap seconds are not accepted.
    if (s[10] != u'T' || !hours || !minutes || !seconds || s[13] != u':' || s[16] != u':' ||
        *hours > 23 || *minutes > 59 || *seconds > 59)
        return std::nullopt;

    qsizetype at = 19;
    int milliseconds = 0;
    if (at < s.size() && (s[at] == u'.' || s[at] == u',')) {
        const qsizetype first = ++at;
        while (at < s.size() && digitsAt(s, at, 1)) {
            if (at - first < 3)
                milliseconds = milliseconds * 10 + *digitsAt(s, at, 1);
            ++at;
        }
        if (at == first)
            return std::nullopt;
        for (qsizetype read = at - first; read < 3; ++read)
            milliseconds *= 10;
    }

    int offsetSeconds = 0;
    if (at < s.size() && s[at] == u'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
        const int sign = s[at] == u'-' ? -1 : 1;
        const auto offsetHours = digitsAt(s, at + 1, 2);
        at += 3;
        std::optional<int> offsetMinutes = 0;
        if (at < s.size()) {
            if (s[at] == u':')
                ++at;
            offsetMinutes = digitsAt(s, at, 2);
            at += 2;
        }
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt; // a time needs its zone
    }
    if (at != s.size())
        return std::nullopt;

    const qint64 secondsSinceEpoch =
        midnight + *hours * 3600 + *minutes * 60 + *seconds - offsetSeconds;
    const QDateTime result =
        QDateTime::fromMSecsSinceEpoch(secondsSinceEpoch * 1000 + milliseconds, Qt::UTC);
    // Only instants from year 1 to 9999 can be written again as such text.
    if (!isWritable(result))
        return std::nullopt;
    return result;
}

bool Iso8601::isWritable(const QDateTime& date) {
    const int year = date.toUTC().date().year();
    return date.isValid() && year >= 1 && year <= 9999;
}

bool Iso8601::isUtc(const QTimeZone& zone) {
    // The names of the UTC time scale itself; a zone that merely has offset zero at some
    // instant (Europe/London in winter) is not UTC.
    static const QList<QByteArray> names = {"UTC",       "Etc/UTC",       "Etc/UCT", "UCT",
                                            "Universal", "Etc/Universal", "Zulu",    "Etc/Zulu"};
    return zone.isValid() && names.contains(zone.id());
}

namespace {

/// The proleptic Gregorian calendar date of a count of days since 1970-01-01.
void civilFromDays(qint64 days, qint64& year, int& month, int& day) {
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

QString Iso8601::formatUtc(const QDateTime& date) {
    // Every stored date goes through here: the fields come from the instant's milliseconds
    // and the digits are written directly, rather than through a format pattern that is
    // parsed and localised on every call.
    const qint64 msecs = date.isValid() ? date.toMSecsSinceEpoch() : 0;
    const qint64 seconds = (msecs >= 0 ? msecs : msecs - 999) / 1000;
    const qint64 days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        return QString(); // no text for a date that is not one: it would read as another
    char text[] = "0000-00-00T00:00:00Z";
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, int(year), 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, int(secondOfDay / 3600), 2);
    put(14, int(secondOfDay % 3600 / 60), 2);
    put(17, int(secondOfDay % 60), 2);
    return QString::fromLatin1(text, int(sizeof(text)) - 1);
}

QString Iso8601::format(const QDateTime& date, const QTimeZone& zone) {
    if (!isWritable(date))
        return QString();
    if (isUtc(zone))
        return formatUtc(date);
    // The offset is written in whole minutes. A zone whose offset has seconds (local mean
    // time of the 19th century) is written at its offset rounded to the minute, with the
    // time of day to match, so that the text names the same instant.
    const int exactOffset = date.toTimeZone(zone).offsetFromUtc();
    const int offset = int(std::lround(exactOffset / 60.0)) * 60;
    const QDateTime local = date.toUTC().addSecs(offset);
    const int year = local.date().year();
    if (year < 1 || year > 9999)
        return formatUtc(date); // the zone's calendar day lies outside the years text can hold
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Sign, hours and minutes separately, so that -03:30 writes "-0330" rather than "-03-30".
    const int magnitude = std::abs(offset);
    text += offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    text += QStringLiteral("%1%2")
                .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                .arg((magnitude % 3600) / 60, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace kit
