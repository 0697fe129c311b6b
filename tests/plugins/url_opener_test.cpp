#include "channel_call.h"
#include "recording_opener.h"
#include "url_opener/url_opener_plugin.h"

#include <gtest/gtest.h>

using namespace marlix::engine;
using namespace marlix::plugins;
using marlix::test::callMethod;
using marlix::test::mapOf;

TEST(UrlOpener, OnlyWebAndMailAddressesAreOpenable)
{
    struct Row {
        const char *address;
        bool openable;
    };
    const std::vector<Row> rows = {
        {"https://marlix.example/legal/privacy", true},
        {"HTTPS://MARLIX.EXAMPLE/", true},
        {"http://127.0.0.1:8787/download", true},
        {"mailto:support+note-windows@marlix.example?subject=Hi%20there&body=x", true},
        {"https://مثال.example/صفحة", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"ftp://marlix.example/file", false},
        {"https:///no-host", false},
        {"https://exa mple.com", false},
        {"//marlix.example/relative", false},
        {"marlix.example", false},
        {"mailto:", false},
        {"", false},
        {"\xff\xfe", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(openableUrl(row.address).has_value(), row.openable);
    }
}

TEST(UrlOpener, OpensAcceptedAddressesAndRefusesTheRestWithoutTouchingTheDesktop)
{
    BinaryMessenger messenger;
    auto opener = std::make_shared<marlix::test::RecordingOpener>();
    UrlOpenerPlugin plugin(&messenger, opener);

    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "canOpen", mapOf({{"url", "file:///home/user/notes.txt"}})).value,
              EncodableValue(false));
    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "canOpen", mapOf({{"url", "https://marlix.example"}})).value,
              EncodableValue(true));
    EXPECT_TRUE(opener->opened.isEmpty());

    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "open", mapOf({{"url", "file:///home/user/notes.txt"}})).value,
              EncodableValue(false));
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "open", mapOf({{"url", "https://marlix.example/a?b=c"}})).value,
              EncodableValue(true));
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.first(), QUrl(QStringLiteral("https://marlix.example/a?b=c")));

    opener->refuses = true;
    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "open", mapOf({{"url", "https://marlix.example"}})).value,
              EncodableValue(false));
    EXPECT_EQ(callMethod(messenger, urlOpenerChannelName, "open").errorCode, "bad_arguments");
    EXPECT_TRUE(callMethod(messenger, urlOpenerChannelName, "launch").isNotImplemented());
}
