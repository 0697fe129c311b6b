#pragma once

// A plain page with a back button and a title: what the home opens for a page whose screen is
// not part of this build (the hooks in HomeServices replace it with the real one).

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

namespace marlix {

class StandInPage : public QWidget {
    Q_OBJECT
public:
    explicit StandInPage(const QString &title, QWidget *parent = nullptr);
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *title_;
};

// Pushes a stand-in page over `context` and completes when it is closed.
QCoro::Task<> pushStandInPage(QWidget *context, QString title);

} // namespace marlix
