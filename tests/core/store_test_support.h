#pragma once

// Fakes and small helpers shared by the core store and session tests.

#include "core/item_store.h"
#include "support/run_task.h"
#include "support/test_doubles.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace marlix::test {

inline std::filesystem::path pathOf(const QTemporaryDir &dir)
{
    return std::filesystem::path(dir.path().toStdString());
}

std::string readText(const std::filesystem::path &path);
void writeText(const std::filesystem::path &path, const std::string &text);

} // namespace marlix::test
