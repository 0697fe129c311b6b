#pragma once

// A slot under password fields for a notice from the platform. On Windows the platform never
// has one, so the slot stays empty and takes no space.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace marlix {

using PasswordNoticeSource = std::function<QCoro::Task<std::optional<QString>>()>;

// The source the slots ask; none means the platform never has a notice.
void setPasswordNoticeSource(PasswordNoticeSource source);

class PasswordFieldNotice : public QWidget {
    Q_OBJECT
public:
    explicit PasswordFieldNotice(QWidget *parent = nullptr);

    std::optional<QString> notice() const { return notice_; }

private:
    void setNotice(std::optional<QString> notice);

    std::optional<QString> notice_;
    QLabel *label_;
};

} // namespace marlix
