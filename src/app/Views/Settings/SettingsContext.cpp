/*
 * Fills one plain struct with what the settings rows need, taken from the brand, customer,
 * configuration, account, user-setting and version services in a single pass. An absent account or
 * subscription leaves its optional field empty instead of failing, and the row builders test for
 * that later.
 */
#include "Views/Settings/SettingsContext.h"

#include "App/AppVersionTracker.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Customer/CustomerService.h"
#include "Utilities/UserConfigService.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Bundle.h"

SettingsContext SettingsContext::current() {
    SettingsContext context;
    context.brand = BrandService::shared().brand();
    context.appName = CustomerService::appName();
    context.displayName = kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName"));
    context.config = ConfigService::shared().config();
    const AccountService& accounts = AccountService::shared();
    if (const auto account = accounts.account()) {
        // The five texts of AccountProfile share one type, so this order must follow the order of
        // its fields: a swapped pair would still compile.
        context.account =
            AccountProfile{account->firstName(), account->lastName(), account->city(),
                           account->country(),   account->email(),    account->photoURL()};
    }
    if (const auto subscription = accounts.existingSubscription()) {
        // The status completes a translation key: a status "active" looks up
        // "subscription.state.active". Without a status the field stays empty and the header row
        // gets no status text.
        if (const auto status = subscription->status())
            context.subscriptionStatus = VLTranslationService::shared().localizedStringForKey(
                SubscriptionStateKeyPrefix + *status);
    }
    context.allowCellularDownloads = UserConfigService::allowCellularDownloads();
    context.canSendMail = SettingsViewController::canSendMail();
    const AppVersionTracker tracker;
    context.currentVersion = AppVersionTracker::currentVersion();
    context.currentBuild = AppVersionTracker::currentBuild();
    context.versionHistory = tracker.versionHistory();
    context.buildHistory = tracker.buildHistory();
    return context;
}
