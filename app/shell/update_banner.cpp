#include "shell/update_banner.h"

#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/desktop_services.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace marlix {

namespace {

constexpr QRgb kFailureRed = 0xFFFF5252;
constexpr int kSideMargin = 24;
constexpr int kBottomMargin = 8;

enum class Glyph { update, error, close };

void drawGlyph(QPainter &p, Glyph glyph, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    p.setPen(QPen(color, std::max(1.4, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const qreal r = s * 0.4;
    switch (glyph) {
    case Glyph::update: // a circle of arrows with a downward arrow inside
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 60 * 16, 300 * 16);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.45), QPointF(c.x(), c.y() + r * 0.45));
        p.drawLine(QPointF(c.x() - r * 0.35, c.y() + r * 0.1), QPointF(c.x(), c.y() + r * 0.45));
        p.drawLine(QPointF(c.x() + r * 0.35, c.y() + r * 0.1), QPointF(c.x(), c.y() + r * 0.45));
        break;
    case Glyph::error: // a circle with an exclamation mark
        p.drawEllipse(c, r, r);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.1));
        p.drawPoint(QPointF(c.x(), c.y() + r * 0.5));
        break;
    case Glyph::close:
        p.drawLine(QPointF(c.x() - r * 0.8, c.y() - r * 0.8), QPointF(c.x() + r * 0.8, c.y() + r * 0.8));
        p.drawLine(QPointF(c.x() + r * 0.8, c.y() - r * 0.8), QPointF(c.x() - r * 0.8, c.y() + r * 0.8));
        break;
    }
    p.restore();
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor &color, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawGlyph(p, glyph, QRectF(0, 0, size, size), color);
    return pixmap;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

bool isHomeShownFrom(const GateSources *sources)
{
    return sources && sources->signedInUser() && sources->hasDataKey() && appLockStatus().isUnlocked();
}

} // namespace

// Banner -----------------------------------------------------------------------------------------

UpdateBanner::UpdateBanner(QString version, Updater *updater, QWidget *parent)
    : QWidget(parent), version_(std::move(version)), updater_(updater ? updater : &marlix::updater())
{
    setObjectName(QStringLiteral("updateBanner"));
    setAttribute(Qt::WA_StyledBackground, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSideMargin + 14, 12, kSideMargin + 10, kBottomMargin + 12);
    row->setSpacing(10);

    icon_ = new QLabel(this);
    icon_->setFixedSize(20, 20);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("updateBannerTitle"));
    title_->setFont(appFont(12.5, QFont::Bold));
    title_->setWordWrap(true);
    column->addWidget(title_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("updateBannerProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    column->addWidget(progress_);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("updateBannerHint"));
    hint_->setFont(appFont(11));
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    row->addLayout(column, 1);

    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("updateBannerAction"));
    action_->setFont(appFont(12.5, QFont::Bold));
    action_->setCursor(Qt::PointingHandCursor);
    row->addWidget(action_, 0, Qt::AlignVCenter);

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("updateBannerClose"));
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(15, 15));
    close_->setFixedSize(24, 24);
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(close_, 0, Qt::AlignTop);

    connect(action_, &QPushButton::clicked, this, [this] {
        if (updater_ && updater_->status().stage == UpdateStage::failed)
            emit openPageRequested();
        else
            emit installRequested();
    });
    connect(close_, &QToolButton::clicked, this, [this] { emit dismissRequested(); });
    if (updater_)
        connect(updater_, &Updater::statusChanged, this, [this] { follow(); });
    languageConnection_ = connect(&languageNotifier(), &LanguageNotifier::changed, this, [this] { follow(); });
    follow();
}

QColor UpdateBanner::stateColor() const
{
    const bool failed = updater_ && updater_->status().stage == UpdateStage::failed;
    return failed ? QColor::fromRgba(kFailureRed) : paletteOf(this).teal;
}

