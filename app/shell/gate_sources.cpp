#include "shell/gate_sources.h"

#include "core/encryption_session.h"
#include "core/session_holder.h"

namespace marlix {

namespace {
class CoreGateSources final : public GateSources {
public:
    CoreGateSources()
    {
        connect(&sessionHolder(), &SessionHolder::changed, this, &GateSources::changed);
        connect(&encryptionSession(), &EncryptionSession::changed, this, &GateSources::changed);
    }

    std::optional<GateUser> signedInUser() const override
    {
        const auto &user = sessionHolder().user();
        if (!user)
            return std::nullopt;
        return GateUser{QString::fromStdString(user->uid), QString::fromStdString(user->email)};
    }

    bool hasDataKey() const override { return encryptionSession().hasDataKey(); }

    QCoro::Task<bool> restoreDataKey(QString uid) override
    {
        co_return co_await encryptionSession().restoreDataKey(uid.toStdString());
    }

    void lockEncryptionSession() override { encryptionSession().lockEncryptionSession(); }

    QCoro::Task<> signOutLocally() override { co_await sessionHolder().signOutLocally(); }
};
} // namespace

std::shared_ptr<GateSources> coreGateSources()
{
    static std::shared_ptr<GateSources> sources = std::make_shared<CoreGateSources>();
    return sources;
}

} // namespace marlix
