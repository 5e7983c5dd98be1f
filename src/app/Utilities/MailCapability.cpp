/*
 * Passes the mail question to kit::MailComposer and finds the shared instance through AppRoot.
 */
#include "Utilities/MailCapability.h"

#include "App/AppRoot.h"

#include "kit/ui/MailComposer.h"

MailCapability& MailCapability::shared() {
    return AppRoot::current().service<MailCapability>();
}

bool MailCapability::canSendMail() const {
    return kit::MailComposer::canSendMail();
}
