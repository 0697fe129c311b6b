#include "workspace/editor/attachment_widgets.h"

#include "workspace/editor/editor_icons.h"

#include "core/async_utils.h"
#include "shell/animation_setting.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/text_forms.h"
#include "shell/user_text.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace marlix {

// ---- icons -----------------------------------------------------------------------------------

void drawAttachmentIcon(QPainter &p, AttachmentIconKind kind, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    auto page = [&p] {
        QPainterPath sheet;
        sheet.moveTo(6, 3);
        sheet.lineTo(14, 3);
        sheet.lineTo(19, 8);
        sheet.lineTo(19, 21);
        sheet.lineTo(6, 21);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(QPointF(14, 3), QPointF(14, 8));
        p.drawLine(QPointF(14, 8), QPointF(19, 8));
    };
    switch (kind) {
    case AttachmentIconKind::image:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
        p.drawEllipse(QPointF(9, 9.5), 1.8, 1.8);
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(10, 13), QPointF(14, 16), QPointF(17, 13), QPointF(20, 16)}));
        break;
    case AttachmentIconKind::pdf:
        page();
        p.setFont(appFont(6.5, QFont::Black));
        p.drawText(QRectF(6, 11, 13, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    case AttachmentIconKind::audio:
        p.drawLine(QPointF(9, 17), QPointF(9, 5));
        p.drawLine(QPointF(9, 5), QPointF(19, 3));
        p.drawLine(QPointF(19, 3), QPointF(19, 15));
        p.drawEllipse(QPointF(6.5, 17.5), 2.5, 2.2);
        p.drawEllipse(QPointF(16.5, 15.5), 2.5, 2.2);
        break;
    case AttachmentIconKind::video:
        p.drawRoundedRect(QRectF(2.5, 6, 13, 12), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(15.5, 10.5), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(15.5, 13.5)}));
        break;
    case AttachmentIconKind::document:
        page();
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 15), QPointF(16, 15));
        p.drawLine(QPointF(9, 18), QPointF(13, 18));
        break;
    case AttachmentIconKind::file:
        page();
        break;
    }
    p.restore();
}

void drawBrokenImageIcon(QPainter &p, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(4, 4), QPointF(4, 20), QPointF(11, 20)}));
    p.drawPolyline(QPolygonF({QPointF(15, 20), QPointF(20, 20), QPointF(20, 9)}));
    p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(11, 9), QPointF(15, 12), QPointF(13, 20)}));
    p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(8, 13), QPointF(10.5, 15.5)}));
    p.restore();
}

namespace {

// The remove badge on a thumbnail: a circle of ink with a paper ring around a paper cross (the
// app's focus ring round it while focused). Painted here rather than by a style sheet, which would give every thumbnail of a
// note a style of its own to build when it opens.
class RemoveBadge final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the keyboard's focus the badge sits inside the app's focus ring.
        const bool ring = showsFocusRing(this);
        const qreal inset = ring ? AppStyle::kFocusRingInset : 1;
        const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setPen(ring ? Qt::NoPen : QPen(palette.paper, 2));
        p.setBrush(isDown() ? palette.ink.lighter(130) : palette.ink);
        p.drawEllipse(circle);
        if (ring)
            drawFocusRing(&p, circle, circle.width() / 2, palette.accent);
        const QSize size = iconSize();
        const QRect box(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        icon().paint(&p, box);
    }
};

QToolButton *makeRemoveButton(QWidget *parent, const QString &name, bool onInk)
{
    auto *button = onInk ? new RemoveBadge(parent) : new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(currentTexts().removeAttachment());
    button->setAccessibleName(currentTexts().removeAttachment() + QStringLiteral(": ") + name);
    const auto palette = paletteOf(parent);
    if (onInk) {
        // A circle of ink with a paper ring around a paper cross.
        button->setFixedSize(22, 22);
        button->setIcon(editorIcon(EditorIcon::close, palette.paper, 13));
        button->setIconSize({13, 13});
    } else {
        button->setFixedSize(24, 24);
        button->setIcon(editorIcon(EditorIcon::close, palette.muted, 16));
        button->setIconSize({16, 16});
    }
    return button;
}

void drawSpinner(QPainter &p, const QRectF &box, qreal turn, const QColor &color, qreal stroke)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.drawArc(ring, int(-turn * 360 * 16), 270 * 16);
    p.restore();
}

} // namespace

// ---- thumbnails ------------------------------------------------------------------------------

