// Attachment blobs: one PUT for small ones, multipart uploads for large ones, all scoped to
// the account of the bearer token and counted against its quota.

#include "server/accounts.h"
#include "server/crypto.h"
#include "server/routes.h"

namespace marlix::server {

namespace {

constexpr int64_t kMaxParts = 10000;
constexpr int64_t kMaxOpenUploads = 32;
constexpr int64_t kUploadLifetimeSeconds = 24 * 3600;

const std::string &fileIdOf(Call &call)
{
    const std::string &id = call.params.at(0);
    bool ok = id.size() == 32;
    for (char c : id)
        ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok)
        throw ApiError(400, "invalid_request", Json{{"field", "id"}});
    return id;
}

int64_t scalar(Query q)
{
    return q.step() ? q.integer(0) : 0;
}

// Refuses with 413 "quota_exceeded" when `bytes` more would pass the account's quota. The file
// being replaced and the upload being completed are not counted twice.
void requireQuota(Call &call, const std::string &uid, int64_t bytes, const std::string &replacedId,
                  const std::string &completedUpload)
{
    const int64_t quota = call.ctx.options.fileQuotaBytes;
    if (quota <= 0)
        return;
    int64_t stored = scalar(call.db().query("SELECT COALESCE(SUM(size), 0) FROM files WHERE uid = ? AND id <> ?",
                                            uid, replacedId));
    int64_t pending = scalar(call.db().query(
        "SELECT COALESCE(SUM(size), 0) FROM uploads WHERE uid = ? AND upload_id <> ?", uid, completedUpload));
    if (stored + pending + bytes > quota)
        throw ApiError(413, "quota_exceeded");
}

struct Upload {
    std::string id;
    int64_t size = 0;
};

Upload uploadOf(Call &call, const std::string &uid, const std::string &fileId)
{
    const std::string &uploadId = call.params.at(1);
    Query q = call.db().query("SELECT size FROM uploads WHERE upload_id = ? AND uid = ? AND file_id = ?", uploadId,
                              uid, fileId);
    if (!q.step())
        throw ApiError(404, "not_found");
    return Upload{uploadId, q.integer(0)};
}

Reply putFile(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    const std::string &data = call.req.body;
    if (static_cast<int64_t>(data.size()) > kMaxFileBytes)
        throw ApiError(413, "too_large");
    if (data.empty())
        throw ApiError(400, "invalid_request", Json{{"field", "body"}});
    requireQuota(call, session.uid, static_cast<int64_t>(data.size()), id, "");
    call.db()
        .query("INSERT OR REPLACE INTO files (uid, id, size, data) VALUES (?, ?, ?, ?)", session.uid, id,
               static_cast<int64_t>(data.size()), Blob{data})
        .run();
    return Reply::ok();
}

Reply startMultipart(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    if (call.req.get_header_value_count("x-file-size") != 1)
        throw ApiError(400, "invalid_request", Json{{"field", "x-file-size"}});
    auto size = parseDecimal(call.req.get_header_value("x-file-size"));
    if (!size || *size == 0)
        throw ApiError(400, "invalid_request", Json{{"field", "x-file-size"}});
    if (*size > kMaxFileBytes)
        throw ApiError(413, "too_large");
    call.db()
        .query("DELETE FROM uploads WHERE uid = ? AND created_at < ?", session.uid,
               call.nowSeconds - kUploadLifetimeSeconds)
        .run();
    if (scalar(call.db().query("SELECT COUNT(*) FROM uploads WHERE uid = ?", session.uid)) >= kMaxOpenUploads)
        throw ApiError(429, "too_many_uploads").withRetryAfter(60);
    requireQuota(call, session.uid, *size, id, "");
    const std::string uploadId = toHex(randomBytes(16));
    call.db()
        .query("INSERT INTO uploads (upload_id, uid, file_id, size, created_at) VALUES (?, ?, ?, ?, ?)", uploadId,
               session.uid, id, *size, call.nowSeconds)
        .run();
    return Reply::ok(Json{{"uploadId", uploadId}});
}

Reply putPart(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    Upload upload = uploadOf(call, session.uid, id);
    auto n = parseDecimal(call.params.at(2), kMaxParts);
    if (!n || *n < 1)
        throw ApiError(400, "invalid_request", Json{{"field", "n"}});
    const std::string &data = call.req.body;
    if (data.empty())
        throw ApiError(400, "invalid_request", Json{{"field", "body"}});
    int64_t others = scalar(call.db().query(
        "SELECT COALESCE(SUM(LENGTH(data)), 0) FROM upload_parts WHERE upload_id = ? AND n <> ?", upload.id, *n));
    if (others + static_cast<int64_t>(data.size()) > upload.size)
        throw ApiError(413, "too_large");
    const std::string etag = toHex(sha256(data)).substr(0, 32);
    call.db()
        .query("INSERT OR REPLACE INTO upload_parts (upload_id, n, etag, data) VALUES (?, ?, ?, ?)", upload.id, *n,
               etag, Blob{data})
        .run();
    return Reply::ok(Json{{"etag", etag}});
}

Reply completeMultipart(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    JsonFields f = call.fields();
    const Json &parts = f.array("parts", kMaxParts);
    if (parts.empty())
        f.fail("parts");
    for (const Json &part : parts) {
        if (!part.is_object() || !part.contains("n") || !jsonInteger(part["n"], 1, kMaxParts) || !part.contains("etag")
            || !part["etag"].is_string() || part["etag"].get_ref<const std::string &>().size() > 128)
            f.fail("parts");
    }
    Upload upload = uploadOf(call, session.uid, id);

    // Parts 1..k in order, each with the etag its upload was given, adding up to the size
    // announced at the start.
    int64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const int64_t n = *jsonInteger(parts[i]["n"]);
        if (n != static_cast<int64_t>(i) + 1)
            throw ApiError(400, "bad_parts");
        Query q = call.db().query("SELECT etag, LENGTH(data) FROM upload_parts WHERE upload_id = ? AND n = ?",
                                  upload.id, n);
        if (!q.step() || !constantTimeEquals(q.text(0), parts[i]["etag"].get_ref<const std::string &>()))
            throw ApiError(400, "bad_parts");
        total += q.integer(1);
    }
    if (total != upload.size)
        throw ApiError(400, "size_mismatch");
    requireQuota(call, session.uid, upload.size, id, upload.id);

