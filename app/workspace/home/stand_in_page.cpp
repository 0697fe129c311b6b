#include "workspace/home/stand_in_page.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace marlix {

StandInPage::StandInPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("standInPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(12);
    auto *back = new AppBackButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    bar->addWidget(back);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setFont(appFont(22, QFont::DemiBold, true));
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, paletteOf(this).ink);
    title_->setPalette(ink);
    bar->addWidget(title_, 1);
    layout->addLayout(bar);
    layout->addStretch(1);
    setAccessibleName(title);
}

QString StandInPage::title() const
{
    return title_->text();
}

void StandInPage::paintEvent(QPaintEvent *)
{
    QPalette ink = title_->palette();
    if (ink.color(QPalette::WindowText) != paletteOf(this).ink) {
        ink.setColor(QPalette::WindowText, paletteOf(this).ink);
        title_->setPalette(ink);
    }
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).paper);
}

QCoro::Task<> pushStandInPage(QWidget *context, QString title)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return;
    co_await nav->pushForResult(new AppPageRoute(new StandInPage(title)));
}

} // namespace marlix
