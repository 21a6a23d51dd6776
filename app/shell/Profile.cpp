/*
 * Builds a per-user INI-format QSettings from the running application's organisation and
 * application names, read at each call.
 */
#include "shell/Profile.h"

#include <QCoreApplication>

namespace ov {

std::unique_ptr<QSettings> OpenApplicationProfile()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

}  // namespace ov
