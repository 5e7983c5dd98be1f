/*
 * Switches the running app to another customer. fetchAndApplyDynamicCustomer checks the code,
 * fetches the customer and, once the reply is in, prepares the new brand, deletes the old
 * customer's records, raises the generation and sets the brand, so that the steps that can reject
 * come before the brand changes. Pending replies share the pick number and the generation with the
 * service through m_state. The URL helpers choose images from the customer's raw JSON, and appName
 * combines the current brand with the picked customer in SharedData.
 */
#include "Services/Customer/CustomerService.h"

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistTrack.h"
#include "Essentials/Model/Track.h"
#include "Services/Account/Account.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Customer/Customer.h"
#include "Services/Customer/CustomerAPI.h"
#include "Services/Programs/Program.h"
#include "Services/Storage/ModelHelper.h"
#include "Services/Storage/SecureDataService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"
#include "kit/ui/Screen.h"

#include <QUrl>

namespace {

constexpr int MaximumCodeLength = 32;
constexpr int PortraitOrientation = 1;

const QString IconURLKey = QStringLiteral("url_76x76@2x");

/// Deletes every stored record of T; false at the first refusal.
template <class T> bool deleteAll() {
    // A refusal part way leaves the earlier records already deleted, so this must run inside the
    // caller's transaction. A type with no stored records counts as success.
    for (const auto& record : kit::RecordStore::all<T>()) {
        if (!ModelHelper::successForSaveResult(record->deleteRecord()))
            return false;
    }
    return true;
}

/// The text when it is an absolute http or https URL.
std::optional<QString> webURL(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Strict parsing refuses malformed text, where QUrl's default mode would try to repair it. A
    // relative path has no scheme or host and gives nothing. The server's own text is returned,
    // not a form rewritten by QUrl.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return text;
}

std::optional<QString> welcomeURLForGeometry(const Customer& customer, const QRectF& bounds,
                                             double scale, int orientation) {
    if (bounds.isEmpty())
        return std::nullopt;
    const QString size =
        VortelaneUtility::sizeStringForBounds(bounds, scale, orientation, PortraitOrientation);
    return webURL(customer.welcomeScreens.value(QStringLiteral("url_%1").arg(size)));
}

} // namespace

CustomerService& CustomerService::shared() {
    return AppRoot::current().service<CustomerService>();
}

