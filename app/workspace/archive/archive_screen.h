#pragma once

// The archive page: archived notes (pinned first, then the newest change) by their stored
// titles, a lock before locked ones and blurred titles blurred. A tap opens the note in an
// editor page (it stays archived); the teal button takes it out of the archive.

#include "workspace/archive/archive_services.h"
#include "workspace/archive/note_row_page.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace marlix {

class ArchiveScreen;
class PageHeader;

class ArchiveController : public QObject {
    Q_OBJECT
public:
    ArchiveController(ArchiveScreen *screen, ArchiveTrashServices services);
    ~ArchiveController() override;

    void start();
    bool hasDelivered() const { return delivered_; }
    const SharedNoteList &notes() const { return notes_; }
    const ArchiveTrashServices &services() const { return services_; }

    QCoro::Task<> openArchivedNote(QString id);
    QCoro::Task<> unarchiveNote(QString id);

signals:
    void changed();

private:
    SharedNote find(const QString &id) const;

    QPointer<ArchiveScreen> screen_;
    ArchiveTrashServices services_;
    NotesRepository repository_;
    std::string uid_;
    std::unique_ptr<NoteListStream> stream_;
    SharedNoteList notes_;
    bool delivered_ = false;
};

class ArchiveScreen : public NoteRowPage {
    Q_OBJECT
public:
    explicit ArchiveScreen(ArchiveTrashServices services = {}, QWidget *parent = nullptr);

    ArchiveController *controller() const { return controller_; }
    PageHeader *header() const { return header_; }

protected:
    void refresh() override;
    void refreshTexts() override;

private:
    ArchiveController *controller_;
    PageHeader *header_;
};

// Pushes the archive page over `context`.
void pushArchiveScreen(QWidget *context, ArchiveTrashServices services);

} // namespace marlix
