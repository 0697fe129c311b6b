/*
 * Shows a freshly made recovery key once and keeps the user on the page until they confirm they
 * saved it. The route's pop guard refuses every back request. The only way on is the continue
 * button, which the controller enables once the saved box is ticked, and which pops to the first
 * page. Every copy, whether from the copy button, the Copy or Cut keys, or the label's own menu,
 * ends in RecoveryKeyController::copyRecoveryKey. The screen also re-lays the key into two lines
 * on narrow widths and wipes its buffer on destruction.
 */
#include "account/screens/recovery_key_screen.h"

#include "account/screens/account_widgets.h"
#include "account/service/screen_privacy.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/secret_selection.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace marlix::account {

namespace {
// The rounded box around the key.
class KeyBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws a one-pixel line-coloured border around a card-coloured fill, with 16 px corners.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        painter.setPen(QPen(palette.line, 1));
        painter.setBrush(palette.card);
        // The half-pixel inset keeps the one-pixel pen fully inside the widget, so the border is
        // not clipped at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};
} // namespace

RecoveryKeyRoute::RecoveryKeyRoute(RecoveryKeyScreen *screen) : AppPageRoute(screen)
{
    // The guard always answers false, so back buttons and gestures cannot leave the page.
    setPopGuard([]() -> QCoro::Task<bool> { co_return false; });
}

SecretTextLabel::SecretTextLabel(QWidget *parent) : QLabel(parent)
{
    // Plain text, so the key's characters are never read as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    keepOutOfPrimarySelection(this);
}

QString SecretTextLabel::copyText() const
{
    // Copies only the selected part when there is one. For example, with "B-C" selected, just that
    // is copied; otherwise the whole shown text is.
    return hasSelectedText() ? selectedText() : text();
}

void SecretTextLabel::keyPressEvent(QKeyEvent *event)
{
    // Cut is treated like Copy because the label is read-only. Accepting here keeps QLabel's own
    // handler from putting the text on the ordinary clipboard.
    if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
        event->accept();
        emit copyRequested(copyText());
        return;
    }
    QLabel::keyPressEvent(event);
}

void SecretTextLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // Our own menu: the label's standard one would copy onto the plain clipboard.
    QMenu menu(this);
    // The text is captured when the menu opens, so the copy matches the selection the user saw at
    // that moment.
    const QString text = copyText();
    QAction *copy = menu.addAction(currentTexts().copyButton());
    copy->setObjectName(QStringLiteral("secretCopy"));
    connect(copy, &QAction::triggered, this, [this, text] { emit copyRequested(text); });
    // Runs the menu modally; the action's handler has already fired by the time exec returns.
    menu.exec(event->globalPos());
    event->accept();
}

void SecretTextLabel::mousePressEvent(QMouseEvent *event)
{
    // A press on selected text would start dragging it out of the app: start a new selection.
    if (hasSelectedText())
        setSelection(0, 0);
    QLabel::mousePressEvent(event);
}


RecoveryKeyController::RecoveryKeyController(RecoveryKeyScreen *screen) : QObject(screen), screen_(screen) {}

void RecoveryKeyController::setSaved(bool saved)
{
    // No signal when the value does not change, so repeated ticks do not re-render.
    if (saved_ == saved)
        return;
    saved_ = saved;
    emit changed();
}

void RecoveryKeyController::copyRecoveryKey(const QString &text)
{
    // The copy task runs detached; the snack bar is shown at once, without waiting for it.
    detach(copySensitiveWithAutoClear(text));
    showSnackBar(screen_, currentTexts().copied(), kSnackBarDuration);
}

void RecoveryKeyController::leaveRecoveryKeyScreen()
{
    // Without the confirmation the call does nothing, even if something invokes it while the
    // button is disabled.
    if (!saved_)
        return;
    if (auto *nav = Navigator::of(screen_))
        nav->popToFirst();
}

