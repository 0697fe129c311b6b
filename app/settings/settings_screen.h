#pragma once

// The settings page: a header and nineteen tiles in a fixed order, then the version line. Tiles
// that start an operation of another owner go through SettingsServices.

#include "settings/settings_controller.h"
#include "shell/tile_page.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace marlix {

class UpdateTile;

// One row of the page: an icon, the title, an optional subtitle and either a trailing text or a
// switch. The switch shows the state it is given; a click only asks for a change.
class SettingsTile : public CardTile {
    Q_OBJECT
public:
    enum class Kind { action, toggle };
    enum class Glyph { language, darkMode, lock, timer, screenshot, clipboard, twoStep, devices, password,
                       recoveryKey, reminders, sound, backup, help, mail, privacy, terms, deleteAccount };

    SettingsTile(Kind kind, Glyph glyph, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle = {}, const QString &trailing = {});
    void setSwitchOn(bool on);
    bool isSwitchOn() const { return switchOn_; }
    QString subtitle() const { return subtitle_; }
    QString trailing() const { return trailing_; }
    // Title and icon in red (the account deletion).
    void setDanger(bool danger);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    int textWidth(int width) const;
    int trailingWidth(int width) const;

    Kind kind_;
    Glyph glyph_;
    QString subtitle_;
    QString trailing_;
    bool switchOn_ = false;
    bool danger_ = false;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // The tiles by their place in the page, 1 to 19.
    enum Tile {
        languageTile = 1, darkModeTile, appLockTile, lockDelayTile, screenshotsTile, clipboardTile,
        twoStepTile, devicesTile, changePasswordTile, recoveryKeyTile, remindersTile, reminderSoundTile,
        backupTile, updatesTile, helpTile, contactTile, privacyTile, termsTile, deleteAccountTile
    };

    explicit SettingsScreen(SettingsServices services = {}, QWidget *parent = nullptr);

    SettingsController *controller() const { return controller_; }
    QAbstractButton *tile(Tile which) const;
    SettingsTile *settingsTile(Tile which) const;
    QLabel *versionLabel() const { return version_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    SettingsController *controller_;
    QLabel *title_;
    QLabel *version_;
    std::vector<QAbstractButton *> tiles_; // index = place - 1
    UpdateTile *updateTile_;
    bool loaded_ = false;
};

// The app's own hooks: what main already has, and stand-ins for what is still being built.
SettingsServices defaultSettingsServices();

// Pushes the settings page and completes when it is closed again (the home then runs its
// start-up checks once more).
QCoro::Task<> openSettingsPage(QWidget *context, SettingsServices services = defaultSettingsServices());

} // namespace marlix
