#include "account/screens/device_limit_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_tile.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace marlix::account {

namespace {

// The sheet's route: neither a click on the scrim nor a back request closes it while a device
// is being signed out, so the answer of that request always finds its sheet.
class DeviceLimitRoute : public OverlayRoute {
public:
    explicit DeviceLimitRoute(DeviceLimitScreen *screen)
        : OverlayRoute(screen, OverlayPlacement::sheet, true), screen_(screen)
    {
        QPointer<DeviceLimitScreen> guarded = screen;
        setPopGuard([guarded]() -> QCoro::Task<bool> {
            co_return !guarded || !guarded->controller()->replacingId();
        });
        connect(screen->controller(), &DeviceLimitController::changed, this, [this] { relayout(); });
    }

    void relayout()
    {
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (screen_ && screen_->controller()->replacingId()) {
            event->accept();
            return;
        }
        OverlayRoute::mousePressEvent(event);
    }

private:
    QPointer<DeviceLimitScreen> screen_;
};

// A device's card: the panel colour with round corners under its tile.
class DeviceCard : public QWidget {
public:
    explicit DeviceCard(DeviceTile *tile, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        tile->setParent(this);
        layout->addWidget(tile);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).panel);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

DeviceLimitController::DeviceLimitController(DeviceLimitScreen *screen, DeviceLimitReached limit, QString email,
                                             QString password)
    : QObject(screen), screen_(screen), limit_(std::move(limit)), email_(std::move(email)),
      password_(std::move(password)), service_(makeAccountService())
{
}

QCoro::Task<> DeviceLimitController::replaceFromDeviceLimit(std::string deviceId)
{
    if (replacingId_ || !limit_.swapToken())
        co_return;
    QPointer<DeviceLimitController> self = this;
    replacingId_ = deviceId;
    errorText_.reset();
    emit changed();

    std::exception_ptr failure;
    bool replaced = false;
    bool limitAgain = false;
    try {
        co_await service_.replaceDevice(email_, password_, deviceId, *limit_.swapToken());
        replaced = true;
    } catch (const DeviceLimitReached &) {
        limitAgain = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !screen_)
        co_return;
    if (replaced) {
        replacingId_.reset();
        screen_->close(true);
        co_return;
    }
    if (limitAgain) {
        errorText_ = currentTexts().signInTookTooLong();
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            errorText_ = error.message();
        } catch (...) {
            errorText_ = unexpectedErrorText(failure);
        }
    }
    replacingId_.reset();
    emit changed();
}

DeviceLimitScreen::DeviceLimitScreen(DeviceLimitReached limit, QString email, QString password, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deviceLimitScreen"));
    controller_ = new DeviceLimitController(this, std::move(limit), std::move(email), std::move(password));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 16);
    column->setSpacing(0);

    title_ = new ToneLabel(Tone::ink, this);
    title_->setObjectName(QStringLiteral("deviceLimitTitle"));
    title_->setFont(appFont(18, QFont::Bold));
    column->addWidget(title_);
    column->addSpacing(8);
    explanation_ = new ToneLabel(controller_->hasSwap() ? Tone::ink : Tone::muted, this);
    explanation_->setObjectName(QStringLiteral("deviceLimitExplanation"));
    explanation_->setFont(appFont(14));
    column->addWidget(explanation_);
    if (controller_->hasSwap()) {
        column->addSpacing(6);
        swaps_ = new ToneLabel(Tone::muted, this);
        swaps_->setObjectName(QStringLiteral("swapsLeft"));
        swaps_->setFont(appFont(12));
        column->addWidget(swaps_);
    }
    column->addSpacing(16);

    for (const DeviceRecord &device : controller_->limit().devices()) {
        QWidget *trailing = nullptr;
        if (controller_->hasSwap()) {
            trailing = new QWidget;
            auto *stack = new QHBoxLayout(trailing);
            stack->setContentsMargins(0, 0, 0, 0);
            auto *button = makeTextButton(QString(), trailing);
            button->setObjectName(QStringLiteral("signOutThisOne"));
            auto *ring = new ProgressRing(20, 2, std::nullopt, trailing);
            ring->hide();
            stack->addWidget(button);
            stack->addWidget(ring);
            buttons_[device.id] = button;
            rings_[device.id] = ring;
            const std::string id = device.id;
            connect(button, &QPushButton::clicked, this, [this, id] { detach(controller_->replaceFromDeviceLimit(id)); });
        }
        auto *tile = new DeviceTile(device, trailing);
        tiles_.append(tile);
        column->addWidget(new DeviceCard(tile, this));
        column->addSpacing(8);
    }

    error_ = new ErrorLine(this);
    error_->setObjectName(QStringLiteral("deviceLimitError"));
    column->addWidget(error_);
    column->addSpacing(4);
    cancel_ = makeTextButton(QString(), this);
    cancel_->setObjectName(QStringLiteral("deviceLimitCancel"));
    column->addWidget(cancel_, 0, Qt::AlignTrailing);
    connect(cancel_, &QPushButton::clicked, this, [this] { close(false); });
    connect(controller_, &DeviceLimitController::changed, this, [this] { render(); });
    retranslate();
    render();
}

