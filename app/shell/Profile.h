#pragma once
// The application's profile: window and framework state, kept with QSettings in INI format
// under the organisation and application names of the running application.

#include <QSettings>

#include <memory>

namespace ov {

std::unique_ptr<QSettings> OpenApplicationProfile();

}  // namespace ov
