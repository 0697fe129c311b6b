#include "portability/backup_password_dialog.h"

#include "account/service/password_rules.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/password_prompt.h"
#include "shell/text_dialog.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>

namespace marlix {

std::optional<QString> submitBackupPassword(const QString &password, const QString &confirmation)
{
    if (auto error = validateNewPassword(password))
        return error;
    if (password != confirmation)
        return currentTexts().passwordsDontMatch();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> askBackupPassword(QWidget *context)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.backupPassword());
    panel->setObjectName(QStringLiteral("backupPasswordDialog"));
    // The panel's own message label: it sizes its wrapped lines in every language.
    panel->setMessage(texts.backupPasswordExplanation());
    panel->addSpacing(12);

    auto makeField = [panel](const QString &label, const char *name) {
        auto *field = new QLineEdit(panel);
        field->setObjectName(QString::fromLatin1(name));
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        field->setFont(appFont(AppTextStyle::bodyLarge));
        return field;
    };
    auto *first = makeField(texts.password(), "backupPasswordField");
    auto *second = makeField(texts.confirmPassword(), "backupPasswordConfirmField");
    auto *toggle = first->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("backupPasswordToggle"));
    // One eye for both fields: the second takes the first's state; its own action is never shown.
    auto *mirror = new QAction(second);
    setObscured(first, toggle, true);
    setObscured(second, mirror, true);
    QObject::connect(toggle, &QAction::triggered, panel, [first, second, toggle, mirror] {
        toggleObscured(first, toggle);
        setObscured(second, mirror, first->echoMode() == QLineEdit::Password);
    });
    panel->addContent(first);
    panel->addSpacing(8);
    panel->addContent(second);

    auto *error = new QLabel(panel);
    error->setObjectName(QStringLiteral("backupPasswordError"));
    error->setWordWrap(true);
    error->setFont(appFont(12));
    QPalette errorPalette = error->palette();
    errorPalette.setColor(QPalette::WindowText, paletteOf(context).accent);
    error->setPalette(errorPalette);
    error->hide();
    panel->addSpacing(6);
    panel->addContent(error);

    TextDialogArgs args;
    args.cancelName = QStringLiteral("backupPasswordCancel");
    args.confirmText = texts.save();
    args.confirmName = QStringLiteral("backupPasswordSave");
    args.confirmOnEnter = {second};
    args.focus = first;
    args.accept = [panel, first, second, error]() -> std::optional<QString> {
        if (auto problem = submitBackupPassword(first->text(), second->text())) {
            error->setText(*problem);
            error->show();
            // The dialog is sized when it opens; the new line needs room now.
            if (auto *route = panel->parentWidget()) {
                if (panel->layout())
                    panel->layout()->activate();
                QResizeEvent resize(route->size(), route->size());
                QCoreApplication::sendEvent(route, &resize);
            }
            return std::nullopt;
        }
        return first->text();
    };
    QObject::connect(first, &QLineEdit::returnPressed, second, [second] { second->setFocus(Qt::TabFocusReason); });
    co_return co_await runTextDialog(context, panel, std::move(args));
}

} // namespace marlix
