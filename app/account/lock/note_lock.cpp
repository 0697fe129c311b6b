#include "account/lock/note_lock.h"

#include "account/lock/confirm_account_password.h"
#include "account/screens/account_widgets.h"
#include "core/app_crypto.h"
#include "core/base64.h"
#include "core/files_service.h"
#include "shell/app_fonts.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/password_prompt.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace marlix::account {

namespace {

void focusSoon(QWidget *field)
{
    QTimer::singleShot(0, field, [guard = QPointer<QWidget>(field)] {
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

QLabel *addFieldWithLabel(DialogPanel *panel, PasswordField *field, const QString &label)
{
    auto *caption = makeFieldLabel(label, field, panel);
    field->setAccessibleName(label);
    panel->addContent(caption);
    panel->addSpacing(6);
    panel->addContent(field);
    return caption;
}

} // namespace

QString newNoteLockSalt()
{
    return QString::fromStdString(base64Encode(AppCrypto::secureRandomBytes(16)));
}

QString noteLockHashNow(const QString &password, const QString &salt)
{
    const QByteArray input = salt.toUtf8() + ':' + password.toUtf8();
    return QString::fromStdString(base64Encode(AppCrypto::sha256Now(input)));
}

QCoro::Task<QString> noteLockHash(QString password, QString salt)
{
    co_return noteLockHashNow(password, salt);
}

bool noteLockMatches(const NoteRecord &note, const QString &password)
{
    if (!note.lockSalt || !note.lockHash)
        return false; // such a lock opens only through the forgot path
    return noteLockHashNow(password, *note.lockSalt) == *note.lockHash;
}

QCoro::Task<std::optional<NoteLockAnswer>> askNoteLockPassword(QWidget *context, QString message, QString title,
                                                               std::optional<QString> confirmLabel)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("noteLockPasswordDialog"));
    panel->setMinimumWidth(360);
    auto *text = new QLabel(message, panel);
    text->setWordWrap(true);
    text->setFont(appFont(13));
    panel->addContent(text);
    panel->addSpacing(12);
    auto *field = new PasswordField(panel);
    field->setObjectName(QStringLiteral("noteLockPassword"));
    addFieldWithLabel(panel, field, texts.notePassword());
    auto *error = new ErrorLine(panel, 12);
    error->setObjectName(QStringLiteral("noteLockError"));
    panel->addContent(error);
    auto *forgot = makeTextButton(texts.forgotRemoveLock(), panel);
    forgot->setObjectName(QStringLiteral("noteLockForgot"));
    auto *forgotRow = new QWidget(panel);
    auto *forgotLayout = new QHBoxLayout(forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch(1);
    forgotLayout->addWidget(forgot);
    panel->addContent(forgotRow);

    auto *cancel = makeTextButton(texts.cancel(), panel);
    cancel->setObjectName(QStringLiteral("noteLockCancel"));
    auto *confirm = makeFilledButton(confirmLabel.value_or(texts.open()), panel);
    confirm->setObjectName(QStringLiteral("noteLockConfirm"));
    panel->addAction(cancel);
    panel->addAction(confirm);

    auto answer = std::make_shared<NoteLockAnswer>();
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { popWithoutResult(panel); });
    auto submit = [panel, field, error, answer] {
        if (field->text().isEmpty()) {
            error->setError(currentTexts().enterPasswordForNote());
            return;
        }
        answer->kind = NoteLockAnswer::Kind::password;
        answer->password = field->text();
        closeDialogYes(panel);
    };
    QObject::connect(confirm, &QPushButton::clicked, panel, submit);
    QObject::connect(field, &QLineEdit::returnPressed, panel, submit);
    QObject::connect(forgot, &QPushButton::clicked, panel, [panel, answer] {
        answer->kind = NoteLockAnswer::Kind::forgot;
        answer->password.clear();
        closeDialogYes(panel);
    });
    focusSoon(field);
    const auto result = co_await showAppDialog(context, panel);
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *answer;
}

QCoro::Task<std::optional<QString>> askNewNoteLockPassword(QWidget *context)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.lockNoteWithPassword());
    panel->setObjectName(QStringLiteral("newNoteLockDialog"));
    panel->setMinimumWidth(360);
    auto *text = new QLabel(texts.notePasswordExplanation(), panel);
    text->setWordWrap(true);
    text->setFont(appFont(12.5));
    panel->addContent(text);
    panel->addSpacing(12);
    auto *first = new PasswordField(panel);
    first->setObjectName(QStringLiteral("newNoteLockPassword"));
    addFieldWithLabel(panel, first, texts.notePassword());
    panel->addSpacing(10);
    auto *second = new PasswordField(panel);
    second->setObjectName(QStringLiteral("newNoteLockConfirm"));
    addFieldWithLabel(panel, second, texts.confirmPasswordAlt());
    // One eye for both fields.
    second->eyeAction()->setVisible(false);
    QObject::connect(first->eyeAction(), &QAction::triggered, second,
                     [first, second] { second->setObscuredState(first->isObscured()); });
    auto *error = new ErrorLine(panel, 12);
    error->setObjectName(QStringLiteral("newNoteLockError"));
    panel->addContent(error);

    auto *cancel = makeTextButton(texts.cancel(), panel);
    cancel->setObjectName(QStringLiteral("newNoteLockCancel"));
    auto *lock = makeFilledButton(texts.lock(), panel);
    lock->setObjectName(QStringLiteral("newNoteLockLock"));
    panel->addAction(cancel);
    panel->addAction(lock);

    auto typed = std::make_shared<QString>();
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { popWithoutResult(panel); });
    auto submit = [panel, first, second, error, typed] {
        if (first->text().isEmpty()) {
            error->setError(currentTexts().enterPasswordForNote());
            return;
        }
        if (first->text() != second->text()) {
            error->setError(currentTexts().passwordsDontMatchAlt());
            return;
        }
        *typed = first->text();
        closeDialogYes(panel);
    };
    QObject::connect(lock, &QPushButton::clicked, panel, submit);
    QObject::connect(second, &QLineEdit::returnPressed, panel, submit);
    QObject::connect(first, &QLineEdit::returnPressed, second, [second] { second->setFocus(Qt::TabFocusReason); });
    focusSoon(first);
    const auto result = co_await showAppDialog(context, panel);
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<bool> reauthorizeForNoteLock(QWidget *context)
{
    QPointer<QWidget> guard = context;
    const AppTexts &texts = currentTexts();
    const auto password =
        co_await promptPassword(context, texts.confirmYourPassword(), texts.enterAccountPasswordToRemoveLock());
    if (!password || password->isEmpty() || !guard)
        co_return false;
    co_return co_await confirmAccountPassword(guard, *password);
}

