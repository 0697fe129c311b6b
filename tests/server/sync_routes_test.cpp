// Items and sync pages: revisions, conflicts with the current item, tombstones, paging, and
// refusals that store nothing.

#include "server_fixture.h"

namespace marlix::server::test {
namespace {

class SyncRoutes : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        account = signUp("sync@example.com");
        token = account.token;
    }

    // Sends a PUT whose body holds blob and base, both passed as Json so that putRev's string and
    // integer arguments convert implicitly. An empty who falls back to the fixture's token.
    HttpReply putItem(const std::string &id, const Json &blob, const Json &base, const std::string &who = "")
    {
        return api->put("/v1/items/" + id, Json{{"blob", blob}, {"base", base}}, who.empty() ? token : who);
    }
    // The cursor is formatted with std::to_string. Malformed since values are therefore tested
    // elsewhere with raw query strings.
    HttpReply pull(int64_t since, const std::string &who = "")
    {
        return api->get("/v1/sync?since=" + std::to_string(since), who.empty() ? token : who);
    }
    // The status check is a non-fatal EXPECT, so the test goes on after a refused put. The -1
    // default for a missing rev member makes that refusal show up as a wrong revision rather than
    // an exception.
    int64_t putRev(const std::string &id, const std::string &blob, int64_t base, const std::string &who = "")
    {
        HttpReply r = putItem(id, blob, base, who);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("rev", int64_t{-1});
    }

    TestAccount account;
    std::string token;
};

// Revisions come from one counter per account shared by all items: note-1 takes 1 and then 2, and
// the second id takes 3. Pull from 0 lists each item once at its latest rev, in rev order. Pull
// from 3 returns no items but still reports rev 3.
TEST_F(SyncRoutes, PutThenPullGivesTheLatestRevision)
{
    EXPECT_EQ(putRev("note-1", "blob-a", 0), 1);
    EXPECT_EQ(putRev("note-1", "blob-b", 1), 2);
    EXPECT_EQ(putRev("00000000-0000-4000-8000-000000000001", "tags", 0), 3);

    HttpReply r = pull(0);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"rev":3,"more":false,"items":[)"
                      R"({"id":"note-1","rev":2,"deleted":false,"blob":"blob-b"},)"
                      R"({"id":"00000000-0000-4000-8000-000000000001","rev":3,"deleted":false,"blob":"tags"}]})");
    HttpReply later = pull(3);
    EXPECT_EQ(later.body, R"({"rev":3,"more":false,"items":[]})");
}

TEST_F(SyncRoutes, ConflictsCarryTheCurrentItem)
{
    // After these three calls, live sits at rev 1 and gone is a tombstone at rev 3, because its
    // delete took the next number.
    putRev("live", "live-1", 0);        // rev 1
    putRev("gone", "gone-1", 0);        // rev 2
    ASSERT_EQ(api->del("/v1/items/gone?base=2", token).status, 200); // rev 3

    // A null current means the reply must not contain a current member at all. Any other value
    // must equal the reply's current exactly.
    struct Row {
        const char *what;
        std::string method;
        std::string path;
        std::optional<Json> body;
        Json current; // null: no "current" member
    };
    const Json live = Json{{"id", "live"}, {"rev", 1}, {"deleted", false}, {"blob", "live-1"}};
    const Json gone = Json{{"id", "gone"}, {"rev", 3}, {"deleted", true}, {"blob", nullptr}};
    // The base is compared with the item's own rev, not the account counter. Base 2 on live is
    // refused even though the counter has passed 2. On an absent item, a put with base 4 and a
    // delete with base 0 both conflict and carry no current.
    const Row rows[] = {
        {"put absent with base", "PUT", "/v1/items/new", Json{{"blob", "x"}, {"base", 4}}, nullptr},
        {"put live with old base", "PUT", "/v1/items/live", Json{{"blob", "x"}, {"base", 0}}, live},
        {"put live with future base", "PUT", "/v1/items/live", Json{{"blob", "x"}, {"base", 2}}, live},
        {"put tombstone with wrong base", "PUT", "/v1/items/gone", Json{{"blob", "x"}, {"base", 2}}, gone},
        {"delete absent", "DELETE", "/v1/items/new?base=0", std::nullopt, nullptr},
        {"delete live with wrong base", "DELETE", "/v1/items/live?base=7", std::nullopt, live},
        {"delete tombstone with wrong base", "DELETE", "/v1/items/gone?base=2", std::nullopt, gone},
    };
    for (const Row &row : rows) {
        HttpReply r = api->send(row.method, row.path, row.body, token);
        EXPECT_EQ(r.status, 409) << row.what;
        EXPECT_EQ(r.code(), "conflict") << row.what;
        if (row.current.is_null())
            EXPECT_FALSE(r.json.contains("current")) << row.what << ": " << r.body;
        else
            EXPECT_EQ(r.json["current"], row.current) << row.what;
    }
    // Seven refused requests left the counter at 3, so a conflict never assigns a revision.
    EXPECT_EQ(pull(0).json["rev"], 3) << "no conflict moved the counter";
}

