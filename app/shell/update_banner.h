#pragma once

// Where the updater shows itself: the banner (over the pages while the home is not shown, and in
// the home's own layout), the overlay that lays it over the root navigator, the home's site and
// the settings tile.

#include "shell/gate_sources.h"
#include "shell/tile_page.h"
#include "shell/updater.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace marlix {

inline constexpr int kUpdateBannerMaxWidth = 560;

// The banner of one offered version over the updater's status.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    UpdateBanner(QString version, Updater *updater, QWidget *parent = nullptr);

    QString version() const { return version_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *hintLabel() const { return hint_; }
    QProgressBar *progressBar() const { return progress_; }
    QPushButton *actionButton() const { return action_; }
    QToolButton *closeButton() const { return close_; }

signals:
    void installRequested();
    void openPageRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();
    QColor stateColor() const;

    QString version_;
    QPointer<Updater> updater_;
    QLabel *icon_;
    QLabel *title_;
    QLabel *hint_;
    QProgressBar *progress_;
    QPushButton *action_;
    QToolButton *close_;
    QMetaObject::Connection languageConnection_;
};

// Installs the pending update, or opens its page when there is no installer or the download
// failed; a cancelled or repeated request does nothing more.
QCoro::Task<> installOrOpenPage(QPointer<QObject> site, Updater *updater, UpdateInfo info);

// The app-wide overlay around the root navigator: checks once when it starts and shows the
// banner over the bottom edge while the home is not shown (the home shows its own).
class UpdateOverlay : public QWidget {
    Q_OBJECT
public:
    UpdateOverlay(QWidget *content, std::shared_ptr<GateSources> sources = {}, Updater *updater = nullptr,
                  QWidget *parent = nullptr);
    ~UpdateOverlay() override;

    // Signed in, the key in memory and the app unlocked.
    bool isHomeShown() const;
    const std::optional<UpdateInfo> &pendingUpdate() const { return pending_; }
    UpdateBanner *banner() const { return banner_; }

    QCoro::Task<> checkForUpdateInOverlay();
    void installUpdate();
    void openUpdatePage();
    void dismissUpdate();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeBanner();

    QWidget *content_;
    std::shared_ptr<GateSources> sources_;
    QPointer<Updater> updater_;
    std::optional<UpdateInfo> pending_;
    QPointer<UpdateBanner> banner_;
    QWidget *bannerFrame_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

// The home's update site: after its check finds an undismissed update, hands a banner to
// `showBanner` (none takes it away again). Owned by the home screen (its Qt child).
class HomeUpdateSite : public QObject {
    Q_OBJECT
public:
    HomeUpdateSite(QWidget *home, std::function<void(QWidget *banner)> showBanner, Updater *updater = nullptr);

    // The home's start-up check; runs again after the settings page closes. `afterCheck` runs
    // once the manifest's answer is in (an update or none), before the banner is shown.
    QCoro::Task<> showUpdateOnHome(std::function<void()> afterCheck = {});
    const std::optional<UpdateInfo> &pendingUpdate() const { return pending_; }

    void installUpdateFromHome();
    void openUpdatePageFromHome();
    void dismissUpdateFromHome();

private:
    QPointer<QWidget> home_;
    std::function<void(QWidget *)> showBanner_;
    QPointer<Updater> updater_;
    std::optional<UpdateInfo> pending_;
};

// The home's start-up checks over its site: the update check, then, once it has its answer, the
// signed-in user's item migration in the background (never awaited, its failure ignored).
QCoro::Task<> runHomeStartupChecksOn(QPointer<HomeUpdateSite> site, std::function<void()> startMigration);

// The settings tile "Check for updates" over the updater's status.
class UpdateTile : public CardTile {
    Q_OBJECT
public:
    explicit UpdateTile(Updater *updater = nullptr, QWidget *parent = nullptr);

    void setChecking(bool checking);
    bool isChecking() const { return checking_; }
    // While checking, downloading or verifying, taps do nothing.
    bool isBusy() const;
    std::optional<QString> subtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<Updater> updater_;
    bool checking_ = false;
    int spin_ = 0;
    QTimer *spinTimer_;
};

} // namespace marlix
