#pragma once

#include "kit/core/Promise.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class EssentialsClass;
class EssentialsClassSummary;

/// The class calls of version 1 of the API. Stateless: make one per call. Every call
/// settles on the main thread: a failed transfer or a reply that is not valid rejects with
/// nothing, a payload that does not map rejects with the mapper's error.
class EssentialsClassAPI {
public:
    using Summaries = QList<std::shared_ptr<EssentialsClassSummary>>;

    /// GET "/essentials/classes/<id>": the unsaved class with its routines (each with
    /// exercises, columns and guide) and its guide. An identifier that is not decimal digits
    /// rejects with nothing before any request is made.
    kit::Promise<std::shared_ptr<EssentialsClass>> v1_fetchClass(const QString& identifier);
    /// GET "/essentials/classes" with "offset_field" = "updated_at", "offset_time" (UTC date
    /// text), "order" = "newer" and "limit" (left out when 0).
    kit::Promise<Summaries> v1_fetchClassSummariesUpdatedAfter(const QDateTime& date,
                                                               quint64 limit);
    /// The same with "offset_field" = "release_date" and "order" = "older".
    kit::Promise<Summaries> v1_fetchClassSummariesReleasedBefore(const QDateTime& date,
                                                                 quint64 limit);
    /// GET "/essentials/classes/archived": the summaries of the classes the server archived.
    kit::Promise<Summaries> v1_fetchArchivedClasses();

    /// Paths and query keys, as the server spells them.
    static inline const QString ClassesPath = QStringLiteral("/essentials/classes");
    static inline const QString ArchivedClassesPath =
        QStringLiteral("/essentials/classes/archived");

private:
    kit::Promise<Summaries> fetchSummaries(const QString& offsetField, const QDateTime& date,
                                           const QString& order, quint64 limit);
};
