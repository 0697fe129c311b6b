#include "workspace/reminders/reminder_controls.h"

#include "core/async_utils.h"
#include "core/files_service.h"
#include "core/notes_repository.h"
#include "core/session_holder.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/note_editor_controller.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/reminders/reminder_notifications.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QDateTime>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QLocale>
#include <QTimeEdit>
#include <QTimer>

namespace marlix {

namespace {

constexpr int kSoundRole = Qt::UserRole + 1;
constexpr int kReminderDays = 1825;

QString signedInUid()
{
    return QString::fromStdString(signedInUserId());
}

// One row of the sound picker: radio mark, label, and a loop mark for the looping sounds.
class SoundRowDelegate final : public QStyledItemDelegate {
public:
    SoundRowDelegate(QListView *view, std::shared_ptr<WindowsReminderSound> selected)
        : QStyledItemDelegate(view), view_(view), selected_(std::move(selected))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {340, 44}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto palette = paletteOf(view_);
        const auto sound = WindowsReminderSound(index.data(kSoundRole).toInt());
        const bool selected = sound == *selected_;
        const bool rtl = option.direction == Qt::RightToLeft;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_HasFocus) {
            // The row has no shape of its own: the ring goes round it, inside its item.
            const int room = kFocusRingRoom;
            drawFocusRing(painter, QRectF(r.marginsRemoved(QMargins(room, room, room, room))), 5, palette.accent);
        }
        const int mark = 20;
        const int markX = rtl ? r.right() - 12 - mark : r.left() + 12;
        const QRectF markRect(markX, r.center().y() - mark / 2.0, mark, mark);
        const QColor markColor = selected ? palette.gold : palette.muted;
        painter->setPen(QPen(markColor, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(markRect.adjusted(1, 1, -1, -1));
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(markColor);
            painter->drawEllipse(markRect.adjusted(5, 5, -5, -5));
        }
        QRect textRect = r.adjusted(12 + mark + 12, 0, -(12 + 16 + 12), 0);
        if (rtl)
            textRect = r.adjusted(12 + 16 + 12, 0, -(12 + mark + 12), 0);
        painter->setPen(palette.ink);
        painter->setFont(appFont(14));
        painter->drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                          index.data(Qt::DisplayRole).toString());
        if (reminderSoundLoops(sound)) {
            // A small circular arrow: the sound repeats.
            const int size = 16;
            const int x = rtl ? r.left() + 12 : r.right() - 12 - size;
            const QRectF loop(x, r.center().y() - size / 2.0, size, size);
            painter->setPen(QPen(palette.muted, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter->drawArc(loop.adjusted(2, 2, -2, -2), 60 * 16, 300 * 16);
            QPainterPath head;
            const QPointF tip(loop.center().x() + 3.2, loop.top() + 2.2);
            head.moveTo(tip + QPointF(-3.5, -2.2));
            head.lineTo(tip);
            head.lineTo(tip + QPointF(-2.0, 3.2));
            painter->drawPath(head);
        }
        painter->restore();
    }

private:
    QListView *view_;
    std::shared_ptr<WindowsReminderSound> selected_;
};

// Turns every typed decimal digit (Arabic-Indic, Persian, …) into its ASCII digit, which the
// pickers' locale reads: an Arabic keyboard types ٠–٩, and the time field ignored them.
class AsciiDigitsFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.size() != 1 || text.at(0).unicode() < 0x80 || text.at(0).digitValue() < 0)
            return false;
        const int digit = text.at(0).digitValue();
        QKeyEvent ascii(event->type(), Qt::Key_0 + digit, key->modifiers(), QString(QChar(u'0' + digit)),
                        key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(watched, &ascii);
        return true;
    }
};

QPushButton *dialogButton(const QString &text, QWidget *parent, bool filled)
{
    return filled ? makeFilledButton(text, parent) : makeTextButton(text, parent);
}

} // namespace

