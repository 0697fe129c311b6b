#pragma once

// Qt's own texts (standard dialog buttons, the context menu of text fields) in the app's
// language, from the qtbase translations installed with Qt.

#include "shell/texts/app_language.h"

#include <QString>

namespace marlix {

// Replaces the Qt translation installed by an earlier call with the one of `language`.
// English, or a language whose file is missing from `folder`, leaves Qt's built-in English.
// An empty `folder` means Qt's own translations folder. Returns whether a file was loaded.
bool installQtTranslations(AppLanguage language, const QString &folder = {});

} // namespace marlix
