#include "portability/import_dialogs.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace marlix {

void copyFailureList(const QStringList &failures)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(failures.join(u'\n'));
}

QCoro::Task<> showImportSummary(QWidget *context, QString title, QStringList lines, QStringList failures)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("importSummaryDialog"));

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("importSummaryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The dialog's own card shows through.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setPalette(clear);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *summary = new QLabel(lines.join(QStringLiteral("\n\n")), content);
    summary->setObjectName(QStringLiteral("importSummaryLines"));
    summary->setWordWrap(true);
    summary->setFont(appFont(AppTextStyle::bodyMedium));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(summary);
    if (!failures.isEmpty()) {
        column->addSpacing(16);
        auto *heading = new QLabel(texts.importNotBroughtOverHeader(), content);
        heading->setObjectName(QStringLiteral("importFailureHeading"));
        heading->setWordWrap(true);
        heading->setFont(appFont(14, QFont::Bold));
        column->addWidget(heading);
        column->addSpacing(8);
        auto *list = new QLabel(failures.join(u'\n'), content);
        list->setObjectName(QStringLiteral("importFailureList"));
        list->setWordWrap(true);
        list->setTextFormat(Qt::PlainText);
        list->setFont(appFont(12));
        list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        list->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(list);
    }
    summary->setTextFormat(Qt::PlainText);
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
    // Tall enough for the usual summary, scrolling past it.
    scroll->setMinimumHeight(std::min(360, content->sizeHint().height() + 8));
    panel->addContent(scroll);

    if (!failures.isEmpty()) {
        auto *copy = makeTextButton(texts.copyList(), panel);
        copy->setObjectName(QStringLiteral("importCopyList"));
        QObject::connect(copy, &QPushButton::clicked, panel, [failures] { copyFailureList(failures); });
        panel->addAction(copy);
    }
    auto *close = makeFilledButton(texts.done(), panel);
    close->setObjectName(QStringLiteral("dialogYes"));
    QObject::connect(close, &QPushButton::clicked, panel, [panel] { closeDialogYes(panel); });
    panel->addAction(close);
    close->setDefault(true);
    QTimer::singleShot(0, close, [close] { close->setFocus(Qt::OtherFocusReason); });
    co_await showAppDialog(context, panel);
}

QCoro::Task<bool> askRestoreDifferingNotes(QWidget *context, int count)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.dayOneDifferingNotes());
    panel->setObjectName(QStringLiteral("dayOneDifferDialog"));
    panel->setMessage(texts.dayOneRestoreQuestion(count));
    auto *keep = makeTextButton(texts.keepThem(), panel);
    auto *restore = makeFilledButton(texts.restoreFromDayOne(), panel);
    keep->setObjectName(QStringLiteral("dialogNo"));
    restore->setObjectName(QStringLiteral("dialogYes"));
    QObject::connect(keep, &QPushButton::clicked, panel, [panel] { closeDialogNo(panel); });
    QObject::connect(restore, &QPushButton::clicked, panel, [panel] { closeDialogYes(panel); });
    panel->addAction(keep);
    panel->addAction(restore);
    // Keeping is the safe answer, so it takes the focus.
    QTimer::singleShot(0, keep, [keep] { keep->setFocus(Qt::OtherFocusReason); });
    const std::optional<QVariant> answer = co_await showAppDialog(context, panel);
    co_return answer && answer->metaType() == QMetaType::fromType<bool>() && answer->toBool();
}

} // namespace marlix
