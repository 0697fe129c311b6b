/*
 * Builds the settings page. SettingsTile is a card button that paints its glyph, a wrapped title
 * and subtitle, and either a switch or a trailing value, mirrored in right-to-left layouts.
 * SettingsScreen stacks nineteen tiles and a version label in a scrolling column, and connects
 * each tile's click to a SettingsController coroutine or a page hook. Afterwards refresh()
 * rewrites every tile's texts and states from the controller, whenever the controller, the
 * language, the theme or the palette changes. defaultSettingsServices supplies the app's own
 * hooks, and openSettingsPage pushes the page onto the context's navigator.
 */
#include "settings/settings_screen.h"

#include "account/service/account_service.h"
#include "account/service/screen_privacy.h"
#include "core/async_utils.h"
#include "core/session_holder.h"
#include "portability/backup_export_screen.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/app_page_route.h"
#include "shell/build_settings.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/help_screen.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "shell/update_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace marlix {

namespace {

constexpr QRgb kDangerRed = 0xFFFF5252;
// kPadding, kIcon, kSwitchW and kGap are used both by textWidth for sizing and by paintEvent for
// drawing. Changing one therefore keeps the measured height and the painted text in step.
constexpr int kPadding = 16;
constexpr int kIcon = 24;
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 22;
constexpr int kGap = 10;

// Glyphs are drawn in offsets of about ±9 from the box centre, so they fit the 24-pixel box. The
// painter state is saved and restored, so the pen and brush set here do not affect the caller.
void drawSettingsGlyph(QPainter &p, SettingsTile::Glyph glyph, const QRectF &box, const QColor &color, bool rtl)
{
    using G = SettingsTile::Glyph;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (glyph) {
    case G::language: // a globe
        p.drawEllipse(c, 9, 9);
        p.drawEllipse(c, 4, 9);
        p.drawLine(QPointF(c.x() - 9, c.y()), QPointF(c.x() + 9, c.y()));
        break;
    case G::darkMode: { // a crescent
        QPainterPath moon;
        moon.addEllipse(c, 8, 8);
        QPainterPath bite;
        bite.addEllipse(c + QPointF(4, -3), 7, 7);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case G::lock:
    case G::recoveryKey:
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 1, 14, 10), 2, 2);
        // Qt arc angles are in sixteenths of a degree: 0 to 180*16 is the upper half, which forms
        // the shackle above the body.
        p.drawArc(QRectF(c.x() - 4.5, c.y() - 9, 9, 11), 0, 180 * 16);
        if (glyph == G::recoveryKey)
            p.drawPoint(QPointF(c.x(), c.y() + 4));
        break;
    case G::timer:
        p.drawEllipse(c + QPointF(0, 1), 8, 8);
        p.drawLine(c + QPointF(0, 1), c + QPointF(0, -4));
        p.drawLine(c + QPointF(0, 1), c + QPointF(3, 3));
        p.drawLine(QPointF(c.x() - 3, c.y() - 9), QPointF(c.x() + 3, c.y() - 9));
        break;
    case G::screenshot:
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 6, 18, 13), 2, 2);
        p.drawEllipse(c + QPointF(0, 0.5), 3.5, 3.5);
        p.drawLine(QPointF(c.x() - 9, c.y() + 9), QPointF(c.x() + 9, c.y() - 9));
        break;
    case G::clipboard:
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 7, 14, 17), 2, 2);
        p.drawRect(QRectF(c.x() - 3.5, c.y() - 9, 7, 4));
        break;
    case G::twoStep:
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 9, 12, 18), 2.5, 2.5);
        p.drawLine(QPointF(c.x() - 2, c.y() + 6), QPointF(c.x() + 2, c.y() + 6));
        break;
    case G::devices:
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 7, 14, 10), 1.5, 1.5);
        // This line reaches 11 pixels left of the centre, slightly past the other glyphs' extent,
        // and still inside the 24-pixel box.
        p.drawLine(QPointF(c.x() - 11, c.y() + 6), QPointF(c.x() + 4, c.y() + 6));
        p.drawRoundedRect(QRectF(c.x() + 5, c.y() - 3, 5, 10), 1.5, 1.5);
        break;
    case G::password:
        p.drawEllipse(QPointF(c.x() - 4, c.y()), 4.5, 4.5);
        p.drawLine(QPointF(c.x() + 0.5, c.y()), QPointF(c.x() + 9, c.y()));
        p.drawLine(QPointF(c.x() + 7, c.y()), QPointF(c.x() + 7, c.y() + 4));
        break;
    case G::reminders:
        p.drawArc(QRectF(c.x() - 7, c.y() - 8, 14, 16), 0, 180 * 16);
        p.drawLine(QPointF(c.x() - 7, c.y()), QPointF(c.x() - 7, c.y() + 5));
        p.drawLine(QPointF(c.x() + 7, c.y()), QPointF(c.x() + 7, c.y() + 5));
        p.drawLine(QPointF(c.x() - 9, c.y() + 5), QPointF(c.x() + 9, c.y() + 5));
        p.drawLine(QPointF(c.x() - 2, c.y() + 8), QPointF(c.x() + 2, c.y() + 8));
        break;
    case G::sound:
        p.drawPolygon(QPolygonF({QPointF(c.x() - 8, c.y() - 3), QPointF(c.x() - 4, c.y() - 3),
                                 QPointF(c.x() + 1, c.y() - 7), QPointF(c.x() + 1, c.y() + 7),
                                 QPointF(c.x() - 4, c.y() + 3), QPointF(c.x() - 8, c.y() + 3)}));
        // The arc from -60° spanning 120° faces right, away from the speaker cone.
        p.drawArc(QRectF(c.x() - 1, c.y() - 5, 8, 10), -60 * 16, 120 * 16);
        break;
    case G::backup:
        p.drawArc(QRectF(c.x() - 9, c.y() - 6, 18, 13), 20 * 16, 140 * 16);
        p.drawLine(QPointF(c.x(), c.y() - 2), QPointF(c.x(), c.y() + 8));
        p.drawLine(QPointF(c.x() - 3, c.y() + 1), QPointF(c.x(), c.y() - 2));
        p.drawLine(QPointF(c.x() + 3, c.y() + 1), QPointF(c.x(), c.y() - 2));
        break;
    case G::help: { // a question mark in a circle; the mark mirrors in right-to-left layouts
        p.drawEllipse(c, 9, 9);
        p.save();
        // The mark is drawn around the origin, so that scaling x by -1 mirrors it about the centre
        // without moving it.
        p.translate(c);
        if (rtl)
            p.scale(-1, 1);
        QPainterPath mark;
        mark.moveTo(-3, -3);
        mark.cubicTo(-3, -7, 3.5, -7, 3.5, -3);
        mark.cubicTo(3.5, 0, 0, 0, 0, 2.5);
        p.drawPath(mark);
        p.drawPoint(QPointF(0, 5.5));
        p.restore();
        break;
    }
    case G::mail:
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 6, 18, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(c.x() - 9, c.y() - 5), QPointF(c.x(), c.y() + 1), QPointF(c.x() + 9, c.y() - 5)}));
        break;
    case G::privacy:
        p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - 9), QPointF(c.x() + 8, c.y() - 6), QPointF(c.x() + 7, c.y() + 3),
                                 QPointF(c.x(), c.y() + 9), QPointF(c.x() - 7, c.y() + 3), QPointF(c.x() - 8, c.y() - 6)}));
        break;
    case G::terms:
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 9, 14, 18), 2, 2);
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(c.x() - 3.5, c.y() - 4 + i * 4), QPointF(c.x() + 3.5, c.y() - 4 + i * 4));
        break;
    case G::deleteAccount:
        p.drawLine(QPointF(c.x() - 8, c.y() - 5), QPointF(c.x() + 8, c.y() - 5));
        p.drawLine(QPointF(c.x() - 3, c.y() - 8), QPointF(c.x() + 3, c.y() - 8));
        p.drawPolyline(QPolygonF({QPointF(c.x() - 6, c.y() - 5), QPointF(c.x() - 5, c.y() + 8),
                                  QPointF(c.x() + 5, c.y() + 8), QPointF(c.x() + 6, c.y() - 5)}));
        break;
    }
    p.restore();
}

} // namespace

