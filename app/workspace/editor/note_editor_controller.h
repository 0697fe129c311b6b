#pragma once

// The behaviour of one open note editor: its working copy of the note, the save chain that writes
// it back, the menu actions and the leaving rules. The screen (note_editor_screen.h) only shows
// this state and forwards the user's input.
//
// Stable interface for the home screen: NoteEditorOptions, NoteEditorServices, saveNoteNow,
// noteId and the signals below. Changes to it are noted here with the date.
//   2026-12-16: added textEdited, shareNoteAsText and rowItems (nothing removed or renamed).
//   2026-12-16: added lockSalt and lockHash.
//   2026-12-16: added NoteEditorServices::files and ::attachmentDialogs, addAttachment,
//               removeAttachmentFromNote, attachmentLanding and filesService (nothing removed).

#include "core/clock.h"
#include "core/note_record.h"
#include "core/notes_repository.h"
#include "core/tags_repository.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace marlix {

class AttachmentFileDialogs;
class FilesService;
class RichTextController;
struct ChecklistRow;

// What a template gives a new note, already in the current language. The templates feature fills
// it from its own records; the editor needs only these values.
struct EditorTemplateStart {
    QString title;
    QString body;
    bool isChecklist = false;
    // Items of a checklist template; the editor gives every one a new id and leaves it unchecked.
    std::vector<ChecklistItem> items;
};

// How an editor starts. A new note when `note` is none.
struct NoteEditorOptions {
    // Set by the home pane only: "pane-" + the note id ("null" for a new note) + "-" + a counter.
    QString key;
    // The note as the caller knows it. The editor opens the newest version it can find (the store,
    // or a save of another editor still on its way there), so a stale record is never shown.
    std::optional<NoteRecord> note;
    std::optional<EditorTemplateStart> templateStart;
    std::optional<QString> initialTitle;
    std::optional<QString> initialBody;
    // Files to attach once the editor is shown (attachments fill this in).
    QStringList initialFilePaths;
    // True only in the home pane, which closes it by destroying it (it saves then). Every editor,
    // pane or page, saves 1.2 s after each pause in typing.
    bool embedded = false;
    // Given by the home pane: closes the pane (after archive, trash or the close button).
    std::function<void()> onClose;
};

// What an editor works with; anything left empty takes the process-wide default.
struct NoteEditorServices {
    std::shared_ptr<Clock> clock;
    // Runs the 1.2 s autosave delay.
    std::shared_ptr<Sleeper> sleeper;
    std::shared_ptr<IdGenerator> ids;
    // None: the editor's own files service.
    std::shared_ptr<AttachmentBlobDeleter> attachmentDeleter;
    // Uploads, downloads and deletes attachment blobs; none: a files service of its own (also
    // the deleter when none is given).
    std::shared_ptr<FilesService> files;
    // The file-open and save-file dialogs; none: the platform's.
    std::shared_ptr<AttachmentFileDialogs> attachmentDialogs;
};

inline constexpr std::chrono::milliseconds kAutosaveDelay{1200};

class NoteEditorController : public QObject {
    Q_OBJECT
public:
    explicit NoteEditorController(NoteEditorOptions options, NoteEditorServices services = {},
                                  QObject *parent = nullptr);
    // The pane editor saves here (not awaited: the write finishes after the editor is gone).
    ~NoteEditorController() override;

    const NoteEditorOptions &options() const;
    bool isEmbedded() const;

    // None until a new note's first write has returned its id.
    std::optional<QString> noteId() const;
    // The note as last written, loaded or taken from the store.
    std::optional<NoteRecord> keptNote() const;

    // Takes the snapshot now and queues its write after every earlier one. Completes when this
    // write is done; true when it was written or nothing needed writing, false when it failed
    // (the user has been told; the next save writes the whole change again).
    QCoro::Task<bool> saveNoteNow();

    // Working copy --------------------------------------------------------------------------
    QTextDocument *titleDocument() const;
    RichTextController *body() const;
    const std::vector<std::unique_ptr<ChecklistRow>> &rows() const;
    QString titleText() const;
    QString bodyText() const;

    bool readOnly() const;
    bool checklistMode() const;
    bool archived() const;
    bool pinned() const;
    bool blurred() const;
    bool revealed() const;
    bool locked() const;
    const std::optional<QString> &lockSalt() const;
    const std::optional<QString> &lockHash() const;
    const QStringList &tagIds() const;
    const std::optional<QString> &location() const;
    const std::vector<AttachmentRecord> &attachments() const;
    const std::optional<TimeUs> &reminderAt() const;
    bool editingStarted() const;
    bool isEditorEmpty() const;
    bool discarded() const;

