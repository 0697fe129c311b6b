#pragma once

// The pictures tools run two ways. Given a folder, they save each screen they reach as a PNG for
// a person to look at (English and Arabic, light and dark, narrow and wide). Given --check, they
// reach the same screens in every language at the window's smallest size (light only: a theme
// changes no width) and, instead of saving, look at each for text cut off or outside the
// window; they print what they found and fail if anything was (CTest runs them so).

#include "shell/texts/app_language.h"
#include "shell/theme_mode.h"
#include "support/cut_texts.h"

#include <QDir>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <iostream>
#include <vector>

namespace marlix::test {

class ScreenShots {
public:
    // The main window's smallest size.
    static constexpr QSize smallest{420, 560};

    // From the tool's arguments: a folder, or --check. False when neither was given.
    bool start(int argc, char **argv)
    {
        if (argc < 2)
            return false;
        const QString first = QString::fromLocal8Bit(argv[1]);
        checking_ = first == QStringLiteral("--check");
        if (!checking_) {
            folder_ = first;
            QDir().mkpath(folder_);
        }
        return true;
    }

    bool checking() const { return checking_; }
    QString folder() const { return folder_; }

    std::vector<AppLanguage> languages() const
    {
        if (checking_)
            return {allAppLanguages.begin(), allAppLanguages.end()};
        return {AppLanguage::en, AppLanguage::ar};
    }
    std::vector<AppThemeMode> themes() const
    {
        if (checking_)
            return {AppThemeMode::light};
        return {AppThemeMode::light, AppThemeMode::dark};
    }
    // The sizes to take, of the tool's own narrow and wide ones; only the smallest window when checking.
    std::vector<QSize> sizes(QSize narrow, QSize wide) const
    {
        if (checking_)
            return {smallest};
        return {narrow, wide};
    }
    std::vector<int> widths(int narrow, int wide) const
    {
        if (checking_)
            return {smallest.width()};
        return {narrow, wide};
    }
    // The tool's window height, or the smallest one when checking.
    int height(int usual) const { return checking_ ? smallest.height() : usual; }

    // Saves `widget` as <name>.png, or checks it when checking. `name` says which screen.
    void take(QWidget *widget, const QString &name)
    {
        ++taken_;
        if (!checking_) {
            widget->grab().save(QDir(folder_).filePath(name + QStringLiteral(".png")));
            return;
        }
        for (const QString &cut : cutTexts(widget))
            faults_.append(name + QStringLiteral(": ") + cut);
    }

    // What the run found, printed; the tool's exit code.
    int finish() const
    {
        for (const QString &fault : faults_)
            std::cout << fault.toStdString() << '\n';
        if (checking_) {
            std::cout << taken_ << " screens looked at, " << faults_.size() << " texts cut off\n";
            std::cout.flush(); // before a leak report ends the process
            // A run that reached no screen proves nothing.
            return faults_.isEmpty() && taken_ > 0 ? 0 : 1;
        }
        std::cout << "saved " << taken_ << " screenshots\n";
        return 0;
    }

private:
    bool checking_ = false;
    QString folder_;
    QStringList faults_;
    int taken_ = 0;
};

} // namespace marlix::test
