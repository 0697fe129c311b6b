#pragma once

// The device-limit sheet: the account is signed in on the allowed number of devices. With a swap
// token each device can be signed out from here to make room (one at a time); without one the
// sheet only lists them and says how to get in another way.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QPushButton;

namespace marlix::account {

class DeviceLimitScreen;
class DeviceTile;

class DeviceLimitController : public QObject {
    Q_OBJECT
public:
    DeviceLimitController(DeviceLimitScreen *screen, DeviceLimitReached limit, QString email, QString password);

    const DeviceLimitReached &limit() const { return limit_; }
    bool hasSwap() const { return limit_.swapToken().has_value(); }
    const std::optional<std::string> &replacingId() const { return replacingId_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    QCoro::Task<> replaceFromDeviceLimit(std::string deviceId);

signals:
    void changed();

private:
    QPointer<DeviceLimitScreen> screen_;
    DeviceLimitReached limit_;
    QString email_;
    QString password_;
    AccountService service_;
    std::optional<std::string> replacingId_;
    std::optional<QString> errorText_;
};

class DeviceLimitScreen : public QWidget {
    Q_OBJECT
public:
    DeviceLimitScreen(DeviceLimitReached limit, QString email, QString password, QWidget *parent = nullptr);

    DeviceLimitController *controller() const { return controller_; }
    QList<DeviceTile *> tiles() const { return tiles_; }
    // The "Sign out this one" button of a device, if it has one.
    QPushButton *signOutButton(const std::string &deviceId) const;
    ProgressRing *ring(const std::string &deviceId) const;
    QPushButton *cancelButton() const { return cancel_; }
    ErrorLine *errorLine() const { return error_; }
    ToneLabel *swapsLine() const { return swaps_; }
    ToneLabel *explanation() const { return explanation_; }

    // Closes the sheet with `replaced`.
    void close(bool replaced);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void render();

    DeviceLimitController *controller_;
    ToneLabel *title_;
    ToneLabel *explanation_;
    ToneLabel *swaps_ = nullptr;
    QList<DeviceTile *> tiles_;
    std::map<std::string, QPushButton *> buttons_;
    std::map<std::string, ProgressRing *> rings_;
    ErrorLine *error_;
    QPushButton *cancel_;
};

// Shows the sheet over `context`'s navigator; true when a device was replaced and this one is
// now signed in, false when the sheet was closed without that.
QCoro::Task<bool> showDeviceLimitSheet(QWidget *context, DeviceLimitReached limit, QString email, QString password);

} // namespace marlix::account
