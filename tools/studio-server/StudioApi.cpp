/*
 * Turns an HTTP request into a reply in two steps. First, resolve matches the path against the
 * route table and stores the pattern and captures in the request; then handle, which relies on
 * those, checks method, Accept header, body, studio and token before it calls the route's handler.
 * The checks fill a Context, and handlers dereference its studio and member without testing them
 * where the route's access level guarantees them. Accounts and classes come from m_data, file
 * contents from m_media. One mutex covers the analytics record and the base address, and handle
 * takes it only after the handler has returned.
 */
#include "StudioApi.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

const QString Result = QStringLiteral("result");

// The flag is inserted last, so a payload that already holds a "result" key has it overwritten
// with true. Without an argument the reply is just that flag.
StudioReply success(QJsonObject payload = {}) {
    payload.insert(Result, true);
    return StudioReply::json(payload);
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

/// A decimal id of a path: digits only, within the range of ids.
std::optional<qint64> decimalId(const QString& text) {
    // Eighteen digits reach at most 999999999999999999, well below the qint64 maximum of about
    // 9.2e18, so the conversion below cannot overflow. A nineteen-digit number is refused even
    // when it would fit.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // Checking each character refuses signs, spaces and non-Latin digits: "-5" and "+5" give
    // nothing, while "007" passes and becomes 7.
    for (const QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    return text.toLongLong();
}

bool isSupportedAccept(const QByteArray& accept) {
    // A client asking for another version of the API explicitly gets 406; anything else
    // (no header, */*, application/json, version 1) is served.
    const QByteArray lower = accept.toLower();
    // MediaType must stay in lower case, because it is searched for in the lower-cased header. A
    // header that names version 1 next to another version is still served.
    return !lower.contains("application/vnd.vortelane-") || lower.contains(StudioApi::MediaType);
}

} // namespace

// Both resolve and handle decide through this test, so they agree on which methods a route takes.
// The comparison is exact and case-sensitive.
bool StudioApi::answers(const Route& route, const QByteArray& method) {
    // HEAD is answered wherever GET is.
    return route.method == method || (method == "HEAD" && route.method == "GET");
}

// The access level of an entry decides what its handler may rely on: Studio guarantees c.studio,
// Member guarantees c.studio and c.member, OptionalMember guarantees only the studio, and Open
// guarantees neither. Lowering a level without changing the handler can make it dereference an
// empty optional. Since handle finds the entry again by pattern text and method, each such pair
// may appear only once.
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
        {"GET", QStringLiteral("/essentials/classes"), Access::Studio, &StudioApi::classes},
        {"GET", QStringLiteral("/essentials/classes/archived"), Access::Studio,
         &StudioApi::archivedClasses},
        {"GET", QStringLiteral("/essentials/classes/%@"), Access::OptionalMember,
         &StudioApi::classDetail},
        {"GET", QStringLiteral("/playlists/%@"), Access::OptionalMember, &StudioApi::playlist},
        // The preview service: the customer named by "CUSTOMER", and the preview sign-in.
        {"GET", QStringLiteral("/customers/pellum"), Access::Open, &StudioApi::customer},
        {"POST", QStringLiteral("/auth/pellum"), Access::Open, &StudioApi::previewSignIn},
        // Media (downloads carry no API headers).
        {"GET", QStringLiteral("/media/%*"), Access::Open, &StudioApi::mediaFile},
        {"GET", QStringLiteral("/generated/%@"), Access::Open, &StudioApi::generatedBody},
    };
    return table;
}

// Compares pattern and path segment by segment. For example, "/auth/%@/password" against the
// segments auth, abc, password succeeds with the single capture abc, while auth, abc, reset fails
// at the last segment.
bool StudioApi::matches(const QString& pattern, const QStringList& segments,
                        QStringList* captures) {
    // A pattern starts with a slash, so the split yields an empty first part, which mid(1) drops
    // to line the parts up with the segments.
    const QStringList parts = pattern.split(QLatin1Char('/')).mid(1);
    const bool rest = !parts.isEmpty() && parts.last() == QLatin1String("%*");
    // With a trailing "%*" the path may be longer than the pattern but not shorter: "/media/%*"
    // has two parts, so the segment media alone does not match.
    if (rest ? segments.size() < parts.size() : parts.size() != segments.size())
        return false;
    QStringList found;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (rest && i == parts.size() - 1) {
            // The tail adds one capture per remaining segment, so the number of captures varies
            // with the depth of the path.
            found += segments.mid(i);
        } else if (parts[i] == QLatin1String("%@")) {
            // An empty segment does not count as a value, so a path with nothing in the
            // placeholder's position fails to match instead of handing the handler an empty
            // capture.
            if (segments[i].isEmpty())
                return false;
            found.append(segments[i]);
        } else if (parts[i] != segments[i]) {
            return false;
        }
    }
    // Captures are written only after a full match; a failed attempt leaves the caller's list as
    // it was.
    if (captures)
        *captures = found;
    return true;
}

