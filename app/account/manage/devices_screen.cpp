#include "account/manage/devices_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_tile.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace marlix::account {

namespace {

// A device's card: the card colour with round corners under its tile.
class DeviceCard : public QWidget {
public:
    DeviceCard(DeviceTile *tile, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        tile->setParent(this);
        layout->addWidget(tile);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).card);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

void sortDevices(std::vector<DeviceRecord> &devices)
{
    // Sorted by position among equals, so ties keep the server's order.
    std::vector<std::size_t> order(devices.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const DeviceRecord &x = devices[a];
        const DeviceRecord &y = devices[b];
        if (x.current != y.current)
            return x.current;
        if (x.lastSeen != y.lastSeen)
            return x.lastSeen > y.lastSeen;
        return a < b;
    });
    std::vector<DeviceRecord> sorted;
    sorted.reserve(devices.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(devices[i]));
    devices = std::move(sorted);
}

DevicesController::DevicesController(DevicesScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

QCoro::Task<> DevicesController::loadDevices()
{
    QPointer<DevicesController> self = this;
    errorText_.reset();
    loading_ = true;
    emit changed();
    std::optional<std::vector<DeviceRecord>> list;
    std::optional<QString> failure;
    try {
        list = co_await service_.listDevices();
    } catch (const AccountError &error) {
        failure = error.message();
    } catch (...) {
        failure = currentTexts().somethingUnexpected();
    }
    if (!self || !screen_)
        co_return;
    loading_ = false;
    if (list) {
        sortDevices(*list);
        devices_ = std::move(list);
        emit devicesChanged();
    } else {
        // The previous list, if any, stays under the error.
        errorText_ = failure;
    }
    emit changed();
}

QCoro::Task<> DevicesController::signOutOtherDevice(DeviceRecord device)
{
    if (signingOutId_ || device.current || !screen_)
        co_return;
    QPointer<DevicesController> self = this;
    const AppTexts &texts = currentTexts();
    const bool yes = co_await askYesNo(screen_, deviceTitle(device), texts.signOutDeviceQuestion(), texts.cancel(),
                                       texts.signOutDevice());
    if (!yes || !self || !screen_ || signingOutId_)
        co_return;
    signingOutId_ = device.id;
    emit changed();
    try {
        co_await service_.signOutDevice(device.id);
        if (self)
            co_await loadDevices();
    } catch (const AccountError &error) {
        if (self && screen_)
            errorText_ = error.message();
    } catch (...) {
        if (self && screen_)
            errorText_ = currentTexts().somethingUnexpected();
    }
    if (!self || !screen_)
        co_return;
    signingOutId_.reset();
    emit changed();
}

DevicesScreen::DevicesScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("devicesScreen"));
    controller_ = new DevicesController(this);
    auto *page = AccountPage::fill(this, 560);
    scroll_ = page;
    QWidget *body = page->body();
    auto *column = page->column();

    title_ = page->addHeaderRow(22);
    column->addSpacing(16);
    explanation_ = new ToneLabel(Tone::muted, body);
    explanation_->setFont(appFont(13.5));
    column->addWidget(explanation_);
    column->addSpacing(16);
    error_ = new ErrorLine(body);
    error_->setObjectName(QStringLiteral("devicesError"));
    column->addWidget(error_);
    column->addSpacing(12);
    loading_ = new ProgressRing(32, 3, std::nullopt, body);
    loading_->setObjectName(QStringLiteral("devicesLoading"));
    loading_->hide();
    column->addWidget(loading_, 0, Qt::AlignHCenter);
    list_ = new QWidget(body);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    column->addWidget(list_);
    column->addStretch(1);

    // The ring of a pull-down: over the list, 40 px below the top edge.
    refresh_ = new ProgressRing(28, 2.5, std::nullopt, this);
    refresh_->setObjectName(QStringLiteral("devicesRefreshRing"));
    refresh_->hide();

    page->viewport()->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    connect(controller_, &DevicesController::devicesChanged, this, [this] { rebuildList(); });
    connect(controller_, &DevicesController::changed, this, [this] { render(); });
    retranslate();
    detach(controller_->loadDevices());
    render();
}

void DevicesScreen::pullToRefresh()
{
    if (controller_->isLoading())
        return;
    refresh_->move((width() - refresh_->width()) / 2, 40);
    refresh_->raise();
    refresh_->show();
    detach(controller_->loadDevices());
}

QPushButton *DevicesScreen::signOutButton(const std::string &deviceId) const
{
    auto it = buttons_.find(deviceId);
    return it == buttons_.end() ? nullptr : it->second;
}

ProgressRing *DevicesScreen::signOutRing(const std::string &deviceId) const
{
    auto it = rings_.find(deviceId);
    return it == rings_.end() ? nullptr : it->second;
}

void DevicesScreen::rebuildList()
{
    for (QWidget *card : list_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        card->hide();
        card->deleteLater();
    }
    tiles_.clear();
    buttons_.clear();
    rings_.clear();
    const auto &devices = controller_->devices();
    if (!devices)
        return;
    for (const DeviceRecord &device : *devices) {
        QWidget *trailing = nullptr;
        if (!device.current) {
            trailing = new QWidget;
            auto *stack = new QHBoxLayout(trailing);
            stack->setContentsMargins(0, 0, 0, 0);
            auto *button = makeTextButton(currentTexts().signOutDevice(), trailing);
            button->setObjectName(QStringLiteral("deviceSignOut"));
            auto *ring = new ProgressRing(20, 2, std::nullopt, trailing);
            ring->hide();
            stack->addWidget(button);
            stack->addWidget(ring);
            buttons_[device.id] = button;
            rings_[device.id] = ring;
            connect(button, &QPushButton::clicked, this,
                    [this, device] { detach(controller_->signOutOtherDevice(device)); });
        }
        auto *tile = new DeviceTile(device, trailing);
        tiles_.append(tile);
        listLayout_->addWidget(new DeviceCard(tile, list_));
    }
}

void DevicesScreen::render()
{
    error_->setError(controller_->errorText());
    const bool waiting = !controller_->devices() && !controller_->errorText();
    loading_->setVisible(waiting);
    if (!controller_->isLoading())
        refresh_->hide();
    const auto &signingOut = controller_->signingOutId();
    for (const auto &[id, button] : buttons_) {
        const bool busy = signingOut && *signingOut == id;
        button->setVisible(!busy);
        button->setEnabled(!signingOut);
        rings_[id]->setVisible(busy);
    }
}

bool DevicesScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel turned up with the list already at its top: the desktop's pull-down.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->angleDelta().y() > 0 && scroll_->verticalScrollBar()->value() == scroll_->verticalScrollBar()->minimum())
            pullToRefresh();
    }
    return QWidget::eventFilter(watched, event);
}

void DevicesScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh)) {
        pullToRefresh();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DevicesScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        for (const auto &[id, button] : buttons_)
            button->setText(currentTexts().signOutDevice());
    }
}

void DevicesScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.yourDevices());
    explanation_->setText(texts.deviceLimitExplanation());
}

} // namespace marlix::account