// Tile -------------------------------------------------------------------------------------------

SettingsTile::SettingsTile(Kind kind, Glyph glyph, QWidget *parent) : CardTile(parent), kind_(kind), glyph_(glyph)
{
    // A switch is a checkable button for assistive technology: its state is read, and a change
    // is announced when the value it is given changes.
    setCheckable(kind_ == Kind::toggle);
}

// QAbstractButton would flip the checked state on every click; leaving this empty makes
// setSwitchOn the only way the state changes.
void SettingsTile::nextCheckState()
{
    // A click only asks for a change; the state follows the value the tile is given.
}

void SettingsTile::setTexts(const QString &title, const QString &subtitle, const QString &trailing)
{
    setText(title);
    subtitle_ = subtitle;
    trailing_ = trailing;
    setAccessibleName(title);
    QString description = subtitle;
    // Example: trailing "1 minute" and subtitle "Clears…" give "1 minute. Clears…"; an empty
    // subtitle gives just "1 minute".
    if (!trailing.isEmpty())
        description = trailing + (subtitle.isEmpty() ? QString() : QStringLiteral(". ") + subtitle);
    setAccessibleDescription(description);
    // The height depends on the wrapped texts, so the layout must ask heightForWidth again.
    updateGeometry();
    update();
}

void SettingsTile::setSwitchOn(bool on)
{
    switchOn_ = on;
    // Only toggle tiles are checkable; on action tiles the flag is kept only for painting.
    if (isCheckable())
        setChecked(on);
    update();
}