void UpdateBanner::follow()
{
    const AppTexts &texts = currentTexts();
    const UpdateStatus status = updater_ ? updater_->status() : UpdateStatus{};
    const QColor color = stateColor();
    const AppPalette colors = paletteOf(this);
    const qreal dpr = devicePixelRatioF();
    icon_->setPixmap(glyphPixmap(status.stage == UpdateStage::failed ? Glyph::error : Glyph::update, 20, color, dpr));
    close_->setIcon(QIcon(glyphPixmap(Glyph::close, 15, colors.muted, dpr)));
    close_->setAccessibleName(texts.cancel());

    if (status.stage == UpdateStage::idle)
        title_->setText(texts.versionAvailable(version_));
    else
        title_->setText(updateStatusText(status).value_or(QString()));
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, color);
    title_->setPalette(titlePalette);

    const bool running = status.stage == UpdateStage::downloading || status.stage == UpdateStage::verifying
        || status.stage == UpdateStage::ready;
    progress_->setVisible(running);
    if (auto fraction = downloadFraction(status)) {
        progress_->setRange(0, 1000);
        progress_->setValue(int(*fraction * 1000 + 0.5));
    } else {
        progress_->setRange(0, 0);
    }
    progress_->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:2px;background:%1;}"
                                            "QProgressBar::chunk{border-radius:2px;background:%2;}")
                                 .arg(withAlpha(color, 0.15).name(QColor::HexArgb), color.name(QColor::HexArgb)));

    const bool failed = status.stage == UpdateStage::failed;
    // A failed download says what went wrong; its button says what to do, so no hint repeats it.
    hint_->setVisible(!running && !failed);
    action_->setVisible(!running);
    hint_->setText(failed ? texts.openDownloadPage() : texts.newerVersionReady());
    // Its own style sheet: a palette colour is lost when the overlay's frame gets its style
    // sheet after the banner was made.
    hint_->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(colors.muted.name(QColor::HexArgb)));
    action_->setText(failed ? texts.openDownloadPage() : texts.update());
    // "Open the download page" is too wide beside the text in a narrow window: after a failure
    // the button stands under the text, at its start.
    auto *row = qobject_cast<QBoxLayout *>(layout());
    auto *column = row && row->count() > 1 ? qobject_cast<QBoxLayout *>(row->itemAt(1)->layout()) : nullptr;
    if (row && column && failed != (column->indexOf(action_) >= 0)) {
        (failed ? row : column)->removeWidget(action_);
        if (failed)
            column->addWidget(action_, 0, Qt::AlignLeading);
        else
            row->insertWidget(2, action_, 0, Qt::AlignVCenter);
    }
    action_->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:8px;"
                                          "padding:6px 12px;}"
                                          "QPushButton:focus{outline:none;border:2px solid %2;}")
                               .arg(color.name(QColor::HexArgb), colors.ink.name(QColor::HexArgb)));
    setAccessibleName(title_->text());
    update();
}

void UpdateBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = stateColor();
    const QRectF box = QRectF(rect()).adjusted(kSideMargin + 0.5, 0.5, -kSideMargin - 0.5, -kBottomMargin - 0.5);
    p.setPen(QPen(withAlpha(color, 0.4), 1));
    p.setBrush(withAlpha(color, 0.12));
    p.drawRoundedRect(box, 14, 14);
}

void UpdateBanner::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        follow();
    QWidget::changeEvent(event);
}

QCoro::Task<> installOrOpenPage(QPointer<QObject> site, Updater *updater, UpdateInfo info)
{
    QPointer<Updater> target = updater;
    if (target && hasSetupFile(info)) {
        const InstallResult result = co_await target->downloadAndRunInstaller(info);
        if (result != InstallResult::failed)
            co_return;
        if (!site)
            co_return;
    }
    co_await openUrlExternally(info.pageUrl);
}

// Overlay ----------------------------------------------------------------------------------------

UpdateOverlay::UpdateOverlay(QWidget *content, std::shared_ptr<GateSources> sources, Updater *updater, QWidget *parent)
    : QWidget(parent), content_(content), sources_(sources ? std::move(sources) : coreGateSources()),
      updater_(updater ? updater : &marlix::updater())
{
    setObjectName(QStringLiteral("updateOverlay"));
    content_->setParent(this);
    bannerFrame_ = new QWidget(this);
    bannerFrame_->setObjectName(QStringLiteral("updateOverlayFrame"));
    bannerFrame_->setAttribute(Qt::WA_StyledBackground, true);
    auto *frameLayout = new QVBoxLayout(bannerFrame_);
    frameLayout->setContentsMargins(0, 8, 0, 0);
    bannerFrame_->hide();

    auto rebuildLater = [this] { rebuild(); };
    connections_ << connect(sources_.get(), &GateSources::changed, this, rebuildLater);
    connections_ << connect(&appLockStatus(), &AppLockStatus::changed, this, rebuildLater);
    connections_ << connect(updater_, &Updater::statusChanged, this, rebuildLater);
    detach(checkForUpdateInOverlay());
}

UpdateOverlay::~UpdateOverlay()
{
    for (const auto &connection : connections_)
        disconnect(connection);
}

bool UpdateOverlay::isHomeShown() const
{
    return isHomeShownFrom(sources_.get());
}

QCoro::Task<> UpdateOverlay::checkForUpdateInOverlay()
{
    QPointer<UpdateOverlay> self = this;
    QPointer<Updater> target = updater_;
    if (!target)
        co_return;
    try {
        auto info = co_await target->fetchUpdateInfo();
        if (!info || !self || !target)
            co_return;
        const bool dismissed = co_await target->isUpdateDismissed(info->version);
        if (!self || dismissed)
            co_return;
        self->pending_ = std::move(info);
        self->rebuild();
    } catch (...) {
        // A check never reports anything: no banner.
    }
}