RecoveryKeyScreen::RecoveryKeyScreen(QString recoveryKey, QWidget *parent)
    : QWidget(parent), recoveryKey_(std::move(recoveryKey))
{
    setObjectName(QStringLiteral("recoveryKeyScreen"));
    controller_ = new RecoveryKeyController(this);
    auto *page = AccountPage::fill(this, 480);
    QWidget *body = page->body();
    auto *column = page->column();

    column->addSpacing(12);
    column->addWidget(new AccountIcon(AccountIconKind::key, 40, Tone::accent, body), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    title_ = makeTitle(QString(), 24, body);
    column->addWidget(title_);
    column->addSpacing(10);
    explanation_ = new ToneLabel(Tone::ink, body);
    explanation_->setFont(appFont(14));
    explanation_->setAlignment(Qt::AlignCenter);
    column->addWidget(explanation_);
    column->addSpacing(20);

    auto *box = new KeyBox(body);
    box->setObjectName(QStringLiteral("recoveryKeyBox"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(18, 18, 18, 10);
    key_ = new SecretTextLabel(box);
    key_->setObjectName(QStringLiteral("recoveryKeyText"));
    // A fixed-width system font keeps the key's groups equally wide and easy to read back.
    QFont keyFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFontPixelSize(keyFont, 18);
    keyFont.setBold(true);
    keyFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    key_->setFont(keyFont);
    key_->setAlignment(Qt::AlignCenter);
    key_->setWordWrap(true);
    // Forced left-to-right, so right-to-left languages do not mirror the key's order.
    key_->setLayoutDirection(Qt::LeftToRight);
    key_->setText(recoveryKey_);
    boxColumn->addWidget(key_);
    copy_ = makeTextButton(QString(), box);
    copy_->setObjectName(QStringLiteral("recoveryKeyCopy"));
    copy_->setIconSize(QSize(16, 16));
    boxColumn->addWidget(copy_, 0, Qt::AlignHCenter);
    column->addWidget(box);
    column->addStretch(1);
    column->addSpacing(20);

    saved_ = new QCheckBox(body);
    saved_->setObjectName(QStringLiteral("recoveryKeySaved"));
    saved_->setFont(appFont(13.5));
    column->addWidget(saved_);
    column->addSpacing(12);
    continue_ = makeFilledButton(QString(), body);
    continue_->setObjectName(QStringLiteral("recoveryKeyContinue"));
    // Stays disabled until the saved box is ticked, through setSaved and changed.
    continue_->setEnabled(false);
    column->addWidget(continue_);

    // The button copies the stored key itself; the label's copy requests pass along whatever text
    // the label gave.
    connect(copy_, &QPushButton::clicked, this, [this] { controller_->copyRecoveryKey(recoveryKey_); });
    connect(key_, &SecretTextLabel::copyRequested, this, [this](const QString &text) { controller_->copyRecoveryKey(text); });
    connect(saved_, &QCheckBox::stateChanged, this,
            [this](int state) { controller_->setSaved(state == Qt::Checked); });
    connect(controller_, &RecoveryKeyController::changed, this, [this] { continue_->setEnabled(controller_->isSaved()); });
    connect(continue_, &QPushButton::clicked, this, [this] { controller_->leaveRecoveryKeyScreen(); });
    // Focus lands on the copy button, not on the key text.
    setFocusProxy(copy_);
    retranslate();
    // The icon is painted in the palette's accent colour, so it must be drawn once here and again
    // on palette changes.
    updateCopyIcon();
}

RecoveryKeyScreen::~RecoveryKeyScreen()
{
    // Best effort: the key's characters do not outlive the page in this buffer.
    key_->clear();
    recoveryKey_.fill(QChar(0));
}

void RecoveryKeyScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutKey();
}

void RecoveryKeyScreen::layoutKey()
{
    // On one line when it fits; otherwise two lines of four groups, never broken mid-way.
    const QStringList groups = recoveryKey_.split(QLatin1Char('-'));
    // The box's content width, less 40 px, is the room the key may take on one line.
    const int room = key_->parentWidget()->contentsRect().width() - 40;
    QString shown = recoveryKey_;
    // Only a key of exactly eight dash-separated groups is split. For example, "A-B-C-D-E-F-G-H"
    // that is too wide becomes "A-B-C-D-" above "E-F-G-H"; any other shape stays as it is.
    if (groups.size() == 8 && QFontMetrics(key_->font()).horizontalAdvance(recoveryKey_) > room)
        shown = groups.mid(0, 4).join(QLatin1Char('-')) + QLatin1String("-\n") + groups.mid(4).join(QLatin1Char('-'));
    // Re-setting the same text on every resize is skipped.
    if (key_->text() != shown)
        key_->setText(shown);
}

void RecoveryKeyScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The icon is a pre-painted pixmap, so a palette change does not recolour it unless it is
    // redrawn.
    if (event->type() == QEvent::PaletteChange)
        updateCopyIcon();
}

void RecoveryKeyScreen::updateCopyIcon()
{
    // 32 by 32 device pixels at ratio 2 gives a 16 by 16 logical icon. That matches the button's
    // icon size and the rect painted into.
    QPixmap icon(32, 32);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAccountIcon(painter, AccountIconKind::copy, QRectF(0, 0, 16, 16), paletteOf(this).accent);
    painter.end();
    copy_->setIcon(QIcon(icon));
}

void RecoveryKeyScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.yourRecoveryKey());
    explanation_->setSpacedText(texts.recoveryKeyExplanation(), 1.7);
    copy_->setText(texts.copyButton());
    saved_->setText(texts.recoveryKeySavedConfirm());
    continue_->setText(texts.continueButton());
}

} // namespace marlix::account
