/*
 * Maps a failure caught by runAccountCall onto the account errors the screens handle.
 */
#include "account/service/run_account_call.h"

#include "account/service/account_errors.h"

#include "core/http_errors.h"
#include "core/note_api_client.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

namespace marlix {

void rethrowAsAccountFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NoteApiError &error) {
        if (error.code() == "mfa_required")
            throw TwoStepRequired();
        if (error.code() == "device_limit")
            throw parseDeviceLimit(error.body());
        // The HTTP status is never looked at; the shown text comes from accountErrorText and the
        // server's code is passed on unchanged.
        throw AccountError(accountErrorText(error), error.code());
    } catch (const TransportError &) {
        // A transport failure and a timeout give the same text and the code "network".
        throw AccountError(currentTexts().noInternet(), "network");
    } catch (const TimeoutError &) {
        throw AccountError(currentTexts().noInternet(), "network");
    }
}

} // namespace marlix
