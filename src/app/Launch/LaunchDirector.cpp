/*
 * Decides what the app must do at launch from the stored programs, the stored account and a held
 * password-reset token. The answer comes as an already resolved promise, so callers never wait for
 * the network here. A program sync starts on every call, but its promise is handed on only when no
 * program is stored.
 */
#include "Launch/LaunchDirector.h"

#include "App/SharedData.h"
#include "Launch/TemplateService.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"

kit::Promise<Launch> LaunchDirector::launch() {
    const AccountService& accountService = AccountService::shared();
    ProgramService& programService = ProgramService::shared();

    // Read before the sync starts, so the decision rests on the list as it stood until then.
    const auto programs = programService.programs();
    auto sync = programService.syncPrograms();

    Launch decision;
    const auto account = accountService.account();

    const QVariant token = SharedData::shared().value(SharedData::ResetPasswordTokenKey);
    // The type test tells a held token from an unset value, which has no string type.
    if (token.typeId() == QMetaType::QString) {
        decision.updatePassword = true;
        decision.updatePasswordToken = token.toString();
    }

    if (!programs.isEmpty()) {
        decision.requiresPrograms = false;
    } else {
        decision.requiresPrograms = true;
        decision.programsPromise = sync;
    }

    if (account && account->encryptedAuthenticationToken()) {
        decision.requiresLogin = false;
        // Login and programs are judged separately: with an account but no programs, the name
        // stays empty while requiresPrograms is set.
        decision.storyboardName = determineStoryboardNameForPrograms(programs);
        decision.subscriptionCheckPending = true;
    } else {
        decision.requiresLogin = true;
        decision.subscriptionCheckPending = false;
    }
    return kit::Promise<Launch>::resolved(std::move(decision));
}

std::optional<QString> LaunchDirector::determineStoryboardNameForPrograms(
    const QList<std::shared_ptr<Program>>& programs) const {
    // Only the first program's template counts, and an empty list or a null first entry gives no
    // storyboard.
    if (programs.isEmpty() || !programs.first())
        return std::nullopt;
    return TemplateService::storyboardForTemplateIdentifier(programs.first()->masterTemplate());
}
