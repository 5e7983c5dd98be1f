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

QString Iso8601::formatUtc(const QDateTime& date) {
    if (!isWritable(date))
        return QString(); // no text for a date that is not one: it would read as another
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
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

QString Iso8601::formatLocal(const QDateTime& date) {
    return format(date, QTimeZone::systemTimeZone());
}

} // namespace kit
