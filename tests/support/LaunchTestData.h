#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Stored rows for the start-up tests written straight into the open database.
namespace LaunchTestData {

/// Makes the one account row of the demo member, with `token` encrypted as the app stores
/// it, or without a token (an account after sign-out).
bool storeAccount(const std::optional<QString>& token);
/// Adds a program at `ordinal` with the given master template.
bool storeProgram(const QString& identifier, int ordinal, const QString& masterTemplate);

} // namespace LaunchTestData