TEST_F(SyncRoutes, TombstonesStayAndCanBeRevived)
{
    putRev("n", "one", 0); // rev 1
    // Deleting n with its current rev 1 makes a tombstone that takes the next revision, 2.
    HttpReply del = api->del("/v1/items/n?base=1", token);
    ASSERT_EQ(del.status, 200);
    EXPECT_EQ(del.json["rev"], 2);

    // Deleting the tombstone again with its own rev succeeds without spending a revision. The page
    // below confirms that by still reporting rev 2.
    HttpReply again = api->del("/v1/items/n?base=2", token);
    EXPECT_EQ(again.status, 200) << "deleting a tombstone with its rev is accepted";
    EXPECT_EQ(again.json["rev"], 2) << "and keeps its rev";

    HttpReply page = pull(0);
    EXPECT_EQ(page.body, R"({"rev":2,"more":false,"items":[{"id":"n","rev":2,"deleted":true,"blob":null}]})");

    // The tombstone's rev serves as the base for a revival. Pull(2) then returns only the revived
    // item, at rev 3.
    EXPECT_EQ(putRev("n", "two", 2), 3) << "a put on the tombstone's rev revives it";
    EXPECT_EQ(pull(2).json["items"][0]["blob"], "two");
}

TEST_F(SyncRoutes, PagesFollowTheCursor)
{
    server->setPageSize(2);
    // The five puts give item-0 through item-4 revs 1 to 5. The delete and the re-put then
    // supersede revs 1 and 2 with 6 and 7.
    for (int i = 0; i < 5; ++i)
        putRev("item-" + std::to_string(i), "b" + std::to_string(i), 0);
    ASSERT_EQ(api->del("/v1/items/item-0?base=1", token).status, 200); // rev 6
    putRev("item-1", "b1-again", 2);                                      // rev 7

    // Revisions 3, 4, 5, 6, 7 are current (1 and 2 were overwritten).
    std::vector<std::pair<int64_t, bool>> pages;
    std::vector<std::string> ids;
    int64_t since = 0;
    // The guard bounds the walk at ten pages in case more never turns false. Traced: since 0
    // yields revs 3 and 4 and reports rev 4 with more true. Since 4 yields 5 and 6 with more true,
    // and since 6 yields 7 with more false.
    for (int guard = 0; guard < 10; ++guard) {
        HttpReply r = pull(since);
        ASSERT_EQ(r.status, 200) << r.body;
        for (const Json &item : r.json["items"])
            ids.push_back(item["id"].get<std::string>() + "@" + std::to_string(item["rev"].get<int64_t>()));
        // The page's rev is the last rev on that page, so feeding it back as the next since
        // neither skips nor repeats an item.
        since = r.json["rev"].get<int64_t>();
        pages.emplace_back(since, r.json["more"].get<bool>());
        if (!r.json["more"].get<bool>())
            break;
    }
    const std::vector<std::pair<int64_t, bool>> expectedPages = {{4, true}, {6, true}, {7, false}};
    EXPECT_EQ(pages, expectedPages);
    const std::vector<std::string> expectedIds = {"item-2@3", "item-3@4", "item-4@5", "item-0@6", "item-1@7"};
    EXPECT_EQ(ids, expectedIds);

    // A full last page still says "more" only when something follows.
    HttpReply exact = pull(5);
    EXPECT_EQ(exact.json["more"], false);
    EXPECT_EQ(exact.json["rev"], 7);
    EXPECT_EQ(exact.json["items"].size(), 2u);

    // The page size hook does the same.
    ASSERT_EQ(api->post("/__test/page-size", Json{{"pageSize", 4}}).status, 200);
    EXPECT_EQ(pull(0).json["items"].size(), 4u);
}

