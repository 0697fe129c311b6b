#pragma once

// The form kit's pieces under the names the account pages have always used, for headers that
// only name them (shell/form_widgets.h and shell/form_page.h define them).

namespace marlix::form {
class BusyButton;
class ErrorLine;
class FormPage;
class PasswordField;
class ProgressRing;
class ToneLabel;
enum class Tone;
} // namespace marlix::form

namespace marlix::account {
using form::BusyButton;
using form::ErrorLine;
using form::PasswordField;
using form::ProgressRing;
using form::Tone;
using form::ToneLabel;
using AccountPage = form::FormPage;
} // namespace marlix::account
