#include "StudioApi.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

const QString Result = QStringLiteral("result");

StudioReply success(QJsonObject payload = {}) {
    payload.insert(Result, true);
    return StudioReply::json(payload);
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

bool isSupportedAccept(const QByteArray& accept) {
    // A client asking for another version of the API explicitly gets 406; anything else
    // (no header, */*, application/json, version 1) is served.
    const QByteArray lower = accept.toLower();
    return !lower.contains("application/vnd.vortelane-") || lower.contains(StudioApi::MediaType);
}

} // namespace

const QList<StudioApi::Route>& StudioApi::routes() {
    // Literal routes come before placeholder routes of the same shape: the first match wins.
    static const QList<Route> table = {
        {"POST", QStringLiteral("/auth"), Access::Studio, &StudioApi::authenticate},
        {"GET", QStringLiteral("/auth/validate"), Access::Studio, &StudioApi::validate},
        {"POST", QStringLiteral("/auth/password/reset"), Access::Studio,
         &StudioApi::requestPasswordReset},
        {"POST", QStringLiteral("/auth/%@/password"), Access::Studio, &StudioApi::updatePassword},
        {"GET", QStringLiteral("/users/%@/profile"), Access::Member, &StudioApi::profile},
        {"GET", QStringLiteral("/subscriptions/detail"), Access::Member, &StudioApi::subscription},
        {"GET", QStringLiteral("/customers/programs"), Access::Studio, &StudioApi::programs},
        {"POST", QString::fromLatin1(AnalyticsPath), Access::Open, &StudioApi::analytics},
    };
    return table;
}

bool StudioApi::matches(const QString& pattern, const QStringList& segments,
                        QStringList* captures) {
    const QStringList parts = pattern.split(QLatin1Char('/')).mid(1);
    if (parts.size() != segments.size())
        return false;
    QStringList found;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("%@")) {
            if (segments[i].isEmpty())
                return false;
            found.append(segments[i]);
        } else if (parts[i] != segments[i]) {
            return false;
        }
    }
    if (captures)
        *captures = found;
    return true;
}

void StudioApi::resolve(RecordedRequest& request) const {
    request.route.clear();
    request.captures.clear();
    // A route of the request's method wins over one of another method on the same path.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& route : routes()) {
            if ((pass == 0) != (route.method == request.method))
                continue;
            QStringList captures;
            if (matches(route.pattern, request.segments, &captures)) {
                request.route = route.pattern;
                request.captures = captures;
                return;
            }
        }
    }
}

StudioReply StudioApi::handle(const RecordedRequest& request) {
    if (request.route.isEmpty())
        return StudioReply::failure(404, QStringLiteral("Not found"));
    const Route* route = nullptr;
    for (const auto& r : routes())
        if (r.pattern == request.route && r.method == request.method)
            route = &r;
    if (!route)
        return StudioReply::failure(405, QStringLiteral("Method not allowed"));
    if (!isSupportedAccept(request.header("Accept")))
        return StudioReply::failure(406, QStringLiteral("Only version 1 of the API is served"));

    Context c{request, {}, std::nullopt, std::nullopt};
    if (route->method == "POST" || route->method == "PUT") {
        const QJsonValue body = request.json();
        if (!body.isObject())
            return StudioReply::failure(400, QStringLiteral("The body must be a JSON object"));
        c.body = body.toObject();
    }
    if (route->access != Access::Open) {
        const QByteArray customer = request.header("CUSTOMER");
        c.studio = request.hasHeader("CUSTOMER") ? m_data.studioByCode(QString::fromUtf8(customer))
                                                 : m_data.defaultStudio();
        if (!c.studio)
            return StudioReply::failure(404, QStringLiteral("Unknown customer"));
    }
    if (route->access == Access::Member) {
        c.member = memberOfToken(c);
        if (!c.member)
            return StudioReply::failure(401, QStringLiteral("Authentication required"));
    }
    StudioReply reply = (this->*(route->handler))(c);
    std::lock_guard lock(m_mutex);
    reply.body.replace("{base}", m_baseUrl);
    return reply;
}

void StudioApi::setBaseUrl(const QString& baseUrl) {
    std::lock_guard lock(m_mutex);
    m_baseUrl = baseUrl.toUtf8();
}

std::optional<StudioData::Member> StudioApi::memberOfToken(const Context& c) const {
    const auto id = m_data.memberForToken(QString::fromUtf8(c.request.header("TOKEN")));
    if (!id)
        return std::nullopt;
    auto member = m_data.memberById(*id);
    if (!member || !c.studio || member->customerId != c.studio->id)
        return std::nullopt;
    return member;
}