void SettingsTile::setDanger(bool danger)
{
    danger_ = danger;
    update();
}

int SettingsTile::trailingWidth(int width) const
{
    // The value takes its text width plus 2, capped at two fifths of the tile. At width 420 the
    // cap is 168.
    return std::min(QFontMetrics(appFont(13)).horizontalAdvance(trailing_) + 2, width * 2 / 5);
}

int SettingsTile::textWidth(int width) const
{
    // 3 × 16 + 24 = 72 covers the two outer paddings, the icon and the gap after it. A toggle adds
    // 50, so a 420-wide toggle leaves 298 for text. The floor of 60 keeps text measurable on very
    // narrow tiles.
    int reserved = 3 * kPadding + kIcon;
    if (kind_ == Kind::toggle)
        reserved += kSwitchW + kGap;
    else if (!trailing_.isEmpty())
        reserved += trailingWidth(width) + kGap;
    return std::max(60, width - reserved);
}

int SettingsTile::heightForWidth(int width) const
{
    // The card is inset by the focus-ring room on each side, so text is measured in the card's
    // width, not the widget's.
    const int w = textWidth(width - 2 * kFocusRingRoom);
    // The 10000-high box lets word wrapping measure the full height without clipping.
    const int titleH = QFontMetrics(appFont(15, QFont::Bold)).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, text()).height();
    const int subH = subtitle_.isEmpty()
        ? 0 : QFontMetrics(appFont(12)).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, subtitle_).height() + 3;
    // The icon's height is the minimum content height. 14 is the padding above and below, plus the
    // ring room on both edges.
    return std::max(kIcon, titleH + subH) + 2 * 14 + 2 * kFocusRingRoom;
}

QSize SettingsTile::sizeHint() const
{
    return {420, heightForWidth(420)};
}

QSize SettingsTile::minimumSizeHint() const
{
    return {220, heightForWidth(220)};
}

