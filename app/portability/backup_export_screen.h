#pragma once

// The backup and export page: a short explanation and six tiles; while an action runs, a thin
// progress bar under the title and every tile disabled.

#include "portability/backup_export_controller.h"

#include "shell/tile_page.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace marlix {

// One action of the page: a card with an icon, a title and a subtitle, focusable and pressed
// with Space or Enter.
class BackupTile : public CardTile {
    Q_OBJECT
public:
    enum class Icon { backup, restore, dayOne, otherApps, exportMedia, exportText };
    BackupTile(Icon icon, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    QString subtitle() const { return subtitle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea(int width) const;

    Icon icon_;
    QString subtitle_;
};

class BackupExportScreen : public QWidget {
    Q_OBJECT
public:
    explicit BackupExportScreen(BackupExportOptions options = {}, QWidget *parent = nullptr);

    BackupExportController *controller() const { return controller_; }
    BackupTile *tile(BackupTile::Icon icon) const;
    QProgressBar *progressBar() const { return progress_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void follow();

    BackupExportController *controller_;
    QLabel *title_;
    QLabel *intro_;
    QProgressBar *progress_;
    std::vector<BackupTile *> tiles_;
    QMetaObject::Connection languageConnection_;
};

} // namespace marlix