void UpdateOverlay::rebuild()
{
    const bool show = pending_ && !isHomeShown();
    if (show && (!banner_ || banner_->version() != pending_->version)) {
        if (banner_)
            banner_->deleteLater();
        banner_ = new UpdateBanner(pending_->version, updater_, bannerFrame_);
        bannerFrame_->layout()->addWidget(banner_);
        connect(banner_, &UpdateBanner::installRequested, this, [this] { installUpdate(); });
        connect(banner_, &UpdateBanner::openPageRequested, this, [this] { openUpdatePage(); });
        connect(banner_, &UpdateBanner::dismissRequested, this, [this] { dismissUpdate(); });
    } else if (!show && banner_) {
        banner_->deleteLater();
        banner_.clear();
    }
    bannerFrame_->setVisible(show);
    const QColor paper = paletteOf(this).paper;
    bannerFrame_->setStyleSheet(QStringLiteral("#updateOverlayFrame{background:%1;border-top-left-radius:14px;"
                                               "border-top-right-radius:14px;}")
                                    .arg(paper.name()));
    placeBanner();
}

void UpdateOverlay::placeBanner()
{
    content_->setGeometry(rect());
    if (!bannerFrame_->isVisible())
        return;
    const int width = std::min(kUpdateBannerMaxWidth, this->width());
    const int height = bannerFrame_->layout()->totalHeightForWidth(width);
    bannerFrame_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    bannerFrame_->raise();
}

void UpdateOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBanner();
}

void UpdateOverlay::installUpdate()
{
    if (!pending_)
        return;
    detach(installOrOpenPage(QPointer<QObject>(this), updater_, *pending_));
}

void UpdateOverlay::openUpdatePage()
{
    if (pending_)
        detach(openUrlExternally(pending_->pageUrl));
}

void UpdateOverlay::dismissUpdate()
{
    if (!pending_)
        return;
    const QString version = pending_->version;
    if (updater_)
        updater_->resetUpdater();
    pending_.reset();
    // Queued: the banner whose button asked for this goes after the click returns.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    if (updater_)
        detach(updater_->rememberUpdateDismissed(version));
}

// Home site --------------------------------------------------------------------------------------

HomeUpdateSite::HomeUpdateSite(QWidget *home, std::function<void(QWidget *)> showBanner, Updater *updater)
    : QObject(home), home_(home), showBanner_(std::move(showBanner)), updater_(updater ? updater : &marlix::updater())
{
}

QCoro::Task<> HomeUpdateSite::showUpdateOnHome(std::function<void()> afterCheck)
{
    QPointer<HomeUpdateSite> self = this;
    QPointer<Updater> target = updater_;
    if (!target) {
        if (afterCheck)
            afterCheck();
        co_return;
    }
    try {
        std::optional<UpdateInfo> info;
        try {
            info = co_await target->fetchUpdateInfo();
        } catch (...) {
        }
        if (afterCheck)
            afterCheck();
        if (!info || !self || !target)
            co_return;
        const bool dismissed = co_await target->isUpdateDismissed(info->version);
        if (!self || !self->home_ || dismissed)
            co_return;
        if (self->pending_ && self->pending_->version == info->version) {
            self->pending_ = std::move(info);
            co_return;
        }
        self->pending_ = std::move(info);
        auto *banner = new UpdateBanner(self->pending_->version, target);
        connect(banner, &UpdateBanner::installRequested, self, [site = self.data()] { site->installUpdateFromHome(); });
        connect(banner, &UpdateBanner::openPageRequested, self, [site = self.data()] { site->openUpdatePageFromHome(); });
        connect(banner, &UpdateBanner::dismissRequested, self, [site = self.data()] { site->dismissUpdateFromHome(); });
        if (self->showBanner_)
            self->showBanner_(banner);
        else
            delete banner;
    } catch (...) {
    }
}

QCoro::Task<> runHomeStartupChecksOn(QPointer<HomeUpdateSite> site, std::function<void()> startMigration)
{
    if (!site) {
        if (startMigration)
            startMigration();
        co_return;
    }
    co_await site->showUpdateOnHome(std::move(startMigration));
}

void HomeUpdateSite::installUpdateFromHome()
{
    if (pending_)
        detach(installOrOpenPage(QPointer<QObject>(home_.data()), updater_, *pending_));
}

void HomeUpdateSite::openUpdatePageFromHome()
{
    if (pending_)
        detach(openUrlExternally(pending_->pageUrl));
}

