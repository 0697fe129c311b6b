#include "shell/text_dialog.h"

#include "core/async_utils.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QLineEdit>
#include <QPushButton>

namespace marlix {

QCoro::Task<std::optional<QString>> runTextDialog(QWidget *context, DialogPanel *panel, TextDialogArgs args)
{
    auto *cancel = makeTextButton(currentTexts().cancel(), panel);
    cancel->setObjectName(args.cancelName);
    auto *confirm = makeFilledButton(args.confirmText, panel);
    confirm->setObjectName(args.confirmName);
    panel->addAction(cancel);
    panel->addAction(confirm);
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { popWithoutResult(panel); });
    auto submit = [panel, accept = args.accept] {
        if (auto text = accept()) {
            if (auto *nav = Navigator::of(panel))
                nav->pop(QVariant(*text));
        }
    };
    QObject::connect(confirm, &QPushButton::clicked, panel, submit);
    for (QLineEdit *field : args.confirmOnEnter)
        QObject::connect(field, &QLineEdit::returnPressed, panel, submit);

    Navigator *nav = Navigator::of(context);
    if (!nav) {
        delete panel;
        co_return std::nullopt;
    }
    auto *route = new OverlayRoute(panel, OverlayPlacement::dialog);
    std::shared_ptr<RouteCompletion> completion = route->completion();
    nav->push(route);
    if (args.focus)
        args.focus->setFocus(Qt::OtherFocusReason);
    co_await awaitEvent(completion->done);
    if (!completion->result || completion->result->metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    co_return completion->result->toString();
}

} // namespace marlix
