#include "settings/settings_sheets.h"

#include "account/service/screen_privacy.h"
#include "shell/app_fonts.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QButtonGroup>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace marlix {

namespace {

// The whole row takes the click, not only the indicator and the label.
class ChoiceRow : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

} // namespace

QCoro::Task<std::optional<int>> showChoiceSheet(QWidget *context, QString title, QStringList labels, int selected)
{
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("settingsSheet"));
    auto *group = new QButtonGroup(panel);
    for (int i = 0; i < labels.size(); ++i) {
        auto *row = new ChoiceRow(labels[i], panel);
        row->setObjectName(QStringLiteral("sheetChoice%1").arg(i));
        row->setFont(appFont(15));
        row->setMinimumHeight(40);
        row->setChecked(i == selected);
        row->setCursor(Qt::PointingHandCursor);
        group->addButton(row, i);
        panel->addContent(row);
        if (i == selected)
            row->setFocus();
    }
    QPointer<DialogPanel> guard = panel;
    QObject::connect(group, &QButtonGroup::idClicked, panel, [guard](int id) {
        if (!guard)
            return;
        if (auto *nav = Navigator::of(guard))
            nav->pop(QVariant(id));
    });
    const auto result = co_await showAppSheet(context, panel);
    if (!result || !result->canConvert<int>())
        co_return std::nullopt;
    co_return result->toInt();
}

QCoro::Task<std::optional<AppLanguage>> buildLanguageSheet(QWidget *context, AppLanguage current)
{
    QStringList names;
    int selected = 0;
    for (std::size_t i = 0; i < allAppLanguages.size(); ++i) {
        names << languagePickerName(allAppLanguages[i]);
        if (allAppLanguages[i] == current)
            selected = int(i);
    }
    const auto choice = co_await showChoiceSheet(context, currentTexts().language(), names, selected);
    if (!choice || *choice < 0 || *choice >= int(allAppLanguages.size()))
        co_return std::nullopt;
    co_return allAppLanguages[std::size_t(*choice)];
}

QCoro::Task<std::optional<int>> showClipboardDelaySheet(QWidget *context, int current)
{
    QStringList labels;
    int selected = -1;
    for (std::size_t i = 0; i < kClipboardClearDelays.size(); ++i) {
        labels << clipboardClearLabel(kClipboardClearDelays[i]);
        if (kClipboardClearDelays[i] == current)
            selected = int(i);
    }
    const auto choice = co_await showChoiceSheet(context, currentTexts().clearCopiedKeys(), labels, selected);
    if (!choice || *choice < 0 || *choice >= int(kClipboardClearDelays.size()))
        co_return std::nullopt;
    co_return kClipboardClearDelays[std::size_t(*choice)];
}

} // namespace marlix
