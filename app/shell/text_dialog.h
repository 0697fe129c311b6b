#pragma once

// A dialog that completes with a text, built the same way for every prompt: the caller fills the
// panel with its rows; this adds Cancel and the confirming button, confirms on that button and on
// Enter in the named fields, opens the dialog with the focus in the first field and completes with
// what `accept` gives when confirmed, or with none when cancelled or dismissed.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QWidget;

namespace marlix {

class DialogPanel;

struct TextDialogArgs {
    QString cancelName;
    QString confirmText;
    QString confirmName;
    // Enter in any of these confirms.
    std::vector<QLineEdit *> confirmOnEnter;
    QLineEdit *focus = nullptr;
    // The text to complete with, or none to keep the dialog open (after showing why).
    std::function<std::optional<QString>()> accept;
};

// Takes ownership of `panel`; with no navigator around `context` it completes with none at once.
QCoro::Task<std::optional<QString>> runTextDialog(QWidget *context, DialogPanel *panel, TextDialogArgs args);

} // namespace marlix