// Clearing first matters because handle reads an empty route as "no such path"; a leftover from
// earlier use would select a wrong handler.
void StudioApi::resolve(RecordedRequest& request) const {
    request.route.clear();
    request.captures.clear();
    // A route of the request's method wins over one of another method on the same path.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& route : routes()) {
            // Pass 0 tries only routes that answer the method, pass 1 only the others. The second
            // pass is what separates 405 from 404: DELETE on /auth/validate finds nothing in pass
            // 0, is recorded with that pattern in pass 1, and handle then finds no entry that
            // answers DELETE.
            if ((pass == 0) != answers(route, request.method))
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

// The order of the checks fixes which error a client sees when several apply: path, method,
// Accept, body, studio, then token. A malformed body, for instance, is reported with 400 before an
// unknown customer or a bad token is looked at.
StudioReply StudioApi::handle(const RecordedRequest& request) {
    if (request.route.isEmpty())
        return StudioReply::failure(404, QStringLiteral("Not found"));
    const Route* route = nullptr;
    for (const auto& r : routes())
        if (r.pattern == request.route && answers(r, request.method))
            route = &r;
    if (!route)
        return StudioReply::failure(405, QStringLiteral("Method not allowed"));
    if (!isSupportedAccept(request.header("Accept")))
        return StudioReply::failure(406, QStringLiteral("Only version 1 of the API is served"));

    Context c{request, {}, std::nullopt, std::nullopt};
    // The route's own method is tested, so the body is parsed just for routes that expect one;
    // handlers of GET routes see an empty c.body.
    if (route->method == "POST" || route->method == "PUT") {
        const QJsonValue body = request.json();
        if (!body.isObject())
            return StudioReply::failure(400, QStringLiteral("The body must be a JSON object"));
        c.body = body.toObject();
    }
    if (route->access != Access::Open) {
        const QByteArray customer = request.header("CUSTOMER");
        // Only an absent header selects the default studio. A header that is present but names no
        // known studio ends in 404 rather than falling back.
        c.studio = request.hasHeader("CUSTOMER") ? m_data.studioByCode(QString::fromUtf8(customer))
                                                 : m_data.defaultStudio();
        if (!c.studio)
            return StudioReply::failure(404, QStringLiteral("Unknown customer"));
    }
    // On an OptionalMember route a missing or empty token means an anonymous call, but a token
    // that is sent and not accepted gives 401 instead of a silent downgrade to anonymous.
    if (route->access == Access::Member ||
        (route->access == Access::OptionalMember && !request.header("TOKEN").isEmpty())) {
        c.member = memberOfToken(c);
        if (!c.member)
            return StudioReply::failure(401, QStringLiteral("Authentication required"));
    }
    StudioReply reply = (this->*(route->handler))(c);
    // The lock must come after the handler call: analytics locks the same mutex, which is not
    // recursive, so holding it earlier would deadlock.
    std::lock_guard lock(m_mutex);
    // Handlers may leave "{base}" in their texts, since it is replaced here in one place. Until
    // setBaseUrl has been called the address is empty and the placeholder simply disappears.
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
    // A token counts only within the studio of the request, so a member of one studio is refused
    // when "CUSTOMER" names another. The test of c.studio comes first because the comparison
    // dereferences it.
    if (!member || !c.studio || member->customerId != c.studio->id)
        return std::nullopt;
    return member;
}

StudioReply StudioApi::authenticate(const Context& c) {
    const QJsonValue email = c.body.value(QStringLiteral("email"));
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!email.isString() || !password.isString())
        return StudioReply::failure(400, QStringLiteral("email and password are required"));
    // The address is looked up within the request's studio. An unknown address and a wrong
    // password share one 401 text, so the reply does not tell which of the two was wrong.
    const auto member = m_data.memberByEmail(c.studio->id, email.toString());
    if (!member || !m_data.checkPassword(member->id, password.toString()))
        return StudioReply::failure(401, QStringLiteral("Invalid email or password"));
    QJsonObject user = member->user;
    // The token goes into a local copy of the user object, so it appears in this reply without
    // being added to the member's record.
    user.insert(QStringLiteral("token"), m_data.issueToken(member->id));
    return success({{QStringLiteral("user"), user}});
}

