// Items and their sync: a revision counter per account, a revision per item, deletions kept
// as tombstones for good so that every device learns of them.

#include "server/accounts.h"
#include "server/routes.h"

namespace marlix::server {

namespace {

bool isValidItemId(const std::string &id)
{
    if (id.empty() || id.size() > 128 || id.back() == '.')
        return false;
    auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!alnum(id[0]))
        return false;
    for (char c : id) {
        if (!alnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

struct StoredItem {
    int64_t rev = 0;
    std::optional<std::string> blob; // none: deleted
};

std::optional<StoredItem> findItem(Call &call, const std::string &uid, const std::string &id)
{
    Query q = call.db().query("SELECT rev, blob FROM items WHERE uid = ? AND id = ?", uid, id);
    if (!q.step())
        return std::nullopt;
    StoredItem item;
    item.rev = q.integer(0);
    if (!q.isNull(1))
        item.blob = q.text(1);
    return item;
}

Json itemJson(const std::string &id, int64_t rev, const std::optional<std::string> &blob)
{
    Json j = Json::object();
    j["id"] = id;
    j["rev"] = rev;
    j["deleted"] = !blob.has_value();
    j["blob"] = blob ? Json(*blob) : Json(nullptr);
    return j;
}

[[noreturn]] void conflict(const std::string &id, const std::optional<StoredItem> &current)
{
    Json extra = Json::object();
    if (current)
        extra["current"] = itemJson(id, current->rev, current->blob);
    throw ApiError(409, "conflict", std::move(extra));
}

int64_t nextRevision(Call &call, const std::string &uid)
{
    Query q = call.db().query("UPDATE accounts SET counter = counter + 1 WHERE uid = ? RETURNING counter", uid);
    if (!q.step())
        throw ApiError(401, "signed_out");
    return q.integer(0);
}

const std::string &itemIdOf(Call &call)
{
    const std::string &id = call.params.at(0);
    if (!isValidItemId(id))
        throw ApiError(400, "bad_item", Json{{"field", "id"}});
    return id;
}

Reply pullChanges(Call &call)
{
    const Session &session = call.session();
    auto since = parseDecimal(call.req.get_param_value("since"));
    if (!since || call.req.get_param_value_count("since") != 1)
        throw ApiError(400, "invalid_request", Json{{"field", "since"}});
    const int pageSize = std::max(1, call.ctx.pageSize.load());

    Json items = Json::array();
    int64_t lastRev = 0;
    bool more = false;
    {
        Query q = call.db().query("SELECT id, rev, blob FROM items WHERE uid = ? AND rev > ? ORDER BY rev LIMIT ?",
                                  session.uid, *since, int64_t{pageSize} + 1);
        while (q.step()) {
            if (static_cast<int>(items.size()) == pageSize) {
                more = true;
                break;
            }
            lastRev = q.integer(1);
            std::optional<std::string> blob;
            if (!q.isNull(2))
                blob = q.text(2);
            items.push_back(itemJson(q.text(0), lastRev, blob));
        }
    }
    int64_t rev = lastRev;
    if (!more) {
        Query q = call.db().query("SELECT counter FROM accounts WHERE uid = ?", session.uid);
        if (!q.step())
            throw ApiError(401, "signed_out");
        rev = q.integer(0);
    }
    Json reply = Json::object();
    reply["rev"] = rev;
    reply["more"] = more;
    reply["items"] = std::move(items);
    return Reply::ok(std::move(reply));
}

Reply putItem(Call &call)
{
    const Session &session = call.session();
    const std::string &id = itemIdOf(call);
    JsonFields fields = call.fields();
    const std::string blob = fields.text("blob", static_cast<size_t>(call.ctx.options.maxItemBytes));
    const int64_t base = fields.integer("base", 0);

    auto current = findItem(call, session.uid, id);
    if (!current ? base != 0 : base != current->rev)
        conflict(id, current);
    const int64_t rev = nextRevision(call, session.uid);
    call.db()
        .query("INSERT INTO items (uid, id, rev, blob) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (uid, id) DO UPDATE SET rev = excluded.rev, blob = excluded.blob",
               session.uid, id, rev, blob)
        .run();
    return Reply::ok(Json{{"rev", rev}});
}

Reply deleteItem(Call &call)
{
    const Session &session = call.session();
    const std::string &id = itemIdOf(call);
    auto base = parseDecimal(call.req.get_param_value("base"));
    if (!base || call.req.get_param_value_count("base") != 1)
        throw ApiError(400, "bad_item", Json{{"field", "base"}});

    auto current = findItem(call, session.uid, id);
    if (!current || *base != current->rev)
        conflict(id, current);
    if (!current->blob)
        return Reply::ok(Json{{"rev", current->rev}});
    const int64_t rev = nextRevision(call, session.uid);
    call.db().query("UPDATE items SET rev = ?, blob = NULL WHERE uid = ? AND id = ?", rev, session.uid, id).run();
    return Reply::ok(Json{{"rev", rev}});
}

} // namespace

void addSyncRoutes(Router &router, const ServerOptions &options)
{
    router.add("GET", "v1/sync", pullChanges);
    // An item body holds the blob text and a little JSON around it.
    router.add("PUT", "v1/items/*", putItem, static_cast<size_t>(options.maxItemBytes) + 4096, "bad_item");
    router.add("DELETE", "v1/items/*", deleteItem, kJsonBodyLimit, "bad_item");
}

} // namespace marlix::server
