#pragma once

// The devices signed in to the account: this one first, the others by last use, each other one
// with its "Sign out". Reloaded by pulling the list down (the mouse wheel past the top, or F5).

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace marlix::account {

class DeviceTile;
class DevicesScreen;

// The current device first, then the others by lastSeen, most recent first (ties keep the
// server's order).
void sortDevices(std::vector<DeviceRecord> &devices);

class DevicesController : public QObject {
    Q_OBJECT
public:
    explicit DevicesController(DevicesScreen *screen);

    const std::optional<std::vector<DeviceRecord>> &devices() const { return devices_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    const std::optional<std::string> &signingOutId() const { return signingOutId_; }
    bool isLoading() const { return loading_; }

    QCoro::Task<> loadDevices();
    QCoro::Task<> signOutOtherDevice(DeviceRecord device);

signals:
    void changed();
    // The list itself changed (a load arrived), not only a flag.
    void devicesChanged();

private:
    QPointer<DevicesScreen> screen_;
    AccountService service_;
    std::optional<std::vector<DeviceRecord>> devices_;
    std::optional<QString> errorText_;
    std::optional<std::string> signingOutId_;
    bool loading_ = false;
};

class DevicesScreen : public QWidget {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget *parent = nullptr);

    DevicesController *controller() const { return controller_; }
    ErrorLine *errorLine() const { return error_; }
    QList<DeviceTile *> tiles() const { return tiles_; }
    // The "Sign out" button of a device; none for the current one.
    QPushButton *signOutButton(const std::string &deviceId) const;
    ProgressRing *signOutRing(const std::string &deviceId) const;
    ProgressRing *loadingRing() const { return loading_; }
    ProgressRing *refreshRing() const { return refresh_; }
    // A pull-down of the list: runs loadDevices again.
    void pullToRefresh();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void render();
    void rebuildList();

    DevicesController *controller_;
    QScrollArea *scroll_;
    ToneLabel *title_;
    ToneLabel *explanation_;
    ErrorLine *error_;
    ProgressRing *loading_;
    ProgressRing *refresh_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QList<DeviceTile *> tiles_;
    std::map<std::string, QPushButton *> buttons_;
    std::map<std::string, ProgressRing *> rings_;
};

} // namespace marlix::account