QCoro::Task<bool> unlockNoteToOpen(QWidget *context, NoteRecord note, std::shared_ptr<NotesRepository> notes)
{
    if (!note.locked)
        co_return true;
    QPointer<QWidget> guard = context;
    const AppTexts &texts = currentTexts();
    const auto answer = co_await askNoteLockPassword(context, texts.enterNotePasswordToOpen(), texts.noteIsLocked());
    if (!answer || !guard)
        co_return false;
    if (answer->kind == NoteLockAnswer::Kind::forgot) {
        if (!co_await reauthorizeForNoteLock(guard))
            co_return false;
        if (!notes)
            notes = std::make_shared<NotesRepository>(attachmentDeleterOf(std::make_shared<FilesService>()));
        NoteChanges changes;
        changes.clearLock = true;
        try {
            co_await notes->saveNote(copyNoteWith(note, changes));
        } catch (const std::exception &) {
            // Not stored unlocked: the note stays closed, and the user is told.
            if (guard)
                showSnackBar(guard, currentTexts().somethingUnexpected());
            co_return false;
        }
        co_return true;
    }
    if (noteLockMatches(note, answer->password))
        co_return true;
    if (guard)
        showSnackBar(guard, currentTexts().wrongPassword());
    co_return false;
}

QCoro::Task<std::optional<NoteLockValues>> toggleNoteLock(QWidget *editor, NoteLockValues current)
{
    QPointer<QWidget> guard = editor;
    const AppTexts &texts = currentTexts();
    if (current.locked) {
        const auto answer = co_await askNoteLockPassword(editor, texts.enterNotePasswordToRemoveLock(),
                                                         texts.removeNoteLock(), texts.removeLock());
        if (!answer || !guard)
            co_return std::nullopt;
        if (answer->kind == NoteLockAnswer::Kind::forgot) {
            if (!co_await reauthorizeForNoteLock(guard))
                co_return std::nullopt;
            co_return NoteLockValues{};
        }
        NoteRecord held;
        held.locked = true;
        held.lockSalt = current.lockSalt;
        held.lockHash = current.lockHash;
        if (noteLockMatches(held, answer->password))
            co_return NoteLockValues{};
        showSnackBar(guard, currentTexts().wrongPassword());
        co_return std::nullopt;
    }
    const auto password = co_await askNewNoteLockPassword(editor);
    if (!password || !guard)
        co_return std::nullopt;
    NoteLockValues values;
    values.locked = true;
    values.lockSalt = newNoteLockSalt();
    values.lockHash = co_await noteLockHash(*password, *values.lockSalt);
    co_return values;
}

} // namespace marlix::account