StudioReply StudioApi::profile(const Context& c) {
    // The id is compared as text, so only the plain decimal form matches: member 7 may ask for "7"
    // but not for "07". Members can read no profile but their own.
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
    // The password is checked before this call, so a request refused with 400 does not reach
    // consumeResetToken.
    const auto memberId = m_data.consumeResetToken(c.request.captures.value(0));
    const auto member = memberId ? m_data.memberById(*memberId) : std::nullopt;
    if (!member || member->customerId != c.studio->id)
        return StudioReply::failure(404, QStringLiteral("Unknown or expired reset token"));
    m_data.setPassword(member->id, password.toString());
    // The reply carries a newly issued token, so the client gets one without a separate call to
    // authenticate.
    return success({{QStringLiteral("update"),
                     QJsonObject{{QStringLiteral("email"), member->email},
                                 {QStringLiteral("token"), m_data.issueToken(member->id)}}}});
}

StudioReply StudioApi::subscription(const Context& c) {
    if (c.member->subscription.isEmpty())
        return StudioReply::failure(404, QStringLiteral("No subscription"));
    // The time is added to a copy, so "server_time" is computed for each reply and is not part of
    // the member's data.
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
    // The whole batch is checked before anything is recorded: if the second of three calls lacks
    // its "event", the reply is 400 and none of the three is kept. An item that is not an object
    // becomes an empty one and fails for want of a type. An empty batch passes, is recorded and
    // reports 0 accepted.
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
    // The copy is made under the lock, so the caller gets a snapshot that later batches do not
    // change.
    std::lock_guard lock(m_mutex);
    return m_analytics;
}

void StudioApi::clearAnalytics() {
    std::lock_guard lock(m_mutex);
    m_analytics.clear();
}

// --- classes and playlists ----------------------------------------------------------------

bool StudioApi::subscriptionAllowsAccess(const QString& status) {
    static const QStringList open = {QStringLiteral("ACTIVE"), QStringLiteral("PAYMENT_FAILED"),
                                     QStringLiteral("PENDING_CANCEL"),
                                     QStringLiteral("PENDING_PAUSE"), QStringLiteral("TRIAL")};
    // The match is exact and case-sensitive. A missing status arrives as an empty text and so
    // grants nothing.
    return open.contains(status);
}

// Either ground is enough: a purchase of this class, whatever the subscription's state, or a
// subscription whose status opens the studio. An anonymous caller has neither.
bool StudioApi::entitled(const Context& c, const StudioCatalogue::Class& klass) const {
    if (!c.member)
        return false;
    return klass.purchasedBy.contains(c.member->id) ||
           subscriptionAllowsAccess(
               c.member->subscription.value(QStringLiteral("status")).toString());
}

