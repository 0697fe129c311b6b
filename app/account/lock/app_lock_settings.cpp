#include "account/lock/app_lock_settings.h"

#include "account/lock/confirm_account_password.h"
#include "account/lock/device_auth.h"
#include "core/session_holder.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/password_prompt.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QPointer>
#include <QRadioButton>
#include <QWidget>

namespace marlix::account {

namespace {
// A radio row that answers to a click anywhere on it, not only on its mark and label: a click on
// the empty part of a row must not fall through to the sheet's scrim and dismiss it.
class DelayRow final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};
} // namespace

QCoro::Task<bool> toggleAppLock(QWidget *page, bool current, std::function<void(bool)> setBusy,
                                std::optional<AccountService> service)
{
    QPointer<QWidget> guard = page;
    const std::string uid = signedInUserId();
    if (uid.empty())
        co_return current;
    const AppTexts &texts = currentTexts();
    if (!current) {
        const bool available = co_await deviceAuth()->isDeviceAuthAvailable();
        if (!guard)
            co_return current;
        if (!available) {
            showSnackBar(guard, currentTexts().setUpDeviceLockFirst());
            co_return current;
        }
    }
    const auto password = co_await promptPassword(
        guard, texts.confirmYourPassword(),
        current ? texts.enterPasswordToDisableAppLock() : texts.enterPasswordToEnableAppLock());
    if (!password || password->isEmpty() || !guard)
        co_return current;

    auto busy = [&guard, &setBusy](bool on) {
        if (guard && setBusy)
            setBusy(on);
    };
    busy(true);
    bool stored = current;
    try {
        if (co_await confirmAccountPassword(guard, *password, std::move(service))) {
            co_await saveAppLockEnabled(uid, !current);
            stored = !current;
        }
    } catch (const AccountError &error) {
        if (guard)
            showSnackBar(guard, error.message());
    } catch (...) {
        busy(false);
        throw;
    }
    busy(false);
    co_return stored;
}

QCoro::Task<std::optional<AppLockDelay>> chooseAppLockDelay(QWidget *page, AppLockDelay current)
{
    QPointer<QWidget> guard = page;
    const std::string uid = signedInUserId();
    if (uid.empty() || !guard)
        co_return std::nullopt;
    auto *panel = new DialogPanel(currentTexts().lockDelay());
    panel->setObjectName(QStringLiteral("appLockDelaySheet"));
    for (std::size_t i = 0; i < kAppLockDelays.size(); ++i) {
        const AppLockDelay delay = kAppLockDelays[i];
        auto *row = new DelayRow(appLockDelayLabel(delay), panel);
        row->setObjectName(QStringLiteral("appLockDelay-") + QString::fromLatin1(appLockDelayName(delay)));
        row->setFont(appFont(15));
        row->setChecked(delay == current);
        row->setMinimumHeight(40);
        QObject::connect(row, &QRadioButton::clicked, panel, [panel, i] {
            if (auto *nav = Navigator::of(panel))
                nav->pop(QVariant(int(i)));
        });
        panel->addContent(row);
    }
    const auto result = co_await showAppSheet(guard, panel);
    if (!result || result->metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    const int index = result->toInt();
    if (index < 0 || index >= int(kAppLockDelays.size()))
        co_return std::nullopt;
    const AppLockDelay chosen = kAppLockDelays[std::size_t(index)];
    co_await saveAppLockDelay(uid, chosen);
    co_return chosen;
}

} // namespace marlix::account