void SettingsTile::paintEvent(QPaintEvent *)
{
    const AppPalette colors = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, isLit());
    // Opacity is set after the card is painted, so a disabled tile keeps its card at full strength
    // and dims only its content.
    if (!isEnabled())
        p.setOpacity(0.45);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The content in the card's terms.
    p.translate(cardRect().topLeft());
    const int w = cardRect().width();
    const int h = cardRect().height();
    const QColor red = QColor::fromRgba(kDangerRed);
    const QColor iconColor = danger_ ? red : (glyph_ == Glyph::sound ? colors.muted : colors.ink);
    const QRectF iconBox(rtl ? w - kPadding - kIcon : kPadding, (h - kIcon) / 2.0, kIcon, kIcon);
    drawSettingsGlyph(p, glyph_, iconBox, iconColor, rtl);

    const int tw = textWidth(w);
    // Left to right, text starts at 2 × 16 + 24 = 56; right to left, its box ends at the same
    // distance from the right edge.
    const int textX = rtl ? w - 2 * kPadding - kIcon - tw : 2 * kPadding + kIcon;
    const QFont titleFont = appFont(15, QFont::Bold);
    const QFont subFont = appFont(12);
    const int titleH = QFontMetrics(titleFont).boundingRect(QRect(0, 0, tw, 10000), Qt::TextWordWrap, text()).height();
    const int subH = subtitle_.isEmpty() ? 0 : QFontMetrics(subFont).boundingRect(QRect(0, 0, tw, 10000), Qt::TextWordWrap, subtitle_).height() + 3;
    const int top = (h - titleH - subH) / 2;
    // Text starts at the reading edge of its box.
    const int align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::TextWordWrap;
    p.setFont(titleFont);
    p.setPen(danger_ ? red : colors.ink);
    p.drawText(QRect(textX, top, tw, titleH), align, text());
    if (!subtitle_.isEmpty()) {
        p.setFont(subFont);
        p.setPen(colors.muted);
        p.drawText(QRect(textX, top + titleH + 3, tw, subH), align, subtitle_);
    }

    if (kind_ == Kind::toggle) {
        const QRectF track(rtl ? kPadding : w - kPadding - kSwitchW, (h - kSwitchH) / 2.0, kSwitchW, kSwitchH);
        p.setPen(Qt::NoPen);
        // Off reads as off, not as disabled: a muted track (3:1 against the tile in both themes)
        // with the tile's colour as knob; on, a white knob on the accent in both themes.
        p.setBrush(switchOn_ ? colors.accent : colors.muted);
        p.drawRoundedRect(track, kSwitchH / 2.0, kSwitchH / 2.0);
        // The knob sits at the right end when the switch is on in left-to-right layouts, and at
        // the left end when it is on in right-to-left ones.
        const bool knobAtEnd = switchOn_ != rtl;
        // The knob is kSwitchH − 6 = 16 across and inset 3 on each side of the 22-high track.
        const qreal knobX = knobAtEnd ? track.right() - kSwitchH + 3 : track.left() + 3;
        p.setBrush(switchOn_ ? QColor(Qt::white) : colors.card);
        p.drawEllipse(QRectF(knobX, track.top() + 3, kSwitchH - 6, kSwitchH - 6));
    } else if (!trailing_.isEmpty()) {
        const QFont trailFont = appFont(13);
        const int trailW = trailingWidth(w);
        const QRect trailBox(rtl ? kPadding : w - kPadding - trailW, 0, trailW, h);
        p.setFont(trailFont);
        p.setPen(colors.muted);
        // A value wider than its capped box is cut with an ellipsis instead of pushing into the
        // title.
        p.drawText(trailBox, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight),
                   QFontMetrics(trailFont).elidedText(trailing_, Qt::ElideRight, trailW));
    }
}