void HomeUpdateSite::dismissUpdateFromHome()
{
    if (!pending_)
        return;
    const QString version = pending_->version;
    if (updater_)
        updater_->resetUpdater();
    pending_.reset();
    // Queued: the banner whose close button asked for this goes after the click returns.
    QPointer<HomeUpdateSite> self = this;
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->showBanner_)
            self->showBanner_(nullptr);
    }, Qt::QueuedConnection);
    if (updater_)
        detach(updater_->rememberUpdateDismissed(version));
}

// Settings tile ----------------------------------------------------------------------------------

UpdateTile::UpdateTile(Updater *updater, QWidget *parent)
    : CardTile(parent, QSizePolicy::Fixed), updater_(updater ? updater : &marlix::updater()), spinTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("updateTile"));
    spinTimer_->setInterval(40);
    connect(spinTimer_, &QTimer::timeout, this, [this] {
        spin_ = (spin_ + 12) % 360;
        update();
    });
    auto follow = [this] {
        const bool busy = isBusy();
        if (busy && !spinTimer_->isActive())
            spinTimer_->start();
        else if (!busy)
            spinTimer_->stop();
        setText(currentTexts().checkForUpdates());
        setAccessibleName(text());
        setAccessibleDescription(subtitle().value_or(QString()));
        updateGeometry();
        update();
    };
    if (updater_)
        connect(updater_, &Updater::statusChanged, this, follow);
    connect(&languageNotifier(), &LanguageNotifier::changed, this, follow);
    follow();
}

void UpdateTile::setChecking(bool checking)
{
    checking_ = checking;
    if (checking && !spinTimer_->isActive())
        spinTimer_->start();
    else if (!isBusy())
        spinTimer_->stop();
    update();
}

bool UpdateTile::isBusy() const
{
    if (checking_)
        return true;
    if (!updater_)
        return false;
    const UpdateStage stage = updater_->status().stage;
    return stage == UpdateStage::downloading || stage == UpdateStage::verifying;
}

std::optional<QString> UpdateTile::subtitle() const
{
    return updater_ ? updateStatusText(updater_->status()) : std::nullopt;
}

QSize UpdateTile::sizeHint() const
{
    const int lines = subtitle() ? 2 : 1;
    return {420, (lines == 2 ? 66 : 52) + 2 * kFocusRingRoom};
}

QSize UpdateTile::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void UpdateTile::paintEvent(QPaintEvent *)
{
    const AppPalette colors = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, underMouse() && !isBusy());
    // The content in the card's terms.
    p.translate(cardRect().topLeft());
    const int w = cardRect().width();
    const int h = cardRect().height();

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF lead(rtl ? w - 16 - 24 : 16, (h - 24) / 2.0, 24, 24);
    if (isBusy()) {
        const QRectF ring = QRectF(lead.center() - QPointF(10, 10), QSizeF(20, 20)).adjusted(1, 1, -1, -1);
        const auto fraction = updater_ && updater_->status().stage == UpdateStage::downloading
            ? downloadFraction(updater_->status()) : std::nullopt;
        p.setPen(QPen(withAlpha(colors.accent, 0.2), 2));
        p.drawEllipse(ring);
        p.setPen(QPen(colors.accent, 2, Qt::SolidLine, Qt::RoundCap));
        if (fraction && !checking_)
            p.drawArc(ring, 90 * 16, -int(*fraction * 360 * 16));
        else
            p.drawArc(ring, -spin_ * 16, 100 * 16);
    } else {
        drawGlyph(p, Glyph::update, lead, colors.ink);
    }

    const int textStart = 16 + 24 + 16;
    const QRect textBox = rtl ? QRect(16, 0, w - textStart - 16, h)
                              : QRect(textStart, 0, w - textStart - 16, h);
    const auto sub = subtitle();
    QFont titleFont = appFont(15, QFont::Bold);
    QFont subFont = appFont(12);
    const int titleH = QFontMetrics(titleFont).height();
    const int subH = sub ? QFontMetrics(subFont).height() : 0;
    const int top = (h - titleH - subH - (sub ? 2 : 0)) / 2;
    const int align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    p.setFont(titleFont);
    p.setPen(colors.ink);
    p.drawText(QRect(textBox.x(), top, textBox.width(), titleH), align, text());
    if (sub) {
        p.setFont(subFont);
        p.setPen(colors.muted);
        p.drawText(QRect(textBox.x(), top + titleH + 2, textBox.width(), subH), align,
                   QFontMetrics(subFont).elidedText(*sub, Qt::ElideRight, textBox.width()));
    }
}

void UpdateTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (!isBusy())
            emit clicked();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void UpdateTile::mouseReleaseEvent(QMouseEvent *event)
{
    // While busy a tap does nothing.
    if (isBusy()) {
        setDown(false);
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

} // namespace marlix