// Each parameter is tested for presence first, so an absent one takes its default while one with
// an unknown or empty value gets 400. The defaults are release date, older, no time bound and
// limit 0.
StudioReply StudioApi::classes(const Context& c) {
    const QUrlQuery& q = c.request.query;
    auto param = [&q](const char* key) {
        // Full decoding turns an escaped "%2B" into the plus sign that a time offset such as
        // +02:00 needs to be parsed.
        return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    StudioCatalogue::Field field = StudioCatalogue::Field::ReleaseDate;
    if (q.hasQueryItem(QStringLiteral("offset_field"))) {
        const QString value = param("offset_field");
        if (value == QLatin1String("updated_at"))
            field = StudioCatalogue::Field::UpdatedAt;
        else if (value != QLatin1String("release_date"))
            return StudioReply::failure(400, QStringLiteral("offset_field must be updated_at or "
                                                            "release_date"));
    }
    StudioCatalogue::Order order = StudioCatalogue::Order::Older;
    if (q.hasQueryItem(QStringLiteral("order"))) {
        const QString value = param("order");
        if (value == QLatin1String("newer"))
            order = StudioCatalogue::Order::Newer;
        else if (value != QLatin1String("older"))
            return StudioReply::failure(400, QStringLiteral("order must be newer or older"));
    }
    std::optional<qint64> bound;
    if (q.hasQueryItem(QStringLiteral("offset_time"))) {
        const QString text = param("offset_time");
        // Text without an offset is parsed as local time, and setTimeSpec then relabels it without
        // shifting the clock: T10:00:00 becomes 10:00 UTC in whatever zone the server runs.
        // T10:00:00+02:00 keeps its offset and yields 08:00 UTC.
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (time.timeSpec() == Qt::LocalTime)
            time.setTimeSpec(Qt::UTC); // a time without an offset is UTC, as the server's own
        // Qt also accepts a bare date and reads it as midnight; the search for "T" refuses that
        // form.
        if (!time.isValid() || !text.contains(QLatin1Char('T')))
            return StudioReply::failure(400, QStringLiteral("offset_time must be an ISO-8601 "
                                                            "date with time"));
        bound = time.toMSecsSinceEpoch();
    }
    qint64 limit = 0;
    if (q.hasQueryItem(QStringLiteral("limit"))) {
        // decimalId also serves for plain counts, so negative numbers and fractions are refused.
        // An explicit limit of 0 is passed on just as an absent one is.
        const auto value = decimalId(param("limit"));
        if (!value)
            return StudioReply::failure(400, QStringLiteral("limit must be a whole number"));
        limit = *value;
    }
    const auto catalogue = m_data.catalogue();
    QJsonArray list;
    for (const auto* klass : catalogue->list(c.studio->id, field, order, bound, limit))
        list.append(StudioCatalogue::summary(*klass));
    return success({{QStringLiteral("response"), QJsonObject{{QStringLiteral("classes"), list}}}});
}

StudioReply StudioApi::archivedClasses(const Context& c) {
    const auto catalogue = m_data.catalogue();
    QJsonArray list;
    for (const auto* klass : catalogue->archived(c.studio->id))
        list.append(StudioCatalogue::summary(*klass));
    return success({{QStringLiteral("response"), QJsonObject{{QStringLiteral("classes"), list}}}});
}

StudioReply StudioApi::classDetail(const Context& c) {
    const auto id = decimalId(c.request.captures.value(0));
    const auto catalogue = m_data.catalogue();
    const StudioCatalogue::Class* klass = id ? catalogue->classById(*id) : nullptr;
    // A class of another studio gets the same 404 as an id that is malformed or unknown.
    if (!klass || klass->customerId != c.studio->id)
        return StudioReply::failure(404, QStringLiteral("No such class"));
    QJsonObject detail = catalogue->detail(*klass);
    // "complete" and "purchased" can differ: a subscriber who has not bought the class gets
    // complete true and purchased false.
    const bool full = entitled(c, *klass);
    detail.insert(QStringLiteral("complete"), full);
    detail.insert(QStringLiteral("purchase_status"),
                  QJsonObject{{QStringLiteral("purchased"),
                               c.member.has_value() && klass->purchasedBy.contains(c.member->id)}});
    if (!full) {
        // Without access a class shows its outline: no videos and no exercise sheets.
        QJsonArray routines;
        for (const auto& value : detail.value(QStringLiteral("routines")).toArray()) {
            QJsonObject routine = value.toObject();
            routine.insert(QStringLiteral("video_url"), QJsonValue::Null);
            routine.insert(QStringLiteral("exercises"), QJsonArray());
            routines.append(routine);
        }
        // Values taken from a JSON array are copies, so the changed routines are collected in a
        // new array and must be written back here; without this line the full routines would be
        // sent.
        detail.insert(QStringLiteral("routines"), routines);
    }
    return success({{QStringLiteral("response"), detail}});
}

StudioReply StudioApi::playlist(const Context& c) {
    const auto id = decimalId(c.request.captures.value(0));
    const auto catalogue = m_data.catalogue();
    // A found playlist implies that id holds a value, which is why id can be dereferenced further
    // down without another test.
    const auto found = id ? catalogue->playlist(*id, c.studio->id) : std::nullopt;
    if (!found)
        return StudioReply::failure(404, QStringLiteral("No such playlist"));
    QJsonObject playlist = withFileSizes(*found);
    // Without access (a subscription that opens the studio, or a bought class that plays
    // this playlist) the track list comes without its audio.
    const bool open =
        c.member && (subscriptionAllowsAccess(
                         c.member->subscription.value(QStringLiteral("status")).toString()) ||
                     catalogue->playlistPurchasedBy(*id, c.member->id));
    // Here the keys are removed altogether, whereas classDetail keeps its keys with null or empty
    // values. The size goes too, including one that withFileSizes has just added.
    if (!open) {
        QJsonArray tracks;
        for (const auto& t : playlist.value(QStringLiteral("tracks")).toArray()) {
            QJsonObject track = t.toObject();
            track.remove(QStringLiteral("audio_url"));
            track.remove(QStringLiteral("file_size_bytes"));
            tracks.append(track);
        }
        playlist.insert(QStringLiteral("tracks"), tracks);
    }
    return success({{QStringLiteral("response"), playlist}});
}

// Works on its own copy of the playlist. A size already present is kept, a link outside the prefix
// is left alone, and a file whose size is not found simply gets no size key.
QJsonObject StudioApi::withFileSizes(QJsonObject playlist) const {
    // The prefix contains the literal placeholder because handle replaces "{base}" only after the
    // handler is done. "{base}/media/a/b.mp3" is therefore looked up as "a/b.mp3".
    static const QString prefix = QStringLiteral("{base}/media/");
    QJsonArray tracks;
    for (const auto& t : playlist.value(QStringLiteral("tracks")).toArray()) {
        QJsonObject track = t.toObject();
        const QString url = track.value(QStringLiteral("audio_url")).toString();
        if (!track.contains(QStringLiteral("file_size_bytes")) && url.startsWith(prefix))
            if (const auto size = m_media.size(url.mid(prefix.size())))
                track.insert(QStringLiteral("file_size_bytes"), *size);
        tracks.append(track);
    }
    playlist.insert(QStringLiteral("tracks"), tracks);
    return playlist;
}

// --- the preview service --------------------------------------------------------------------

StudioReply StudioApi::customer(const Context& c) {
    const auto studio = m_data.studioByCode(QString::fromUtf8(c.request.header("CUSTOMER")));
    // The route is Open, so handle has not looked up a studio. The header is required here, with
    // no fallback to the default studio, and a studio without app data counts as unknown.
    if (!c.request.hasHeader("CUSTOMER") || !studio || studio->app.isEmpty())
        return StudioReply::failure(404, QStringLiteral("Unknown customer"));
    return success({{QStringLiteral("response"), studio->app}});
}

StudioReply StudioApi::previewSignIn(const Context& c) {
    // The header may be absent, but if sent it must equal PreviewCustomer exactly.
    if (c.request.hasHeader("CUSTOMER") && c.request.header("CUSTOMER") != PreviewCustomer)
        return StudioReply::failure(404, QStringLiteral("Unknown customer"));
    const QJsonValue email = c.body.value(QStringLiteral("email"));
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!email.isString() || !password.isString())
        return StudioReply::failure(400, QStringLiteral("email and password are required"));
    const auto codes = m_data.previewAccounts(email.toString(), password.toString());
    if (!codes)
        return StudioReply::failure(401, QStringLiteral("Invalid email or password"));
    QJsonArray accounts;
    // Codes without a known studio or without app data are skipped, so a correct sign-in can still
    // succeed with an empty account list.
    for (const auto& code : *codes) {
        const auto studio = m_data.studioByCode(code);
        if (!studio || studio->app.isEmpty())
            continue;
        const QJsonObject icon = studio->app.value(QStringLiteral("icon")).toObject();
        // The studio's own name stands in when "display_name" is not a string. If the icon has no
        // such link, "app_icon_url" is left out, since inserting an undefined value into a
        // QJsonObject drops the key.
        accounts.append(QJsonObject{
            {QStringLiteral("code"), studio->code},
            {QStringLiteral("name"),
             icon.value(QStringLiteral("display_name")).toString(studio->name)},
            {QStringLiteral("app_icon_url"), icon.value(QStringLiteral("url_76x76@2x"))}});
    }
    return success({{QStringLiteral("accounts"), accounts}});
}

