#include "shell/form_page.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace marlix::form {

FormPage::FormPage(QWidget *parent, int maxWidth)
    : QScrollArea(parent), body_(new QWidget), holder_(new QWidget(body_)), maxWidth_(maxWidth)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page frame paints the background; the scroll area stays see-through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(body_);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column_ = new QVBoxLayout(holder_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    outer->addWidget(holder_, 0, Qt::AlignHCenter);
    setWidget(body_);
}

FormPage *FormPage::fill(QWidget *screen, int maxWidth)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new FormPage(screen, maxWidth);
    outer->addWidget(page);
    return page;
}

void FormPage::resizeEvent(QResizeEvent *event)
{
    // The column takes the width it may have, up to its maximum, centred.
    holder_->setFixedWidth(std::max(0, std::min(maxWidth_, viewport()->width() - 2 * kMargin)));
    QScrollArea::resizeEvent(event);
}

void FormPage::addSpacing(int px)
{
    column_->addSpacing(px);
}

void FormPage::add(QWidget *widget, Qt::Alignment alignment)
{
    column_->addWidget(widget, 0, alignment);
}

ToneLabel *FormPage::addHeaderRow(qreal titlePx)
{
    auto *row = new QWidget(body_);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *back = new AppBackButton(row);
    back->setObjectName(QStringLiteral("backButton"));
    layout->addWidget(back, 0, Qt::AlignVCenter);
    auto *title = makeTitle(QString(), titlePx, row, Qt::AlignVCenter | Qt::AlignLeading);
    layout->addWidget(title, 1);
    column_->addWidget(row);
    return title;
}

AppBackButton *FormPage::addBackButton()
{
    auto *back = new AppBackButton(body_);
    back->setObjectName(QStringLiteral("backButton"));
    column_->addWidget(back, 0, Qt::AlignLeading);
    return back;
}

ToneLabel *FormPage::addTitle(qreal px)
{
    auto *title = makeTitle(QString(), px, body_);
    column_->addWidget(title);
    return title;
}

ToneLabel *FormPage::addText(Tone tone, qreal px)
{
    auto *text = new ToneLabel(tone, body_);
    text->setFont(appFont(px));
    text->setAlignment(Qt::AlignCenter);
    column_->addWidget(text);
    return text;
}

FormField FormPage::addField(QWidget *field, const QString &errorName, int supportLines)
{
    FormField added;
    added.label = makeFieldLabel(QString(), field, body_);
    column_->addWidget(added.label);
    column_->addSpacing(6);
    column_->addWidget(field);
    if (supportLines > 0) {
        added.support = new ToneLabel(Tone::muted, body_);
        added.support->setFont(appFont(12));
        added.support->setMaximumHeight(QFontMetrics(added.support->font()).lineSpacing() * supportLines + 4);
        column_->addSpacing(4);
        column_->addWidget(added.support);
    }
    added.error = addErrorLine(errorName, 12);
    return added;
}

ErrorLine *FormPage::addErrorLine(const QString &objectName, qreal px, Qt::Alignment alignment)
{
    auto *error = new ErrorLine(body_, px);
    error->setObjectName(objectName);
    if (alignment)
        error->setAlignment(alignment);
    column_->addWidget(error);
    return error;
}

BusyButton *FormPage::addSubmit(const QString &objectName)
{
    auto *button = new BusyButton(QString(), body_);
    button->setObjectName(objectName);
    column_->addWidget(button);
    return button;
}

LinkRow FormPage::addLinkRow(Tone tone, const QString &linkName)
{
    auto *row = new QWidget(body_);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    LinkRow added;
    added.text = new ToneLabel(tone, row);
    added.text->setFont(appFont(14));
    added.text->setWordWrap(false);
    added.link = makeTextButton(QString(), row);
    added.link->setObjectName(linkName);
    layout->addStretch(1);
    layout->addWidget(added.text);
    layout->addWidget(added.link);
    layout->addStretch(1);
    column_->addWidget(row);
    return added;
}

void FormPage::finish()
{
    column_->addStretch(1);
}

void FormPage::setSubmit(BusyButton *button, std::function<void()> submit, std::initializer_list<QLineEdit *> fields)
{
    submitButton_ = button;
    submit_ = std::move(submit);
    connect(button, &QPushButton::clicked, this, [this] { submit_(); });
    const std::vector<QLineEdit *> chain(fields);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        QLineEdit *next = chain[i + 1];
        connect(chain[i], &QLineEdit::returnPressed, this, [next] { next->setFocus(Qt::TabFocusReason); });
    }
    if (!chain.empty())
        connect(chain.back(), &QLineEdit::returnPressed, this, [this] { submitUnlessBusy(); });
}

void FormPage::submitOnEnter(std::initializer_list<QLineEdit *> fields)
{
    for (QLineEdit *field : fields)
        connect(field, &QLineEdit::returnPressed, this, [this] { submitUnlessBusy(); });
}

void FormPage::submitUnlessBusy()
{
    if (submit_ && submitButton_ && !submitButton_->isBusy())
        submit_();
}

} // namespace marlix::form