TEST_F(SyncRoutes, MalformedItemRequestsStoreNothing)
{
    // One character over maxItemBytes. It is all 'a', so characters and bytes match.
    const std::string longBlob(static_cast<size_t>(server->options().maxItemBytes) + 1, 'a');
    struct Row {
        const char *what;
        std::string path;
        // The raw text is sent as the body with an explicit JSON content type, so malformed JSON
        // reaches the server untouched.
        std::optional<std::string> text; // raw body
    };
    // Each row breaks exactly one rule, and all target id a, so any row that stored something
    // would appear in the final pull. A base of 0.0 is refused despite its integral value, and the
    // huge base lies past the int64 range.
    const Row rows[] = {
        {"not JSON", "/v1/items/a", "{blob"},
        {"an array", "/v1/items/a", "[]"},
        {"no blob", "/v1/items/a", R"({"base":0})"},
        {"blob a number", "/v1/items/a", R"({"blob":5,"base":0})"},
        {"blob null", "/v1/items/a", R"({"blob":null,"base":0})"},
        {"blob empty", "/v1/items/a", R"({"blob":"","base":0})"},
        {"blob too long", "/v1/items/a", R"({"blob":")" + longBlob + R"(","base":0})"},
        {"no base", "/v1/items/a", R"({"blob":"x"})"},
        {"base negative", "/v1/items/a", R"({"blob":"x","base":-1})"},
        {"base real", "/v1/items/a", R"({"blob":"x","base":0.0})"},
        {"base text", "/v1/items/a", R"({"blob":"x","base":"0"})"},
        {"base bool", "/v1/items/a", R"({"blob":"x","base":false})"},
        {"base huge", "/v1/items/a", R"({"blob":"x","base":18446744073709551615})"},
        {"id of the cursor file", "/v1/items/_state", R"({"blob":"x","base":0})"},
        {"id starting with a dot", "/v1/items/.hidden", R"({"blob":"x","base":0})"},
        {"id ending with a dot", "/v1/items/name.", R"({"blob":"x","base":0})"},
        {"id with an encoded slash", "/v1/items/a%2Fb", R"({"blob":"x","base":0})"},
        {"id with a space", "/v1/items/a%20b", R"({"blob":"x","base":0})"},
        {"id too long", "/v1/items/" + std::string(129, 'a'), R"({"blob":"x","base":0})"},
    };
    for (const Row &row : rows) {
        HttpReply r = api->send("PUT", row.path, std::nullopt, token, {{"content-type", "application/json"}}, row.text);
        // Only the first 200 characters of the reply are printed, which keeps failure output short
        // for the oversized-blob row.
        EXPECT_EQ(r.status, 400) << row.what << ": " << r.body.substr(0, 200);
        EXPECT_EQ(r.code(), "bad_item") << row.what;
    }
    // The delete base must be plain unsigned digits given once. An empty value, letters, a sign, a
    // decimal, a plus and a repeated base are all refused as bad_item.
    for (const char *base : {"", "abc", "-1", "1.0", "+1", "1&base=2"}) {
        HttpReply r = api->del(std::string("/v1/items/a?base=") + base, token);
        EXPECT_EQ(r.status, 400) << "base=" << base;
        EXPECT_EQ(r.code(), "bad_item") << "base=" << base;
    }
    // Bad sync cursors, including a missing since, are refused with invalid_request rather than
    // bad_item.
    for (const char *query : {"", "?since=", "?since=x", "?since=-1", "?since=1e3", "?since=1&since=2"}) {
        HttpReply r = api->get(std::string("/v1/sync") + query, token);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_EQ(r.code(), "invalid_request") << query;
    }
    // After every refusal the account is still at rev 0 with no items, so none of them stored
    // anything.
    EXPECT_EQ(pull(0).body, R"({"rev":0,"more":false,"items":[]})");

    // The longest allowed blob is taken.
    const std::string longest(static_cast<size_t>(server->options().maxItemBytes), 'b');
    EXPECT_EQ(putRev("a", longest, 0), 1);
}