// Page -------------------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(SettingsServices services, QWidget *parent)
    : QWidget(parent), controller_(new SettingsController(this, std::move(services)))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = makeTilePageLayout(this);
    title_ = addTilePageHeader(outer, this, QStringLiteral("settingsBack"), QStringLiteral("settingsTitle"),
                               TitlePlacement::centred);

    // Spacing, not spacer items: the hidden lock-delay tile then leaves no gap. The tiles' room
    // for their focus rings is part of the margins and gaps.
    constexpr int room = kFocusRingRoom;
    // Ring room is subtracted from the margins and the spacing so the visible gaps stay as
    // intended. Two tiles each bring room, so the visible gap between cards is (kGap − 2·room) +
    // 2·room = kGap.
    TileColumn tiles(this, QMargins(20 - room, 8 - room, 20 - room, 24), kGap - 2 * room);
    QWidget *body = tiles.body();
    QVBoxLayout *column = tiles.layout();

    using K = SettingsTile::Kind;
    using G = SettingsTile::Glyph;
    struct Shape {
        K kind;
        G glyph;
    };
    // Indexed by tile number minus one. The entry at updatesTile's position is never used, since
    // an UpdateTile is built there instead.
    const Shape shapes[] = {
        {K::action, G::language}, {K::toggle, G::darkMode}, {K::toggle, G::lock}, {K::action, G::timer},
        {K::toggle, G::screenshot}, {K::action, G::clipboard}, {K::toggle, G::twoStep}, {K::action, G::devices},
        {K::action, G::password}, {K::action, G::recoveryKey}, {K::toggle, G::reminders}, {K::action, G::sound},
        {K::action, G::backup}, {K::action, G::backup}, {K::action, G::help}, {K::action, G::mail},
        {K::action, G::privacy}, {K::action, G::terms}, {K::action, G::deleteAccount},
    };
    for (int i = 0; i < 19; ++i) {
        QAbstractButton *tile = nullptr;
        // Tile values are 1-based positions, matching tile(), which subtracts one.
        if (i + 1 == updatesTile) {
            updateTile_ = new UpdateTile(controller_->updater(), body);
            tile = updateTile_;
        } else {
            tile = new SettingsTile(shapes[i].kind, shapes[i].glyph, body);
        }
        tile->setObjectName(QStringLiteral("settingsTile%1").arg(i + 1));
        if (i + 1 == deleteAccountTile)
            column->addSpacing(kGap);
        column->addWidget(tile);
        tiles_.push_back(tile);
    }
    settingsTile(deleteAccountTile)->setDanger(true);
    column->addSpacing(8 + room);
    version_ = new QLabel(body);
    version_->setObjectName(QStringLiteral("settingsVersion"));
    version_->setAlignment(Qt::AlignCenter);
    version_->setFont(appFont(13));
    column->addWidget(version_);
    tiles.finish(outer);

    // The controller is a child of this page, and each connection uses the page as its context, so
    // the raw pointer cannot outlive the page inside these slots.
    auto *c = controller_;
    auto on = [this](Tile which, auto action) { connect(tile(which), &QAbstractButton::clicked, this, action); };
    on(languageTile, [c] { detach(c->chooseLanguage()); });
    on(darkModeTile, [] { setDarkMode(!themeModeNotifier().isDark()); });
    on(appLockTile, [c] { detach(c->toggleAppLock()); });
    on(lockDelayTile, [c] { detach(c->chooseAppLockDelay()); });
    // The switch asks for the opposite of the stored value; the tile only moves once the
    // controller confirms.
    on(screenshotsTile, [c] { detach(c->setBlockScreenshots(!c->blockScreenshots())); });
    on(clipboardTile, [c] { detach(c->chooseClipboardClearDelay()); });
    on(twoStepTile, [c] { detach(c->toggleTwoStep()); });
    auto open = [this, c](auto member) {
        return [this, c, member] {
            // The member pointer is read at click time, so an empty hook makes the tile do
            // nothing.
            if (const auto &hook = c->services().*member)
                hook(this);
        };
    };
    on(devicesTile, open(&SettingsServices::openDevices));
    on(changePasswordTile, open(&SettingsServices::openChangePassword));
    on(recoveryKeyTile, [c] { detach(c->makeNewRecoveryKey()); });
    on(remindersTile, [c] { detach(c->toggleReminders()); });
    on(reminderSoundTile, [c] { detach(c->chooseReminderSound()); });
    on(backupTile, open(&SettingsServices::openBackupExport));
    on(updatesTile, [this, c] {
        // A click while the update tile is busy is ignored.
        if (!updateTile_->isBusy())
            detach(c->checkForUpdatesFromSettings());
    });
    on(helpTile, open(&SettingsServices::openHelp));
    on(contactTile, [c] { detach(c->contactSupport()); });
    on(privacyTile, [c] { detach(c->openLegalPage(QStringLiteral("marlix-note-privacy"))); });
    on(termsTile, [c] { detach(c->openLegalPage(QStringLiteral("marlix-note-terms"))); });
    on(deleteAccountTile, open(&SettingsServices::openDeleteAccount));

    connect(controller_, &SettingsController::changed, this, [this] { refresh(); });
    connect(&languageNotifier(), &LanguageNotifier::changed, this, [this] { refresh(); });
    connect(&themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { refresh(); });
    // The page is drawn once with the controller's defaults; the stored values come later, through
    // loadSettings on first show.
    refresh();
}

