#include "shell/password_prompt.h"

#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/password_field_notice.h"
#include "shell/secret_selection.h"
#include "shell/text_dialog.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace marlix {

namespace {
// An eye, crossed out when `crossed`: the icon names the action a click performs.
QIcon eyeIcon(const QColor &color, bool crossed)
{
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath eye;
    eye.moveTo(2, 10);
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    painter.drawPath(eye);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(10, 10), 2.6, 2.6);
    if (crossed)
        painter.drawLine(QPointF(4, 16), QPointF(16, 4));
    painter.end();
    return QIcon(pixmap);
}

// The line edit draws its action as a small tool button that takes no focus and paints only the
// icon; this makes it a Tab stop (Space flips it) with a name and a pressed state, and draws the
// app's focus ring around it while it has the focus.
class EyeButtonKeeper : public QObject {
public:
    explicit EyeButtonKeeper(QToolButton *button) : QObject(button), button_(button)
    {
        // Tab reaches it; a click leaves the focus in the field, where the typing goes on.
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(currentTexts().showPassword());
        button->installEventFilter(this);
        connect(&languageNotifier(), &LanguageNotifier::changed, this,
                [button] { button->setAccessibleName(currentTexts().showPassword()); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button_)
            return false;
        switch (event->type()) {
        case QEvent::Paint: {
            // Its own painting first (bypassing this filter), then the ring on top.
            static_cast<QObject *>(button_)->event(event);
            if (showsFocusRing(button_)) {
                // The eye is only its icon: the ring goes round the button's box, inside it.
                QPainter painter(button_);
                const int room = kFocusRingRoom;
                drawFocusRing(&painter, QRectF(button_->rect().marginsRemoved(QMargins(room, room, room, room))), 3,
                              paletteOf(button_).accent);
            }
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut: button_->update(); return false;
        default: return false;
        }
    }

private:
    QToolButton *button_;
};

QToolButton *buttonOf(QLineEdit *field, QAction *action)
{
    for (auto *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        if (button->defaultAction() == action)
            return button;
    }
    return nullptr;
}
} // namespace

void setObscured(QLineEdit *field, QAction *toggle, bool obscured)
{
    const int cursor = field->cursorPosition();
    field->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    field->setInputMethodHints(obscured ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText)
                                        : Qt::ImhSensitiveData);
    field->setCursorPosition(cursor);
    // Shown, its text could be selected into the primary selection.
    keepOutOfPrimarySelection(field);
    toggle->setCheckable(true);
    toggle->setChecked(!obscured);
    // Obscured: "show" (an open eye); shown: "hide" (a crossed eye).
    toggle->setIcon(eyeIcon(paletteOf(field).muted, !obscured));
    if (auto *button = buttonOf(field, toggle); button && !button->property("marlixEyeKept").toBool()) {
        button->setProperty("marlixEyeKept", true);
        new EyeButtonKeeper(button);
    }
}

void toggleObscured(QLineEdit *field, QAction *toggle)
{
    setObscured(field, toggle, field->echoMode() != QLineEdit::Password);
}

QCoro::Task<std::optional<QString>> promptPassword(QWidget *context, QString title, std::optional<QString> hint)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("passwordPrompt"));
    if (hint) {
        auto *hintLabel = new QLabel(*hint, panel);
        hintLabel->setObjectName(QStringLiteral("passwordPromptHint"));
        hintLabel->setWordWrap(true);
        hintLabel->setFont(appFont(13));
        panel->addContent(hintLabel);
        panel->addSpacing(12);
    }
    auto *label = new QLabel(texts.password(), panel);
    label->setFont(appFont(13, QFont::Bold));
    panel->addContent(label);
    panel->addSpacing(6);
    auto *field = new QLineEdit(panel);
    field->setObjectName(QStringLiteral("passwordPromptField"));
    field->setFont(appFont(AppTextStyle::bodyLarge));
    field->setAccessibleName(texts.password());
    label->setBuddy(field);
    auto *toggle = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("passwordPromptToggle"));
    setObscured(field, toggle, true);
    QObject::connect(toggle, &QAction::triggered, field, [field, toggle] { toggleObscured(field, toggle); });
    panel->addContent(field);
    panel->addContent(new PasswordFieldNotice(panel));

    TextDialogArgs args;
    args.cancelName = QStringLiteral("passwordPromptCancel");
    args.confirmText = texts.confirm();
    args.confirmName = QStringLiteral("passwordPromptConfirm");
    args.confirmOnEnter = {field};
    args.focus = field;
    args.accept = [field] { return std::optional<QString>(field->text()); };
    co_return co_await runTextDialog(context, panel, std::move(args));
}

} // namespace marlix