QPushButton *DeviceLimitScreen::signOutButton(const std::string &deviceId) const
{
    auto it = buttons_.find(deviceId);
    return it == buttons_.end() ? nullptr : it->second;
}

ProgressRing *DeviceLimitScreen::ring(const std::string &deviceId) const
{
    auto it = rings_.find(deviceId);
    return it == rings_.end() ? nullptr : it->second;
}

void DeviceLimitScreen::close(bool replaced)
{
    if (controller_->replacingId() && !replaced)
        return;
    auto *nav = Navigator::of(this);
    if (nav && nav->topRoute() && nav->topRoute()->isAncestorOf(this))
        nav->pop(QVariant(replaced));
}

void DeviceLimitScreen::render()
{
    const auto &replacing = controller_->replacingId();
    for (const auto &[id, button] : buttons_) {
        const bool mine = replacing && *replacing == id;
        button->setVisible(!mine);
        button->setEnabled(!replacing);
        rings_.at(id)->setVisible(mine);
    }
    cancel_->setEnabled(!replacing);
    error_->setError(controller_->errorText());
}

void DeviceLimitScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void DeviceLimitScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteOf(this).card);
    // Round at the top only: the sheet stands on the window's bottom edge.
    const QRectF area(rect());
    QPainterPath path;
    path.addRoundedRect(area.adjusted(0, 0, 0, 28), 28, 28);
    painter.drawPath(path);
}

void DeviceLimitScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    const DeviceLimitReached &limit = controller_->limit();
    title_->setText(texts.accountOnDevices(limit.maxDevices()));
    explanation_->setText(controller_->hasSwap() ? texts.signOutOneToUseHere() : texts.swapsUsedUp());
    if (swaps_)
        swaps_->setText(texts.swapsLeftThisMonth(limit.swapsLeft()));
    for (auto &[id, button] : buttons_) {
        button->setText(texts.signOutThisOne());
        button->setAccessibleName(texts.signOutThisOne());
    }
    cancel_->setText(texts.cancel());
}

QCoro::Task<bool> showDeviceLimitSheet(QWidget *context, DeviceLimitReached limit, QString email, QString password)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return false;
    auto *screen = new DeviceLimitScreen(std::move(limit), std::move(email), std::move(password));
    auto *route = new DeviceLimitRoute(screen);
    std::shared_ptr<RouteCompletion> completion = route->completion();
    nav->push(route);
    co_await awaitEvent(completion->done);
    co_return completion->result && completion->result->metaType() == QMetaType::fromType<bool>()
        && completion->result->toBool();
}

} // namespace marlix::account