QImage decodeThumbnailImage(const QByteArray &bytes, int width)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > 0 && width > 0) {
        const int height = std::max(1, int(std::lround(double(full.height()) * width / full.width())));
        // Formats that can decode smaller (JPEG) do so; the rest are scaled once read.
        reader.setScaledSize(QSize(width, height));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (width > 0 && image.width() != width)
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

AttachmentThumbnailController::AttachmentThumbnailController(AttachmentRecord attachment,
                                                             std::shared_ptr<FilesService> files, int decodeWidth)
    : state_(std::make_shared<State>())
{
    std::weak_ptr<State> weak = state_;
    detach([](AttachmentRecord record, std::shared_ptr<FilesService> service, int width,
              std::weak_ptr<State> target) -> QCoro::Task<> {
        QImage image;
        bool ok = false;
        try {
            // loadThumbnailBytes: served from the blob cache when it holds the file.
            QByteArray bytes = co_await service->downloadAttachment(record);
            if (target.expired())
                co_return;
            image = co_await QtConcurrent::run([bytes = std::move(bytes), width] { return decodeThumbnailImage(bytes, width); });
            ok = !image.isNull();
        } catch (...) {
            ok = false;
        }
        auto state = target.lock();
        if (!state)
            co_return;
        state->status = ok ? Status::ready : Status::failed;
        state->image = std::move(image);
        if (state->changed)
            state->changed();
    }(std::move(attachment), std::move(files), decodeWidth, weak));
}

AttachmentThumbnailController::~AttachmentThumbnailController()
{
    state_->changed = nullptr;
}

AttachmentThumbnail::AttachmentThumbnail(AttachmentRecord attachment, std::shared_ptr<FilesService> files,
                                         std::function<void()> open, std::function<void()> remove, QWidget *parent)
    : QAbstractButton(parent), attachment_(std::move(attachment)), fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("attachmentThumbnail"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setText(attachment_.name);
    setAccessibleName(attachment_.name);
    setAccessibleDescription(attachmentSizeText(attachment_.size));
    setFixedSize(sizeHint());
    fade_->setDuration(250);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(fade_, &QVariantAnimation::finished, this, &AttachmentThumbnail::lookChanged);
    if (open)
        connect(this, &QAbstractButton::clicked, this, [open] { open(); }, Qt::QueuedConnection);
    if (remove) {
        remove_ = makeRemoveButton(this, attachment_.name, true);
        connect(remove_, &QToolButton::clicked, this, [remove] { remove(); }, Qt::QueuedConnection);
    }
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    loader_ = std::make_unique<AttachmentThumbnailController>(attachment_, std::move(files),
                                                              int(std::lround(dpr * kThumbnailSize)));
    QPointer<AttachmentThumbnail> self(this);
    loader_->onChanged([self] {
        if (!self)
            return;
        if (self->isVisible() && appAnimationsEnabled()) {
            self->fade_->start(); // lookChanged once it has faded in
            self->update();
            return;
        }
        // Nobody sees it fade (under a blur, for one): it is there at once.
        self->update();
        emit self->lookChanged();
    });
}

AttachmentThumbnail::~AttachmentThumbnail() = default;

AttachmentThumbnailController::Status AttachmentThumbnail::status() const
{
    return loader_->state().status;
}

QSize AttachmentThumbnail::sizeHint() const
{
    // The remove badge's overlap at the top and start side, room for the focus ring at the others.
    return {kThumbnailSize + kThumbnailOverlap + kFocusRingRoom, kThumbnailSize + kThumbnailOverlap + kFocusRingRoom};
}

QRect AttachmentThumbnail::squareRect() const
{
    const int x = layoutDirection() == Qt::RightToLeft ? kFocusRingRoom : kThumbnailOverlap;
    return QRect(x, kThumbnailOverlap, kThumbnailSize, kThumbnailSize);
}

void AttachmentThumbnail::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (remove_) {
        const QRect square = squareRect();
        const int x = layoutDirection() == Qt::RightToLeft ? square.right() + 1 + kThumbnailOverlap - remove_->width()
                                                           : square.left() - kThumbnailOverlap;
        remove_->move(x, square.top() - kThumbnailOverlap);
        remove_->raise();
    }
}

void AttachmentThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto palette = paletteOf(this);
    const QRectF square = squareRect();
    QPainterPath clip;
    clip.addRoundedRect(square, 14, 14);
    p.fillPath(clip, palette.card);
    // Only the picture needs the rounded clip (the spinner and the icon sit well inside the square),
    // and a path clip is the dearest part of painting a square that is still loading.
    p.save();

    const auto &state = loader_->state();
    const qreal t = fade_->state() == QAbstractAnimation::Running ? fade_->currentValue().toReal() : 1.0;
    auto drawLoading = [&](qreal opacity) {
        p.setOpacity(opacity);
        const qreal turn = double(QTime::currentTime().msecsSinceStartOfDay() % 1000) / 1000.0;
        drawSpinner(p, QRectF(square.center() - QPointF(10, 10), QSizeF(20, 20)), turn, palette.muted, 2);
    };
    if (state.status == AttachmentThumbnailController::Status::loading) {
        drawLoading(1.0);
        // The ring turns while the bytes come.
        QTimer::singleShot(50, this, [this] { update(); });
    } else {
        if (t < 1.0)
            drawLoading(1.0 - t);
        p.setOpacity(t);
        if (state.status == AttachmentThumbnailController::Status::ready) {
            p.setClipPath(clip);
            // Cover: the image fills the square, cut to its middle.
            const QSizeF size = QSizeF(state.image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(square.center() - QPointF(size.width() / 2, size.height() / 2), size);
            p.drawImage(target, state.image);
        } else {
            drawBrokenImageIcon(p, QRectF(square.center() - QPointF(14, 14), QSizeF(28, 28)), palette.muted);
        }
    }
    p.restore();
    if (showsFocusRing(this))
        drawFocusRing(&p, square, 14, palette.accent);
}

// ---- file chips ------------------------------------------------------------------------------

AttachmentTile::AttachmentTile(std::optional<AttachmentRecord> attachment, QString name, std::function<void()> open,
                               std::function<void()> remove, QWidget *parent)
    : QAbstractButton(parent), attachment_(std::move(attachment)), name_(std::move(name))
{
    setObjectName(QStringLiteral("attachmentTile"));
    setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
    setText(name_);
    if (attachment_)
        size_ = attachmentSizeText(attachment_->size);
    setAccessibleName(name_);
    setAccessibleDescription(attachment_ ? size_ : currentTexts().waitForAttachmentUpload());
    if (open) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [open] { open(); }, Qt::QueuedConnection);
    }
    if (remove) {
        remove_ = makeRemoveButton(this, name_, false);
        connect(remove_, &QToolButton::clicked, this, [remove] { remove(); }, Qt::QueuedConnection);
    }
    if (!attachment_) {
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(1.0);
        spin_->setDuration(1000);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        spin_->start();
    }
    setFixedSize(sizeHint());
}

int AttachmentTile::nameWidth() const
{
    return std::min(150, QFontMetrics(appFont(12.5)).horizontalAdvance(name_) + 1);
}

QSize AttachmentTile::sizeHint() const
{
    int width = 10 + (attachment_ ? 18 : 16) + 6 + nameWidth();
    if (attachment_)
        width += 6 + QFontMetrics(appFont(11)).horizontalAdvance(size_) + 1;
    width += remove_ ? 2 + remove_->width() : 6;
    width += 4;
    const int height = 6 + std::max(remove_ ? remove_->height() : 18, QFontMetrics(appFont(12.5)).height()) + 6;
    // Room round the chip for the focus ring.
    return {width + 2 * kFocusRingRoom, height + 2 * kFocusRingRoom};
}

void AttachmentTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (remove_) {
        const int x = layoutDirection() == Qt::RightToLeft ? kFocusRingRoom + 4 : width() - kFocusRingRoom - 4 - remove_->width();
        remove_->move(x, (height() - remove_->height()) / 2);
    }
}

void AttachmentTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto palette = paletteOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect box = rect().marginsRemoved(QMargins(kFocusRingRoom, kFocusRingRoom, kFocusRingRoom, kFocusRingRoom));
    QPainterPath chip;
    chip.addRoundedRect(QRectF(box), 10, 10);
    p.fillPath(chip, palette.card);
    if (showsFocusRing(this))
        drawFocusRing(&p, QRectF(box), 10, palette.accent);
    // Laid out from the start side of the chip; mirrored for right-to-left.
    p.translate(box.topLeft());
    const int width = box.width();
    const int height = box.height();
    auto place = [&](int x, int w) { return rtl ? width - x - w : x; };
    int x = 10;
    const int iconSize = attachment_ ? 18 : 16;
    const QRectF iconBox(place(x, iconSize), (height - iconSize) / 2.0, iconSize, iconSize);
    if (attachment_)
        drawAttachmentIcon(p, attachmentIcon(*attachment_), iconBox, palette.gold);
    else
        drawSpinner(p, iconBox, spin_ ? spin_->currentValue().toReal() : 0, palette.gold, 2);
    x += iconSize + 6;
    p.setPen(palette.ink);
    p.setFont(appFont(12.5));
    const int nw = nameWidth();
    const QString name = p.fontMetrics().elidedText(name_, Qt::ElideRight, nw);
    drawUserText(p, QRect(place(x, nw), 0, nw, height), Qt::AlignVCenter, name, rtl ? Qt::RightToLeft : Qt::LeftToRight);
    x += nw;
    if (attachment_) {
        x += 6;
        p.setFont(appFont(11));
        p.setPen(palette.muted);
        const int sw = p.fontMetrics().horizontalAdvance(size_) + 1;
        p.drawText(QRect(place(x, sw), 0, sw, height), Qt::AlignVCenter | Qt::AlignLeft, size_);
    }
}

