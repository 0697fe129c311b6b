/*
 * Builds the built-in note templates as closures, so that titles, prompts and checklist lines are
 * produced from whatever AppTexts and date are current at the moment they are called.
 * builtInTemplates fills the list through two local helpers, one for text templates with a body
 * and one for checklist templates with items. numberTemplateItems then assigns the numbers the
 * preview shows for checklist lines. editorStartOf evaluates a template once into the plain data
 * the note editor starts from.
 */
#include "workspace/templates/note_templates.h"

#include "shell/texts/app_texts.h"

namespace marlix {

namespace {

using Items = std::vector<TemplateItem>;

// A normal checklist line. It is the only kind that numberTemplateItems numbers.
TemplateItem plain(QString text)
{
    return TemplateItem{std::move(text), false, std::nullopt};
}
TemplateItem header(QString text)
{
    return TemplateItem{std::move(text), true, std::nullopt};
}
// A line that shows only a label and has empty text, such as a weekday or a year.
TemplateItem labelled(QString label)
{
    return TemplateItem{QString(), false, std::move(label)};
}

// Seven lines, every second one empty.
QString promptBody(const QStringList &prompts)
{
    return prompts.join(QStringLiteral("\n\n"));
}

} // namespace

QString todayDateText(QDate date)
{
    // Only the month and the day are padded to two digits with '0'. The year is printed as it is,
    // so a three-digit year stays three digits.
    return QString::number(date.year()) + u'/' + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + u'/'
           + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::vector<NoteTemplate> builtInTemplates(std::function<QDate()> today)
{
    // An empty function falls back to the system's local date, so callers may omit `today`.
    if (!today)
        today = [] { return QDate::currentDate(); };
    std::vector<NoteTemplate> all;
    // Both helpers capture `all` by reference and append to it, so the calls below fix the gallery
    // order. The title keeps only a member-function pointer, so the string is looked up in
    // whatever AppTexts is passed when the title is shown.
    auto text = [&](char32_t icon, quint32 colour, QString (AppTexts::*title)() const,
                    std::function<QString(const AppTexts &)> body) {
        NoteTemplate t;
        t.icon = icon;
        t.colour = colour;
        t.title = [title](const AppTexts &texts) { return (texts.*title)(); };
        t.body = std::move(body);
        all.push_back(std::move(t));
    };
    auto list = [&](char32_t icon, quint32 colour, QString (AppTexts::*title)() const,
                    std::function<Items(const AppTexts &)> items) {
        NoteTemplate t;
        t.icon = icon;
        t.colour = colour;
        t.checklist = true;
        t.title = [title](const AppTexts &texts) { return (texts.*title)(); };
        t.items = std::move(items);
        all.push_back(std::move(t));
    };

    // `today` is captured by value and called only when the body is built. A journal built once
    // and previewed later therefore still shows the day of the preview.
    text(0xEEAF, 0xFFD9A44A, &AppTexts::templateDailyJournal, [today](const AppTexts &t) {
        return promptBody({t.datePrefix() + todayDateText(today()), t.highlightOfToday(), t.gratefulFor(), t.planForTomorrow()});
    });
    text(0xF0DB, 0xFF232C55, &AppTexts::templateMeetingNotes, [](const AppTexts &t) {
        return promptBody({t.attendees(), t.agenda(), t.decisions(), t.nextSteps()});
    });
    text(0xF2D2, 0xFF7B5EA7, &AppTexts::templateBrainstorm, [](const AppTexts &t) {
        return promptBody({t.goalOfIdea(), t.initialIdeas(), t.prosAndCons(), t.nextStep()});
    });
    list(0xF37F, 0xFF5B8C74, &AppTexts::templateShoppingList, [](const AppTexts &t) {
        return Items{header(t.fruitsAndVegetables()), header(t.dairyAndEggs()), header(t.pantry()), header(t.household())};
    });
    // Starts as an empty checklist. The preview then shows only the icon, and the editor gets no
    // rows.
    list(0xEF4A, 0xFF3E7C74, &AppTexts::templateTodoList, [](const AppTexts &) { return Items{}; });
    list(0xF07B, 0xFFC4693F, &AppTexts::templateDailyGoals, [](const AppTexts &) { return Items{}; });
    list(0xF49D, 0xFF4A78A0, &AppTexts::templateWeeklyPlanner, [](const AppTexts &t) {
        Items items;
        for (const auto &day : t.weekdayNames())
            items.push_back(labelled(day));
        return items;
    });
    list(0xF051F, 0xFF5B4B8A, &AppTexts::templateYearlyPlanner, [](const AppTexts &t) {
        Items items;
        for (const auto &month : t.monthNames())
            items.push_back(labelled(month));
        return items;
    });
    // Gives five labelled years starting at the current one. For example, a current year of Y
    // gives Y, Y+1, Y+2, Y+3 and Y+4.
    list(0xF444, 0xFF4F5D75, &AppTexts::templateFiveYearPlan, [today](const AppTexts &) {
        Items items;
        const int year = today().year();
        for (int i = 0; i < 5; ++i)
            items.push_back(labelled(QString::number(year + i)));
        return items;
    });
    list(0xF316, 0xFFC77A2E, &AppTexts::templateDailyMealPlan, [](const AppTexts &t) {
        return Items{labelled(t.breakfast()), labelled(t.lunch()), labelled(t.dinner()), labelled(t.snack())};
    });
    // Each weekday becomes a header followed by three labelled meals. When numbered, none of these
    // lines gets a number.
    list(0xF2E9, 0xFF9C8438, &AppTexts::templateWeeklyMealPlan, [](const AppTexts &t) {
        Items items;
        for (const auto &day : t.weekdayNames()) {
            items.push_back(header(day));
            items.push_back(labelled(t.breakfast()));
            items.push_back(labelled(t.lunch()));
            items.push_back(labelled(t.dinner()));
        }
        return items;
    });
    list(0xE25C, 0xFFB5677D, &AppTexts::templateHealthTracker, [](const AppTexts &t) {
        return Items{plain(t.drinkWater()), plain(t.takeMedicine()), plain(t.exercise30Minutes()), plain(t.sleep8Hours()),
                     plain(t.trackWeight())};
    });
    list(0xF0636, 0xFF2E6B5E, &AppTexts::templatePrayerTracker, [](const AppTexts &t) {
        return Items{plain(t.fajr()), plain(t.dhuhr()), plain(t.asr()), plain(t.maghrib()), plain(t.isha()), plain(t.fasting())};
    });
    return all;
}

std::vector<std::pair<TemplateItem, std::optional<int>>> numberTemplateItems(const std::vector<TemplateItem> &items)
{
    std::vector<std::pair<TemplateItem, std::optional<int>>> out;
    // The header comment already gives the rule. For example, [header, plain, plain, header,
    // plain] numbers as none, 1, 2, none, 1, and [plain, label, plain] numbers as 1, none, 2.
    int counter = 0;
    for (const auto &item : items) {
        if (item.isHeader) {
            counter = 0;
            out.emplace_back(item, std::nullopt);
        } else if (item.label) {
            out.emplace_back(item, std::nullopt);
        } else {
            out.emplace_back(item, ++counter);
        }
    }
    return out;
}

EditorTemplateStart editorStartOf(const NoteTemplate &note, const AppTexts &texts)
{
    EditorTemplateStart start;
    start.title = note.title(texts);
    start.isChecklist = note.checklist;
    // A checklist template never fills the body, even if it has one, and a text template never
    // fills the items.
    if (note.checklist) {
        // A checklist without an items function starts with no rows instead of calling an empty
        // std::function.
        if (note.items) {
            for (const auto &item : note.items(texts)) {
                ChecklistItem row;
                row.text = item.text;
                row.isHeader = item.isHeader;
                row.label = item.label;
                // Every row starts unchecked, whatever the template item holds.
                row.checked = false;
                start.items.push_back(std::move(row));
            }
        }
    } else if (note.body) {
        start.body = note.body(texts);
    }
    return start;
}

} // namespace marlix
