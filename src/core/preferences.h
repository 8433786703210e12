#pragma once
// The per-user preferences store.
//
// Normally the platform's native store (the registry under HKCU on Windows). When the
// environment names a profile folder (CORVANE_PROFILE_DIR), everything goes to an ini file
// there instead and the keychain entries get a service name of their own, so a demo or a test
// never touches the user's own settings or tokens.
#include <QString>
#include <memory>

class QSettings;

namespace Preferences {

std::unique_ptr<QSettings> open();
// The profile folder, empty for the user's own profile.
QString profileDir();
// The keychain service for the session tokens: "Corvane", or a profile-specific name.
QString credentialService();

}  // namespace Preferences