// ---- the action sheet ------------------------------------------------------------------------

namespace {

class SheetRow : public QPushButton {
public:
    SheetRow(const QString &text, EditorIcon icon, QWidget *parent) : QPushButton(text, parent), icon_(icon)
    {
        setFlat(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(appFont(15));
        setIconSize({20, 20});
        setMinimumHeight(52);
    }

    // Colours of the theme the sheet is shown in (known once it sits in its route).
    void applyTheme()
    {
        const auto palette = paletteOf(this);
        setIcon(editorIcon(icon_, palette.ink, 20));
        QColor hover = palette.accent;
        hover.setAlphaF(0.10f);
        // "left" is the start side: style sheets mirror it in right-to-left layouts.
        setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:0 20px;border:none;color:%1;background:transparent;}"
                                     "QPushButton:hover,QPushButton:focus{background:%2;}")
                          .arg(palette.ink.name(), hover.name(QColor::HexArgb)));
    }

private:
    EditorIcon icon_;
};

class IconBox : public QWidget {
public:
    IconBox(AttachmentIconKind kind, QWidget *parent) : QWidget(parent), kind_(kind) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        drawAttachmentIcon(p, kind_, QRectF(8, 8, 24, 24), paletteOf(this).gold);
    }

private:
    AttachmentIconKind kind_;
};

} // namespace

AttachmentActionSheet::AttachmentActionSheet(AttachmentRecord attachment, QByteArray, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentActionSheet"));
    const auto &texts = currentTexts();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 8, 20, 12);
    head->setSpacing(12);
    head->addWidget(new IconBox(attachmentIcon(attachment), this), 0, Qt::AlignTop);
    auto *texts_ = new QVBoxLayout;
    texts_->setSpacing(2);
    auto *name = new QLabel(attachment.name, this);
    name->setObjectName(QStringLiteral("sheetName"));
    name->setWordWrap(true);
    name->setFont(appFont(15, QFont::DemiBold));
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 2);
    name->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    auto *size = new QLabel(attachmentSizeText(attachment.size), this);
    size->setObjectName(QStringLiteral("sheetSize"));
    size->setFont(appFont(12.5));
    texts_->addWidget(name);
    texts_->addWidget(size);
    head->addLayout(texts_, 1);
    column->addLayout(head);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("sheetDivider"));
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(6);

    share_ = new SheetRow(texts.openOrShare(), EditorIcon::share, this);
    share_->setObjectName(QStringLiteral("attachmentShare"));
    save_ = new SheetRow(texts.saveToDevice(), EditorIcon::download, this);
    save_->setObjectName(QStringLiteral("attachmentSave"));
    column->addWidget(share_);
    column->addWidget(save_);
    connect(share_, &QAbstractButton::clicked, this, &AttachmentActionSheet::shareRequested);
    connect(save_, &QAbstractButton::clicked, this, &AttachmentActionSheet::saveRequested);
}

void AttachmentActionSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const auto palette = paletteOf(this);
    setStyleSheet(QStringLiteral("#sheetName{color:%1;} #sheetSize{color:%2;} #sheetDivider{background:%3;}")
                      .arg(palette.ink.name(), palette.muted.name(), palette.line.name()));
    // The size is isolated left-to-right text; it still sits at the start side.
    const Qt::Alignment start = (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    if (auto *size = findChild<QLabel *>(QStringLiteral("sheetSize")))
        size->setAlignment(start | Qt::AlignVCenter);
    // The file name reads in its own direction, as its chip paints it, at the start side too.
    if (auto *name = findChild<QLabel *>(QStringLiteral("sheetName"))) {
        name->setLayoutDirection(textDirectionOf(name->text(), layoutDirection()));
        name->setAlignment(start | Qt::AlignVCenter);
    }
    static_cast<SheetRow *>(share_)->applyTheme();
    static_cast<SheetRow *>(save_)->applyTheme();
}

void AttachmentActionSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    path.addRoundedRect(r.adjusted(0, 0, 0, 20), 20, 20);
    p.fillPath(path, paletteOf(this).card);
}

} // namespace marlix
