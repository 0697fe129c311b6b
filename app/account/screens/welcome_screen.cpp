/*
 * Builds the signed-out landing page as one centred column: logo, product title, tagline, an
 * optional line saying the server ended the session, then the sign-up and sign-in buttons and a
 * security note. Widgets are created with empty text. retranslate fills in every visible string,
 * once at the end of construction and again on each LanguageChange event. Each button pushes a new
 * route onto the nearest Navigator, and a click does nothing when no Navigator is found.
 */
#include "account/screens/welcome_screen.h"

#include "account/screens/account_widgets.h"
#include "account/screens/sign_in_screen.h"
#include "account/screens/sign_up_screen.h"
#include "core/server_sign_out.h"
#include "shell/app_fonts.h"
#include "shell/app_logo.h"
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/security_note.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix::account {

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeScreen"));
    auto *page = AccountPage::fill(this, 460);
    // The column is at least as tall as the window, so the flexible spaces can centre it.
    page->body()->setMinimumHeight(0);
    auto *column = page->column();
    // This stretch and the one after the signed-out line both have weight 1, so spare height is
    // split evenly above and below the content. The spacing of 32 after the lower stretch keeps at
    // least that gap before the buttons.
    column->addStretch(1);
    column->addWidget(new AppLogo(92, page->body()), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    title_ = new ToneLabel(Tone::ink, page->body());
    title_->setObjectName(QStringLiteral("welcomeTitle"));
    title_->setFont(appFont(AppTextStyle::headlineLarge));
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    column->addSpacing(12);
    tagline_ = new ToneLabel(Tone::ink, page->body());
    tagline_->setObjectName(QStringLiteral("welcomeTagline"));
    tagline_->setFont(appFont(17));
    tagline_->setAlignment(Qt::AlignCenter);
    column->addWidget(tagline_);
    // A session ended elsewhere (another device, a new password, the account deleted) would
    // otherwise just land here without a word.
    signedOutLine_ = new ToneLabel(Tone::accent, page->body());
    signedOutLine_->setObjectName(QStringLiteral("welcomeSignedOut"));
    signedOutLine_->setFont(appFont(14, QFont::Bold));
    signedOutLine_->setAlignment(Qt::AlignCenter);
    signedOutLine_->setWordWrap(true);
    // The visibility is decided once, here. Nothing shown later on this page hides or shows it
    // again, and retranslate only replaces its text.
    signedOutLine_->setVisible(takeSignedOutByServer());
    column->addSpacing(16);
    column->addWidget(signedOutLine_);
    column->addStretch(1);
    column->addSpacing(32);

    start_ = makeFilledButton(QString(), page->body());
    start_->setObjectName(QStringLiteral("startForFree"));
    column->addWidget(start_);
    column->addSpacing(12);
    signIn_ = makeOutlinedButton(QString(), page->body());
    signIn_->setObjectName(QStringLiteral("haveAccount"));
    column->addWidget(signIn_);
    column->addSpacing(20);
    note_ = new SecurityNote(QString(), std::nullopt, std::nullopt, page->body());
    column->addWidget(note_);

    // Using the screen as the context object ends the connection when the screen is destroyed.
    // Navigator::of can return null, and that case is skipped rather than dereferenced.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->push(new AppPageRoute(new SignUpScreen));
    });
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->push(new AppPageRoute(new SignInScreen));
    });
    retranslate();
}

void WelcomeScreen::changeEvent(QEvent *event)
{
    // The base handler runs first for every event type. Texts are rebuilt only for a language
    // change.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void WelcomeScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    // The product name is the same in every language, so it is a literal rather than an entry of
    // AppTexts.
    title_->setText(QStringLiteral("Marlix Note"));
    tagline_->setSpacedText(texts.welcomeTagline(), 1.85);
    start_->setText(texts.startForFree());
    signIn_->setText(texts.iAlreadyHaveAccount());
    note_->setText(texts.zeroKnowledgeEncryption());
    // The text is set even while the line is hidden, so it is already in the current language if
    // the line is shown.
    signedOutLine_->setText(texts.signedOutOnThisDevice());
}

} // namespace marlix::account