QAbstractButton *SettingsScreen::tile(Tile which) const
{
    // Returns the widget by its 1-based tile number.
    return tiles_.at(std::size_t(which - 1));
}

SettingsTile *SettingsScreen::settingsTile(Tile which) const
{
    // This gives null for a tile that is not a SettingsTile, so refresh reaches the update tile
    // only through updateTile_.
    return qobject_cast<SettingsTile *>(tile(which));
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Settings load on the first show rather than at construction, and only once, so showing the
    // page again does not restart the reads.
    if (!loaded_) {
        loaded_ = true;
        controller_->loadSettings();
        if (Navigator *nav = Navigator::of(this)) {
            connect(nav, &Navigator::routesChanged, this, [this, nav] {
                AppRoute *top = nav->topRoute();
                // The recheck runs only when the top route contains this page, that is, after a
                // page pushed over settings has been popped. Without a navigator, no recheck is
                // ever triggered.
                if (top && top->isAncestorOf(this))
                    controller_->recheckTwoStepIfAsked();
            });
        }
    }
}

void SettingsScreen::refresh()
{
    const AppTexts &t = currentTexts();
    const SettingsController &c = *controller_;
    title_->setText(t.settings());
    settingsTile(languageTile)->setTexts(t.language(), {}, languagePickerName(languageNotifier().language()));
    settingsTile(darkModeTile)->setTexts(t.darkMode());
    settingsTile(darkModeTile)->setSwitchOn(themeModeNotifier().isDark());
    settingsTile(appLockTile)->setTexts(t.appOpenLock(), t.appOpenLockSubtitle());
    settingsTile(appLockTile)->setSwitchOn(c.appLockOn());
    // Until the delay label loads, the tile shows the "immediately" text.
    settingsTile(lockDelayTile)->setTexts(t.lockDelay(), t.lockDelaySubtitle(), c.lockDelayLabel().value_or(t.lockImmediately()));
    // The delay tile is visible only while the app lock is on.
    tile(lockDelayTile)->setVisible(c.appLockOn());
    settingsTile(screenshotsTile)->setTexts(t.blockScreenshots(), t.blockScreenshotsSubtitle());
    settingsTile(screenshotsTile)->setSwitchOn(c.blockScreenshots());
    settingsTile(clipboardTile)->setTexts(t.clearCopiedKeys(), t.clearCopiedKeysSubtitle(), clipboardClearLabel(c.clipboardSeconds()));
    settingsTile(twoStepTile)->setTexts(t.twoFactorAuth(), t.twoFactorSubtitle());
    settingsTile(twoStepTile)->setSwitchOn(c.twoStepOn());
    settingsTile(devicesTile)->setTexts(t.yourDevices(), t.deviceLimitExplanation());
    settingsTile(changePasswordTile)->setTexts(t.changePassword(), t.otherDevicesSignedOut());
    settingsTile(recoveryKeyTile)->setTexts(t.newRecoveryKey(), t.lostOldRecoveryKey());
    settingsTile(remindersTile)->setTexts(t.noteReminders(), t.noteRemindersSubtitle());
    settingsTile(remindersTile)->setSwitchOn(c.remindersOn());
    // Once the sound's name is known it is put before the explanation, joined by " · ".
    const QString soundSubtitle = c.reminderSoundLabel()
        ? *c.reminderSoundLabel() + QStringLiteral(" · ") + t.reminderSoundsSubtitle() : t.reminderSoundsSubtitle();
    settingsTile(reminderSoundTile)->setTexts(t.changeReminderSound(), soundSubtitle);
    settingsTile(backupTile)->setTexts(t.backupAndExport());
    updateTile_->setChecking(c.checkingForUpdates());
    settingsTile(helpTile)->setTexts(t.howToUseApp());
    settingsTile(contactTile)->setTexts(t.contactUs(), supportAddress());
    settingsTile(privacyTile)->setTexts(t.privacyPolicy());
    settingsTile(termsTile)->setTexts(t.termsOfUse());
    settingsTile(deleteAccountTile)->setTexts(t.deleteAccountPermanently());
    // The account actions wait for each other.
    for (Tile which : {appLockTile, twoStepTile, recoveryKeyTile})
        tile(which)->setEnabled(!c.busy());
    // Before loadSettings has run, the version label stays empty.
    version_->setText(c.versionText() ? t.appVersionLine(*c.versionText()) : QString());
    QPalette pal = version_->palette();
    // The muted colour comes from the current palette, so it is set again on every refresh.
    pal.setColor(QPalette::WindowText, paletteOf(this).muted);
    version_->setPalette(pal);
}