QLocale reminderPickerLocale()
{
    QLocale locale;
    // Arabic writes Arabic-Indic digits, the app's texts ASCII ones; this Arabic locale writes
    // ASCII digits and has the same month and day names and the same first weekday.
    if (locale.language() == QLocale::Arabic)
        locale = QLocale(QLocale::Arabic, QLocale::Libya);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QCoro::Task<std::optional<QDate>> pickReminderDate(QWidget *context, QDate first, QDate last, QDate initial)
{
    const auto &texts = currentTexts();
    auto *panel = new DialogPanel(texts.setReminder());
    auto *calendar = new QCalendarWidget(panel);
    calendar->setObjectName(QStringLiteral("reminder-date"));
    calendar->setLocale(reminderPickerLocale());
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setMinimumSize(320, 260);
    // The weekend of the language (Friday and Saturday in Arabic), not always Saturday and Sunday;
    // in the look the calendar gives its weekend.
    {
        const QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
        const QTextCharFormat workday = calendar->weekdayTextFormat(Qt::Monday);
        const auto workdays = calendar->locale().weekdays();
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const auto weekday = Qt::DayOfWeek(day);
            calendar->setWeekdayTextFormat(weekday, workdays.contains(weekday) ? workday : weekend);
        }
    }
    panel->addContent(calendar);
    auto picked = std::make_shared<QDate>();
    auto *cancel = dialogButton(texts.cancel(), panel, false);
    auto *ok = dialogButton(texts.confirm(), panel, true);
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { closeDialogNo(panel); });
    QObject::connect(ok, &QPushButton::clicked, panel, [panel, calendar, picked] {
        *picked = calendar->selectedDate();
        closeDialogYes(panel);
    });
    QObject::connect(calendar, &QCalendarWidget::activated, ok, &QPushButton::click);
    panel->addAction(cancel);
    panel->addAction(ok);
    QPointer<QCalendarWidget> focus(calendar);
    QTimer::singleShot(0, calendar, [focus] {
        if (focus)
            focus->setFocus();
    });
    const auto result = co_await showAppDialog(context, panel);
    if (!result || !result->toBool() || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

QCoro::Task<std::optional<QTime>> pickReminderTime(QWidget *context, QTime initial)
{
    const auto &texts = currentTexts();
    auto *panel = new DialogPanel(texts.setReminder());
    auto *edit = new QTimeEdit(initial, panel);
    edit->setObjectName(QStringLiteral("reminder-time"));
    edit->setLocale(reminderPickerLocale());
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // Hours before minutes in every language: a mirrored field would read 30:09.
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setFont(appFont(22, QFont::DemiBold));
    edit->setAlignment(Qt::AlignCenter);
    edit->setAccessibleName(texts.setReminder());
    edit->setMinimumWidth(160);
    edit->installEventFilter(new AsciiDigitsFilter(edit));
    panel->addContent(edit);
    auto picked = std::make_shared<QTime>();
    auto *cancel = dialogButton(texts.cancel(), panel, false);
    auto *ok = dialogButton(texts.confirm(), panel, true);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { closeDialogNo(panel); });
    QObject::connect(ok, &QPushButton::clicked, panel, [panel, edit, picked] {
        *picked = edit->time();
        closeDialogYes(panel);
    });
    panel->addAction(cancel);
    panel->addAction(ok);
    QPointer<QTimeEdit> focus(edit);
    QTimer::singleShot(0, edit, [focus] {
        if (focus)
            focus->setFocus();
    });
    const auto result = co_await showAppDialog(context, panel);
    if (!result || !result->toBool() || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

QCoro::Task<> setReminder(QPointer<NoteEditorScreen> editor)
{
    if (!editor || editor->controller()->readOnly())
        co_return;
    const std::int64_t nowMs = reminderClock()->nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime();
    std::optional<QDateTime> current;
    if (const auto at = editor->controller()->reminderAt())
        current = QDateTime::fromMSecsSinceEpoch(msFromUs(*at)).toLocalTime();
    const QDate today = now.date();
    const auto date = co_await pickReminderDate(editor, today, today.addDays(kReminderDays),
                                                current ? current->date() : today);
    if (!editor || !date)
        co_return;
    const QTime initialTime = current ? current->time() : now.time();
    const auto time = co_await pickReminderTime(editor, QTime(initialTime.hour(), initialTime.minute()));
    if (!editor || !time)
        co_return;
    const QDateTime at(*date, QTime(time->hour(), time->minute(), 0), Qt::LocalTime);
    const auto &texts = currentTexts();
    if (at.toMSecsSinceEpoch() <= reminderClock()->nowMs()) {
        showSnackBar(editor, texts.pickFutureTime());
        co_return;
    }
    co_await requestNotificationPermission();
    if (!editor)
        co_return;
    const TimeUs atUs = usFromMs(at.toMSecsSinceEpoch());
    editor->controller()->setReminderAt(atUs);
    if (const auto id = editor->controller()->noteId())
        co_await scheduleNoteReminder(signedInUid(), *id, atUs);
    if (!editor)
        co_return;
    const bool exact = co_await queryExactAlarmPermission();
    if (editor && !exact)
        // The snack bar holds one text; the settings it names are the system's own.
        showSnackBar(editor, texts.allowExactAlarms());
}

QCoro::Task<> clearReminder(QPointer<NoteEditorScreen> editor)
{
    if (!editor)
        co_return;
    editor->controller()->setReminderAt(std::nullopt);
    if (const auto id = editor->controller()->noteId())
        co_await cancelNoteReminder(*id);
}

QCoro::Task<bool> toggleReminders(bool shown)
{
    const bool next = !shown;
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return shown;
    co_await saveRemindersEnabled(uid, next);
    if (next) {
        NotesRepository notes(attachmentDeleterOf(std::make_shared<FilesService>()));
        NoteList live;
        try {
            live = co_await notes.listLiveNotes();
        } catch (const std::exception &) {
        }
        co_await rescheduleReminders(uid, std::move(live));
    } else {
        co_await cancelAllReminders();
    }
    co_return next;
}

QCoro::Task<std::optional<WindowsReminderSound>> buildReminderSoundPicker(QWidget *context, WindowsReminderSound current)
{
    const auto &texts = currentTexts();
    auto *panel = new DialogPanel(texts.changeReminderSound());
    auto selected = std::make_shared<WindowsReminderSound>(current);
    auto *list = new QListView(panel);
    list->setObjectName(QStringLiteral("reminder-sounds"));
    list->setFixedSize(360, 420);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    auto *model = new QStandardItemModel(list);
    for (const auto sound : allReminderSounds()) {
        auto *item = new QStandardItem(reminderSoundLabel(sound, texts));
        item->setData(int(sound), kSoundRole);
        item->setEditable(false);
        item->setAccessibleText(reminderSoundLabel(sound, texts));
        model->appendRow(item);
    }
    list->setModel(model);
    list->setItemDelegate(new SoundRowDelegate(list, selected));
    const QModelIndex start = model->index(int(current), 0);
    list->setCurrentIndex(start);
    list->scrollTo(start, QAbstractItemView::PositionAtCenter);
    auto choose = [list, selected](const QModelIndex &index) {
        if (!index.isValid())
            return;
        *selected = WindowsReminderSound(index.data(kSoundRole).toInt());
        list->viewport()->update();
        detach(previewReminderSound(*selected));
    };
    QObject::connect(list, &QListView::clicked, list, choose);
    QObject::connect(list, &QListView::activated, list, choose);
    panel->addContent(list);
    auto *done = dialogButton(texts.done(), panel, true);
    QObject::connect(done, &QPushButton::clicked, panel, [panel] { closeDialogYes(panel); });
    panel->addAction(done);
    QPointer<QListView> focus(list);
    QTimer::singleShot(0, list, [focus] {
        if (focus)
            focus->setFocus();
    });
    const auto result = co_await showAppDialog(context, panel);
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *selected;
}

QCoro::Task<WindowsReminderSound> chooseReminderSound(QPointer<QWidget> context, std::optional<WindowsReminderSound> shown)
{
    const WindowsReminderSound current = shown ? *shown : co_await loadReminderSound();
    if (!context)
        co_return current;
    const auto picked = co_await buildReminderSoundPicker(context, current);
    if (!picked || *picked == current)
        co_return current;
    try {
        co_await saveReminderSound(*picked);
    } catch (const std::exception &) {
    }
    const QString uid = signedInUid();
    if (!uid.isEmpty()) {
        NotesRepository notes(attachmentDeleterOf(std::make_shared<FilesService>()));
        try {
            co_await rescheduleReminders(uid, co_await notes.listLiveNotes());
        } catch (const std::exception &) {
        }
    }
    co_return *picked;
}

void installReminderHooks()
{
    setNoteReminderScheduler(
        [](QString uid, QString noteId, std::optional<TimeUs> at) { return scheduleNoteReminder(uid, noteId, at); });
    setNoteReminderCanceller([](QString noteId) { return cancelNoteReminder(noteId); });
    EditorReminderControls controls;
    controls.setReminder = [](NoteEditorScreen *editor) { detach(setReminder(editor)); };
    controls.clearReminder = [](NoteEditorScreen *editor) { detach(clearReminder(editor)); };
    setEditorReminderControls(std::move(controls));
}

} // namespace marlix
