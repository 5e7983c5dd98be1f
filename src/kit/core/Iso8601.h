#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace kit {

/// ISO-8601 date-and-time texts.
///
/// Reading accepts a calendar date and a time of day, "T" between them, an optional fraction
/// of a second ("." or ","; kept to the millisecond, further digits dropped) and a zone
/// designator: "Z", "+HH", "+HHMM" or "+HH:MM" (or "-"). A calendar date alone
/// ("1991-05-14", a date of birth) reads as that day's midnight in UTC. A time of day
/// without a zone designator is not read: its instant would depend on the reader's zone.
/// Instants before year 1 or after year 9999 (in UTC) are not read: they could not be
/// written again as such text.
///
/// Writing gives "yyyy-MM-ddTHH:mm:ss" in the formatter's zone followed by "Z" when the zone
/// is UTC, otherwise by the signed offset "+HHMM" / "-HHMM" (a zone at -03:30 writes "-0330";
/// a zone at offset zero that is not UTC writes "+0000"). An offset with seconds is written
/// rounded to the minute, with the time of day shifted to match, so that the text names the
/// same instant. The fraction of a second is not written. Whatever is written for an instant
/// from year 1 to 9999 reads back as that instant (to the second). A date that is not valid,
/// or lies outside those years, is never written: it gives a null text, which the record
/// layer stores as NULL.
class Iso8601 {
public:
    /// A formatter that writes in the device's time zone.
    Iso8601();
    /// A formatter that writes in `zone`.
    explicit Iso8601(const QTimeZone& zone);

    QTimeZone timeZone() const { return m_zone; }

    /// The instant the text names (a UTC date-time), or nothing when the text is not read.
    std::optional<QDateTime> dateFromString(const QString& text) const { return parse(text); }
    /// The instant written in this formatter's zone; a null text when it cannot be written.
    QString stringFromDate(const QDateTime& date) const { return format(date, m_zone); }

    static std::optional<QDateTime> parse(const QString& text);
    /// "yyyy-MM-ddTHH:mm:ssZ" in UTC, the form dates are stored in; a null text for a date
    /// that is not writable (see isWritable).
    static QString formatUtc(const QDateTime& date);
    /// In `zone`; a null text for a date that is not writable.
    static QString format(const QDateTime& date, const QTimeZone& zone);

    /// Whether `zone` is UTC itself (by name or as a UTC time spec), not just a zone whose
    /// offset happens to be zero.
    static bool isUtc(const QTimeZone& zone);
    /// Whether the instant lies in the years the text form can hold (1 to 9999, in UTC).
    static bool isWritable(const QDateTime& date);

private:
    QTimeZone m_zone;
};

} // namespace kit
