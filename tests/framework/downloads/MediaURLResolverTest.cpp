// The stream-download rule for relative URLs from a stream loaded from a
// local file: every form a browser reads as leaving the stream's folder
// ("..", its percent escapes in either case, escaped separators,
// backslashes) is refused; names that stay inside are allowed.
#include "framework/downloads/MediaURLResolver.h"

#include <gtest/gtest.h>

#include <string>

namespace media_url_resolver_test {

TEST(MediaURLResolverTest, EscapedDotsAndSeparatorsCannotLeaveTheStreamsFolder) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"parts/x.ivx", true},
        {"./parts/x.ivx", true},
        {"parts%2fx.ivx", true},  // an escaped separator that stays inside
        {"%70arts/x.ivx", true},  // "parts" with an escaped letter
        {"50%25.ivx", true},      // a literal percent sign
        {"a%2e.ivx", true},       // a dot inside a name
        {"..", false},
        {"../x.ivx", false},
        {"%2e%2e/%2e%2e/etc/other.ivx", false},
        {"%2E%2E/x.ivx", false},
        {".%2E/x.ivx", false},
        {"%2e./x.ivx", false},
        {"a/%2e%2e/%2e%2e/x.ivx", false},
        {"a/..%2f..%2fx.ivx", false},
        {"..%2Fx.ivx", false},
        {"%2e%2e%2fx.ivx", false},
        {"%2fetc%2fx.ivx", false},  // an escaped root
        {"..\\x.ivx", false},
        {"a\\..\\..\\x.ivx", false},
        {"%2e%2e%5cx.ivx", false},
        {"..%5Cx.ivx", false},
        {"\\etc\\x.ivx", false},
        {"%252e%252e/x.ivx", false},  // escaped twice
        {"x%00.ivx", false},          // an escaped control character
        {"%3a/x.ivx", false},
        {"..?x.ivx", false},  // the path ends at the query: the parent folder
        {"..#x.ivx", false},  // an escaped colon (a drive or scheme)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ZIsStreamDownloadURLAllowed("file:///home/u/scene/main.ivx", c.url), c.allowed);
        EXPECT_EQ(ZIsStreamDownloadURLAllowed("/home/u/scene/main.ivx", c.url), c.allowed);
        // From the network the browser resolves them against the site.
        EXPECT_TRUE(ZIsStreamDownloadURLAllowed("http://site.test/scene/main.ivx", c.url));
    }
}

}  // namespace media_url_resolver_test