void SettingsScreen::changeEvent(QEvent *event)
{
    // A palette change means a theme switch, so the colours taken from the palette are applied
    // again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

// Hooks ------------------------------------------------------------------------------------------

namespace {

// A plain page for what is still being built elsewhere: its title and a back button.
QWidget *standInPage(QString title)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *back = new AppBackButton(page);
    // Its back button pops through whatever navigator holds the page; without one, the click does
    // nothing.
    QObject::connect(back, &QAbstractButton::clicked, page, [page] {
        if (auto *nav = Navigator::of(page))
            nav->maybePop();
    });
    auto *label = new QLabel(title, page);
    label->setFont(appFont(AppTextStyle::titleLarge));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(back, 0, Qt::AlignLeading);
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

void pushPage(QWidget *context, QWidget *page)
{
    // The page has no parent, so without a navigator it is deleted here instead of being left
    // alive.
    if (auto *nav = Navigator::of(context))
        nav->push(new AppPageRoute(page));
    else
        delete page;
}

} // namespace

SettingsServices defaultSettingsServices()
{
    // Hooks not set here stay empty, so their tiles do nothing and their fields keep their
    // defaults. These include the lock-delay and reminder reads, the account toggles and the
    // recovery key. updater also stays null, which selects the app-wide updater.
    SettingsServices s;
    s.signedInUid = [] {
        const auto &user = sessionHolder().user();
        return user ? user->uid : std::string();
    };
    s.loadClipboardClearSeconds = [] { return loadClipboardClearSeconds(); };
    s.isAppLockEnabled = [](std::string uid) { return isAppLockEnabled(std::move(uid)); };
    s.isScreenCaptureBlocked = [] { return isScreenCaptureBlocked(); };
    s.refreshTwoStepStatus = []() -> QCoro::Task<bool> {
        // The shared pointer lives in the coroutine frame, so the service stays alive across the
        // await.
        auto account = std::make_shared<AccountService>();
        co_return co_await account->loadTwoStepFlag();
    };
    s.saveBlockScreenshots = [](bool blocked) { return saveBlockScreenshots(blocked); };
    s.saveClipboardClearSeconds = [](int seconds) { return saveClipboardClearSeconds(seconds); };
    s.openBackupExport = [](QWidget *context) { pushPage(context, new BackupExportScreen); };
    s.openHelp = [](QWidget *context) { pushHelpScreen(context); };
    s.openDevices = [](QWidget *context) { pushPage(context, standInPage(currentTexts().yourDevices())); };
    s.openChangePassword = [](QWidget *context) { pushPage(context, standInPage(currentTexts().changePassword())); };
    s.openDeleteAccount = [](QWidget *context) {
        pushPage(context, standInPage(currentTexts().deleteAccountPermanently()));
    };
    return s;
}

QCoro::Task<> openSettingsPage(QWidget *context, SettingsServices services)
{
    auto *nav = Navigator::of(context);
    // Without a navigator nothing is pushed, and the returned task ends at once.
    if (!nav)
        co_return;
    co_await nav->pushForResult(new AppPageRoute(new SettingsScreen(std::move(services))));
}

} // namespace marlix