    // Tags shown by the chips and the picker (the tags stream).
    const TagList &tags() const;

    // Actions of the app bar and menu ------------------------------------------------------
    void toggleChecklistMode();
    void toggleReadOnly();
    void togglePinFromEditor();
    void toggleBlurFromEditor();
    void toggleRevealFromEditor();
    void revealNoteBody();
    // Saves at once; closes the editor when the save went through.
    QCoro::Task<> toggleArchiveFromEditor();
    // Moves the note to the trash (no question) and closes the editor.
    QCoro::Task<> deleteNoteFromEditor();
    // Page: saves, then asks to be closed (closeRequested) when the save went through.
    QCoro::Task<> saveAndCloseEditor();
    // The text handed to the share sheet, or none when there is nothing to share.
    std::optional<QString> shareText() const;
    void shareNoteAsText();
    // The rows as items, texts as typed.
    std::vector<ChecklistItem> rowItems() const;

    void addTagToNote(const QString &tagId);
    void removeTagFromNote(const QString &tagId);
    void toggleTagInPicker(const QString &tagId);
    // Saves the tag list plus a new tag and adds its id to the note.
    QCoro::Task<> createTagFromEditor(QString name, std::uint32_t color);

    // Checklist rows
    ChecklistRow *addChecklistRow();
    void removeChecklistRow(ChecklistRow *row);
    void setChecklistRowChecked(ChecklistRow *row, bool checked);
    void onChecklistRowSubmitted();

    // Hooks for note lock, reminders, attachments and location: they change the working copy
    // only; the next save writes it.
    void setLock(bool locked, std::optional<QString> lockSalt, std::optional<QString> lockHash);
    void setReminderAt(std::optional<TimeUs> reminderAt);
    void setLocation(std::optional<QString> location);
    void setAttachments(std::vector<AttachmentRecord> attachments);
    // Appends an uploaded file's record (once per id).
    void addAttachment(AttachmentRecord attachment);
    // Takes the attachment out of the working copy. Its blob is deleted once no stored version
    // of this note refers to it any more: at once when it never reached the store, else after
    // the next save that writes the note without it.
    void removeAttachmentFromNote(const QString &attachmentId);
    // Where an upload puts its record when it ends: into this editor while it is open, else
    // into the stored note once the editor's last save is written. False when neither is there
    // any more (the note was deleted, or the write failed): the caller deletes the blob.
    using AttachmentLanding = std::function<QCoro::Task<bool>(AttachmentRecord)>;
    AttachmentLanding attachmentLanding() const;
    const std::shared_ptr<FilesService> &filesService() const;
    const std::shared_ptr<AttachmentFileDialogs> &attachmentDialogs() const;
    const std::shared_ptr<Sleeper> &sleeper() const;
    // A file of this note that finished uploading after its own editor closed.
    void adoptLandedAttachment(const QString &noteId, const AttachmentRecord &attachment);
    void setPendingUploads(QStringList names);
    const QStringList &pendingUploads() const;
    // True (and tells the user) while an upload is pending.
    bool blockWhileUploading();

signals:
    // Anything shown changed: the screen redraws what depends on the working copy.
    void changed();
    // The title, the body or a row's text changed (the fields show it already).
    void textEdited();
    // A new note's first write returned its id.
    void noteIdAssigned(const QString &id);
    // A write of this editor reached the store.
    void noteSaved(const QString &id);
    // The note went to the trash from this editor (menu, or emptied and saved).
    void noteTrashed(const QString &id);
    // A write failed; `message` has been shown to the user as well.
    void saveFailed(const QString &message);
    // The editor wants to leave: a page pops its route, the pane runs onClose.
    void closeRequested();
    // A text for a snack bar.
    void message(const QString &text);

public:
    // What a write still needs after the editor is gone.
    struct State;

private:
    class Impl;
    static QCoro::Task<> flushEditor(QPointer<NoteEditorController> editor);
    // The outcome of one save (SaveOutcome in the source).
    QCoro::Task<int> saveNow();
    void listenToRow(ChecklistRow *row);
    void onTextEdited();
    void scheduleAutosave();
    // The stored version of the note changed from elsewhere (a pull, another editor, a restore):
    // what this editor has not changed takes the stored value; the text only while it is unchanged
    // here, else the next save keeps the stored version as a conflict copy.
    void followStore();
    void scheduleFollowStore();
    // Shows the stored version's title, body and rows, editing only what differs.
    void adoptStoredText(const NoteRecord &stored);
    void closeNoteEditor();
    void disposeRows();

    std::unique_ptr<Impl> d;
};

} // namespace marlix
