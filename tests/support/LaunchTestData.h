#pragma once

#include "support/AppTestEnvironment.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

/// The start-up tests' surroundings, and stored rows written straight into the open database.
namespace LaunchTestData {

/// Makes the one account row of the demo member, with `token` encrypted as the app stores
/// it, or without a token (an account after sign-out).
bool storeAccount(const std::optional<QString>& token);
/// Adds a program at `ordinal` with the given master template.
bool storeProgram(const QString& identifier, int ordinal, const QString& masterTemplate);

/// A fresh user-defaults file, set before the environment starts.
struct UserDefaultsFile {
    UserDefaultsFile();
    QTemporaryDir dir;
};

/// The surroundings of a start-up test: instant animations, a fresh user-defaults file, the
/// studio environment and a Wi-Fi link; the analytics client, the storyboards and the
/// simulated screen are reset when it goes.
class StartUpEnvironment : private UserDefaultsFile, public AppTestEnvironment {
public:
    StartUpEnvironment();
    ~StartUpEnvironment();
};

} // namespace LaunchTestData
