#pragma once

#include "StudioData.h"
#include "StudioMedia.h"
#include "StudioTypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <mutex>
#include <optional>

/// The studio's REST API, version 1: one table of routes and their handlers. Every reply
/// is a JSON object whose "result" tells success; the payload lies under further keys.
/// Called from the server's thread; the analytics record may be read from any thread.
class StudioApi {
public:
    static constexpr const char* MediaType = "application/vnd.vortelane-v1+json";
    static constexpr const char* AnalyticsPath = "/analytics/batch";
    /// The customer code the preview service's own sign-in names in "CUSTOMER".
    static constexpr const char* PreviewCustomer = "DOVOD";
    /// Subscription states that open a studio's classes.
    static bool subscriptionAllowsAccess(const QString& status);

    explicit StudioApi(StudioData& data) : m_data(data) {}

    /// Fills `route` and `captures` of the request from the route table (both stay empty
    /// when no route's pattern matches the path).
    void resolve(RecordedRequest& request) const;
    /// The reply of the route that `resolve` found (or 404, 405, 406, 400, 401 as a real
    /// server answers).
    StudioReply handle(const RecordedRequest& request);

    /// The server's own address, put in place of "{base}" in the texts of the data set
    /// (links to media it serves).
    void setBaseUrl(const QString& baseUrl);

    StudioMedia& media() { return m_media; }

    /// The analytics batches the intake accepted, each the whole posted object.
    QList<QJsonObject> analyticsBatches() const;
    void clearAnalytics();

private:
    /// Who may call a route: anyone, anyone of a known studio ("CUSTOMER", or the first
    /// studio when absent), anyone of a known studio whose "TOKEN", when one is sent, is a
    /// member's of that studio, or a signed-in member of that studio ("TOKEN").
    enum class Access { Open, Studio, OptionalMember, Member };
    struct Context {
        const RecordedRequest& request;
        QJsonObject body;
        std::optional<StudioData::Studio> studio;
        std::optional<StudioData::Member> member;
    };
    using Handler = StudioReply (StudioApi::*)(const Context&);
    struct Route {
        QByteArray method;
        QString pattern; ///< path segments; "%@" stands for any one segment, a last "%*"
                         ///< for one or more
        Access access;
        Handler handler;
    };
    static const QList<Route>& routes();
    static bool answers(const Route& route, const QByteArray& method);
    static bool matches(const QString& pattern, const QStringList& segments, QStringList* captures);

    StudioReply authenticate(const Context& c);
    StudioReply profile(const Context& c);
    StudioReply validate(const Context& c);
    StudioReply requestPasswordReset(const Context& c);
    StudioReply updatePassword(const Context& c);
    StudioReply subscription(const Context& c);
    StudioReply programs(const Context& c);
    StudioReply analytics(const Context& c);
    StudioReply classes(const Context& c);
    StudioReply archivedClasses(const Context& c);
    StudioReply classDetail(const Context& c);
    StudioReply playlist(const Context& c);
    StudioReply customer(const Context& c);
    StudioReply previewSignIn(const Context& c);
    StudioReply mediaFile(const Context& c);
    StudioReply generatedBody(const Context& c);

    /// Whether the context's member (if any) may have the class in full.
    bool entitled(const Context& c, const StudioCatalogue::Class& klass) const;
    /// Fills in each track's "file_size_bytes" from the media it links to.
    QJsonObject withFileSizes(QJsonObject playlist) const;

    std::optional<StudioData::Member> memberOfToken(const Context& c) const;

    StudioData& m_data;
    mutable std::mutex m_mutex;
    QList<QJsonObject> m_analytics;
    QByteArray m_baseUrl;
    StudioMedia m_media;
};