bool CustomerService::isValidCustomerCode(const QString& code) {
    if (code.isEmpty() || code.size() > MaximumCodeLength)
        return false;
    // The ranges are spelled out because QChar's own letter test also accepts letters outside
    // ASCII, such as "é". With ASCII only, the code takes one byte per character in the "CUSTOMER"
    // header and cannot hold a space or line break.
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

kit::Promise<CustomerFetchResult>
CustomerService::fetchAndApplyDynamicCustomer(const QString& code) {
    if (!isValidCustomerCode(code)) {
        kit::Log::warning(
            QStringLiteral("Customer: a customer code that is not valid was refused"));
        return kit::Promise<CustomerFetchResult>::rejected();
    }
    // Numbers this pick so that its reply can tell whether it is still the newest. With picks 1
    // and 2 under way, the reply to 1 finds latestPick at 2 and is dropped, even if 2 has not
    // answered yet. A refused code returns before this line and so does not cancel a fetch in
    // progress.
    const quint64 pick = ++m_state->latestPick;
    kit::Promise<CustomerFetchResult> promise;
    const auto fetch = CustomerAPI().v1_fetchCustomer(code);
    // The callback holds the state weakly: a strong pointer would keep the state alive after the
    // service is gone, and a late reply would still be applied.
    fetch.whenSettled([fetch, promise, pick, code, weakState = std::weak_ptr<State>(m_state)] {
        const auto state = weakState.lock();
        if (!state || fetch.isRejected()) {
            promise.reject();
            return;
        }
        if (pick != state->latestPick) {
            kit::Log::information(
                QStringLiteral("Customer: a reply that a newer pick replaced was dropped"));
            promise.reject();
            return;
        }
        const std::shared_ptr<Customer> customer = fetch.value();
        if (!customer || !customer->brand) {
            promise.reject();
            return;
        }
        // The endpoint is the one configured when the reply arrives, not when the call was made.
        // With the endpoint "live" and the code "acme" the identifiers become {"live": "acme"};
        // with no configured endpoint they stay empty.
        const auto config = ConfigService::shared().config();
        QJsonObject identifiers;
        if (config && config->endpoint)
            identifiers.insert(*config->endpoint, code);
        customer->brand->identifiers = identifiers;
        correctBrandFonts(*customer->brand);

        // Up to here only the freshly fetched customer object was changed, so a refusal can still
        // reject with the current brand untouched.
        if (!deleteCustomerContent()) {
            kit::Log::error(QStringLiteral("Customer: the previous customer's content could not "
                                           "be deleted; the customer stays as it was"));
            promise.reject();
            return;
        }
        // Raised after the deletion and before the brand is set, so work started in response to
        // the new brand already reads the new number, while work begun earlier sees a difference
        // when it saves.
        state->generation.fetch_add(1);
        overrideBrand(customer->brand);

        CustomerFetchResult result;
        result.customer = customer;
        result.iconURL = determineIconURL(*customer);
        result.welcomeURL = determineWelcomeURL(*customer);
        promise.fulfil(result);
    });
    return promise;
}

kit::Promise<QList<CustomerApp>> CustomerService::authenticate(const QString& email,
                                                               const QString& cleartextPassword) {
    // v1_authCustomer may reject with the mapper's error; dropping the reason means callers cannot
    // tell a reply that does not map from a failed transfer.
    return CustomerAPI().v1_authCustomer(email, cleartextPassword).withoutReason();
}

bool CustomerService::deleteCustomerContent() {
    // Set inside the closure and read after it, so the token notification is posted only once the
    // commit has succeeded and observers do not act on a deletion that may yet be undone.
    bool deleted = false;
    const bool opened = kit::RecordStore::inDatabase([&](kit::Database& db) {
        kit::Transaction transaction(db);
        // The chain stops at the first refusal and commit() comes last, so one failed deletion
        // leaves the whole transaction uncommitted. Playlist-track joins go before the playlists
        // and tracks they join. A new record type that belongs to a customer needs its own
        // deleteAll here, or its rows outlive the switch.
        deleted = transaction.isActive() && deleteAll<EssentialsClassSummary>() &&
                  deleteAll<EssentialsClass>() && deleteAll<EssentialsRoutine>() &&
                  deleteAll<EssentialsExercise>() && deleteAll<EssentialsExerciseColumn>() &&
                  deleteAll<EssentialsGuide>() && deleteAll<PlaylistTrack>() &&
                  deleteAll<Playlist>() && deleteAll<Track>() && deleteAll<Program>() &&
                  deleteAll<Subscription>() && deleteAll<Account>() && transaction.commit();
    });
    // The account's token went with its row.
    if (deleted)
        kit::NotificationCenter::defaultCenter().post(
            SecureDataService::StoredTokenChangedNotification);
    return opened && deleted;
}

void CustomerService::correctBrandFonts(Brand& brand) {
    if (!brand.theme)
        return;
    CustomerTheme& theme = brand.theme.value();
    // Correction has to come before the derivation below, which builds on the corrected text name:
    // "Helvetica Neue" becomes "HelveticaNeue", and a missing bold name then becomes
    // "HelveticaNeue-Bold". Absent fields are left absent so that they can be derived.
    const auto correct = [](kit::JsonField<QString>& field) {
        if (field.hasValue())
            field.set(fontNameForAPIFontName(field.value()));
    };
    correct(theme.textFontName);
    correct(theme.textBoldFontName);
    correct(theme.textItalicFontName);
    correct(theme.textBoldItalicFontName);
    // This is set even when the server sent no icon set, which gives "vl-icons-1". Run it once per
    // fetched brand: "Thin" becomes "vl-icons-2", but a second pass would not recognise that name
    // and would turn it into "vl-icons-1".
    theme.iconFontName = iconNameForAPIIconSet(theme.iconFontName.valueOr(QString()));

    // Without a text font name there is nothing to derive the other names from.
    const QString text = theme.textFontName.valueOr(QString());
    if (text.isEmpty())
        return;
    // An empty name counts as missing, just like an absent one; a name the server did send is
    // kept.
    const auto derive = [&text](kit::JsonField<QString>& field, const char* suffix) {
        if (field.valueOr(QString()).isEmpty())
            field.set(text + QLatin1String(suffix));
    };
    derive(theme.textBoldFontName, "-Bold");
    derive(theme.textItalicFontName, "-Italic");
    derive(theme.textBoldItalicFontName, "-BoldItalic");
}

QString CustomerService::fontNameForAPIFontName(const QString& name) {
    static const QHash<QString, QString> names{
        {QStringLiteral("Helvetica Neue"), QStringLiteral("HelveticaNeue")},
        {QStringLiteral("Futura Medium"), QStringLiteral("Futura-Medium")},
        {QStringLiteral("Josefin Sans"), QStringLiteral("JosefinSans")},
        {QStringLiteral("Trebuchet MS"), QStringLiteral("TrebuchetMS")},
    };
    return names.value(name, name);
}

QString CustomerService::iconNameForAPIIconSet(const QString& name) {
    return name == QLatin1String("Thin") ? QStringLiteral("vl-icons-2")
                                         : QStringLiteral("vl-icons-1");
}

std::optional<QString> CustomerService::determineIconURL(const Customer& customer) {
    return webURL(customer.icon.value(IconURLKey));
}

std::optional<QString> CustomerService::determineWelcomeURL(const Customer& customer) {
    const auto& shared = SharedData::shared();
    // The launch geometry must be in SharedData before a customer is applied. Without it the
    // bounds read as an empty rectangle, the first lookup gives nothing, and the phone's entry is
    // used.
    const QRectF bounds = shared.value(SharedData::LaunchBoundsKey).toRectF();
    const float scale = shared.value(SharedData::LaunchScaleKey).toFloat();
    const int orientation = shared.value(SharedData::LaunchOrientationKey).toInt();
    if (auto url = welcomeURLForGeometry(customer, bounds, scale, orientation))
        return url;
    // A window of another size than the phone's finds no image of its own: the phone's.
    const kit::Screen::Profile phone = kit::Screen::phone();
    return welcomeURLForGeometry(customer, QRectF(QPointF(0, 0), phone.portraitSize), phone.scale,
                                 PortraitOrientation);
}

void CustomerService::overrideBrand(std::shared_ptr<const Brand> brand) {
    BrandService::shared().setBrand(std::move(brand));
}

QString CustomerService::appName() {
    const auto brand = BrandService::shared().brand();
    // Trimming makes a name of spaces alone count as no name, so the search moves on to the picked
    // customer.
    const QString own = brand ? brand->appName.valueOr(QString()).trimmed() : QString();
    if (!own.isEmpty())
        return own;
    const QVariant picked = SharedData::shared().value(SharedData::CustomerFetchResultKey);
    // The cast below is valid only for exactly this type, so the check must stay in front of it;
    // with no customer picked the types differ and the block is skipped. Reading through constData
    // avoids copying the result, and the reference lasts only as long as picked.
    if (picked.metaType() == QMetaType::fromType<CustomerFetchResult>()) {
        const auto& result = *static_cast<const CustomerFetchResult*>(picked.constData());
        const QString shown =
            result.customer
                ? result.customer->icon.value(QStringLiteral("display_name")).toString().trimmed()
                : QString();
        if (!shown.isEmpty())
            return shown;
    }
    return kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName"));
}