TEST_F(SyncRoutes, EveryItemRouteNeedsALiveToken)
{
    // A second session of the same account is logged out here, giving a token that was once valid.
    const std::string other = signIn(account);
    ASSERT_EQ(api->post("/v1/logout", Json::object(), other).status, 200);
    // No token, an unknown token and a logged-out token are each tried on all three routes. Each
    // must get 401 with the exact signed_out body and no WWW-Authenticate header.
    for (const std::string &who : {std::string(), std::string("not-a-token"), other}) {
        for (const auto &[method, path] : std::vector<std::pair<std::string, std::string>>{
                 {"GET", "/v1/sync?since=0"}, {"PUT", "/v1/items/a"}, {"DELETE", "/v1/items/a?base=0"}}) {
            std::optional<Json> body;
            if (method == "PUT")
                body = Json{{"blob", "x"}, {"base", 0}};
            HttpReply r = api->send(method, path, body, who);
            EXPECT_EQ(r.status, 401) << method << " " << path;
            EXPECT_EQ(r.body, R"({"error":"signed_out"})");
            EXPECT_EQ(r.header("WWW-Authenticate"), "");
        }
    }
    // No token argument is passed, so only this header carries the otherwise valid token. A Basic
    // scheme is refused, which shows the scheme is checked and not just the token.
    HttpReply scheme = api->send("GET", "/v1/sync?since=0", std::nullopt, "",
                                 {{"authorization", "Basic " + token}});
    EXPECT_EQ(scheme.status, 401);
}

TEST_F(SyncRoutes, AccountsDoNotSeeEachOthersItems)
{
    // The second account reuses the same item id with base 0 and still gets rev 1. Each account's
    // pull shows only its own blob.
    TestAccount second = signUp("second@example.com");
    putRev("shared-id", "mine", 0);
    EXPECT_EQ(putRev("shared-id", "theirs", 0, second.token), 1) << "counters are per account";
    EXPECT_EQ(pull(0).json["items"][0]["blob"], "mine");
    EXPECT_EQ(pull(0, second.token).json["items"][0]["blob"], "theirs");
}

// Two devices of one account, as the sync engine drives them: edits on both, a conflict
// merged by the later writer, and a deletion against an edit.
TEST_F(SyncRoutes, TwoDevicesEditAndDeleteTheSameItem)
{
    const std::string a = token;
    // Two sessions of one account stand in for two devices sharing one revision counter.
    const std::string b = signIn(account);

    EXPECT_EQ(putRev("n", "from-a-1", 0, a), 1);
    HttpReply bFirst = pull(0, b);
    ASSERT_EQ(bFirst.json["items"].size(), 1u);
    EXPECT_EQ(bFirst.json["items"][0]["blob"], "from-a-1");

    // Both edit revision 1; A is first.
    EXPECT_EQ(putRev("n", "from-a-2", 1, a), 2);
    // B's base 1 is stale because A's edit moved n to rev 2. The conflict hands B A's item, so B
    // can merge before retrying.
    HttpReply clash = putItem("n", "from-b-2", 1, b);
    ASSERT_EQ(clash.status, 409);
    EXPECT_EQ(clash.json["current"], (Json{{"id", "n"}, {"rev", 2}, {"deleted", false}, {"blob", "from-a-2"}}));
    // B's copy is newer: it pushes again on the server's rev.
    EXPECT_EQ(putRev("n", "from-b-2", 2, b), 3);
    // Pulling from 2 returns only B's rev 3, which is how A learns of the change.
    HttpReply aSees = pull(2, a);
    EXPECT_EQ(aSees.json["items"][0]["blob"], "from-b-2");
    EXPECT_EQ(aSees.json["rev"], 3);

    // A deletes while B edits the same revision.
    ASSERT_EQ(api->del("/v1/items/n?base=3", a).json["rev"], 4);
    // A's delete made a tombstone at rev 4, so B's edit on rev 3 conflicts and current shows
    // deleted with a null blob.
    HttpReply edit = putItem("n", "from-b-3", 3, b);
    ASSERT_EQ(edit.status, 409);
    EXPECT_EQ(edit.json["current"], (Json{{"id", "n"}, {"rev", 4}, {"deleted", true}, {"blob", nullptr}}));
    // The live edit wins over the deletion: B brings the item back on the tombstone's rev.
    EXPECT_EQ(putRev("n", "from-b-3", 4, b), 5);
    HttpReply aAgain = pull(4, a);
    EXPECT_EQ(aAgain.json["items"][0], (Json{{"id", "n"}, {"rev", 5}, {"deleted", false}, {"blob", "from-b-3"}}));

    // A deletion that meets a newer edit: the delete conflicts and carries the live item.
    HttpReply stale = api->del("/v1/items/n?base=4", a);
    ASSERT_EQ(stale.status, 409);
    EXPECT_EQ(stale.json["current"]["rev"], 5);
}

} // namespace
} // namespace marlix::server::test
