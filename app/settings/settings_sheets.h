#pragma once

// The settings page's bottom sheets: one radio row per choice, the current one selected; a tap
// closes the sheet with that choice, any other close gives none.

#include "shell/texts/app_language.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace marlix {

QCoro::Task<std::optional<int>> showChoiceSheet(QWidget *context, QString title, QStringList labels, int selected);

// The six languages in enum order, each under its own name.
QCoro::Task<std::optional<AppLanguage>> buildLanguageSheet(QWidget *context, AppLanguage current);

// 15, 30, 60, 120 and 0 seconds.
QCoro::Task<std::optional<int>> showClipboardDelaySheet(QWidget *context, int current);

} // namespace marlix
