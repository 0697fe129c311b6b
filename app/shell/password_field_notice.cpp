#include "shell/password_field_notice.h"

#include "core/async_utils.h"
#include "shell/app_fonts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace marlix {

namespace {
PasswordNoticeSource &noticeSource()
{
    static PasswordNoticeSource source;
    return source;
}

QCoro::Task<> askForNotice(QPointer<PasswordFieldNotice> slot, PasswordNoticeSource source,
                           std::function<void(PasswordFieldNotice *, std::optional<QString>)> deliver)
{
    std::optional<QString> notice = co_await source();
    if (slot)
        deliver(slot.data(), std::move(notice));
}
} // namespace

void setPasswordNoticeSource(PasswordNoticeSource source)
{
    noticeSource() = std::move(source);
}

PasswordFieldNotice::PasswordFieldNotice(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setFont(appFont(12));
    layout->addWidget(label_);
    hide();
    if (PasswordNoticeSource source = noticeSource()) {
        detach(askForNotice(this, std::move(source), [](PasswordFieldNotice *slot, std::optional<QString> notice) {
            slot->setNotice(std::move(notice));
        }));
    }
}

void PasswordFieldNotice::setNotice(std::optional<QString> notice)
{
    notice_ = std::move(notice);
    label_->setText(notice_.value_or(QString()));
    setVisible(notice_.has_value());
}

} // namespace marlix