StudioReply StudioApi::authenticate(const Context& c) {
    const QJsonValue email = c.body.value(QStringLiteral("email"));
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!email.isString() || !password.isString())
        return StudioReply::failure(400, QStringLiteral("email and password are required"));
    const auto member = m_data.memberByEmail(c.studio->id, email.toString());
    if (!member || !m_data.checkPassword(member->id, password.toString()))
        return StudioReply::failure(401, QStringLiteral("Invalid email or password"));
    QJsonObject user = member->user;
    user.insert(QStringLiteral("token"), m_data.issueToken(member->id));
    return success({{QStringLiteral("user"), user}});
}

StudioReply StudioApi::profile(const Context& c) {
    if (c.request.captures.value(0) != QString::number(c.member->id))
        return StudioReply::failure(403, QStringLiteral("Not allowed"));
    return success({{QStringLiteral("user"), c.member->user}});
}

StudioReply StudioApi::validate(const Context& c) {
    // A refused token is told in the envelope, not by the status: clients treat a failed
    // transfer as "could not check", and only "result" false as "token no longer valid".
    if (!memberOfToken(c))
        return StudioReply::json(QJsonObject{
            {Result, false}, {QStringLiteral("message"), QStringLiteral("Token not accepted")}});
    return success();
}

StudioReply StudioApi::requestPasswordReset(const Context& c) {
    const QJsonValue email = c.body.value(QStringLiteral("email"));
    const QJsonValue scheme = c.body.value(QStringLiteral("app_scheme"));
    if (!email.isString() || email.toString().isEmpty() || !scheme.isString() ||
        scheme.toString().isEmpty())
        return StudioReply::failure(400, QStringLiteral("email and app_scheme are required"));
    // The answer is the same whether or not the address belongs to a member.
    if (const auto member = m_data.memberByEmail(c.studio->id, email.toString()))
        m_data.issueResetToken(member->id, scheme.toString());
    return success();
}

StudioReply StudioApi::updatePassword(const Context& c) {
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!password.isString() || password.toString().isEmpty())
        return StudioReply::failure(400, QStringLiteral("password is required"));
    const auto memberId = m_data.consumeResetToken(c.request.captures.value(0));
    const auto member = memberId ? m_data.memberById(*memberId) : std::nullopt;
    if (!member || member->customerId != c.studio->id)
        return StudioReply::failure(404, QStringLiteral("Unknown or expired reset token"));
    m_data.setPassword(member->id, password.toString());
    return success({{QStringLiteral("update"),
                     QJsonObject{{QStringLiteral("email"), member->email},
                                 {QStringLiteral("token"), m_data.issueToken(member->id)}}}});
}

StudioReply StudioApi::subscription(const Context& c) {
    if (c.member->subscription.isEmpty())
        return StudioReply::failure(404, QStringLiteral("No subscription"));
    QJsonObject subscription = c.member->subscription;
    subscription.insert(QStringLiteral("server_time"), nowText());
    return success({{QStringLiteral("subscription"), subscription}});
}

StudioReply StudioApi::programs(const Context& c) {
    return success({{QStringLiteral("response"),
                     QJsonObject{{QStringLiteral("programs"), m_data.programs(c.studio->id)}}}});
}

StudioReply StudioApi::analytics(const Context& c) {
    const QJsonValue batch = c.body.value(QStringLiteral("batch"));
    if (!batch.isArray())
        return StudioReply::failure(400, QStringLiteral("batch must be an array"));
    for (const auto& item : batch.toArray()) {
        const QJsonObject call = item.toObject();
        const QString type = call.value(QStringLiteral("type")).toString();
        const bool valid =
            (type == QLatin1String("identify") &&
             call.value(QStringLiteral("userId")).isString()) ||
            (type == QLatin1String("track") && call.value(QStringLiteral("event")).isString());
        if (!valid)
            return StudioReply::failure(
                400, QStringLiteral(
                         "each call needs type identify (with userId) or track (with event)"));
    }
    {
        std::lock_guard lock(m_mutex);
        m_analytics.append(c.body);
    }
    return success({{QStringLiteral("accepted"), batch.toArray().size()}});
}

QList<QJsonObject> StudioApi::analyticsBatches() const {
    std::lock_guard lock(m_mutex);
    return m_analytics;
}

void StudioApi::clearAnalytics() {
    std::lock_guard lock(m_mutex);
    m_analytics.clear();
}
