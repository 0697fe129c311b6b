#pragma once

// One signed-in device as a row: its icon, its title (with " · this device" for the current
// one), when it signed in and was last used, and the caller's control at the end.

#include "account/screens/form_names.h"
#include "account/service/account_errors.h"

#include <QDateTime>
#include <QWidget>

namespace marlix::account {

class AccountIcon;
class DeviceRowLayout;

// 2025-03-07: month and day with two digits, the year as it is.
QString deviceDateText(const QDateTime &time);
// "Android", "Windows" or "Older app version"; exact, case-sensitive platform names.
QString deviceTitle(const DeviceRecord &device);
bool isComputerPlatform(const std::string &platform);

class DeviceTile : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `trailing`, if any.
    explicit DeviceTile(DeviceRecord device, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    const DeviceRecord &device() const { return device_; }
    QString titleText() const;
    QString subtitleText() const;
    AccountIcon *icon() const { return icon_; }
    QWidget *trailing() const { return trailing_; }
    // Replaces the control at the end (the old one is deleted later).
    void setTrailing(QWidget *trailing);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    DeviceRecord device_;
    AccountIcon *icon_;
    ToneLabel *title_;
    ToneLabel *subtitle_;
    QWidget *trailing_;
    DeviceRowLayout *row_;
};

} // namespace marlix::account