    std::string data;
    data.reserve(static_cast<size_t>(upload.size));
    {
        Query q = call.db().query("SELECT data FROM upload_parts WHERE upload_id = ? AND n <= ? ORDER BY n", upload.id,
                                  static_cast<int64_t>(parts.size()));
        while (q.step())
            data += q.blob(0);
    }
    call.db()
        .query("INSERT OR REPLACE INTO files (uid, id, size, data) VALUES (?, ?, ?, ?)", session.uid, id,
               static_cast<int64_t>(data.size()), Blob{data})
        .run();
    call.db().query("DELETE FROM uploads WHERE upload_id = ?", upload.id).run();
    return Reply::ok();
}

Reply abortMultipart(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    call.db()
        .query("DELETE FROM uploads WHERE upload_id = ? AND uid = ? AND file_id = ?", call.params.at(1), session.uid, id)
        .run();
    if (call.db().changes() != 1)
        throw ApiError(404, "not_found");
    return Reply::ok();
}

Reply getFile(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    Query q = call.db().query("SELECT data FROM files WHERE uid = ? AND id = ?", session.uid, id);
    if (!q.step())
        throw ApiError(404, "not_found");
    Reply reply;
    reply.raw = q.blob(0);
    reply.contentType = "application/octet-stream";
    return reply;
}

Reply deleteFile(Call &call)
{
    const Session &session = call.session();
    const std::string &id = fileIdOf(call);
    call.db().query("DELETE FROM files WHERE uid = ? AND id = ?", session.uid, id).run();
    if (call.db().changes() != 1)
        throw ApiError(404, "not_found");
    return Reply::ok();
}

Reply deleteAllFiles(Call &call)
{
    const Session &session = call.session();
    call.db().query("DELETE FROM files WHERE uid = ?", session.uid).run();
    const int64_t deleted = call.db().changes();
    call.db().query("DELETE FROM uploads WHERE uid = ?", session.uid).run();
    return Reply::ok(Json{{"deleted", deleted}});
}

} // namespace

void addFilesRoutes(Router &router)
{
    const auto fileBody = static_cast<size_t>(kMaxFileBytes);
    router.add("PUT", "v1/files/*", putFile, fileBody);
    router.add("GET", "v1/files/*", getFile);
    router.add("DELETE", "v1/files/*", deleteFile);
    router.add("DELETE", "v1/files", deleteAllFiles);
    router.add("POST", "v1/files/*/multipart", startMultipart);
    router.add("PUT", "v1/files/*/multipart/*/*", putPart, fileBody);
    router.add("POST", "v1/files/*/multipart/*/complete", completeMultipart);
    router.add("DELETE", "v1/files/*/multipart/*", abortMultipart);
}

} // namespace marlix::server
