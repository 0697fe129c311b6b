/*
 * Implements the account deletion page: a warning, a typed confirmation word, the password, and a
 * red delete button. The button is enabled only while canDeleteAccount holds. The controller
 * copies the hooks and the service before its first await, so the steps go on if the page closes.
 * It checks the password, wipes the account's blobs, turns the app-open lock off, and locks the
 * app. Then it deletes the account on the server. If a later step fails, it puts back a lock it
 * had turned off.
 */
#include "account/manage/delete_account_screen.h"

#include "account/manage/account_manage_hooks.h"
#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "core/async_utils.h"
#include "core/session_holder.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace marlix::account {

namespace {

// The warning box: the red accent at 8 % under a border of it at 40 %.
class WarningBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgba(kErrorRed);
        fill.setAlphaF(0.08);
        QColor border = QColor::fromRgba(kErrorRed);
        border.setAlphaF(0.40);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        // The half-pixel inset keeps the 1-pixel border inside the widget and on whole pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// A warning triangle in the red accent.
class WarningIcon : public QWidget {
public:
    // The triangle and mark coordinates below are drawn for this 40 by 40 box.
    explicit WarningIcon(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = errorRedOf(paletteOf(this));
        painter.setPen(QPen(red, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath triangle;
        triangle.moveTo(20, 5);
        triangle.lineTo(36, 34);
        triangle.lineTo(4, 34);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        // The stem of the exclamation mark runs from 15 to 24, and its dot sits at 29, inside the
        // triangle whose base is at 34.
        painter.drawLine(QPointF(20, 15), QPointF(20, 24));
        painter.setBrush(red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(20, 29), 1.7, 1.7);
    }
};

// The filled button of the page: white text on a deeper red than the accent (the accent under
// white reads at 3.3:1; this at 5.6:1, and the button stands out of the dark paper at 3:1).
constexpr QRgb kDangerFill = 0xFFC62828;

class DangerButton : public BusyButton {
public:
    using BusyButton::BusyButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        // The keyboard focus is the app's ring round the button, never a paler fill.
        const bool ring = isEnabled() && showsFocusRing(this);
        QRectF shape(rect());
        // With the focus ring shown, the fill shrinks by the ring's inset so the ring is drawn
        // around it.
        if (ring)
            shape.adjust(AppStyle::kFocusRingInset, AppStyle::kFocusRingInset, -AppStyle::kFocusRingInset,
                         -AppStyle::kFocusRingInset);
        QPainterPath path;
        path.addRoundedRect(shape, AppStyle::kButtonRadius, AppStyle::kButtonRadius);
        QColor fill = QColor::fromRgba(kDangerFill);
        // A disabled button gets a faint ink fill. A busy one keeps its red even though it is
        // disabled.
        if (!isEnabled() && !isBusy()) {
            fill = palette.ink;
            fill.setAlphaF(0.12);
        }
        painter.fillPath(path, fill);
        // Hover lays 10 % white over the fill and a press 16 %, so the red lightens instead of
        // changing colour.
        if (isEnabled() && (isDown() || underMouse())) {
            QColor layer(Qt::white);
            layer.setAlphaF(isDown() ? 0.16 : 0.10);
            painter.fillPath(path, layer);
        }
        if (ring)
            drawFocusRing(&painter, shape, AppStyle::kButtonRadius, palette.accent);
        // While busy, no label is drawn.
        if (isBusy())
            return;
        QColor content(Qt::white);
        if (!isEnabled()) {
            content = palette.ink;
            content.setAlphaF(0.38);
        }
        painter.setPen(content);
        painter.setFont(font());
        // The label keeps 12 pixels from each side and wraps onto more lines when it is too long.
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

} // namespace

bool canDeleteAccount(const QString &confirmation, const QString &password)
{
    // The check uses the word of the current language and trims spaces around it: a confirmation
    // of " word " passes, but a change in letter case does not.
    return confirmation.trimmed() == currentTexts().deleteConfirmationWord() && !password.isEmpty();
}

DeleteAccountController::DeleteAccountController(DeleteAccountScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

bool DeleteAccountController::canDeleteAccount() const
{
    // Without the screen there are no fields to read, so deletion is never allowed.
    return screen_ && account::canDeleteAccount(screen_->confirmationField()->text(), screen_->passwordField()->text());
}

void DeleteAccountController::setObscured(bool obscured)
{
    obscure_ = obscured;
    emit changed();
}

QCoro::Task<> DeleteAccountController::deleteAccountNow()
{
    // Re-checking here blocks Enter in the password field while the button is disabled, and blocks
    // a second run while busy.
    if (busy_ || !canDeleteAccount())
        co_return;
    QPointer<DeleteAccountController> self = this;
    busy_ = true;
    errorText_.reset();
    emit changed();

    // With no signed-in user, none of the steps below run, and the page just leaves its busy state
    // without an error.
    const auto user = sessionHolder().user();
    const QString password = screen_->passwordField()->text();
    // Copies: the page may be closed while the steps run, and they go on without it.
    const AccountManageHooks hooks = accountManageHooks();
    AccountService service = service_;
    std::shared_ptr<FilesService> files;
    std::optional<bool> lockWasOn;
    bool lockTurnedOff = false;
    std::optional<QString> failure;
    try {
        if (user) {
            // A false answer deletes nothing and sets no error here. Any message about it comes
            // from the hook itself, which by default shows a snack bar.
            const bool ok = co_await hooks.confirmAccountPassword(screen_, password, service);
            if (ok) {
                files = hooks.makeFilesService();
                // The blobs go first. If wiping them throws, the lock and the account are
                // untouched.
                co_await files->deleteAllBlobs();
                try {
                    lockWasOn = co_await isAppLockEnabled(user->uid);
                } catch (...) {
                    // Unknown: nothing to put back should the deletion fail.
                }
                // lockTurnedOff records that this step happened, so a later failure knows there is
                // a lock setting to restore.
                co_await saveAppLockEnabled(user->uid, false);
                lockTurnedOff = true;
                markAppLocked();
                co_await service.deleteAccountOnServer(password);
                // Cleared after the server deletion succeeds, so the restore below never runs once
                // the account is gone.
                lockTurnedOff = false;
                // The gate may have opened the app again meanwhile (the lock was off): nobody is
                // signed in now, and the app stays locked.
                markAppLocked();
            }
        }
    } catch (const AccountError &error) {
        failure = error.message();
    } catch (...) {
        failure = currentTexts().deletingFailed();
    }
    // The account still exists: its app-open lock is as the user had set it, and the app, locked
    // above, asks for it again.
    if (failure && lockTurnedOff && lockWasOn.value_or(false)) {
        try {
            co_await saveAppLockEnabled(user->uid, true);
            markAppLocked();
        } catch (...) {
        }
    }
    // The restore above runs even when the page is gone. Only the page's state needs the
    // controller.
    if (!self || !screen_)
        co_return;
    if (failure)
        errorText_ = failure;
    busy_ = false;
    emit changed();
}

DeleteAccountScreen::DeleteAccountScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("deleteAccountScreen"));
    controller_ = new DeleteAccountController(this);
    auto *page = AccountPage::fill(this, 480);
    QWidget *body = page->body();
    auto *column = page->column();

    auto *back = new AppBackButton(body);
    back->setObjectName(QStringLiteral("backButton"));
    column->addWidget(back, 0, Qt::AlignLeading);
    column->addSpacing(16);
    column->addWidget(new WarningIcon(body), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    title_ = makeTitle(QString(), 22, body);
    column->addWidget(title_);
    column->addSpacing(18);

    auto *box = new WarningBox(body);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 14, 14, 14);
    boxLayout->setSpacing(8);
    warningTitle_ = new ToneLabel(Tone::error, box);
    warningTitle_->setFont(appFont(13.5, QFont::Bold));
    boxLayout->addWidget(warningTitle_);
    warningText_ = new ToneLabel(Tone::ink, box);
    warningText_->setFont(appFont(12.5));
    boxLayout->addWidget(warningText_);
    column->addWidget(box);
    column->addSpacing(20);

    confirmation_ = new QLineEdit(body);
    confirmation_->setObjectName(QStringLiteral("deleteConfirmation"));
    confirmation_->setFont(appFont(AppTextStyle::bodyLarge));
    // Predictive text and automatic capitals are turned off so the typed word can match exactly.
    confirmation_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    confirmationLabel_ = makeFieldLabel(QString(), confirmation_, body);
    column->addWidget(confirmationLabel_);
    column->addSpacing(6);
    column->addWidget(confirmation_);
    column->addSpacing(16);

    password_ = new PasswordField(body);
    password_->setObjectName(QStringLiteral("deletePassword"));
    passwordLabel_ = makeFieldLabel(QString(), password_, body);
    column->addWidget(passwordLabel_);
    column->addSpacing(6);
    column->addWidget(password_);
    column->addSpacing(12);

    error_ = new ErrorLine(body);
    error_->setObjectName(QStringLiteral("deleteAccountError"));
    column->addWidget(error_);
    column->addSpacing(12);
    delete_ = new DangerButton(QString(), body);
    delete_->setObjectName(QStringLiteral("deleteAccountSubmit"));
    column->addWidget(delete_);
    column->addStretch(1);

    // Every keystroke in either field re-renders, so the button's enabled state follows
    // canDeleteAccount.
    connect(confirmation_, &QLineEdit::textChanged, this, [this] { render(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { render(); });
    connect(password_->eyeAction(), &QAction::triggered, this,
            [this] { controller_->setObscured(password_->isObscured()); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { detach(controller_->deleteAccountNow()); });
    connect(delete_, &QPushButton::clicked, this, [this] { detach(controller_->deleteAccountNow()); });
    connect(controller_, &DeleteAccountController::changed, this, [this] { render(); });
    setFocusProxy(confirmation_);
    retranslate();
    render();
}

void DeleteAccountScreen::render()
{
    if (password_->isObscured() != controller_->isObscured())
        password_->setObscuredState(controller_->isObscured());
    error_->setError(controller_->errorText());
    delete_->setBusy(controller_->isBusy());
    // While busy the enabled state is left as it is. It is recomputed when the steps end.
    if (!controller_->isBusy())
        delete_->setEnabled(controller_->canDeleteAccount());
}

void DeleteAccountScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // render follows retranslate because the confirmation word changes with the language, and
        // a typed word may stop or start matching.
        render();
    }
}

void DeleteAccountScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.deleteAccountPermanently());
    warningTitle_->setText(texts.notTrashNoGracePeriod());
    warningText_->setSpacedText(texts.deleteAccountConsequences(), 1.6);
    const QString word = texts.deleteConfirmationWord();
    confirmationLabel_->setText(texts.typeWordToConfirm(word));
    confirmation_->setAccessibleName(texts.typeWordToConfirm(word));
    confirmation_->setPlaceholderText(word);
    passwordLabel_->setText(texts.password());
    password_->setAccessibleName(texts.password());
    delete_->setLabel(texts.deleteMyAccountPermanently());
}

} // namespace marlix::account