// --- media ------------------------------------------------------------------------------------

StudioReply StudioApi::mediaFile(const Context& c) {
    // The captures are the segments after /media: /media/audio/a.mp3 passes on audio and a.mp3 as
    // separate entries.
    return m_media.file(c.request.captures, c.request);
}

StudioReply StudioApi::generatedBody(const Context& c) {
    // "/generated/<size>" with an optional "seed": that many deterministic bytes.
    constexpr qint64 MaxGenerated = qint64(4) << 30;
    const auto size = decimalId(c.request.captures.value(0));
    // The cap is 4294967296 bytes and is itself allowed; one byte more gives 404. The widening to
    // qint64 before the shift is needed, as 4 shifted by 30 does not fit a 32-bit int.
    if (!size || *size > MaxGenerated)
        return StudioReply::failure(404, QStringLiteral("No such body"));
    quint64 seed = 0;
    if (c.request.query.hasQueryItem(QStringLiteral("seed"))) {
        const auto value = decimalId(c.request.query.queryItemValue(QStringLiteral("seed")));
        if (!value)
            return StudioReply::failure(400, QStringLiteral("seed must be a whole number"));
        // The value is at most eighteen digits and not negative, so the cast keeps it unchanged.
        // Leaving the seed out gives the same bytes as seed=0.
        seed = quint64(*value);
    }
    return m_media.generated(*size, seed, c.request);
}
