/*
 * Looks up the token source in the current composition root on each call.
 */
#include "Services/API/AuthenticationTokenSource.h"

#include "App/AppRoot.h"

AuthenticationTokenSource& AuthenticationTokenSource::shared() {
    return AppRoot::current().service<AuthenticationTokenSource>();
}
