#include "kit/core/Iso8601.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace kit {

Iso8601::Iso8601() : m_zone(QTimeZone::systemTimeZone()) {}

Iso8601::Iso8601(const QTimeZone& zone) : m_zone(zone) {}

std::optional<QDateTime> Iso8601::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(?:(Z)|([+-])(\d{2})(?::?(\d{2}))?))?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return m.capturedView(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    // A calendar date alone names that day's midnight in UTC.
    if (!m.hasCaptured(4))
        return QDateTime(date, QTime(0, 0), Qt::UTC);

    // 24:00:00 and leap seconds are not accepted.
    const QTime time(number(4), number(5), number(6));
    if (!time.isValid())
        return std::nullopt;

    int milliseconds = 0;
    if (m.hasCaptured(7)) {
        const QString fraction = (m.captured(7) + QStringLiteral("00")).left(3);
        milliseconds = fraction.toInt();
    }

    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = m.hasCaptured(11) ? number(11) : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds =
            (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }

    QDateTime result(date, time, Qt::UTC);
    result = result.addMSecs(milliseconds).addSecs(-offsetSeconds);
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
