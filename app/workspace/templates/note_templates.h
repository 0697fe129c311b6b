#pragma once

// The thirteen built-in templates. Their texts come from the current language and their dates
// from the day they are built, so a template built each time the preview or the editor opens
// shows today's date and this year.

#include "workspace/editor/note_editor_controller.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace marlix {

class AppTexts;

struct TemplateItem {
    QString text;
    bool isHeader = false;
    std::optional<QString> label;

    bool operator==(const TemplateItem &) const = default;
};

struct NoteTemplate {
    // A code point of the app's icon font; templateIcon draws our own glyph for it.
    char32_t icon = 0;
    std::function<QString(const AppTexts &)> title;
    bool checklist = false;
    std::function<QString(const AppTexts &)> body;
    std::function<std::vector<TemplateItem>(const AppTexts &)> items;
    quint32 colour = 0;
};

// In gallery order. `today` (the local date) gives the journal's date and the five-year plan's
// first year; it is read when the body or the items are built.
std::vector<NoteTemplate> builtInTemplates(std::function<QDate()> today = {});

// "2024/03/07".
QString todayDateText(QDate date);

// The numbers of a checklist template's lines: plain lines count from 1, a header restarts the
// count and has no number, a labelled line has none and leaves the count alone.
std::vector<std::pair<TemplateItem, std::optional<int>>> numberTemplateItems(const std::vector<TemplateItem> &items);

// What the editor takes from a template, built now in `texts`.
EditorTemplateStart editorStartOf(const NoteTemplate &note, const AppTexts &texts);

} // namespace marlix
