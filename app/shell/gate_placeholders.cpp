#include "shell/gate_placeholders.h"

#include "shell/app_fonts.h"
#include "shell/app_logo.h"
#include "shell/app_style.h"
#include "shell/security_note.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix {

namespace {
QVBoxLayout *centredColumn(QWidget *screen)
{
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    return column;
}

QLabel *centredLabel(QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

void setMuted(QLabel *label)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
}
} // namespace

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeScreen"));
    auto *column = centredColumn(this);
    column->addWidget(new AppLogo(92, this), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    title_ = centredLabel(this, appFont(32, QFont::Bold, true));
    column->addWidget(title_);
    tagline_ = centredLabel(this, appFont(AppTextStyle::bodyLarge));
    column->addWidget(tagline_);
    column->addSpacing(16);
    start_ = makeFilledButton(QString(), this);
    start_->setEnabled(false); // signing up arrives with the account screens
    column->addWidget(start_);
    note_ = new SecurityNote(QString(), std::nullopt, std::nullopt, this);
    column->addWidget(note_);
    column->addStretch(1);
    retranslate();
}

void WelcomeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void WelcomeScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(QStringLiteral("Marlix Note"));
    tagline_->setText(texts.welcomeTagline());
    start_->setText(texts.startForFree());
    note_->setText(texts.dataEncryptedOnDevice());
}

VaultUnlockScreen::VaultUnlockScreen(const QString &email, QWidget *parent) : QWidget(parent), email_(email)
{
    setObjectName(QStringLiteral("vaultUnlockScreen"));
    auto *column = centredColumn(this);
    column->addWidget(new AppLogo(72, this), 0, Qt::AlignHCenter);
    prompt_ = centredLabel(this, appFont(20, QFont::Bold, true));
    column->addWidget(prompt_);
    auto *emailLabel = centredLabel(this, appFont(AppTextStyle::bodyMedium));
    emailLabel->setText(email_);
    setMuted(emailLabel);
    column->addWidget(emailLabel);
    column->addStretch(1);
    retranslate();
}

void VaultUnlockScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void VaultUnlockScreen::retranslate()
{
    prompt_->setText(currentTexts().enterPasswordToOpenNotes());
}

AppLockScreen::AppLockScreen(std::function<void()> signOut, QWidget *parent)
    : QWidget(parent), signOut_(std::move(signOut))
{
    setObjectName(QStringLiteral("appLockScreen"));
    auto *column = centredColumn(this);
    column->addWidget(new AppLogo(72, this), 0, Qt::AlignHCenter);
    title_ = centredLabel(this, appFont(20, QFont::Bold, true));
    column->addWidget(title_);
    hint_ = centredLabel(this, appFont(13));
    setMuted(hint_);
    column->addWidget(hint_);
    signOutButton_ = makeTextButton(QString(), this);
    signOutButton_->setObjectName(QStringLiteral("appLockSignOut"));
    connect(signOutButton_, &QPushButton::clicked, this, [this] {
        if (signOut_)
            signOut_();
    });
    column->addWidget(signOutButton_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    retranslate();
}

void AppLockScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void AppLockScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.appLocked());
    hint_->setText(texts.unlockAppHint());
    signOutButton_->setText(texts.signOut());
}

HomeStandInScreen::HomeStandInScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    setAutoFillBackground(true);
    auto *column = centredColumn(this);
    title_ = centredLabel(this, appFont(32, QFont::Bold, true));
    column->addWidget(title_);
    column->addStretch(1);
    retranslate();
}

void HomeStandInScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void HomeStandInScreen::retranslate()
{
    title_->setText(currentTexts().myNotes());
}

} // namespace marlix
