#pragma once

// Everything the note editor does with attachments: adding files (the picker, dropped paths,
// initialFilePaths), the upload with its pending tile, the attachments area, opening a file (the
// image viewer or the action sheet), sharing, saving a copy and removing an attachment. It acts
// on the editor controller's working copy; the next save writes it.

#include "core/note_record.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <optional>

class QPushButton;
class QVariantAnimation;
class QWidget;

namespace marlix {

class BlurOverlay;
class NoteEditorController;
class WrapLayout;

// How long the open modal waits for a download before it gives up.
inline constexpr std::chrono::seconds kAttachmentOpenTimeLimit{60};
// The area's height follows its tiles over this long (ease-out cubic) as they come and go.
inline constexpr int kAttachmentsAreaResizeMs = 260;

class EditorAttachments : public QObject {
    Q_OBJECT
public:
    // `screen` is the editor on screen; this object is its child.
    EditorAttachments(QWidget *screen, NoteEditorController *controller);
    ~EditorAttachments() override;

    // The attachments area (blurred while the note is); hidden while there is nothing in it.
    BlurOverlay *area() const { return area_; }
    QWidget *areaContent() const { return content_; }
    // Moves the area's height when tiles come or go (not when the window's width changes).
    QVariantAnimation *sizeAnimation() const { return sizeAnimation_; }
    // A new "Attach" button for the tags row.
    QPushButton *makeAttachButton(QWidget *parent);
    // Shows the working copy's attachments and pending uploads.
    void refresh();

    QCoro::Task<> pickAndAttachFile();
    QCoro::Task<> attachFilesFromPaths(QStringList paths);
    QCoro::Task<> uploadAttachmentBytes(QString name, QByteArray bytes);
    QCoro::Task<> openAttachment(AttachmentRecord attachment);
    QCoro::Task<> removeAttachment(AttachmentRecord attachment);
    void shareAttachment(const AttachmentRecord &attachment, const QByteArray &bytes);
    QCoro::Task<> saveAttachmentAs(QWidget *context, AttachmentRecord attachment, QByteArray bytes);

    // What a file at a path gives before it is uploaded.
    struct ReadFile {
        enum class Problem { none, missing, unreadable, empty, tooLarge } problem = Problem::none;
        QByteArray bytes;
    };
    // The size is checked before a byte is read; the reading runs off the UI thread.
    static QCoro::Task<ReadFile> readAttachmentFile(QString path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sets the area's height for its items, moving there when `animate` and animations are on.
    void fitAreaHeight(bool animate);
    int areaWidth() const;
    void onThumbnailLookChanged();
    void onIncomingFilesForEditor();
    bool isStillShown() const;

    QPointer<QWidget> screen_;
    QPointer<NoteEditorController> controller_;
    BlurOverlay *area_;
    QWidget *content_;
    WrapLayout *layout_;
    QVariantAnimation *sizeAnimation_;
    // Whether the area has anything to show (it stays on screen while it shrinks away).
    bool wanted_ = false;
    // The first refresh takes the height at once: an editor opens with its tiles in place.
    bool placed_ = false;
    int laidOutWidth_ = -1;
    bool fitting_ = false;
    // Image squares by attachment id, kept across refreshes so each loads its file once.
    QHash<QString, QPointer<QWidget>> thumbnails_;
    bool thumbnailsReadOnly_ = false;
};

} // namespace marlix
